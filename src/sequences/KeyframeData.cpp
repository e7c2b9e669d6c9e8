// Keyframe data that holds a reference: a real or colour channel's
// embedded curve.
#include "sequences/KeyframeData.h"

#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "sequences/AnimCurve.h"

bool SequenceCurveKeyframeData::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    if (curve) GC_AddToGrayList(curve, false);
    return true;
}

void SequenceCurveKeyframeData::SetCurve(AnimationCurve* embedded)
{
    curve = embedded;
    GC_WriteBarrier(this, curve);
}
