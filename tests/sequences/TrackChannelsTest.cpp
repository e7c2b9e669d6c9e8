// Interpolated tracks' channels: points from constants and curves, sampling,
// repeated reads, colour packing, rebuilding only after a change, the
// integral and sprite frames.
#include "audio/AudioEffectStruct.h"
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackChannels.h"

#include "support/MainThread.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace track_channels_test {

namespace {

// One constant keyframe. The value serves real tracks and the colour serves colour tracks; each is
// stored whatever the track's type, so a test fills in the one it needs.
struct Key {
    float frame, length;
    bool stretch;
    float value;
    uint32_t colour = 0xFFFFFFFF;
};

// Adds a keyframe whose map holds a single entry, on channel 0. The data pointer stays usable
// after the map is handed to the store, so a caller can attach a curve or edit the keyframe later.
SequenceCurveKeyframeData* AddKey(SequenceTrack* track, const Key& key)
{
    auto* data = new SequenceCurveKeyframeData(track->type);
    data->channel = 0;
    data->value = key.value;
    data->colour = key.colour;
    auto map = std::make_unique<KeyframeChannelMap>(1);
    map->Insert(0, data);
    track->GetKeyframeStore()->AddKeyframe(key.frame, key.length, key.stretch, map);
    return data;
}

// Interpolation 0 holds each value until the next point, 1 blends linearly between points. Nothing
// is sampled here, so the channel cache is not built yet.
SequenceTrack* TrackOf(SequenceTrackType type, const std::vector<Key>& keys, int32_t interpolation = 0)
{
    auto* track = new SequenceTrack(type);
    track->interpolation = interpolation;
    for (const Key& k : keys) AddKey(track, k);
    return track;
}

// Reads the cache as the last sample left it and builds nothing itself, so a test must sample the
// track first.
std::vector<std::pair<float, float>> PointsOf(const SequenceTrack* track, size_t channel = 0)
{
    std::vector<std::pair<float, float>> out;
    for (const ChannelPoint& p : track->channelCache.channels.at(channel).points) out.emplace_back(p.time, p.value);
    return out;
}

TEST(TrackChannels, ConstantsHoldOverTheirKeyframes)
{
    // The points are what the cache should hold after sampling; timeToValue lists reads at chosen
    // times, including ones before the first point and after the last.
    struct Case {
        const char* what;
        std::vector<Key> keys;
        int32_t interpolation;
        std::vector<std::pair<float, float>> points;
        std::vector<std::pair<float, float>> timeToValue;
    };
    // A keyframe longer than 1 gets a second point at frame + length: 10 with length 4 ends at 14.
    // In the last case the first keyframe stretches to 5, where (5, 2) and (5, 7) meet and a read
    // at 5 takes the later one; the last keyframe stretches to 31, one past the sequence length of
    // 30.
    const Case cases[] = {
        {"length 1: one point", {{10, 1, false, 5}}, 0, {{10, 5}}, {{0, 5}, {10, 5}, {100, 5}}},
        {"length 4: held to its end", {{10, 4, false, 5}}, 0, {{10, 5}, {14, 5}}, {{12, 5}}},
        {"interpolated between keyframes", {{0, 1, false, 0}, {10, 1, false, 10}}, 1, {{0, 0}, {10, 10}},
         {{5, 5}, {-1, 0}, {11, 10}}},
        {"steps without interpolation", {{0, 1, false, 0}, {10, 1, false, 10}}, 0, {{0, 0}, {10, 10}},
         {{5, 0}, {9.9f, 0}, {10, 10}}},
        {"stretched to the next keyframe and to the end", {{0, 1, true, 2}, {5, 1, true, 7}}, 1,
         {{0, 2}, {5, 2}, {5, 7}, {31, 7}}, {{4, 2}, {5, 7}, {20, 7}}},
    };
    for (const Case& c : cases) {
        SequenceTrack* track = TrackOf(TRACK_REAL, c.keys, c.interpolation);
        for (auto [time, value] : c.timeToValue) {
            // None of the expected values is -99, so a sample that reports success without writing
            // shows up.
            float got = -99;
            ASSERT_TRUE(SampleChannel(track, 0, time, 30, &got)) << c.what;
            EXPECT_FLOAT_EQ(value, got) << c.what << " at " << time;
        }
        // Compared only after the reads, because sampling is what builds the points.
        EXPECT_EQ(c.points, PointsOf(track)) << c.what;
    }
}

TEST(TrackChannels, ColourChannelsPackBackToTheSameValue)
{
    // Only the highest and lowest bytes are set, so a mix-up in channel order would show: channels
    // 0 and 1 must read 1, channels 2 and 3 must read 0.
    const uint32_t alphaAndRed = 0xFF0000FFu;
    SequenceTrack* track = TrackOf(TRACK_COLOUR, {{0, 1, false, 0, alphaAndRed}});
    float v[4] = {};
    for (int32_t c = 0; c < 4; ++c) ASSERT_TRUE(SampleCachedChannel(track, c, 0, 10, &v[c]));
    EXPECT_EQ((std::vector<float>{1, 1, 0, 0}), (std::vector<float>{v[0], v[1], v[2], v[3]}));
    uint32_t packed = 0;
    // This overload takes no channel number; it samples the four channels and packs them into one
    // colour.
    ASSERT_TRUE(SampleChannel(track, 0, 10, &packed));
    EXPECT_EQ(alphaAndRed, packed);
}

TEST(TrackChannels, WithoutKeyframesOrDisabledTheCallerKeepsItsValue)
{
    SequenceTrack* disabled = TrackOf(TRACK_REAL, {{0, 1, false, 5}});
    disabled->SetTag(TRACK_TAG_DISABLED, true);
    // The value and the colour start with recognisable numbers, because a refused sample must
    // return false and also leave the caller's variable alone.
    float value = 42;
    EXPECT_FALSE(SampleChannel(disabled, 0, 0, 10, &value));
    EXPECT_FALSE(SampleChannel(TrackOf(TRACK_REAL, {}), 0, 0, 10, &value));
    uint32_t colour = 7;
    EXPECT_FALSE(SampleChannel(TrackOf(TRACK_COLOUR, {}), 0, 10, &colour));
    EXPECT_EQ(42, value);
    EXPECT_EQ(7u, colour);
    EXPECT_FALSE(InterpolatedTrack_Integrate(disabled, 0, 1, &value));
}

TEST(TrackChannels, CurvesArePlacedOverTheirKeyframe)
{
    auto* curve = new AnimationCurve();
    auto* channel = new AnimationCurveChannel();
    std::vector<CurvePoint*> points;
    // A straight line from 0 to 2 over x from 0 to 1. The keyframe spreads it over frames 10 to
    // 14, so time 12 is x = 0.5 and reads 1.
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 2.0f}}) {
        auto* p = new CurvePoint();
        p->posx = x;
        p->value = y;
        points.push_back(p);
    }
    channel->SetPoints(points);
    curve->SetChannels({channel});
    auto* track = new SequenceTrack(TRACK_REAL);
    track->interpolation = 1;
    // The constant 3 is ignored while a curve is attached and comes back once the curve is
    // removed.
    SequenceCurveKeyframeData* data = AddKey(track, {10, 4, false, 3});
    data->embeddedCurve = true;
    data->SetCurve(curve);
    float v = 0;
    ASSERT_TRUE(SampleChannel(track, 0, 12, 30, &v));
    EXPECT_FLOAT_EQ(1, v) << "halfway along the keyframe, halfway up the curve";
    // The build counter tells a cached answer from a rebuilt one, which the sampled value alone
    // could not.
    const int32_t builds = track->channelCache.builds;
    ASSERT_TRUE(SampleChannel(track, 0, 12, 30, &v));
    EXPECT_EQ(builds, track->channelCache.builds) << "nothing changed, nothing rebuilt";
    // The field is written directly, so MarkChanged has to report the edit. The change is made on
    // the point, two levels below the keyframe data, and must still reach the track's cache: half
    // of 4 is 2.
    points[1]->value = 4;
    points[1]->MarkChanged();
    ASSERT_TRUE(SampleChannel(track, 0, 12, 30, &v));
    EXPECT_FLOAT_EQ(2, v) << "a curve point's edit is seen at the next sample";
    data->RemoveCurve();
    data->MarkChanged();
    ASSERT_TRUE(SampleChannel(track, 0, 12, 30, &v));
    EXPECT_FLOAT_EQ(3, v) << "no curve: the constant";
    // At time 12 the constant reads 3 whether the keyframe lasts four frames or one, so the points
    // are checked as well: the end point at 14 must be gone.
    track->GetKeyframeStore()->At(0)->length = 1;
    track->GetKeyframeStore()->At(0)->MarkChanged();
    ASSERT_TRUE(SampleChannel(track, 0, 12, 30, &v));
    EXPECT_EQ((std::vector<std::pair<float, float>>{{10, 3}}), PointsOf(track));
}

// A read remembers the point it found for the next; the value at a time
// must not depend on the reads before it. The second track's curve runs
// past the next keyframe's start, so its points are out of time order.
TEST(TrackChannels, ReadsInAnyOrderAgree)
{
    // The curve rises to 9 in the middle and falls to 2, so a read that picks the wrong segment
    // gives a visibly different value.
    auto* curve = new AnimationCurve();
    auto* channel = new AnimationCurveChannel();
    std::vector<CurvePoint*> points;
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{0.5f, 9.0f}, std::pair{1.0f, 2.0f}}) {
        auto* p = new CurvePoint();
        p->posx = x;
        p->value = y;
        points.push_back(p);
    }
    channel->SetPoints(points);
    curve->SetChannels({channel});
    // Two keyframes share frame 4, which puts points with equal times next to each other, and the
    // last one is stretched.
    SequenceTrack* ordered =
        TrackOf(TRACK_REAL, {{0, 1, false, 0}, {4, 1, false, 8}, {4, 3, false, 1}, {9, 1, true, 5}}, 1);
    SequenceTrack* overlapping = TrackOf(TRACK_REAL, {{0, 1, false, 0}, {5, 4, false, 7}, {13, 1, false, 1}}, 1);
    // This keyframe covers frames 2 to 12, so its curve still has points at 7 and 12 when the
    // keyframe at 5 begins.
    SequenceCurveKeyframeData* data = AddKey(overlapping, {2, 10, false, 3});
    data->embeddedCurve = true;
    data->SetCurve(curve);
    std::vector<float> times;
    // Quarter steps are exact in a float, so no rounding creeps into the times and each works as a
    // map key. They run from before the first point to past the sequence length of 12.
    for (float t = -1; t < 16; t += 0.25f) times.push_back(t);
    std::vector<float> shuffled = times;
    // The generator has a fixed seed, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (SequenceTrack* track : {ordered, overlapping}) {
        // The forward pass sets the reference values; the backward and shuffled passes must then
        // match them exactly, since the same points at the same time leave no room for a rounding
        // difference.
        std::map<float, float> forward;
        for (float t : times) ASSERT_TRUE(SampleChannel(track, 0, t, 12, &forward[t]));
        for (auto order : {std::vector<float>(times.rbegin(), times.rend()), shuffled})
            for (float t : order) {
                float v = 0;
                ASSERT_TRUE(SampleChannel(track, 0, t, 12, &v));
                EXPECT_EQ(forward[t], v) << "at " << t;
            }
    }
}

// A read at the time of the one before is answered from it only when
// nothing that decides the value changed: the interpolation, and the time
// down to the sign of a zero (which the sum of a held -0 keeps).
TEST(TrackChannels, RepeatedReadsFollowTheInterpolationAndTheSignOfZero)
{
    // The first keyframe holds -0, so a read at its start shows which zero was added: -0 + -0
    // stays -0, while -0 + +0 gives +0.
    SequenceTrack* track = TrackOf(TRACK_REAL, {{0, 1, false, -0.0f}, {10, 1, false, 10}}, 1);
    struct Read {
        float time;
        int32_t interpolation;
        float value;
    };
    // The first three reads stay at time 5 and switch only the interpolation, giving 5, then the
    // held -0, then 5 again. The last three switch only the sign of the time. Reordering them
    // would lose the back-to-back repeats being tested.
    const Read reads[] = {{5, 1, 5}, {5, 0, -0.0f}, {5, 1, 5}, {-0.0f, 1, -0.0f}, {0.0f, 1, 0.0f}, {-0.0f, 1, -0.0f}};
    for (const Read& r : reads) {
        track->interpolation = r.interpolation;
        float v = 1;
        ASSERT_TRUE(SampleChannel(track, 0, r.time, 20, &v));
        EXPECT_EQ(r.value, v) << "at " << r.time << ", interpolation " << r.interpolation;
        // EXPECT_EQ treats 0 and -0 as equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(r.value), std::signbit(v)) << "at " << r.time << ", interpolation " << r.interpolation;
    }
}

TEST(TrackChannels, IntegralOfStepsAndLinearPieces)
{
    float v = 0;
    SequenceTrack* steps = TrackOf(TRACK_REAL, {{0, 1, false, 1}, {10, 1, false, 3}});
    // Integrating does not build the channel, so this sample comes first; its value is not used.
    ASSERT_TRUE(SampleChannel(steps, 0, 0, 30, &v));
    ASSERT_TRUE(InterpolatedTrack_Integrate(steps, -5, 15, &v));
    // The first value also holds before the first point: 5 frames at 1, then 10 at 1, then 5 at 3.
    EXPECT_FLOAT_EQ(5 + 10 + 15, v);
    // Now the value climbs from 1 to 3 over ten frames, an average of 2 and so an area of 20. No
    // new sample is needed for the change of interpolation to count.
    steps->interpolation = 1;
    ASSERT_TRUE(InterpolatedTrack_Integrate(steps, 0, 10, &v));
    EXPECT_FLOAT_EQ(20, v);
    ASSERT_TRUE(InterpolatedTrack_Integrate(steps, 5, 5, &v));
    EXPECT_EQ(0, v);
    SequenceTrack* negative = TrackOf(TRACK_REAL, {{0, 1, false, -2}});
    ASSERT_TRUE(SampleChannel(negative, 0, 0, 30, &v));
    ASSERT_TRUE(InterpolatedTrack_Integrate(negative, 0, 4, &v));
    // The plain sum would be 4 * -2 = -8.
    EXPECT_EQ(0, v) << "limited below by 0";
    EXPECT_FALSE(InterpolatedTrack_Integrate(TrackOf(TRACK_REAL, {{0, 1, false, 1}}), 0, 4, &v))
        << "a channel never built";
}

// Rows of plain floats keep the test's tables short: a stretch other than 0 means true, and the
// index is cut to an integer.
SequenceTrack* SpriteFrames(const std::vector<std::array<float, 4>>& keys)  // frame, length, stretch, index
{
    auto* track = new SequenceTrack(TRACK_SPRITE_FRAMES);
    for (const auto& k : keys) {
        auto* data = new SequenceIndexKeyframeData(TRACK_SPRITE_FRAMES);
        data->index = static_cast<int32_t>(k[3]);
        auto map = std::make_unique<KeyframeChannelMap>(1);
        map->Insert(0, data);
        track->GetKeyframeStore()->AddKeyframe(k[0], k[1], k[2] != 0, map);
    }
    return track;
}

TEST(TrackChannels, SpriteFramesBetweenKeyframes)
{
    // Between two keyframes the frame blends from one index to the next: halfway from 2 to 6 is 4.
    // Before the first keyframe the answer is -1, for no frame.
    SequenceTrack* two = SpriteFrames({{0, 1, 1, 2}, {10, 1, 0, 6}});
    EXPECT_FLOAT_EQ(4, SpriteFramesTrack_GetFrameAtTime(two, 5));
    EXPECT_FLOAT_EQ(2, SpriteFramesTrack_GetFrameAtTime(two, 0));
    EXPECT_FLOAT_EQ(-1, SpriteFramesTrack_GetFrameAtTime(two, -1));
    // With no keyframe after it, the index advances by one over the keyframe's length: 2 of 4
    // frames passed gives 2.5. The end is exclusive, so time 4 already gives -1.
    SequenceTrack* one = SpriteFrames({{0, 4, 0, 2}});
    EXPECT_FLOAT_EQ(2.5f, SpriteFramesTrack_GetFrameAtTime(one, 2));
    EXPECT_FLOAT_EQ(-1, SpriteFramesTrack_GetFrameAtTime(one, 4));
}

// Builds a one-channel curve with a random type from 0 to 2 and 1 to 8 iterations. Everything is
// drawn from the caller's generator, so one seed fixes the whole run; adding or reordering a draw
// changes all the tracks that follow.
AnimationCurve* RandomCurve(std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(0, 1), value(-10, 10), handle(-0.3f, 0.3f);
    auto* channel = new AnimationCurveChannel();
    channel->type = static_cast<int32_t>(rng() % 3);
    channel->iterations = 1 + static_cast<int32_t>(rng() % 8);
    // The ends 0 and 1 are always there, with up to two points between them, so the curve spans
    // its whole keyframe.
    std::vector<float> xs{0, 1};
    for (uint32_t i = 0, n = rng() % 3; i < n; ++i) xs.push_back(unit(rng));
    std::sort(xs.begin(), xs.end());
    std::vector<CurvePoint*> points;
    // Handles reach at most a third of the way to the neighbours, so the
    // samples run forwards in x.
    for (size_t i = 0; i < xs.size(); ++i) {
        auto* p = new CurvePoint();
        p->posx = xs[i];
        p->value = value(rng);
        // Handles are offsets from their point: the incoming one goes back, so it is negative, and
        // the outgoing one goes forward. The first point has no left neighbour and the last no
        // right one, so those offsets are 0.
        p->inX = i ? -unit(rng) * (xs[i] - xs[i - 1]) / 3 : 0;
        p->inY = handle(rng);
        p->outX = i + 1 < xs.size() ? unit(rng) * (xs[i + 1] - xs[i]) / 3 : 0;
        p->outY = handle(rng);
        points.push_back(p);
    }
    channel->SetPoints(points);
    auto* curve = new AnimationCurve();
    curve->SetChannels({channel});
    return curve;
}

void AppendNumber(std::string& json, double v)
{
    char text[32];
    // Nine significant digits are enough to bring any float back exactly, so the model works with
    // the same numbers as the track.
    std::snprintf(text, sizeof text, "%.9g", v);
    json += text;
}

// Keyframes as the track holds them, with the curve samples they place.
void AppendKeys(std::string& json, SequenceTrack* track)
{
    json += "\"keys\": [";
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    for (int32_t i = 0; i < store->GetCount(); ++i) {
        const SequenceKeyframe* k = store->At(i);
        // The cast relies on AddKey, which puts one curve keyframe data in each keyframe's map.
        const auto* d = static_cast<const SequenceCurveKeyframeData*>(k->GetFirstChannel());
        json += i ? ", {\"frame\": " : "{\"frame\": ";
        AppendNumber(json, k->frame);
        json += ", \"length\": ";
        AppendNumber(json, k->length);
        json += k->stretch ? ", \"stretch\": true, \"value\": " : ", \"stretch\": false, \"value\": ";
        AppendNumber(json, d->value);
        json += ", \"curve\": ";
        if (!d->Curve()) json += "null";
        else {
            json += "[";
            const char* sep = "";
            // The curve's own samples are written rather than its control points, so the model
            // checks how they are placed and read, not how the curve is evaluated.
            for (const CurveSample& s : d->Curve()->channels[0]->Samples()) {
                json += sep;
                json += "[";
                AppendNumber(json, s.x);
                json += ", ";
                AppendNumber(json, s.y);
                json += "]";
                sep = ", ";
            }
            json += "]";
        }
        json += "}";
    }
    json += "]";
}

TEST(TrackChannels, RandomTracksMatchTheModel)
{
    constexpr int kTracks = 1000;
    std::mt19937 rng(117);
    std::uniform_real_distribution<float> time(-2, 33), value(-10, 10);
    // Multiples of one half between lo and hi. They add up without rounding, so the end of one
    // keyframe can fall exactly on the start of the next.
    const auto grid = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 2, hi * 2)(rng) / 2.0f; };
    std::string json = "{\"tracks\": [";
    for (int t = 0; t < kTracks; ++t) {
        auto* track = new SequenceTrack(TRACK_REAL);
        track->interpolation = static_cast<int32_t>(rng() % 2);
        // Keyframes in order, none overlapping the next, all inside the
        // sequence: the points then run in time order.
        float frame = grid(0, 3);
        for (uint32_t i = 0, n = 1 + rng() % 6; i < n; ++i) {
            const float gap = grid(1, 6);
            // Cutting the length to the gap keeps keyframes from overlapping; with a gap of 2 and
            // a drawn length of 5, the keyframe lasts 2. A length of 0 is possible.
            const float keyLength = std::min(grid(0, 6), gap);
            SequenceCurveKeyframeData* d = AddKey(track, {frame, keyLength, rng() % 3 == 0, value(rng)});
            frame += gap;
            if (rng() % 3 == 0) {
                d->embeddedCurve = true;
                d->SetCurve(RandomCurve(rng));
            }
        }
        // The last gap has already been added to frame, so the sequence ends no earlier than its
        // last keyframe.
        const float length = frame + grid(0, 3);
        json += t ? ", {" : "{";
        json += "\"interpolation\": " + std::to_string(track->interpolation) + ", \"length\": ";
        AppendNumber(json, length);
        std::string at = "\"at\": [", values = "\"values\": [";
        for (int q = 0; q < 20; ++q) {
            const float when = time(rng);
            float v = 0;
            // The sample runs first and builds the cache that the second half reads. A refusal is
            // accepted only when the channel came out with no points.
            ASSERT_TRUE(SampleChannel(track, 0, when, length, &v) || track->channelCache.channels[0].points.empty());
            // A track without points keeps both lists empty, so they still pair up one to one.
            if (track->channelCache.channels[0].points.empty()) break;
            at += q ? ", " : "";
            values += q ? ", " : "";
            AppendNumber(at, when);
            AppendNumber(values, v);
        }
        json += ", " + at + "], " + values + "], \"spans\": [";
        for (int q = 0; q < 5 && !track->channelCache.channels[0].points.empty(); ++q) {
            // The two times are drawn independently, so a span may run backwards, begin before the
            // first point or end after the last.
            const float from = time(rng), to = time(rng);
            float area = 0;
            ASSERT_TRUE(InterpolatedTrack_Integrate(track, from, to, &area));
            json += q ? ", [" : "[";
            AppendNumber(json, from);
            json += ", ";
            AppendNumber(json, to);
            json += ", ";
            AppendNumber(json, area);
            json += "]";
        }
        json += "], ";
        AppendKeys(json, track);
        json += "}";
    }
    json += "]}";
    const std::string file = PythonCheckFile("channels.json");
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs(json.c_str(), f);
    // Closing flushes the text to disk, which must happen before the script reads the file.
    std::fclose(f);
    EXPECT_TRUE(PythonCheckPasses("tests/support/channels_model.py", file, kTracks));
}

}  // namespace

namespace {

TEST(TrackChannels, AudioEffectParametersStartFromTheirDefaults)
{
    int32_t rowCount = 0;
    const AudioParamRow* rows = AudioEffectStruct_Params(4, &rowCount);  // the low-pass filter: bypass, cutoff, q
    ASSERT_NE(nullptr, rows);
    // The checks below count on row 1 being the cutoff, so a reordered table stops the test here
    // with a clear message.
    ASSERT_STREQ("cutoff", rows[1].name);
    auto* track = new SequenceTrack(TRACK_AUDIO_EFFECT);
    track->interpolation = 1;
    // The first key is at frame 10, which leaves a stretch from 0 where only the default can
    // supply the starting value. Both parameters below are read from these same keys.
    for (auto [frame, value] : {std::pair{10.0f, 1000.0f}, std::pair{20.0f, 2000.0f}}) AddKey(track, {frame, 1, false, value});
    float v = 0;
    ASSERT_TRUE(SampleAudioEffectChannel(track, 1, 0, 30, rows, rowCount, &v));
    EXPECT_FLOAT_EQ(500, v) << "the default at time 0";
    ASSERT_TRUE(SampleAudioEffectChannel(track, 1, 5, 30, rows, rowCount, &v));
    // Halfway from the default 500 at time 0 to 1000 at time 10.
    EXPECT_FLOAT_EQ(750, v) << "blended from the default at 0 towards the first point";
    ASSERT_TRUE(SampleAudioEffectChannel(track, 1, 15, 30, rows, rowCount, &v));
    EXPECT_FLOAT_EQ(1500, v);
    ASSERT_TRUE(SampleAudioEffectChannel(track, 0, 15, 30, rows, rowCount, &v));
    // Interpolation is on and the cutoff reads 1500 at this time, but the bypass row must not
    // blend.
    EXPECT_FLOAT_EQ(1000, v) << "bypass takes the earlier point";
    // An integral row rounds a blended value down.
    const AudioParamRow integral[] = {rows[0], {"steps", 0, 100, 0, true}};
    // The first key is at frame 0, so the default plays no part: halfway from 0 to 3 is 1.5.
    auto* stepped = TrackOf(TRACK_AUDIO_EFFECT, {{0, 1, false, 0}, {1, 1, false, 3}}, 1);
    ASSERT_TRUE(SampleAudioEffectChannel(stepped, 1, 0.5f, 30, integral, 2, &v));
    EXPECT_FLOAT_EQ(1, v) << "1.5 rounded down";
    // The same track and time read through the other table must give the unrounded value, so the
    // rounding belongs to the read and is not kept in the cached points.
    ASSERT_TRUE(SampleAudioEffectChannel(stepped, 1, 0.5f, 30, rows, rowCount, &v));
    EXPECT_FLOAT_EQ(1.5f, v);
}

}  // namespace

}  // namespace track_channels_test
