// Gestures in games run in process on a virtual clock: the left button and
// SDL finger events scripted frame by frame make taps, double taps, drags
// with flicks, pinches and rotations, delivered as Gesture events (kind 13)
// to the instances under the touch and as global events to everyone.
#include "input/CallBuiltin.h"
#include "input/GameInProcess.h"
#include "input/SdlEvents.h"

#include "ds/DSCore.h"
#include "input/Gestures.h"
#include "layers/AppSurface.h"
#include "os/Clock.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include <cerrno>
#include <ctime>

namespace input_test {
namespace gesture_games_test {
namespace {

// The main thread's clock is virtual: the frame loop's waits move it to
// their deadlines (and each reading by a microsecond, so that the wait's
// final spin ends), so each frame of the 60-per-second game takes about
// 1/60 s. Other threads (audio, the collector) keep the real clock.
int64_t g_nanos = 0;
std::thread::id g_mainThread;

int64_t RealNanos()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
int64_t VirtualNanos() { return std::this_thread::get_id() == g_mainThread ? g_nanos += 1000 : RealNanos(); }
void VirtualSleep(int64_t deadline)
{
    if (std::this_thread::get_id() == g_mainThread) {
        g_nanos = std::max(g_nanos, deadline);
        return;
    }
    const timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// t_data: notes the map event_data names while the event runs.
int32_t g_eventData = -1;
void NoteEventData(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    g_eventData = g_DSEventDataMap;
}
void RegisterNoteEventData() { Function_Add("t_data", NoteEventData, 0); }

// Runs on the virtual clock.
class GestureGames : public testing::Test {
protected:
    void SetUp() override
    {
        g_nanos = 5000000000;
        g_mainThread = std::this_thread::get_id();
        Builtins_AddRegistrar(BUILTINS_MISC, RegisterNoteEventData);
        os::Clock_Hooks().nanos = VirtualNanos;
        os::Clock_Hooks().sleepUntilNanos = VirtualSleep;
    }
    void TearDown() override
    {
        os::Clock_Hooks() = os::ClockHooks();
        // The settings a game changed outlive it in this process.
        g_GestureSettings = GestureSettings();
    }
};

using namespace sdl_events;

void Press(int x, int y)
{
    Motion(x, y);
    Button(true, SDL_BUTTON_LEFT, x, y);
}
void Release(int x, int y) { Button(false, SDL_BUTTON_LEFT, x, y); }

void Finger(Uint32 type, SDL_FingerID id, float x, float y)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x / 320.0f;
    e.tfinger.y = y / 240.0f;
    sdl_events::Push(e);
}

// The event code: a note, and for taps and drag ends the extra key's value.
std::string Noted(const char* key)
{
    return std::string("call.i t_seen {argc=0}\npopz.v\n") + Print(input_test::Push(key) +
                                                                         "push.v $event_data$ {builtin}\n"
                                                                         "call.i ds_map_find_value {argc=2}\n");
}

// Objects a and b overlap under (20, 20); g elsewhere hears only global
// taps; a second a lies under (100, 100).
std::string GestureGame(const std::string& create = "")
{
    std::string text = "version 17\nproject Touch\nwindow 320 240 0\nspeed 60\nsprite s 16 16 frames=1 colour=0xFFFFFFFF\n";
    text += kNoteEvent;
    text += "code tap\ncall.i t_data {argc=0}\npopz.v\n" + Noted("tapcount") + "end\ncode ends\n" + Noted("isflick") + "end\ncode scale\n" +
            Noted("relativescale") + "end\ncode angle\n" + Noted("relativeangle") + "end\ncode c\n" + create + "end\n";
    text += "object o_a sprite=0\nevent 0 0 c\nevent 13 0 tap\nevent 13 4 ends\nevent 13 7 scale\nevent 13 8 scale\n"
            "event 13 11 angle\n" +
            Events(13, {1, 2, 3, 5, 6, 9, 10, 12});
    text += "object o_b sprite=0\n" + Events(13, {0});
    text += "object o_g sprite=0\n" + Events(13, {64});
    text += "room r0 width=320 height=240\ninstance 0 100001 x=10 y=10\ninstance 1 100002 x=12 y=12\n"
            "instance 2 100003 x=200 y=200\ninstance 0 100004 x=92 y=92\nroom-order 0\n";
    return text;
}

// How many notes of `what` ("ID/13/N") the run made.
int Count(const std::string& seen, const std::string& what)
{
    int n = 0;
    for (size_t at = seen.find(what + "|"); at != std::string::npos; at = seen.find(what + "|", at + 1)) ++n;
    return n;
}

// The frame in which the first note of `what` came, 0 for none.
int FrameOf(const std::string& seen, const std::string& what)
{
    const size_t at = seen.find(what + "|");
    if (at == std::string::npos) return 0;
    return static_cast<int>(std::count(seen.begin(), seen.begin() + static_cast<ptrdiff_t>(at), '@')) + 1;
}

// The values printed after the notes, in order.
std::vector<double> Printed()
{
    std::vector<double> out;
    std::istringstream lines(g_output);
    for (std::string line; std::getline(lines, line);) {
        char* end = nullptr;
        const double v = strtod(line.c_str(), &end);
        if (!line.empty() && end && *end == 0) out.push_back(v);
    }
    return out;
}

TEST_F(GestureGames, ATapReachesBothInstancesUnderItAndTheGlobalListener)
{
    const std::string seen = RunGame(GestureGame(), 4, [](int frame) {
        if (frame == 1) Press(20, 20);
        if (frame == 2) Release(20, 20);
    });
    EXPECT_EQ(1, Count(seen, "100001/13/0")) << seen;
    EXPECT_EQ(1, Count(seen, "100002/13/0")) << seen;
    EXPECT_EQ(1, Count(seen, "100003/13/64")) << seen;
    EXPECT_EQ(0, Count(seen, "100003/13/0"));
    EXPECT_EQ(std::vector<double>{1}, Printed()) << g_output;
}

// An instance in collision space 2 is hit at the GUI position: with a GUI
// of half the window's size, (40, 40) in the window is (20, 20) there.
TEST_F(GestureGames, AnInstanceOnTheGuiIsHitAtTheGuiPosition)
{
    const std::string seen = RunGame(GestureGame(), 5, [](int frame) {
        if (frame == 1) {
            g_Gui.width = 160;
            g_Gui.height = 120;
            Instance_FindById(100001)->m_instanceFlags |= INSTANCE_GUI_LAYER;
            Motion(40, 40);
        }
        if (frame == 2) Press(40, 40);
        if (frame == 3) Release(40, 40);
    });
    g_Gui = GuiSettings();
    EXPECT_EQ(1, Count(seen, "100001/13/0")) << seen;
    EXPECT_EQ(0, Count(seen, "100002/13/0")) << "in the room (40, 40) misses it";
}

TEST_F(GestureGames, TwoQuickTapsCountUpAndMakeADoubleTap)
{
    const auto taps = [](int frame) {
        if (frame == 1 || frame == 3) Press(20, 20);
        if (frame == 2 || frame == 4) Release(20, 20);
    };
    std::string seen = RunGame(GestureGame(), 12, taps);
    EXPECT_EQ(2, Count(seen, "100001/13/0")) << seen;
    EXPECT_EQ(1, Count(seen, "100001/13/1")) << seen;
    EXPECT_EQ((std::vector<double>{1, 2}), Printed()) << g_output;

    // Without the running count only the double tap comes; a single tap
    // waits out the double-tap time.
    const std::string off = "push.d 0\nconv.d.v\ncall.i gesture_tap_count {argc=1}\npopz.v\n";
    seen = RunGame(GestureGame(off), 12, taps);
    EXPECT_EQ(0, Count(seen, "100001/13/0")) << seen;
    EXPECT_EQ(1, Count(seen, "100001/13/1")) << seen;
    seen = RunGame(GestureGame(off), 14, [](int frame) {
        if (frame == 1) Press(20, 20);
        if (frame == 2) Release(20, 20);
    });
    EXPECT_EQ(1, Count(seen, "100001/13/0")) << seen;
    EXPECT_GE(FrameOf(seen, "100001/13/0"), 2 + 6) << "after 0.1 s: six frames at 60 per second";
}

TEST_F(GestureGames, ADragStartsDragsAndEndsWithOrWithoutAFlick)
{
    // Held still past the drag time, moved slowly, then rested before release.
    std::string seen = RunGame(GestureGame(), 20, [](int frame) {
        if (frame == 1) Press(20, 20);
        if (frame >= 12 && frame < 15) Motion(20 + 2 * (frame - 11), 20);
        if (frame == 17) Release(26, 20);
    });
    EXPECT_EQ(1, Count(seen, "100001/13/2")) << seen;
    EXPECT_EQ(3, Count(seen, "100001/13/3")) << seen;
    EXPECT_EQ(1, Count(seen, "100001/13/4")) << seen;
    EXPECT_EQ(0, Count(seen, "100001/13/5")) << seen;
    EXPECT_EQ(std::vector<double>{0}, Printed()) << g_output;

    // Thrown: moving fast in the step of the release.
    seen = RunGame(GestureGame(), 8, [](int frame) {
        if (frame == 1) Press(20, 20);
        if (frame >= 2 && frame <= 4) Motion(20 + 30 * (frame - 1), 20);
        if (frame == 4) Release(110, 20);
    });
    EXPECT_EQ(1, Count(seen, "100001/13/4")) << seen;
    EXPECT_EQ(1, Count(seen, "100001/13/5")) << seen;
    EXPECT_EQ(std::vector<double>{1}, Printed()) << g_output;
}

// The display's density scales the distances: taps 10 pixels apart are
// 0.104 inches at 96 dots per inch (no double tap) and half that at 192.
// The density is kept until a display event asks for it again.
float g_dpi = 96;
TEST_F(GestureGames, DistancesFollowTheDisplayDensityAfterADisplayEvent)
{
    const GestureHooks saved = Gesture_Hooks();
    g_adjust = [] { Gesture_Hooks().dotsPerInch = [](float* x, float* y) { *x = *y = g_dpi; }; };
    g_dpi = 96;
    const std::string seen = RunGame(GestureGame(), 20, [](int frame) {
        if (frame == 6) g_dpi = 192;  // not asked again yet
        if (frame == 11) {
            SDL_Event e{};
            e.type = SDL_DISPLAYEVENT;
            e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
            sdl_events::Push(e);
        }
        for (const int start : {1, 12}) {
            if (frame == start) Press(14, 14);
            if (frame == start + 2) Press(14, 24);
            if (frame == start + 1 || frame == start + 3) Release(14, frame == start + 1 ? 14 : 24);
        }
    });
    g_adjust = nullptr;
    Gesture_Hooks() = saved;
    EXPECT_EQ(1, Count(seen, "100001/13/1")) << seen;
    EXPECT_GE(FrameOf(seen, "100001/13/1"), 12) << seen;
}

TEST_F(GestureGames, TwoTouchesMovingApartThenTogetherPinchOutThenIn)
{
    const std::string seen = RunGame(GestureGame(), 16, [](int frame) {
        const float spread = frame <= 6 ? 10.0f * frame : 60.0f - 10.0f * (frame - 6);
        if (frame == 1) {
            Finger(SDL_FINGERDOWN, 1, 18, 22);
            Finger(SDL_FINGERDOWN, 2, 22, 22);
        } else if (frame <= 10) {
            Finger(SDL_FINGERMOTION, 1, 18 - spread, 22);
            Finger(SDL_FINGERMOTION, 2, 22 + spread, 22);
        } else if (frame == 12) {
            Finger(SDL_FINGERUP, 1, 18, 22);
            Finger(SDL_FINGERUP, 2, 22, 22);
        }
    });
    EXPECT_EQ(1, Count(seen, "100001/13/6")) << seen;
    EXPECT_GE(Count(seen, "100001/13/8"), 1) << seen;
    EXPECT_GE(Count(seen, "100001/13/7"), 1) << seen;
    EXPECT_EQ(1, Count(seen, "100001/13/9")) << seen;
    EXPECT_LT(FrameOf(seen, "100001/13/8"), FrameOf(seen, "100001/13/7"));
    const std::vector<double> scales = Printed();
    ASSERT_FALSE(scales.empty()) << g_output;
    EXPECT_GT(scales.front(), 1.0);
    EXPECT_LT(scales.back(), 1.0);
}

// Two touches 40 pixels either side of (100, 100), turned to `degrees`.
std::function<void(int)> Turning(std::function<float(int)> degrees)
{
    return [degrees](int frame) {
        const float a = degrees(frame) * 0.017453292f;
        const float dx = 40 * std::cos(a), dy = 40 * std::sin(a);
        const Uint32 type = frame == 1 ? SDL_FINGERDOWN : SDL_FINGERMOTION;
        if (frame > 24) return;
        if (frame == 24) {
            Finger(SDL_FINGERUP, 1, 100 - dx, 100 - dy);
            Finger(SDL_FINGERUP, 2, 100 + dx, 100 + dy);
            return;
        }
        Finger(type, 1, 100 - dx, 100 - dy);
        Finger(type, 2, 100 + dx, 100 + dy);
    };
}

TEST_F(GestureGames, ATurnOverTheRotateTimeRotatesAndAReversingOneDoesNot)
{
    std::string seen = RunGame(GestureGame(), 26, Turning([](int frame) { return 1.0f * frame; }));
    EXPECT_EQ(1, Count(seen, "100004/13/10")) << seen;
    EXPECT_GE(Count(seen, "100004/13/11"), 1) << seen;
    EXPECT_EQ(1, Count(seen, "100004/13/12")) << seen;
    EXPECT_EQ(0, Count(seen, "100001/13/10")) << "not under the pivot";
    seen = RunGame(GestureGame(), 26, Turning([](int frame) { return 8.0f - 8.0f / 6 * std::abs(frame % 12 - 6); }));
    EXPECT_EQ(0, Count(seen, "100004/13/10")) << seen;
}

TEST_F(GestureGames, WithoutListenersNothingIsKeptAndEventDataLastsOneEvent)
{
    int32_t histories = -1;
    RunGame(std::string("version 17\nproject Touch\nwindow 320 240 0\nspeed 60\nobject o\nroom r0\n"
                        "instance 0 100001\nroom-order 0\n"),
            4, [&](int frame) {
                if (frame == 1) Press(20, 20);
                if (frame == 3) {
                    histories = Gesture_HistoryCount();
                    Release(20, 20);
                }
            });
    EXPECT_EQ(0, histories);

    g_eventData = -1;
    bool dataGone = false;
    double mapThen = 0, mapAfter = 1;
    RunGame(GestureGame(), 5, [&](int frame) {
        if (frame == 1) Press(20, 20);
        if (frame == 2) Release(20, 20);
        if (frame == 3) {
            dataGone = g_DSEventDataMap == -1;
            mapThen = Call("ds_exists", {g_eventData, 1});
        }
        if (frame == 4) mapAfter = Call("ds_exists", {g_eventData, 1});
    });
    EXPECT_NE(-1, g_eventData);
    EXPECT_TRUE(dataGone);
    EXPECT_EQ(1, mapThen);
    EXPECT_EQ(0, mapAfter) << "the event's map is freed at the next gesture step";
}

TEST(GestureEvents, EachKindHasAnInstanceAndAGlobalNumber)
{
    const struct {
        int32_t kind;
        bool global;
        int32_t number;
    } cases[] = {{0, false, 0}, {0, true, 64}, {12, false, 12}, {12, true, 76}, {13, false, -1}, {-1, true, -1}};
    for (const auto& c : cases) EXPECT_EQ(c.number, Gesture_EventNumber(c.kind, c.global)) << c.kind;
}

TEST(GestureSettings, SecondsAndFlagsConvertAsStored)
{
    RunGame(std::string("version 17\nproject Touch\nwindow 320 240 0\nspeed 60\nobject o\nroom r0\n"
                        "instance 0 100001\nroom-order 0\n"),
            1, [](int) {
                EXPECT_DOUBLE_EQ(0.1, Call("gesture_get_double_tap_time", {}));
                Call("gesture_drag_time", {0.0000015});
                EXPECT_DOUBLE_EQ(0.000001, Call("gesture_get_drag_time", {}));
                Call("gesture_tap_count", {0.4});
                EXPECT_EQ(0, Call("gesture_get_tap_count", {}));
                Call("gesture_drag_distance", {0.1});
                EXPECT_DOUBLE_EQ(0.10000000149011612, Call("gesture_get_drag_distance", {}));
                Call("gesture_tap_count", {1});
                Call("gesture_drag_time", {0.16});
            });
}

}  // namespace
}  // namespace gesture_games_test
}  // namespace input_test
