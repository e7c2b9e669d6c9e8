// The animation state: cross-fades against the numpy model, rotation and
// hold rules, notifications in order, and frames without allocation.
#include "PoseFixture.h"

#include "skeleton/runtime/AnimationState.h"

#include <string>

namespace animation_state_test {

namespace {

using namespace pose_test;

// The state, its data and the skeleton, disposed in that order.
struct Player {
    // Wires a fresh state to this Player. The listener captures nothing and finds its Player
    // through rendererObject, so that field must hold this address whenever a notification
    // arrives.
    explicit Player(SkeletonData* data) : skeleton(data)
    {
        stateData = AnimationStateData_Create(data);
        state = AnimationState_Create(stateData);
        state->rendererObject = this;
        state->listener = [](AnimationState* s, EventType type, TrackEntry* entry, Event* event) {
            // Indexed by the EventType value, so the names must stay in the order of that enum.
            static const char* const kNames[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
            auto* self = static_cast<Player*>(s->rendererObject);
            std::string line = std::string(kNames[type]) + " " + entry->animation->name;
            // Keeps the first four characters, which cuts rather than rounds: 0.9 prints as
            // 0.900000 and is logged as 0.90.
            if (event) line += " " + std::to_string(event->time).substr(0, 4);
            // Logged before the callback runs, so whatever a test triggers from onNotification
            // lands after the notification that caused it.
            self->log.push_back(line);
            if (self->onNotification) self->onNotification(type, entry);
        };
    }
    ~Player()
    {
        // The state goes before the data it was created from. The skeleton is a member, so it is
        // destroyed only after this body has finished.
        AnimationState_Dispose(state);
        AnimationStateData_Dispose(stateData);
    }
    // The state's rendererObject holds this object's address. A copy would share the raw pointers,
    // dispose both twice and leave the listener writing to the first Player.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    TrackEntry* Set(int32_t track, const char* name, bool loop = true)
    {
        return AnimationState_SetAnimation(state, track, SkeletonData_FindAnimation(skeleton->data, name), loop);
    }
    // One game frame: Update moves the clocks, then Apply poses the skeleton from them. Tests that
    // need just one half call that function directly.
    void Frame(float delta)
    {
        AnimationState_Update(state, delta);
        AnimationState_Apply(state, skeleton.skeleton);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        // The swap empties the log, so each call returns only what arrived since the previous one.
        taken.swap(log);
        return taken;
    }

    SkeletonPtr skeleton;
    AnimationStateData* stateData;
    AnimationState* state;
    std::vector<std::string> log;
    std::function<void(EventType, TrackEntry*)> onNotification;
};

TEST(SkeletonAnimationState, CrossFadeEqualsTheLinearModel)
{
    SkeletonFile file(TinyJson());
    Player player(file.data);
    AnimationStateData_SetMixByName(player.stateData, "walk", "run", 0.2f);
    player.Set(0, "walk");
    // The entry must have been applied once before it is replaced. An entry that was never applied
    // is dropped at once, and there would be no cross-fade to compare.
    AnimationState_Apply(player.state, player.skeleton.skeleton);
    player.Set(0, "run");
    Bone* const* bones = player.skeleton->bones;
    int32_t frame = 0;
    for (const ModelLine& line : Model("crossfade")) {
        player.Frame(1 / 60.0f);
        const std::vector<double>& want = line.values;
        // A model line holds, in this order, the rotation of bone 1, x and y of bone 2 and scaleX
        // of bone 3.
        EXPECT_TRUE(Near(bones[1]->rotation, want[0])) << "frame " << frame;
        EXPECT_TRUE(Near(bones[2]->x, want[1])) << "frame " << frame;
        EXPECT_TRUE(Near(bones[2]->y, want[2])) << "frame " << frame;
        EXPECT_TRUE(Near(bones[3]->scaleX, want[3])) << "frame " << frame;
        ++frame;
    }
    // Without this count an empty model would pass with no comparison made. The 0.2 s mix takes 12
    // frames of 1/60 s, so 15 frames also cover the pose just after it.
    EXPECT_EQ(frame, 15);
}

// Wraps animation entries in a small skeleton: bone b under root, and slot s, which shows "main"
// in the setup pose and can switch to "other". The argument is the inside of the "animations"
// object, without its braces.
std::string Animations(const std::string& animations)
{
    return R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
      "slots": [{"name": "s", "bone": "b", "attachment": "main"}],
      "skins": [{"name": "default", "attachments": {"s": {
        "main": {"type": "point"}, "other": {"type": "point"}}}}],
      "events": {"e": {}}, "animations": {)" + animations + "}}";
}

// From 170 to -170 the short way is 20 degrees up through 180, not 340 degrees back through 0.
TEST(SkeletonAnimationState, RotationMixesTheShortWay)
{
    SkeletonFile file(Animations(R"("a": {"bones": {"b": {"rotate": [{"value": 170}]}}},
                                    "b": {"bones": {"b": {"rotate": [{"value": -170}]}}})"));
    Player player(file.data);
    AnimationStateData_SetMixByName(player.stateData, "a", "b", 1);
    player.Set(0, "a");
    AnimationState_Apply(player.state, player.skeleton.skeleton);
    player.Set(0, "b");
    for (int32_t i = 1; i <= 10; ++i) {
        player.Frame(0.05f);
        // The mix lasts 1 s and each frame adds 0.05 of it, which is one degree: 171 after the
        // first frame, 180 after the tenth.
        EXPECT_NEAR(player.skeleton->bones[1]->rotation, 170 + 20 * 0.05f * static_cast<float>(i), 1e-3);
    }
    // Pairs of input and expected result. The range is half open: 180 becomes -180, while -180
    // stays as it is.
    const std::pair<float, float> wraps[] = {{180, -180}, {-180, -180}, {190, -170}, {-340, 20}, {10, 10}};
    for (const auto& [in, out] : wraps) EXPECT_FLOAT_EQ(Wrap360(in), out) << in;
}

TEST(SkeletonAnimationState, HeldPropertiesAndAttachmentsOfTheMixedOutEntry)
{
    // Both animations key x of bone b, but only "a" keys the attachment, so one mix covers a
    // shared property and one that the new entry lacks.
    SkeletonFile file(Animations(R"(
        "a": {"bones": {"b": {"translate": [{"x": 10}]}}, "slots": {"s": {"attachment": [{"name": "other"}]}}},
        "b": {"bones": {"b": {"translate": [{"x": 20}]}}})"));
    Player player(file.data);
    AnimationStateData_SetMixByName(player.stateData, "a", "b", 0.2f);
    player.Set(0, "a");
    AnimationState_Apply(player.state, player.skeleton.skeleton);
    Slot* slot = player.skeleton->slots[0];
    EXPECT_STREQ(slot->attachment->name, "other");
    player.Set(0, "b");
    // 15 frames are 0.25 s, so the checks run through the whole 0.2 s mix and a little past it.
    for (int32_t i = 0; i < 15; ++i) {
        player.Frame(1 / 60.0f);
        // Both key x: it moves from 10 to 20 without dipping toward the setup 0.
        EXPECT_GE(player.skeleton->bones[1]->x, 10 - 1e-4f);
        // Only the entry mixing out keys the attachment: back to the setup one.
        EXPECT_STREQ(slot->attachment->name, "main");
    }
}

TEST(SkeletonAnimationState, TrackEndAppliesOnceWithMixZeroThenClears)
{
    SkeletonFile file(Animations(R"("a": {"bones": {"b": {"translate": [{"x": 10}]}}})"));
    Player player(file.data);
    TrackEntry* a = player.Set(0, "a");
    // Set on the live entry after it started; the state reads it on later updates.
    a->trackEnd = 0.1f;
    AnimationState_Apply(player.state, player.skeleton.skeleton);
    EXPECT_FLOAT_EQ(player.skeleton->bones[1]->x, 10);
    // The clock jumps from 0 to 0.2, past the track end at 0.1. This frame still applies the
    // entry, but with mix zero, which puts x back to the setup 0.
    player.Frame(0.2f);
    EXPECT_FLOAT_EQ(player.skeleton->bones[1]->x, 0);
    player.Take();
    // Update alone is enough here: the track is cleared while the clocks advance, not while
    // posing.
    AnimationState_Update(player.state, 0.1f);
    EXPECT_EQ(player.Take(), (std::vector<std::string>{"end a", "dispose a"}));
    EXPECT_EQ(player.state->tracks[0], nullptr);
}

// "a" and "b" key different properties, so neither holds a value for the other. "c" has no
// timelines and serves where only the notifications or the mix fields matter.
constexpr char kPlain[] = R"(
    "a": {"bones": {"b": {"translate": [{"x": 10}]}}, "events": [{"time": 0.1, "name": "e"}, {"time": 0.9, "name": "e"}]},
    "b": {"bones": {"b": {"shear": [{"x": 10}, {"time": 1, "x": 20}]}}}, "c": {})";

// Each block builds its own Player, so its log starts empty and no mix time carries over from the
// block before.
TEST(SkeletonAnimationState, NotificationsInOrder)
{
    using Log = std::vector<std::string>;
    SkeletonFile file(Animations(kPlain));
    {
        // Never applied: dropped at once.
        Player player(file.data);
        player.Set(0, "a");
        player.Set(0, "b");
        // No mix time is set for this pair. The old entry's end and dispose come before the new
        // entry's start.
        EXPECT_EQ(player.Take(), (Log{"start a", "interrupt a", "end a", "dispose a", "start b"}));
        EXPECT_EQ(player.state->tracks[0]->mixingFrom, nullptr);
    }
    {
        // Applied and mixed out over 0.2 s: ends once it adds nothing.
        Player player(file.data);
        AnimationStateData_SetMixByName(player.stateData, "a", "b", 0.2f);
        TrackEntry* a = player.Set(0, "a");
        AnimationState_Apply(player.state, player.skeleton.skeleton);
        TrackEntry* b = player.Set(0, "b");
        EXPECT_EQ(player.Take(), (Log{"start a", "interrupt a", "start b"}));
        // The loop stops at the first notification. That matters because "a" is disposed in that
        // frame and its totalAlpha must not be read again. 30 frames, 0.5 s, bound the wait.
        for (int32_t i = 0; i < 30 && player.log.empty(); ++i) {
            // Taken before the frame, from what the previous Apply left. The end needs both a
            // finished mix and a last application of "a" with alpha 0, so it comes one frame after
            // the mix is full.
            const bool due = b->mixTime >= 0.2f && a->totalAlpha == 0;
            player.Frame(1 / 60.0f);
            EXPECT_EQ(due, !player.log.empty()) << i;
        }
        EXPECT_EQ(player.Take(), (Log{"end a", "dispose a"}));
    }
    {
        // Mix 0: the first update only starts the mix, the second ends it.
        Player player(file.data);
        player.Set(0, "a");
        AnimationState_Apply(player.state, player.skeleton.skeleton);
        player.Set(0, "b");
        player.Take();
        player.Frame(0.01f);
        EXPECT_TRUE(player.Take().empty());
        AnimationState_Update(player.state, 0.01f);
        EXPECT_EQ(player.Take(), (Log{"end a", "dispose a"}));
    }
    {
        // Interrupting a mix halfway.
        Player player(file.data);
        AnimationStateData_SetMixByName(player.stateData, "a", "b", 1);
        player.Set(0, "a");
        AnimationState_Apply(player.state, player.skeleton.skeleton);
        player.Set(0, "b");
        player.Frame(0.5f);
        // Half of the 1 s mix has passed when "c" interrupts it, so the new entry records 0.5.
        EXPECT_FLOAT_EQ(player.Set(0, "c")->interruptAlpha, 0.5f);
    }
    {
        // A listener setting an animation during an end: after what was queued.
        Player player(file.data);
        player.onNotification = [&](EventType type, TrackEntry* entry) {
            // Only the end of "a" reacts, so the new animation cannot set off the callback again.
            // The names are compared as text, not as pointers.
            if (type == EVENT_END && entry->animation->name == std::string("a")) player.Set(1, "c");
        };
        player.Set(0, "a");
        player.Set(0, "b");
        // "start b" was already queued when the callback ran, so "start c" follows it although "c"
        // was set during "end a".
        EXPECT_EQ(player.Take(), (Log{"start a", "interrupt a", "end a", "dispose a", "start b", "start c"}));
    }
    {
        // Clearing a track: the current entry first, then what it mixes out.
        Player player(file.data);
        // The long mix keeps "a" attached to "b" as the entry mixing out at the moment the track
        // is cleared.
        AnimationStateData_SetMixByName(player.stateData, "a", "b", 1);
        player.Set(0, "a");
        AnimationState_Apply(player.state, player.skeleton.skeleton);
        player.Set(0, "b");
        player.Take();
        AnimationState_ClearTrack(player.state, 0);
        EXPECT_EQ(player.Take(), (Log{"end b", "dispose b", "end a", "dispose a"}));
    }
}

// The clock goes to 0.05, then 0.8, and the 0.1 event of the first pass is thrown away with the
// start. The last frame passes 0.9, wraps, and meets 0.1 again on the second pass.
TEST(SkeletonAnimationState, CompletionSitsBetweenTheEventsAroundTheLoopPoint)
{
    SkeletonFile file(Animations(kPlain));
    Player player(file.data);
    player.Set(0, "a");
    player.Frame(0.05f);
    player.Frame(0.75f);
    player.Take();
    player.Frame(0.4f);  // 0.8 → 1.2
    EXPECT_EQ(player.Take(), (std::vector<std::string>{"event a 0.90", "complete a", "event a 0.10"}));
}

TEST(SkeletonAnimationState, EmptyStateAppliesNothing)
{
    SkeletonFile file(Animations(kPlain));
    Player player(file.data);
    EXPECT_FALSE(AnimationState_Apply(player.state, player.skeleton.skeleton));
    // Pins the stamp after a single Apply that found no track, so a change to its starting value
    // or step shows here.
    EXPECT_EQ(player.state->applyStamp, 2);
}

// More events in one application than the first buffer holds: all arrive.
TEST(SkeletonAnimationState, ManyEventsInOneApplicationAllArrive)
{
    std::string keys;
    for (int32_t i = 0; i < 300; ++i) keys += (i ? ", " : "") + std::string(R"({"time": 0.5, "name": "e"})");
    // The rotate key at 1 makes the animation longer than the frame of 0.6 s, so the events at 0.5
    // fire in a single pass without a loop point in between.
    SkeletonFile file(Animations(R"("a": {"events": [)" + keys + R"(], "bones": {"b": {"rotate": [{"time": 1}]}}})"));
    Player player(file.data);
    player.Set(0, "a");
    player.Frame(0.6f);
    const std::vector<std::string> log = player.Take();
    // Counted rather than compared as a whole, because the log also holds the start.
    EXPECT_EQ(std::count(log.begin(), log.end(), "event a 0.50"), 300);
}

// Counts the runtime's allocations while it lives by swapping the global hooks, and puts the
// former hooks back at the end. Only one may exist at a time: a second would save the counting
// hooks as its target, and they would then call themselves without end.
struct AllocationCounter {
    AllocationCounter() : saved(SkeletonRuntime_MemoryHooks)
    {
        SkeletonRuntime_MemoryHooks.allocate = [](size_t size, const char* file, int line) {
            ++count;
            return g_saved.allocate(size, file, line);
        };
        SkeletonRuntime_MemoryHooks.reallocate = [](void* block, size_t size) {
            ++count;
            return g_saved.reallocate(block, size);
        };
        // The replacement hooks are plain functions without captures, so they reach the real ones
        // through this static copy. It must be filled before the runtime next allocates.
        g_saved = saved;
    }
    ~AllocationCounter() { SkeletonRuntime_MemoryHooks = saved; }
    SkeletonMemoryHooks saved;
    // Not reset by the constructor, so compare differences, not absolute values.
    static inline int64_t count = 0;
    static inline SkeletonMemoryHooks g_saved{};
};

// Two tracks cross-fade for the whole run. With a mix of 20 s, the 601 frames, about 10 s, never
// reach its end, and no entry is dropped or created while counting.
TEST(SkeletonAnimationState, SteadyFramesAllocateNothing)
{
    SkeletonFile file(TinyJson());
    Player player(file.data);
    player.stateData->defaultMix = 20;
    player.Set(0, "walk");
    player.Set(1, "wave");
    AnimationState_Apply(player.state, player.skeleton.skeleton);
    player.Set(0, "run");
    player.Set(1, "walk");
    // Declared after the player, so it is destroyed first and the former hooks are back before the
    // player is disposed.
    AllocationCounter counter;
    auto frame = [&] {
        player.Frame(1 / 60.0f);
        Skeleton_UpdateWorldTransform(player.skeleton.skeleton);
    };
    frame();
    // The first frame may still grow buffers, so counting starts after it. Strings logged by the
    // listener come from the C++ heap, not through these hooks.
    const int64_t afterFirst = AllocationCounter::count;
    for (int32_t i = 0; i < 600; ++i) frame();
    EXPECT_EQ(AllocationCounter::count, afterFirst);
    EXPECT_NE(player.state->tracks[0]->mixingFrom, nullptr);  // still cross-fading
}

}  // namespace

}  // namespace animation_state_test
