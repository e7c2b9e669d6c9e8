// Keyframe data that holds references: a nested sequence's sequence and a
// real or colour channel's curves.
#include "sequences/KeyframeData.h"

#include <algorithm>

#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence.h"

// Tells the collector which objects keyframe data keeps alive, and picks the curve that drives a
// value. Mark puts referenced sequences and curves on the gray list, SetCurve reports a newly
// stored pointer through the write barrier, and Curve prefers the embedded curve over the listed
// one, which is also the curve Refresh follows.
bool SequenceIndexKeyframeData::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    if (dataClass != TRACK_SEQUENCE) return true;
    if (Sequence* s = Sequence_Get(index)) GC_AddToGrayList(s, false);
    return true;
}

bool SequenceCurveKeyframeData::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    if (curve) GC_AddToGrayList(curve, false);
    if (AnimationCurve* listed = AnimCurve_Get(curveIndex)) GC_AddToGrayList(listed, false);
    return true;
}

void SequenceCurveKeyframeData::SetCurve(AnimationCurve* embedded)
{
    curve = embedded;
    GC_WriteBarrier(this, curve);
}

void SequenceCurveKeyframeData::Refresh()
{
    // The larger id is kept, so changeId never drops when the curve's own id is the lower one.
    AnimationCurve* driver = Curve();
    if (driver && driver->RefreshIfStale(changeId)) changeId = std::max(changeId, driver->changeId);
}

void SequenceCurveKeyframeData::RemoveCurve()
{
    embeddedCurve = false;
    curveIndex = -1;
    curve = nullptr;
}

AnimationCurve* SequenceCurveKeyframeData::Curve() const
{
    if (embeddedCurve && curve) return curve;
    return AnimCurve_Get(curveIndex);
}
