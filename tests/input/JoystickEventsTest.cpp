// Joystick events from SDL virtual joysticks in a game run in process: the
// first two joysticks raise direction and button events, device events
// make the pass look for joysticks again, and a game that listens to no
// joystick event never starts SDL's joystick subsystem.
#include "input/GameInProcess.h"

#include "os/Joystick.h"

#include <SDL.h>

namespace input_test {
namespace joystick_events_test {
namespace {

// A virtual joystick with two axes and eight buttons, held open by the test.
struct Stick {
    // Null until Attach. Copies share the handle and nothing closes it automatically, so a stick
    // stays attached until Detach is called.
    SDL_Joystick* handle = nullptr;

    static Stick Attach()
    {
        Stick s;
        // The arguments after the type are 2 axes, 8 buttons and 0 hats. The result is a device
        // index, which SDL_JoystickOpen expects.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        s.handle = SDL_JoystickOpen(index);
        EXPECT_NE(nullptr, s.handle) << SDL_GetError();
        return s;
    }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(handle, button, down); }
    void Axes(Sint16 x, Sint16 y)
    {
        SDL_JoystickSetVirtualAxis(handle, 0, x);
        SDL_JoystickSetVirtualAxis(handle, 1, y);
    }
    void Detach()
    {
        // The instance id has to be read before the handle is closed. It finds the device again
        // below, because device indices shift when other joysticks come or go.
        const SDL_JoystickID id = SDL_JoystickInstanceID(handle);
        SDL_JoystickClose(handle);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
};

// One object listening to every joystick event of both joysticks.
std::string JoystickGame(const std::string& events)
{
    return std::string("version 17\nproject Sticks\nwindow 320 240 0\nspeed 60\n") + kNoteEvent + "object o_stick\n" +
           events + "room r0 width=320 height=240\ninstance 0 100001\nroom-order 0\n";
}
// For the first joystick 16 to 19 are directions and 21 to 28 buttons; the second has the same
// numbers plus 15. Button index 2 is thus 21 + 2 = 23 on the first and 36 + 2 = 38 on the second.
const std::string kAllJoystickEvents =
    Events(6, {16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42, 43});

TEST(JoystickEvents, DirectionsPastTheDeadBandAndHeldButtonsOfBothJoysticks)
{
    // The count runs on through the whole process, so the tests compare it with its value at their
    // start.
    const int32_t startsBefore = os::Joystick_SubsystemStarts();
    Stick first, second;
    const std::string seen = RunGame(JoystickGame(kAllJoystickEvents), 8, [&](int frame) {
        switch (frame) {
        case 1:
            EXPECT_EQ(startsBefore + 1, os::Joystick_SubsystemStarts()) << "the first pass starts the subsystem";
            first = Stick::Attach();
            second = Stick::Attach();
            break;
        case 2: first.Button(2, true); break;  // button 3 alone
        case 3:
            first.Button(2, false);
            second.Button(2, true);
            break;
        case 4:
            second.Button(2, false);
            first.Axes(-32768, 0);
            break;
        case 5: first.Axes(32767, 0); break;
        case 6: first.Axes(0, -32768); break;
        case 7: first.Axes(0, 0); break;
        }
    });
    // Input set after frame n shows up before "@n+1". Attaching alone raises nothing, the button
    // gives 23 and then 38, x at its lowest and highest gives 16 and 17, y at its lowest gives 18,
    // and centred axes are silent again.
    EXPECT_EQ("@1|@2|100001/6/23|@3|100001/6/38|@4|100001/6/16|@5|100001/6/17|@6|100001/6/18|@7|@8|", seen)
        << g_output;
}

TEST(JoystickEvents, ADetachedJoystickIsSkippedAndFoundAgainAfterItsDeviceEvent)
{
    Stick stick;
    const std::string seen = RunGame(JoystickGame(kAllJoystickEvents), 4, [&](int frame) {
        // The button is already down when the stick appears, so an event in the next frame proves
        // that the pass found the new device.
        if (frame == 1 || frame == 3) {
            stick = Stick::Attach();
            stick.Button(0, true);
        }
        if (frame == 2) stick.Detach();
    });
    EXPECT_EQ("@1|100001/6/21|@2|@3|100001/6/21|@4|", seen) << g_output;
}

TEST(JoystickEvents, WithoutJoystickEventsOrWithNoDirectInputNothingIsPolled)
{
    const int32_t startsBefore = os::Joystick_SubsystemStarts();
    // Starts as true so that the check below fails if the callback never gets to frame 2.
    bool wasRunning = true;
    // Number 50 is a mouse event of the same kind 6, so the object has a listener of that kind but
    // none for joysticks.
    std::string seen = RunGame(JoystickGame(Events(6, {50})), 3, [&](int frame) {
        if (frame == 2) wasRunning = SDL_WasInit(SDL_INIT_JOYSTICK) != 0;
    });
    EXPECT_FALSE(wasRunning);
    EXPECT_EQ(startsBefore, os::Joystick_SubsystemStarts());
    EXPECT_EQ("@1|@2|@3|", seen) << g_output;

    Stick stick;
    seen = RunGame(JoystickGame(kAllJoystickEvents), 3, [&](int frame) {
        if (frame != 1) return;
        EXPECT_EQ(startsBefore, os::Joystick_SubsystemStarts());
        // The option keeps the pass from starting the subsystem, so the test starts it. With a
        // real stick attached and its button down, the silence must come from the option and not
        // from a lack of devices.
        ASSERT_TRUE(os::Joystick_Start());
        stick = Stick::Attach();
        stick.Button(0, true);
    }, "-nodirectinput");
    EXPECT_EQ("@1|@2|@3|", seen) << g_output;
}

}  // namespace
}  // namespace joystick_events_test
}  // namespace input_test
