// Animation curve channels in process: sample counts and messages, the
// change protocol of the sample cache, and 1,000 random channels checked
// against an independent numpy model (tests/support/curves_model.py).
#include "sequences/AnimCurve.h"

#include "builder/CurveFuzz.h"
#include "builder/SequenceFuzz.h"
#include "builder/FuzzPayload.h"
#include "core/DebugConsole.h"
#include "startup/WadFile.h"
#include "support/MainThread.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace anim_curve_test {

namespace {

// The console hook is a lambda without captures, so it needs a global to append to. It has to be
// cleared before each case.
std::string g_said;

// The six floats of a point are position, value, incoming handle x and y, then outgoing handle x
// and y.
AnimationCurveChannel* Channel(int32_t type, int32_t iterations, const std::vector<std::array<float, 6>>& points)
{
    auto* c = new AnimationCurveChannel();
    c->type = type;
    c->iterations = iterations;
    std::vector<CurvePoint*> made;
    for (const auto& p : points) {
        auto* point = new CurvePoint();
        point->posx = p[0];
        point->value = p[1];
        point->inX = p[2];
        point->inY = p[3];
        point->outX = p[4];
        point->outY = p[5];
        made.push_back(point);
    }
    c->SetPoints(made);
    return c;
}

TEST(AnimCurve, SampleCountsAndTooFewPoints)
{
    const std::vector<std::array<float, 6>> two = {{0, 0, 0, 0, 0.2f, 1}, {1, 10, -0.2f, 0, 0, 0}};
    struct Case {
        int32_t type, iterations;
        // Catmull-rom makes iterations samples per segment plus one: 16 + 1 = 17. Bezier makes
        // twice as many, 32 + 1 = 33, and linear one per point. Zero or negative iterations leave
        // just the one. The largest count gives 2 * 2147483647 + 1 = 4294967295, which is refused
        // with no samples and does not wrap to a small number.
        size_t points, samples;
        const char* said;
    } cases[] = {
        {CURVE_CATMULL_ROM, 16, 2, 17, ""},
        {CURVE_BEZIER, 16, 2, 33, ""},
        {CURVE_LINEAR, 16, 1, 1, ""},
        {7, 16, 2, 2, ""},  // an unknown type samples as linear
        {CURVE_CATMULL_ROM, 0, 2, 1, ""},
        {CURVE_BEZIER, -3, 2, 1, ""},
        {CURVE_BEZIER, 16, 1, 0, "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"},
        {CURVE_CATMULL_ROM, 16, 1, 0, "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n"},
        // A damaged or hostile iteration count is refused, not allocated.
        {CURVE_BEZIER, 0x7FFFFFFF, 2, 0,
         "Cannot evaluate animation curve: 4294967295 samples asked for, at most 4194304 are made\n"},
    };
    for (const Case& k : cases) {
        g_said.clear();
        // The hook is in place only while the samples are made, because that is when the messages
        // are printed.
        Console_SetOutputHook([](const char* text) { g_said += text; });
        // Takes the first k.points of the two points, so one list serves the cases with a single
        // point as well.
        AnimationCurveChannel* c = Channel(k.type, k.iterations, {two.begin(), two.begin() + static_cast<long>(k.points)});
        const size_t n = c->Samples().size();
        Console_SetOutputHook(nullptr);
        EXPECT_EQ(k.samples, n) << k.type << " " << k.iterations;
        EXPECT_EQ(k.said, g_said) << k.type;
    }
}

TEST(AnimCurve, EvaluationClampsAndInterpolates)
{
    AnimationCurveChannel* c = Channel(CURVE_LINEAR, 16, {{0, 0, 0, 0, 0, 0}, {1, 10, 0, 0, 0, 0}});
    EXPECT_FLOAT_EQ(2.5f, c->Evaluate(0.25));
    EXPECT_FLOAT_EQ(10.0f, c->Evaluate(2));
    // Positions outside the curve give the nearest end's value. Without points the result is 0,
    // and a single point gives its value everywhere.
    EXPECT_FLOAT_EQ(0.0f, c->Evaluate(-1));
    EXPECT_FLOAT_EQ(0.0f, Channel(CURVE_LINEAR, 16, {})->Evaluate(0.5));
    EXPECT_FLOAT_EQ(4.0f, Channel(CURVE_LINEAR, 16, {{0.3f, 4, 0, 0, 0, 0}})->Evaluate(0.9));
}

TEST(AnimCurve, AnyPointEditAfterAnEvaluationRebuildsTheCache)
{
    AnimationCurveChannel* c = Channel(CURVE_LINEAR, 16, {{0, 0, 0, 0, 0, 0}, {1, 10, 0, 0, 0, 0}});
    // The first evaluation builds the cache, which makes the edit below a change to something
    // already cached.
    EXPECT_FLOAT_EQ(5.0f, c->Evaluate(0.5));
    EXPECT_FALSE(c->IsCacheStale());
    // The edit takes the very next change id after the rebuild: it must still count as newer.
    c->points[1]->value = 20;
    // Writing the field leaves no trace by itself; this call gives the point a newer change id,
    // which the channel compares with its cache. Halfway between 0 and 20 is then 10.
    c->points[1]->MarkChanged();
    EXPECT_FLOAT_EQ(10.0f, c->Evaluate(0.5));
    EXPECT_FLOAT_EQ(10.0f, c->Evaluate(0.5));
}

TEST(AnimCurve, RefreshRunsOncePerCounterValue)
{
    struct Counting : SequenceObject {
        Counting() : SequenceObject(OBJECT_KIND_KEYFRAME_DATA) {}
        void Refresh() override { ++refreshes; }
        int refreshes = 0;
    };
    const int32_t before = g_SequenceChangeCounter;
    auto* o = new Counting();
    // A new object takes the current counter value as its change id and moves the counter on by
    // one.
    EXPECT_EQ(before, o->changeId);
    EXPECT_EQ(before + 1, g_SequenceChangeCounter);
    // Two separate answers come from this call. It refreshes the object if the counter has moved
    // since the last refresh, and returns whether the object's change id is newer than the one
    // given. An equal id gives false, yet the first call still refreshes.
    EXPECT_FALSE(o->RefreshIfStale(o->changeId));
    EXPECT_FALSE(o->RefreshIfStale(o->changeId));
    EXPECT_EQ(1, o->refreshes);
    EXPECT_EQ(g_SequenceChangeCounter, o->MarkChanged());
    // MarkChanged moved the counter, so one more refresh runs, and an id one lower than the
    // object's own counts as older.
    EXPECT_TRUE(o->RefreshIfStale(o->changeId - 1));
    EXPECT_EQ(2, o->refreshes);
}

// Random channels: x rising over 0..1 in strata (no segment so steep that
// float32 positions alone decide the value), handles that keep bezier x
// rising and their slopes bounded.
std::vector<std::array<float, 6>> RandomPoints(std::mt19937& rng, int32_t n)
{
    std::uniform_real_distribution<float> unit(0, 1), value(-50, 50);
    // Inner positions stay within 0.3 of a slot from their even place, so neighbours are at least
    // 0.4 of a slot apart. With five points, the second lies between 0.175 and 0.325 and the third
    // between 0.425 and 0.575.
    std::vector<float> xs;
    for (int32_t i = 0; i < n; ++i)
        xs.push_back(i == 0 ? 0 : i == n - 1 ? 1 : (static_cast<float>(i) + 0.6f * unit(rng) - 0.3f) / static_cast<float>(n - 1));
    std::vector<std::array<float, 6>> points;
    for (int32_t i = 0; i < n; ++i) {
        // The first point has no gap before it and the last none after it. The zero makes the
        // handles on that side zero as well.
        const float before = i > 0 ? xs[i] - xs[i - 1] : 0, after = i + 1 < n ? xs[i + 1] - xs[i] : 0;
        // A handle reaches at most a third of the gap in x, so the two handles of a segment cannot
        // cross. Its y offset is scaled by the same gap, which keeps short segments from getting
        // extreme values. Braced initialisers are evaluated left to right, so the random draws
        // come in a fixed order.
        points.push_back({xs[i], value(rng), -unit(rng) * before / 3, value(rng) * before, unit(rng) * after / 3,
                          value(rng) * after});
    }
    return points;
}

TEST(AnimCurve, RandomChannelsMatchTheModel)
{
    // The fixed seed makes a failing channel come back on the next run with the same standard
    // library.
    std::mt19937 rng(65);
    std::uniform_int_distribution<int32_t> count(2, 32), iterations(1, 32), type(0, 2);
    // Reaches a little beyond 0 and 1 so that clamping at both ends is compared too.
    std::uniform_real_distribution<double> at(-0.1, 1.1);
    std::ostringstream json;
    // Nine significant digits restore a float32 exactly. The evaluation positions are doubles, so
    // the model gets them slightly rounded.
    json.precision(9);
    json << "{\"channels\": [";
    constexpr int32_t kChannels = 1000;
    for (int32_t i = 0; i < kChannels; ++i) {
        const auto points = RandomPoints(rng, count(rng));
        // The order in which these arguments draw their numbers is up to the compiler. The JSON is
        // therefore written from the channel's own fields, so the model sees what was really used.
        AnimationCurveChannel* c = Channel(type(rng), iterations(rng), points);
        json << (i ? "," : "") << "{\"type\": " << c->type << ", \"iterations\": " << c->iterations << ", \"points\": [";
        for (size_t k = 0; k < points.size(); ++k)
            json << (k ? "," : "") << "[" << points[k][0] << "," << points[k][1] << "," << points[k][2] << ","
                 << points[k][3] << "," << points[k][4] << "," << points[k][5] << "]";
        json << "], \"samples\": [";
        const std::vector<CurveSample>& s = c->Samples();
        for (size_t k = 0; k < s.size(); ++k) json << (k ? "," : "") << "[" << s[k].x << "," << s[k].y << "]";
        json << "], \"at\": [";
        // Held back because the positions are written as one complete list before the values.
        std::vector<float> values;
        for (int32_t k = 0; k < 100; ++k) {
            const double x = at(rng);
            json << (k ? "," : "") << x;
            values.push_back(c->Evaluate(x));
        }
        json << "], \"values\": [";
        for (size_t k = 0; k < values.size(); ++k) json << (k ? "," : "") << values[k];
        json << "]}";
    }
    json << "]}";
    const std::string file = PythonCheckFile("curves.json");
    std::ofstream(file) << json.str();
    EXPECT_TRUE(PythonCheckPasses("tests/support/curves_model.py", file, kChannels));
}

}  // namespace

namespace {

// The fuzz target's seeds load; every one-word damage of them fails cleanly or loads.
TEST(CurveFuzzSeeds, SeedsLoadAndSurviveOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : CurveFuzz_Seeds(65, 6)) {
        ASSERT_TRUE(CurveFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        // The results for damaged copies are ignored, as either outcome is allowed; the test is
        // that each run returns. Only the untouched seed above must load.
        FuzzPayload_EachOneWordDamage(seed, CurveFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            CurveFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

TEST(SequenceFuzzSeeds, SeedsLoadAndSurviveOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : SequenceFuzz_Seeds(65, 4)) {
        ASSERT_TRUE(SequenceFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        // The payload starts at the same offset as in the curve seeds, so the same helper supplies
        // it.
        FuzzPayload_EachOneWordDamage(seed, CurveFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            SequenceFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

}  // namespace

}  // namespace anim_curve_test
