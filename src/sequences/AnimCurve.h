// Animation curves: named sets of channels, each an ordered list of points
// that describes a value over a position. A channel turns its points into
// samples (linear, catmull-rom or bezier) once per change and evaluates a
// position from them. Curves live in a global slot list; a curve's index is
// its slot. Main thread only.
#pragma once

#include "sequences/SequenceObject.h"

#include <string>
#include <vector>

enum CurveChannelType : int32_t { CURVE_LINEAR = 0, CURVE_CATMULL_ROM = 1, CURVE_BEZIER = 2 };

struct CurveSample {
    float x, y;
};

class CurvePoint : public SequenceObject {
public:
    CurvePoint();
    float posx = 0, value = 0;
    // Bezier handles as offsets from (posx, value); scripts cannot see them.
    float inX = 0, inY = 0, outX = 0, outY = 0;
};

class AnimationCurveChannel : public SequenceObject {
public:
    AnimationCurveChannel();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Refresh() override;

    bool IsCacheStale();
    void RebuildCache();
    // The cache brought up to date for a reader.
    const std::vector<CurveSample>& Samples();
    // The value at x clamped to 0..1, interpolated between the samples
    // around it; 0 without samples.
    float Evaluate(double x);
    void SetPoints(std::vector<CurvePoint*> newPoints);

    std::string name;
    bool named = false;
    int32_t type = CURVE_LINEAR;
    int32_t iterations = 16;
    std::vector<CurvePoint*> points;  // in the order given, never sorted
    std::vector<CurveSample> cache;   // empty: no cache
};

class AnimationCurve : public SequenceObject {
public:
    AnimationCurve();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Refresh() override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void SetChannels(std::vector<AnimationCurveChannel*> newChannels);
    // The first channel of the name; -1 when none.
    int32_t ChannelIndex(const char* channelName) const;

    int32_t index = -1;
    std::string name;
    bool named = false;
    std::vector<AnimationCurveChannel*> channels;
    bool fromGameData = false;  // scripts cannot destroy it
};

// Fills the samples of the points by the channel type (any type but 1 and
// 2 is linear); fewer than two points for the curved types print their
// message and give none.
void Curve_Sample(int32_t type, int32_t iterations, const std::vector<CurvePoint*>& points,
                  std::vector<CurveSample>* out);

// The global curve list.
// A new curve in the first empty slot (the list doubles when full), rooted.
AnimationCurve* AnimCurve_Create();
// Unlists and unroots every curve (game end).
void AnimCurve_FreeAll();
// Unlists and unroots the curve when it is listed.
void AnimCurve_Remove(AnimationCurve* curve);
AnimationCurve* AnimCurve_Get(int32_t index);  // null for an empty slot or outside
int32_t AnimCurve_Capacity();
// A curve struct, or a curve reference or index (an index outside the list
// raises the reference message naming argument 1). Null when none.
AnimationCurve* AnimCurve_FromArgument(const RValue* args, int32_t index);

// The ACRV chunk (the loader's owner of the tag); false on damage.
struct WadChunk;
// A curve record after its name (an unread word, the channels), as the
// ACRV chunk and curves embedded in sequences store it; false on damage.
class ChunkReader;
bool AnimCurve_ReadBody(ChunkReader& r, AnimationCurve* curve);
bool ACRV_Load(const WadChunk& chunk);
// The nine animcurve_* built-ins.
void AnimCurve_RegisterFunctions();
// The chunk, the built-ins, the asset table and the freeing at game end.
void AnimCurves_Install();
