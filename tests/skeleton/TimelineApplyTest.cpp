// Curves between keys and the apply rule of the timeline kinds.
#include "PoseFixture.h"

#include "skeleton/runtime/TimelineApply.h"

#include <cmath>
#include <memory>

namespace timeline_apply_test {

namespace {

using namespace pose_test;

// Takes void* so that one deleter serves each TimelinePtr type. The cast back is valid only while
// the Timeline base sits at the very start of each timeline struct.
struct TimelineDeleter {
    void operator()(void* timeline) const { Timeline_Dispose(static_cast<Timeline*>(timeline)); }
};
template <class T>
using TimelinePtr = std::unique_ptr<T, TimelineDeleter>;

// Keys (time, value...) written straight into the frames.
TimelinePtr<CurveTimeline> Keys(TimelineKind kind, int32_t index, std::initializer_list<float> frames,
                                int32_t beziers = 0)
{
    // A keyless probe tells the kind's entries per frame.
    const int32_t entries = TimelinePtr<CurveTimeline>(CurveTimeline_Create(kind, 0, 0, index))->super.frameEntries;
    // The list must hold whole frames: a rotate frame has two entries, so {0, 0, 1, 90} makes 2
    // frames. The copy below writes all values, and a remainder would run past the array.
    TimelinePtr<CurveTimeline> t(
        CurveTimeline_Create(kind, static_cast<int32_t>(frames.size()) / entries, beziers, index));
    std::copy(frames.begin(), frames.end(), t->super.frames->items);
    return t;
}

// The tests count on these setup values: bone b has rotation 10 and scaleX 2, slot s has alpha
// 0x80 and no dark colour, and slot t has one. Attachments v and w have the same shape but are
// separate deform targets.
constexpr char kRig[] = R"({
  "bones": [{"name": "root"}, {"name": "b", "parent": "root", "rotation": 10, "scaleX": 2}],
  "slots": [{"name": "s", "bone": "b", "color": "ffffff80", "attachment": "v"},
            {"name": "t", "bone": "b", "dark": "102030"}],
  "skins": [{"name": "default", "attachments": {"s": {
     "v": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 2, 3, 4]},
     "w": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 2, 3, 4]}}}}]})";

TEST(SkeletonCurves, BezierSamplesEqualTheExactCubic)
{
    const std::vector<ModelLine> model = Model("bezier");
    // Model lines come in pairs: the eight numbers that define a curve, then its 18 expected
    // sample floats.
    for (size_t i = 0; i < model.size(); i += 2) {
        // In order: start time and value, two control points, end time and value. Only the start
        // and end go into the frames.
        std::vector<float> k(model[i].values.begin(), model[i].values.end());
        auto t = Keys(TIMELINE_ROTATE, 0, {k[0], k[1], k[6], k[7]}, 1);
        CurveTimeline_SetBezier(t.get(), 0, 0, 0, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
        EXPECT_EQ(t->curves->items[0], 2 + 2);  // Bezier, samples after the two frame kinds
        // Relative to the curve's own size: the samples are single-precision sums.
        double size = 1;
        // The tolerance grows with the largest input and never drops below 1e-6: a curve reaching
        // 1000 may be off by 0.001.
        for (float v : k) size = std::max(size, std::abs(static_cast<double>(v)));
        for (int32_t s = 0; s < 18; ++s)
            EXPECT_NEAR(t->curves->items[2 + s], model[i + 1].values[s], 1e-6 * size) << "curve " << i / 2 << " " << s;
    }
}

TEST(SkeletonCurves, EvaluationAtKeysBetweenSamplesAndPastTheLast)
{
    auto t = Keys(TIMELINE_ROTATE, 0, {0, 0, 1, 10}, 1);
    CurveTimeline_SetBezier(t.get(), 0, 0, 0, 0, 0, 0.25f, 8, 0.75f, 2, 1, 10);
    // Skips the two frame kinds. From here on the samples are time and value pairs, c[0] and c[1]
    // being the first and c[16] and c[17] the ninth and last.
    const float* c = t->curves->items + 2;
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurveValue(t.get(), 0), 0);
    // Before the first sample the curve runs straight from the key at (0, 0), so half the time
    // gives half the value.
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurveValue(t.get(), c[0] / 2), c[1] / 2);
    // Midway between the third sample, c[4] and c[5], and the fourth, c[6] and c[7].
    const float between = (c[4] + c[6]) / 2;
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurveValue(t.get(), between), (c[5] + c[7]) / 2);
    // After the last sample the line runs on to the next key, (1, 10), so its midpoint averages
    // c[17] and 10.
    const float past = (c[16] + 1) / 2;
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurveValue(t.get(), past), (c[17] + 10) / 2);
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurveValue(t.get(), 1), 10);
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurveValue(t.get(), 5), 10);

    // A stepped key holds its own value from exactly its time.
    auto stepped = Keys(TIMELINE_ROTATE, 0, {0, 1, 1, 2, 2, 3});
    CurveTimeline_SetStepped(stepped.get(), 0);
    CurveTimeline_SetStepped(stepped.get(), 1);
    EXPECT_EQ(CurveTimeline_GetCurveValue(stepped.get(), 0.99f), 1);
    EXPECT_EQ(CurveTimeline_GetCurveValue(stepped.get(), 1), 2);
}

// The key in force by its definition: the last whose time is at or before
// `time` with no later key before it; the first when none is.
int32_t KeyInForce(const std::vector<float>& times, float time)
{
    // Stops at the first later key even if the times are unordered. A NaN time is never exceeded,
    // so it falls through to the last key.
    for (size_t k = 1; k < times.size(); ++k)
        if (times[k] > time) return static_cast<int32_t>(k - 1);
    return static_cast<int32_t>(times.size()) - 1;
}

// Short and long timelines of an animation (long ones with ascending times
// are bisected), repeated times and unordered times included, searched
// before, at, between and after their keys.
TEST(SkeletonCurves, KeySearchFindsTheKeyInForceAtAnyLength)
{
    std::vector<std::vector<float>> cases;
    // The counts sit on both sides of the limit for linear search, and 40 and 41 give the
    // bisection an even and an odd length.
    for (int32_t keys : {1, 2, kLinearSearchKeys, kLinearSearchKeys + 1, 40, 41}) {
        std::vector<float> times;
        // Times repeat in pairs: before scaling, k = 0 to 5 gives 0, 0, 1, 3, 3, 4. At a repeated
        // time the later key of the pair must win.
        for (int32_t k = 0; k < keys; ++k) times.push_back(static_cast<float>(k / 3 * 3 + k % 3 / 2) * 0.25f);
        cases.push_back(times);
    }
    // For a probe at 9 the answer is key 10, timed 1.5, because key 11 is the first one later than
    // 9; bisection could not be relied on here.
    cases.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1.5f, 11, 12});  // unordered: searched in order
    SkeletonArray<Timeline*>* list = SkeletonArray_Create<Timeline*>(0);
    for (const std::vector<float>& times : cases) {
        CurveTimeline* t = CurveTimeline_Create(TIMELINE_ROTATE, static_cast<int32_t>(times.size()), 0, 0);
        // A rotate frame is a time and a value, so key k starts at float 2k. That is also why
        // Timeline_Search is expected to return twice the key index.
        for (size_t k = 0; k < times.size(); ++k) t->super.frames->items[k * 2] = times[k];
        SkeletonArray_Add(list, &t->super);
    }
    // The animation takes over the list and its timelines, so the single Animation_Dispose at the
    // end frees them all.
    Animation* animation = Animation_Create("keys", list, 12);
    for (size_t c = 0; c < cases.size(); ++c) {
        const Timeline* t = list->items[c];
        std::vector<float> probes = {-1, 100, std::nanf("")};
        // Each key is probed at its exact time and just to either side, where an off-by-one in the
        // search would show.
        for (float time : cases[c]) probes.insert(probes.end(), {time, time - 0.01f, time + 0.01f});
        for (float time : probes) {
            EXPECT_EQ(Timeline_SearchKey(t, time), KeyInForce(cases[c], time)) << "case " << c << " at " << time;
            EXPECT_EQ(Timeline_Search(t, time), KeyInForce(cases[c], time) * 2) << "case " << c << " at " << time;
        }
    }
    // Item 4 is the 40-key case: repeated times still count as ascending.
    EXPECT_TRUE(list->items[4]->timesAscending);
    EXPECT_FALSE(list->items[cases.size() - 1]->timesAscending);
    Animation_Dispose(animation);
}

TEST(SkeletonTimelineApply, RotateAndScaleByBlendAndDirection)
{
    SkeletonFile file(kRig);
    SkeletonPtr skeleton(file.data);
    Bone* bone = skeleton->bones[1];
    auto rotate = Keys(TIMELINE_ROTATE, 1, {0, 0, 1, 90});
    Timeline_Apply(&rotate->super, skeleton.skeleton, 0, 0.5f, nullptr, 1, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    // Halfway between the keys is 45, added to the setup rotation of 10.
    EXPECT_FLOAT_EQ(bone->rotation, 55);
    Timeline_Apply(&rotate->super, skeleton.skeleton, 0, 0.5f, nullptr, 0.5f, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    // Setup blending starts from the setup pose and not from the 55 left by the last call: 10 + 45
    // * 0.5.
    EXPECT_FLOAT_EQ(bone->rotation, 32.5f);

    // Before the first key: replace leaves it, first moves toward the setup value.
    auto late = Keys(TIMELINE_ROTATE, 1, {1, 90});
    bone->rotation = 50;
    Timeline_Apply(&late->super, skeleton.skeleton, 0, 0.5f, nullptr, 0.5f, MIX_BLEND_REPLACE, MIX_DIRECTION_IN);
    EXPECT_FLOAT_EQ(bone->rotation, 50);
    Timeline_Apply(&late->super, skeleton.skeleton, 0, 0.5f, nullptr, 0.5f, MIX_BLEND_FIRST, MIX_DIRECTION_IN);
    // Half of the way from the current 50 to the setup value of 10.
    EXPECT_FLOAT_EQ(bone->rotation, 30);

    // Scale keys are factors of the setup scale (2): the sign comes from
    // the key mixing in and from the pose mixing out.
    auto scale = Keys(TIMELINE_SCALEX, 1, {0, -1.5f});
    bone->scaleX = 2;
    Timeline_Apply(&scale->super, skeleton.skeleton, 0, 0, nullptr, 0.5f, MIX_BLEND_REPLACE, MIX_DIRECTION_IN);
    // The key gives 2 * -1.5 = -3. Mixing in, the pose's 2 takes the key's sign, so the blend runs
    // from -2 halfway to -3.
    EXPECT_FLOAT_EQ(bone->scaleX, -2.5f);
    bone->scaleX = 2;
    Timeline_Apply(&scale->super, skeleton.skeleton, 0, 0, nullptr, 0.5f, MIX_BLEND_REPLACE, MIX_DIRECTION_OUT);
    // Mixing out, the target takes the pose's sign instead, so the blend runs from 2 halfway to 3.
    EXPECT_FLOAT_EQ(bone->scaleX, 2.5f);
}

TEST(SkeletonTimelineApply, Colours)
{
    SkeletonFile file(kRig);
    SkeletonPtr skeleton(file.data);
    Slot* s = skeleton->slots[0];
    Slot* t = skeleton->slots[1];

    // RGB before its first key under setup restores the setup alpha too.
    auto rgb = Keys(TIMELINE_RGB, 0, {1, 0.2f, 0.4f, 0.6f});
    // Values unlike the setup colour, so that a channel left unrestored would show.
    s->color = {0, 0, 0, 0.1f};
    Timeline_Apply(&rgb->super, skeleton.skeleton, 0, 0.5f, nullptr, 1, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    // The setup colour ends in hex 80, which is 128 of 255.
    EXPECT_FLOAT_EQ(s->color.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(s->color.r, 1);

    // A slot without a dark colour takes the light colour of a two-colour key.
    auto twoColor = Keys(TIMELINE_TWO_COLOR, 0, {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    ASSERT_EQ(s->darkColor, nullptr);
    Timeline_Apply(&twoColor->super, skeleton.skeleton, 0, 1, nullptr, 1, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    EXPECT_FLOAT_EQ(s->color.g, 0.2f);
    EXPECT_EQ(s->darkColor, nullptr);
    // The calls from here on take the partial-mix path and the two before-first-key paths, none of
    // which may touch or create the missing dark colour.
    Timeline_Apply(&twoColor->super, skeleton.skeleton, 0, 1, nullptr, 0.5f, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    auto before = Keys(TIMELINE_TWO_COLOR, 0, {2, 0, 0, 0, 0, 0, 0, 0});
    Timeline_Apply(&before->super, skeleton.skeleton, 0, 1, nullptr, 0.5f, MIX_BLEND_FIRST, MIX_DIRECTION_IN);
    Timeline_Apply(&before->super, skeleton.skeleton, 0, 1, nullptr, 0.5f, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    EXPECT_EQ(s->darkColor, nullptr);

    // With a dark colour both are written.
    auto dark = Keys(TIMELINE_TWO_COLOR, 1, {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    Timeline_Apply(&dark->super, skeleton.skeleton, 0, 1, nullptr, 1, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    ASSERT_NE(t->darkColor, nullptr);
    EXPECT_FLOAT_EQ(t->darkColor->b, 0.7f);
}

TEST(SkeletonTimelineApply, EventsFireOnceInTimeOrderAcrossTheLoop)
{
    SkeletonFile file(kRig);
    SkeletonPtr skeleton(file.data);
    TimelinePtr<EventTimeline> events(EventTimeline_Create(3));
    const float times[3] = {0.05f, 0.5f, 0.95f};
    for (int32_t i = 0; i < 3; ++i) {
        events->super.frames->items[i] = times[i];
        // No event data is needed, as only the time of each fired event is looked at.
        events->events[i] = Event_Create(times[i], nullptr);
    }
    SkeletonArray<Event*>* fired = SkeletonArray_Create<Event*>(4);
    auto run = [&](float last, float time) {
        // Applying appends to the list, so it is emptied here to keep each run's events apart.
        fired->size = 0;
        Timeline_Apply(&events->super, skeleton.skeleton, last, time, fired, 1, MIX_BLEND_FIRST, MIX_DIRECTION_IN);
        std::vector<float> at;
        for (int32_t i = 0; i < fired->size; ++i) at.push_back(fired->items[i]->time);
        return at;
    };
    // A last time greater than the current time means the animation looped: keys after 0.9 fire
    // first, then those from the start up to 0.1.
    EXPECT_EQ(run(0.9f, 0.1f), (std::vector<float>{0.95f, 0.05f}));
    EXPECT_EQ(run(0.5f, 0.9f), std::vector<float>{});  // the key at lastTime fired before
    // A last time of -1 lets keys from the very start fire. The key exactly at 0.5 is included:
    // the range leaves out its start and takes in its end.
    EXPECT_EQ(run(-1, 0.5f), (std::vector<float>{0.05f, 0.5f}));
    EXPECT_EQ(run(0.95f, 1), std::vector<float>{});
    // Frees only the list; the events in it still belong to the timeline.
    SkeletonArray_Dispose(fired);
}

TEST(SkeletonTimelineApply, DeformFollowsItsAttachmentOnly)
{
    SkeletonFile file(kRig);
    SkeletonPtr skeleton(file.data);
    Slot* slot = skeleton->slots[0];
    auto* v = reinterpret_cast<VertexAttachment*>(slot->attachment);
    // One key of four floats, as v has two vertices of x and y each.
    TimelinePtr<DeformTimeline> deform(DeformTimeline_Create(1, 4, 0, 0, v));
    const float key[4] = {5, 6, 7, 8};
    DeformTimeline_SetFrame(deform.get(), 0, 0, key);
    Timeline_Apply(&deform->super.super, skeleton.skeleton, 0, 1, nullptr, 1, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    ASSERT_EQ(slot->deformCount, 4);
    // At full mix under setup blending the slot receives the key's values unchanged.
    EXPECT_EQ(slot->deform[3], 8);

    // Switched to an attachment with another deform attachment: inert.
    Slot_SetAttachment(slot, Skeleton_GetAttachmentForSlotIndex(skeleton.skeleton, 0, "w"));
    // Changing to w has to drop the old deform, and this apply must not fill it again, because the
    // timeline is bound to v.
    Timeline_Apply(&deform->super.super, skeleton.skeleton, 0, 1, nullptr, 1, MIX_BLEND_SETUP, MIX_DIRECTION_IN);
    EXPECT_EQ(slot->deformCount, 0);
}

TEST(SkeletonTimelineApply, DrawOrderKeyWithoutOffsetsRestoresTheSetupOrder)
{
    SkeletonFile file(kRig);
    SkeletonPtr skeleton(file.data);
    TimelinePtr<DrawOrderTimeline> order(DrawOrderTimeline_Create(2, 2));
    // Only the second key's time is set; the first key is at 0. The second key's order list is
    // also left unset, which stands for the setup order.
    order->super.frames->items[1] = 1;
    order->drawOrders[0] = SK_NEW_ARRAY(int32_t, 2);
    // Puts slot 1 at the front for the first key, which is in force at 0.5.
    order->drawOrders[0][0] = 1;
    Timeline_Apply(&order->super, skeleton.skeleton, 0, 0.5f, nullptr, 1, MIX_BLEND_FIRST, MIX_DIRECTION_IN);
    EXPECT_EQ(skeleton->drawOrder[0], skeleton->slots[1]);
    // At time 1 the second key takes over and must undo the change made by the previous apply.
    Timeline_Apply(&order->super, skeleton.skeleton, 0, 1, nullptr, 1, MIX_BLEND_FIRST, MIX_DIRECTION_IN);
    EXPECT_EQ(skeleton->drawOrder[0], skeleton->slots[0]);
}

}  // namespace

}  // namespace timeline_apply_test
