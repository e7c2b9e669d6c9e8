// Channel points from keyframes, their sampling and integral, and the image
// index of sprite-frames tracks.
#include "sequences/TrackChannels.h"

#include "audio/AudioEffectStruct.h"
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The data of the channel, else of the first channel the keyframe holds;
// null when that is not curve data (a script may file any data there).
const SequenceCurveKeyframeData* CurveDataOf(const SequenceKeyframe* k, int32_t channel)
{
    SequenceKeyframeData* data = k->Channels().Find(channel);
    if (!data) data = k->GetFirstChannel();
    if (!data || !Track_IsInterpolated(data->dataClass)) return nullptr;
    return static_cast<const SequenceCurveKeyframeData*>(data);
}

float ConstantOf(const SequenceCurveKeyframeData* d, bool colour, int32_t channel)
{
    if (!colour) return d->value;
    static constexpr int kShift[4] = {24, 0, 8, 16};  // alpha, red, green, blue
    return static_cast<float>((d->colour >> kShift[std::clamp(channel, 0, 3)]) & 0xFFu) / 255.0f;
}

// Curve samples placed over the keyframe; false when it contributes none.
bool AppendCurve(std::vector<ChannelPoint>& points, const SequenceCurveKeyframeData* d, const SequenceKeyframe* k,
                 const SequenceKeyframe* next, float end, int32_t channel, float valueScale)
{
    AnimationCurve* curve = d->Curve();
    if (!curve || curve->channels.empty()) return false;
    float duration = k->length;
    if (k->stretch && next) duration = next->frame > k->frame ? next->frame - k->frame : k->length;
    if (k->stretch && !next) {
        if (end <= 0) return false;
        duration = end - k->frame;
    }
    AnimationCurveChannel* source = curve->channels[std::min<size_t>(static_cast<size_t>(channel), curve->channels.size() - 1)];
    if (!source) return false;
    for (const CurveSample& s : source->Samples()) points.push_back({s.x * duration + k->frame, s.y * valueScale});
    return true;
}

// A constant held over the keyframe: its start, and its end when that is
// more than a frame later.
void AppendConstant(std::vector<ChannelPoint>& points, float value, const SequenceKeyframe* k,
                    const SequenceKeyframe* next, float end)
{
    points.push_back({k->frame, value});
    if (k->stretch && next) {
        if (next->frame > k->frame + 1) points.push_back({next->frame, value});
    } else if (k->stretch) {
        if (end > k->frame + 1) points.push_back({end, value});
    } else if (k->length > 1) {
        points.push_back({k->frame + k->length, value});
    }
}

// In double: steep curve segments would magnify float rounding.
float Lerp(const ChannelPoint& a, const ChannelPoint& b, float time)
{
    const double w = b.time == a.time ? 0.0 : (static_cast<double>(time) - a.time) / (static_cast<double>(b.time) - a.time);
    return static_cast<float>(a.value + (static_cast<double>(b.value) - a.value) * w);
}

size_t PointAtOrBefore(const std::vector<ChannelPoint>& p, float time);

constexpr size_t kNoPoint = SIZE_MAX;

// The hint or the point after it when the time lies there (points in time
// order: the last point not after the time is the one whose successor is
// after it); npos when neither holds.
[[gnu::always_inline]] inline size_t FromHint(const ChannelPoint* p, size_t n, uint32_t& hint, float time)
{
    const size_t at = hint < n ? hint : 0;
    if (!(p[at].time <= time)) return kNoPoint;
    if (at + 1 == n || time < p[at + 1].time) return at;
    if (at + 2 == n || time < p[at + 2].time) return hint = static_cast<uint32_t>(at + 1), at + 1;
    return kNoPoint;
}

[[gnu::always_inline]] inline float ValueAt(const std::vector<ChannelPoint>& p, size_t at, float time, bool interpolate)
{
    if (!interpolate || at + 1 >= p.size()) return p[at].value;
    return static_cast<float>(p[at].value + p[at].slope * (static_cast<double>(time) - p[at].time));
}

// Outside the points the end values hold. A time the hint serves is inside
// them, or past the last point, whose value holds there too. Inline in the
// samplers: a call costs as much as the read itself.
[[gnu::always_inline]] inline float Lookup(ChannelRecord& r, float time, bool interpolate)
{
    const std::vector<ChannelPoint>& p = r.points;
    if (r.hint != ChannelRecord::kNoHint) {
        const size_t at = FromHint(p.data(), p.size(), r.hint, time);
        if (at != kNoPoint) return ValueAt(p, at, time, interpolate);
    }
    if (time < p.front().time) return p.front().value;
    if (time > p.back().time) return p.back().value;
    const size_t at = PointAtOrBefore(p, time);
    if (r.hint != ChannelRecord::kNoHint) r.hint = static_cast<uint32_t>(at);
    return ValueAt(p, at, time, interpolate);
}

void BuildSlopes(std::vector<ChannelPoint>& p)
{
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const double span = static_cast<double>(p[i + 1].time) - p[i].time;
        p[i].slope = span == 0 ? 0.0 : (static_cast<double>(p[i + 1].value) - p[i].value) / span;
    }
    if (!p.empty()) p.back().slope = 0;
}

bool NeedsRebuild(SequenceTrack* track, int32_t channel)
{
    ChannelCache& cache = track->channelCache;
    const auto c = static_cast<size_t>(channel);
    if (c >= cache.channels.size() || !cache.channels[c].built || cache.channels[c].points.empty()) return true;
    if (cache.stamp >= g_SequenceChangeCounter) return false;
    cache.stamp = g_SequenceChangeCounter;
    return RefreshStoreIfStale(track, track->changeId);
}

[[gnu::always_inline]] inline bool HasKeyframes(SequenceTrack* track)
{
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    return !track->HasTag(TRACK_TAG_DISABLED) && store && store->GetCount() > 0;
}

uint32_t PackByte(float v)
{
    const float p = v * 255.0f;
    return p >= 0 && p <= 255 ? static_cast<uint32_t>(p) : 255u;
}

void AppendKeyframePoints(SequenceTrack* track, int32_t channel, float sequenceLength, std::vector<ChannelPoint>& points);

}  // namespace

void BuildChannelCache(SequenceTrack* track, int32_t channel, float sequenceLength)
{
    ChannelCache& cache = track->channelCache;
    const auto c = static_cast<size_t>(channel);
    if (c >= cache.channels.size()) cache.channels.resize(c + 1);
    ChannelRecord& record = cache.channels[c];
    std::vector<ChannelPoint>& points = record.points;
    points.clear();
    record.built = true;
    ++cache.builds;
    AppendKeyframePoints(track, channel, sequenceLength, points);
    BuildSlopes(points);
    const bool ordered = std::is_sorted(points.begin(), points.end(),
                                        [](const ChannelPoint& a, const ChannelPoint& b) { return a.time < b.time; });
    record.hint = ordered ? 0 : ChannelRecord::kNoHint;
}

namespace {

void AppendKeyframePoints(SequenceTrack* track, int32_t channel, float sequenceLength, std::vector<ChannelPoint>& points)
{
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    if (!store) return;
    const bool colour = track->type == TRACK_COLOUR;
    const float end = sequenceLength + 1;
    for (int32_t i = 0; i < store->GetCount(); ++i) {
        const SequenceKeyframe* k = store->At(i);
        const SequenceKeyframe* next = i + 1 < store->GetCount() ? store->At(i + 1) : nullptr;
        const SequenceCurveKeyframeData* d = CurveDataOf(k, channel);
        if (!d) continue;
        if (d->embeddedCurve || d->curveIndex != -1)
            AppendCurve(points, d, k, next, end, channel, colour ? 1.0f / 255.0f : 1.0f);
        else
            AppendConstant(points, ConstantOf(d, colour, channel), k, next, end);
    }
}

[[gnu::noinline]] void RebuildIfStale(SequenceTrack* track, int32_t channel, float sequenceLength)
{
    if (!NeedsRebuild(track, channel)) return;
    ChannelCache& cache = track->channelCache;
    const auto count = std::max(static_cast<size_t>(channel) + 1, cache.channels.size());
    for (size_t i = 0; i < count; ++i)
        if (static_cast<int32_t>(i) == channel || (i < cache.channels.size() && cache.channels[i].built))
            BuildChannelCache(track, static_cast<int32_t>(i), sequenceLength);
    // Curves renew their own caches' change ids while the points are
    // built; taking those in now keeps them from passing for an edit.
    RefreshStoreIfStale(track, track->changeId);
    cache.stamp = g_SequenceChangeCounter;
    track->changeId = std::max(track->changeId, GetStoreChangeId(track));
}

// Channel c built and nothing changed since the last staleness test of the
// store. Points are only ever filled by a build, so holding some means built.
[[gnu::always_inline]] inline bool IsCurrent(const ChannelCache& cache, size_t c)
{
    return cache.stamp >= g_SequenceChangeCounter && c < cache.channels.size() && !cache.channels[c].points.empty();
}

// Channel c's record, rebuilt first when needed. The common read (built,
// nothing changed since the last test) stays inline.
inline ChannelRecord& CurrentRecord(SequenceTrack* track, int32_t channel, float sequenceLength)
{
    const auto c = static_cast<size_t>(channel);
    if (!IsCurrent(track->channelCache, c)) RebuildIfStale(track, channel, sequenceLength);
    return track->channelCache.channels[c];
}

// The bracketing points of a time inside the points: the last point not
// after it, and the one after that when there is one.
size_t PointAtOrBefore(const std::vector<ChannelPoint>& p, float time)
{
    size_t lo = 0, hi = p.size(), mid = p.size() / 2;
    while (lo != mid) {
        if (!(time < p[mid].time))
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    return lo;
}

// Inline in the samplers, as the reads it makes.
[[gnu::always_inline]] inline bool SampleCached(SequenceTrack* track, int32_t channel, float time, float sequenceLength,
                                                float* out)
{
    if (!out || channel < 0) return false;
    ChannelRecord& record = CurrentRecord(track, channel, sequenceLength);
    if (record.points.empty()) return false;
    *out = Lookup(record, time, track->interpolation != 0);
    return true;
}

}  // namespace

bool SampleCachedChannel(SequenceTrack* track, int32_t channel, float time, float sequenceLength, float* out)
{
    return SampleCached(track, channel, time, sequenceLength, out);
}

namespace {

[[gnu::noinline]] bool SampleChannelChecked(SequenceTrack* track, int32_t channel, float time, float sequenceLength,
                                            float* out)
{
    return HasKeyframes(track) && SampleCached(track, channel, time, sequenceLength, out);
}

}  // namespace

// The common read (a track without traits whose store holds keyframes, the
// channel built and nothing changed since) calls nothing, so it saves no
// registers; anything else takes the checked path.
bool SampleChannel(SequenceTrack* track, int32_t channel, float time, float sequenceLength, float* out)
{
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    const auto c = static_cast<size_t>(channel);
    if (track->Traits() || !store || store->GetCount() <= 0 || !out || channel < 0 || !IsCurrent(track->channelCache, c))
        return SampleChannelChecked(track, channel, time, sequenceLength, out);
    *out = Lookup(track->channelCache.channels[c], time, track->interpolation != 0);
    return true;
}

bool SampleChannel(SequenceTrack* track, float time, float sequenceLength, uint32_t* out)
{
    if (!out || !HasKeyframes(track)) return false;
    float v[4] = {1, 1, 1, 1};
    for (int32_t c = 0; c < 4; ++c)
        if (!SampleCached(track, c, time, sequenceLength, &v[c])) return false;
    *out = PackByte(v[0]) << 24 | PackByte(v[1]) | PackByte(v[2]) << 8 | PackByte(v[3]) << 16;
    return true;
}

bool SampleAudioEffectChannel(SequenceTrack* track, int32_t channel, float time, float sequenceLength,
                              const AudioParamRow* rows, int32_t rowCount, float* out)
{
    if (!out || channel < 0 || !HasKeyframes(track)) return false;
    const std::vector<ChannelPoint>& p = CurrentRecord(track, channel, sequenceLength).points;
    if (p.empty()) return false;
    const AudioParamRow* row = channel < rowCount ? &rows[channel] : nullptr;
    const float fallback = row ? static_cast<float>(row->defaultValue) : 0.0f;
    // Bypass is a switch: it never blends.
    const bool interpolate = track->interpolation != 0 && channel != 0;
    float value;
    if (time < p.front().time) {
        if (!interpolate || p.size() < 2) {
            *out = fallback;
            return true;
        }
        if (p.front().time == 0) return fallback != 0;
        value = Lerp({0, fallback, 0}, p.front(), time);
    } else if (time > p.back().time) {
        *out = p.back().value;
        return true;
    } else {
        const size_t at = PointAtOrBefore(p, time);
        if (!interpolate || at + 1 >= p.size()) {
            *out = p[at].value;
            return true;
        }
        if (p[at].time == p[at + 1].time) return p[at].value != 0;
        value = Lerp(p[at], p[at + 1], time);
    }
    *out = row && row->integral ? std::floor(value) : value;
    return true;
}

bool RefreshStoreIfStale(SequenceTrack* track, int32_t sinceId)
{
    SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    return store && store->RefreshIfStale(sinceId);
}

int32_t GetStoreChangeId(SequenceTrack* track)
{
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    return store ? store->changeId : -1;
}

bool InterpolatedTrack_Integrate(SequenceTrack* track, float from, float to, float* out)
{
    if (!out || !HasKeyframes(track)) return false;
    const ChannelCache& cache = track->channelCache;
    if (cache.channels.empty() || !cache.channels[0].built || cache.channels[0].points.empty()) return false;
    const std::vector<ChannelPoint>& p = cache.channels[0].points;
    if (!(to - from > 0)) {
        *out = 0;
        return true;
    }
    const bool linear = track->interpolation == 1;
    // Area of the piece from a to b (values va, vb at its ends) within
    // [from, to]; an unbounded piece is constant.
    const auto piece = [&](float a, float b, float va, float vb) {
        const float x0 = std::max(a, from), x1 = std::min(b, to);
        if (!(x1 > x0)) return 0.0;
        if (!linear || b == a || std::isinf(a) || std::isinf(b)) return static_cast<double>(va) * (x1 - x0);
        const auto at = [&](float x) { return va + (vb - va) * static_cast<double>(x - a) / (b - a); };
        return (at(x0) + at(x1)) * 0.5 * (x1 - x0);
    };
    double sum = piece(-INFINITY, p.front().time, p.front().value, p.front().value);
    for (size_t i = 0; i + 1 < p.size(); ++i) sum += piece(p[i].time, p[i + 1].time, p[i].value, p[i + 1].value);
    sum += piece(p.back().time, INFINITY, p.back().value, p.back().value);
    *out = static_cast<float>(std::max(0.0, sum));
    return true;
}

namespace {

// The image index a keyframe's first data holds; none without sprite-frames
// data.
bool ImageIndexOf(const SequenceKeyframe* k, float* index)
{
    const SequenceKeyframeData* d = k ? k->GetFirstChannel() : nullptr;
    if (!d || d->dataClass != TRACK_SPRITE_FRAMES) return false;
    *index = static_cast<float>(static_cast<const SequenceIndexKeyframeData*>(d)->index);
    return true;
}

}  // namespace

float SpriteFramesTrack_GetFrameAtTime(SequenceTrack* track, float time)
{
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    // NaN as the length: the sequence-end rule of the search never applies.
    const int32_t at = store ? store->FindIndexAt(time, NAN) : -1;
    if (at < 0) return -1;
    const SequenceKeyframe* k = store->At(at);
    const SequenceKeyframe* next = at + 1 < store->GetCount() ? store->At(at + 1) : nullptr;
    float from = 0, to = 0;
    const bool hasFrom = ImageIndexOf(k, &from), hasTo = ImageIndexOf(next, &to);
    if (hasFrom && hasTo) return from + (time - k->frame) / (next->frame - k->frame) * (to - from);
    if (hasFrom) {
        const float span = k->length == 0 ? 1.0f : k->length;
        return from + (time - k->frame) / span;
    }
    return hasTo ? to : -1.0f;
}
