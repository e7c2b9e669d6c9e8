/*
 * Parses small skeleton texts with the JSON reader and checks the animations that come out:
 * frames, curve samples, deformed vertices, draw orders, events and error texts. AnimationRead
 * joins a test's animation body to the shared setup and returns the animation named "a", which
 * Only and Frames then open up. The result belongs to the skeleton data held by AnimationRead, so
 * it is valid only until the next Read or the end of that object. Two tests read at scale 2, so
 * that lengths come out doubled while angles, ratios and colours do not.
 */
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"
#include "skeleton/runtime/Timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace animation_json_test {

namespace {

// The region is called body because the mesh in the setup names that path.
const char kAtlas[] = "page.png\nsize: 64, 64\nbody\n  xy: 0, 0\n  size: 16, 16\n";

// Five slots, one of each constraint, an unweighted mesh of ten values and
// two events, one with audio. `animations` is appended per test.
const std::string kSetup = R"(
  "bones": [{"name": "root"}, {"name": "hip", "parent": "root"}],
  "slots": [{"name": "s0", "bone": "root", "color": "ffffff80"}, {"name": "s1", "bone": "root"},
            {"name": "s2", "bone": "hip"}, {"name": "s3", "bone": "hip"}, {"name": "s4", "bone": "hip"}],
  "ik": [{"name": "reach", "bones": ["hip"], "target": "root"}],
  "transform": [{"name": "follow", "bones": ["hip"], "target": "root"}],
  "path": [{"name": "fixedRail", "bones": ["hip"], "target": "s1", "positionMode": "fixed", "spacingMode": "percent"},
           {"name": "rail", "bones": ["hip"], "target": "s1", "positionMode": "percent", "spacingMode": "length"}],
  "skins": [{"name": "default", "attachments": {"s1": {"m": {"type": "mesh", "path": "body", "uvs": [0,0,1,0,1,1,0,1,0,0],
             "triangles": [0, 1, 2], "hull": 5, "vertices": [1,2,3,4,5,6,7,8,9,10]}}}}],
  "events": {"step": {"int": 3, "float": 0.5, "string": "s"}, "boom": {"audio": "boom.wav"}})";

// The members are initialised in the order they are declared, and the reader needs the atlas, so
// `atlas` has to stay above `json`.
struct AnimationRead {
    // sizeof counts the terminating zero of the array, so one is taken off to pass the length of
    // the text alone.
    Atlas* atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
    SkeletonJson* json = SkeletonJson_Create(atlas);
    SkeletonData* data = nullptr;

    // The scale must be set before Read, because lengths are multiplied while the text is parsed.
    explicit AnimationRead(float scale = 1) { json->scale = scale; }
    ~AnimationRead()
    {
        // Things are given back in the reverse of the order they were made: the data came from the
        // reader, and the reader was made with the atlas.
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(json);
        Atlas_Dispose(atlas);
    }
    // The one animation "a" built from `body`, or none.
    const Animation* Read(const std::string& body)
    {
        // The previous result is freed first, so an Animation from an earlier Read must not be
        // used afterwards. On the first call `data` is still null, which the dispose function has
        // to accept.
        SkeletonData_Dispose(data);
        // The body is the inside of the animation object, without its own braces. The three
        // closing braces end "a", the animations object and the root.
        data = SkeletonJson_ReadSkeletonData(json, ("{" + kSetup + R"(, "animations": {"a": {)" + body + "}}}").c_str());
        return data ? SkeletonData_FindAnimation(data, "a") : nullptr;
    }
    // A std::string cannot be made from a null pointer, so having no error is turned into empty
    // text.
    std::string Error() const { return json->error ? json->error : ""; }
};

// The cast relies on the base timeline being the first member of each timeline struct, so that
// both share one address. T must match the kind that was read, since nothing here checks it.
template <class T = CurveTimeline>
T* Only(const Animation* animation)
{
    EXPECT_EQ(animation->timelines->size, 1);
    return reinterpret_cast<T*>(animation->timelines->items[0]);
}

// Frames lie in one flat array, each a time followed by its values. The length of a frame depends
// on the kind of timeline: two entries for rotate, three for translate.
std::vector<float> Frames(const Timeline* t)
{
    return {t->frames->items, t->frames->items + t->frames->size};
}

TEST(SkeletonAnimationReader, CurvesAreSteppedLinearOrSampledPerValue)
{
    AnimationRead read(2);
    const CurveTimeline* rotate = Only(read.Read(R"("bones": {"hip": {"rotate": [
        {"value": 10, "curve": "stepped"}, {"time": 1, "value": 20}, {"time": 2}]}})"));
    EXPECT_EQ(rotate->super.timelineType, TIMELINE_ROTATE);
    // The angles stay 10 and 20 although the scale is 2, and the last key, which has no value,
    // gets 0.
    EXPECT_EQ(Frames(&rotate->super), (std::vector<float>{0, 10, 1, 20, 2, 0}));
    // The array starts with one kind per frame and keeps room for one sample block per frame, even
    // when no curve is sampled.
    EXPECT_EQ(rotate->curves->size, 3 + 3 * BEZIER_SIZE);
    // 1 stands for stepped and 0 for linear. The last frame is marked stepped too, as no later key
    // follows it.
    EXPECT_EQ(std::vector<float>(rotate->curves->items, rotate->curves->items + 3), (std::vector<float>{1, 0, 1}));

    // Control points on the straight line from (0, 0) to (3, 6) before the
    // scale: samples fall on the line at tenths of the way, y doubled.
    const CurveTimeline* translate = Only(read.Read(R"("bones": {"hip": {"translate": [
        {"x": 0, "y": 0, "curve": [1, 2, 2, 4, 1, 0, 2, 0]}, {"time": 3, "x": 6, "y": 0}]}})"));
    // Translations are lengths, so the x of 6 becomes 12.
    EXPECT_EQ(Frames(&translate->super), (std::vector<float>{0, 0, 0, 3, 12, 0}));
    const float* curves = translate->curves->items;
    // A kind of 2 or more means a sampled curve, and what exceeds 2 is the index of its first
    // sample. With two frames the samples begin at index 2, hence 4.
    EXPECT_EQ(curves[0], 2 + 2);  // samples start after the two frame kinds
    // A block holds nine pairs of time and value, with the two end points left out. The first is a
    // tenth of the way to (3, 12), that is 0.3 and 1.2, and the last is 2.7 and 10.8.
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(curves[2 + 2 * k], 0.3f * (k + 1), 1e-4) << k;
        EXPECT_NEAR(curves[3 + 2 * k], 1.2f * (k + 1), 1e-4) << k;
    }
    // y's block follows x's; its control points give a curve flat at 0.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(curves[2 + BEZIER_SIZE + 1 + 2 * k], 0, 1e-4) << k;
}

TEST(SkeletonAnimationReader, KeyValuesAndDefaults)
{
    struct Case {
        const char* body;
        TimelineKind kind;
        std::vector<float> frames;
    };
    // Scale 2 shows which values count as lengths: translatex 3 becomes 6, softness 2 becomes 4,
    // and so do a fixed path position and a spacing by length, while percent values stay 2. A
    // missing mixY copies mixX and a missing mixScaleY copies mixScaleX, other mixes default to 1,
    // and the rgba colour without alpha digits gets -1. The unknown path key "other" adds no
    // timeline.
    const Case cases[] = {
        {R"("bones": {"hip": {"scale": [{"y": 2}]}})", TIMELINE_SCALE, {0, 1, 2}},
        {R"("bones": {"hip": {"translatex": [{"time": 1, "value": 3}]}})", TIMELINE_TRANSLATEX, {1, 6}},
        {R"("bones": {"hip": {"shear": [{"x": 3}]}})", TIMELINE_SHEAR, {0, 3, 0}},
        {R"("slots": {"s1": {"rgba": [{"color": "ff0000"}]}})", TIMELINE_RGBA, {0, 1, 0, 0, -1}},
        {R"("slots": {"s1": {"rgb": [{"color": "00ff00ff"}]}})", TIMELINE_RGB, {0, 0, 1, 0}},
        {R"("slots": {"s1": {"alpha": [{"value": 0.5}]}})", TIMELINE_ALPHA, {0, 0.5f}},
        {R"("slots": {"s1": {"rgba2": [{"light": "ff000000", "dark": "00ff00"}]}})", TIMELINE_TWO_COLOR,
         {0, 1, 0, 0, 0, 0, 1, 0}},
        // No alpha in the file: the setup alpha of the slot fills entry 4.
        {R"("slots": {"s0": {"rgb2": [{"light": "ff0000", "dark": "0000ff"}]}})", TIMELINE_TWO_COLOR,
         {0, 1, 0, 0, 128 / 255.0f, 0, 0, 1}},
        {R"("ik": {"reach": [{"softness": 2, "bendPositive": false, "stretch": true}]})", TIMELINE_IKCONSTRAINT,
         {0, 1, 4, -1, 0, 1}},
        {R"("transform": {"follow": [{"mixX": 0.3, "mixScaleX": 0.2}]})", TIMELINE_TRANSFORMCONSTRAINT,
         {0, 1, 0.3f, 0.3f, 0.2f, 0.2f, 1}},
        {R"("path": {"fixedRail": {"position": [{"value": 2}]}})", TIMELINE_PATH_POSITION, {0, 4}},
        {R"("path": {"fixedRail": {"spacing": [{"value": 2}]}})", TIMELINE_PATH_SPACING, {0, 2}},
        {R"("path": {"rail": {"position": [{"value": 2}], "other": [{}]}})", TIMELINE_PATH_POSITION, {0, 2}},
        {R"("path": {"rail": {"spacing": [{"value": 2}]}})", TIMELINE_PATH_SPACING, {0, 4}},
        {R"("path": {"rail": {"mix": [{"mixX": 0.5}]}})", TIMELINE_PATH_MIX, {0, 1, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        AnimationRead read(2);
        const Animation* animation = read.Read(c.body);
        // This has to stop the test on failure, because Only reads through the pointer.
        ASSERT_NE(animation, nullptr) << c.body << ": " << read.Error();
        const Timeline* t = &Only(animation)->super;
        EXPECT_EQ(t->timelineType, c.kind) << c.body;
        const std::vector<float> frames = Frames(t);
        // The sizes must agree before the loop, which uses the same index for both vectors.
        ASSERT_EQ(frames.size(), c.frames.size()) << c.body;
        for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i], c.frames[i], 1e-6) << c.body << " " << i;
    }
}

TEST(SkeletonAnimationReader, DeformDrawOrderAttachmentAndEventKeys)
{
    AnimationRead read;
    const Animation* a = read.Read(R"(
        "slots": {"s2": {"attachment": [{"name": "m"}, {"time": 4, "name": null}]}},
        "deform": {"default": {"s1": {"m": [{"offset": 4, "vertices": [1, 1, 1, 1, 1, 1], "curve": [0.5, 0, 0.5, 1]},
                                             {"time": 1}]}}},
        "drawOrder": [{"offsets": [{"slot": "s2", "offset": -2}]}, {"time": 2}],
        "events": [{"name": "boom"}, {"time": 3, "name": "step", "int": 7}])");
    ASSERT_NE(a, nullptr) << read.Error();
    ASSERT_EQ(a->timelines->size, 4);
    // The duration is the latest key of all timelines: attachment ends at 4, events at 3, draw
    // order at 2 and deform at 1.
    EXPECT_FLOAT_EQ(a->duration, 4);

    // The casts below depend on the order of the timelines: slot, deform, draw order, event.
    const auto* attachment = reinterpret_cast<AttachmentTimeline*>(a->timelines->items[0]);
    EXPECT_STREQ(attachment->attachmentNames[0], "m");
    EXPECT_EQ(attachment->attachmentNames[1], nullptr);

    const auto* deform = reinterpret_cast<DeformTimeline*>(a->timelines->items[1]);
    ASSERT_EQ(deform->frameVertexCount, 10);
    // Deform values are added to the setup vertices, starting at the given offset. With offset 4
    // and six ones, entries 0 to 3 stay 1 to 4 and entries 4 to 9 go from 5 to 10 up to 6 to 11.
    EXPECT_EQ(std::vector<float>(deform->frameVertices[0], deform->frameVertices[0] + 10),
              (std::vector<float>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    // A key without vertices gives the plain setup shape.
    EXPECT_EQ(std::vector<float>(deform->frameVertices[1], deform->frameVertices[1] + 10),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The samples begin after the two kinds, as in any curve timeline. Offset 17 within the block,
    // used below, is the value of the ninth and last pair: 2 * 8 + 1.
    EXPECT_EQ(deform->super.curves->items[0], 2 + 2);
    // The value axis is the fraction: the curve ends at 1 whatever the values.
    EXPECT_GT(deform->super.curves->items[2 + 17], 0.9f);

    const auto* order = reinterpret_cast<DrawOrderTimeline*>(a->timelines->items[2]);
    // Slot 2 moves two places forward to place 0, and the slots not named fill the free places in
    // their old order.
    EXPECT_EQ(std::vector<int32_t>(order->drawOrders[0], order->drawOrders[0] + 5),
              (std::vector<int32_t>{2, 0, 1, 3, 4}));
    // A key without offsets stores no order at all, rather than the list 0 to 4.
    EXPECT_EQ(order->drawOrders[1], nullptr);

    const auto* events = reinterpret_cast<EventTimeline*>(a->timelines->items[3]);
    // Only an event with audio gets a volume of 1 by default, which is why "boom" has it and
    // "step" below reads 0.
    EXPECT_FLOAT_EQ(events->events[0]->volume, 1);
    EXPECT_FLOAT_EQ(events->events[0]->balance, 0);
    // The key's own 7 replaces the 3 of the setup, while the float and the string it leaves out
    // come from there.
    EXPECT_EQ(events->events[1]->intValue, 7);
    EXPECT_FLOAT_EQ(events->events[1]->floatValue, 0.5f);
    EXPECT_STREQ(events->events[1]->stringValue, "s");
    EXPECT_FLOAT_EQ(events->events[1]->volume, 0);
    EXPECT_EQ(a->timelineIds->size, 4);
}

TEST(SkeletonAnimationReader, EmptyAnimationsLastNothing)
{
    AnimationRead read;
    // An empty key list is accepted and makes no timeline, for bones as well as for the draw
    // order.
    const Animation* a = read.Read(R"("bones": {"hip": {"rotate": []}}, "drawOrder": [])");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->timelines->size, 0);
    EXPECT_EQ(a->duration, 0);
}

TEST(SkeletonAnimationReader, ErrorsHaveTheirExactTexts)
{
    struct Case {
        const char* body;
        const char* error;
    };
    // The numeric cases sit just past a limit. Offset 8 with three values needs 11 entries where
    // the mesh has 10. Draw order offsets must land within the five slots, be listed in slot
    // order, and not share a place: s0 moved by 1 takes place 1, which s1 with its default offset
    // of 0 also wants.
    const Case cases[] = {
        {R"("slots": {"nope": {}})", "Slot not found: nope"},
        {R"("slots": {"s1": {"color": [{}]}})", "Invalid timeline type for a slot: color"},
        {R"("bones": {"knee": {}})", "Bone not found: knee"},
        {R"("bones": {"hip": {"Rotate": [{}]}})", "Invalid timeline type for a bone: Rotate"},
        {R"("ik": {"x": []})", "IK constraint not found: x"},
        {R"("transform": {"x": []})", "Transform constraint not found: x"},
        {R"("path": {"x": {}})", "Path constraint not found: x"},
        {R"("deform": {"default": {"s1": {"q": [{}]}}})", "Attachment not found: q"},
        {R"("deform": {"other": {"s1": {"m": [{}]}}})", "Attachment not found: m"},
        {R"("deform": {"default": {"s9": {"m": [{}]}}})", "Slot not found: s9"},
        {R"("deform": {"default": {"s1": {"m": [{"offset": 8, "vertices": [1, 2, 3]}]}}})",
         "Deform vertices do not fit the attachment: m"},
        {R"("deform": {"default": {"s1": {"m": [{"offset": -1, "vertices": [1]}]}}})",
         "Deform vertices do not fit the attachment: m"},
        {R"("drawOrder": [{"offsets": [{"slot": "s9"}]}])", "Slot not found: s9"},
        {R"("drawOrder": [{"offsets": [{"slot": "s1", "offset": 9}]}])", "Invalid draw order offset for slot: s1"},
        {R"("drawOrder": [{"offsets": [{"slot": "s0", "offset": -1}]}])", "Invalid draw order offset for slot: s0"},
        {R"("drawOrder": [{"offsets": [{"slot": "s3"}, {"slot": "s1"}]}])", "Invalid draw order offset for slot: s1"},
        {R"("drawOrder": [{"offsets": [{"slot": "s0", "offset": 1}, {"slot": "s1"}]}])",
         "Invalid draw order offset for slot: s1"},
        {R"("events": [{"name": "nope"}])", "Event not found: nope"},
    };
    // A timeline made before the failure is given back with the rest.
    const std::string before = R"("bones": {"hip": {"rotate": [{}]}}, "slots": {"s3": {"alpha": [{}]}}, )";
    for (const Case& c : cases) {
        AnimationRead read;
        const std::string body = c.body;
        // The prefix must not repeat the key the body starts with, or the animation would have two
        // members of that name. A bones body gets only the slots part, a slots body only the bones
        // part, and others get both. Each part ends in a comma, so the body can follow directly.
        const bool bones = body.rfind("\"bones\"", 0) == 0, slots = body.rfind("\"slots\"", 0) == 0;
        const std::string prefix = bones ? before.substr(before.find("\"slots\"")) : slots ? before.substr(0, before.find("\"slots\"")) : before;
        EXPECT_EQ(read.Read(prefix + body), nullptr) << c.body;
        // The whole text is compared, and each case has its own reader, so an error cannot come
        // from an earlier case.
        EXPECT_EQ(read.Error(), c.error) << c.body;
    }
}

}  // namespace

}  // namespace animation_json_test
