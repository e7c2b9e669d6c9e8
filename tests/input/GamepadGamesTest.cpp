// Gamepads in a game run in process, fed by SDL virtual devices: a virtual
// game controller fills slot 0 and reads in the classic pad layout, a plain
// virtual joystick lands in slot 4 with its GUID and raw values (or the
// standard layout once a mapping names its GUID), and connections post
// system events, again on a restart.
#include "input/CallBuiltin.h"
#include "input/GameInProcess.h"

#include <SDL.h>

#include <vector>

namespace input_test {
namespace gamepad_games_test {
namespace {

// A virtual device held open by the test.
struct Device {
    // The test owns the device and ends it by calling Detach, because there is no destructor.
    // Copies of a Device share this one handle, so Detach must be called on just one of them.
    SDL_Joystick* handle = nullptr;

    // Plugs in a device and opens it at once, since SDL hands back a device index that only holds
    // until the device list changes. The open handle stays usable after that. A failure at either
    // step is recorded as a test failure and the Device is still returned.
    static Device Attach(SDL_JoystickType type, int axes, int buttons, int hats)
    {
        Device d;
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        d.handle = SDL_JoystickOpen(index);
        EXPECT_NE(nullptr, d.handle) << SDL_GetError();
        return d;
    }
    // SDL keeps values set on a virtual device until its next joystick update, so a change made in
    // one frame callback can't be read back in the same callback. The tests therefore set in one
    // frame and read two frames later.
    void Axis(int axis, Sint16 v) { SDL_JoystickSetVirtualAxis(handle, axis, v); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(handle, button, down); }
    void Hat(int hat, Uint8 v) { SDL_JoystickSetVirtualHat(handle, hat, v); }
    std::string Guid() const
    {
        // A GUID is 32 hex digits, and one more character holds the terminator.
        char text[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(handle), text, sizeof text);
        return text;
    }
    // Unplugs the device, which the game then sees as a lost connection. SDL detaches by device
    // index, and indices shift as devices come and go, so the index is looked up again through the
    // instance ID.
    void Detach()
    {
        // The ID has to be read before the close, as the handle must not be used afterwards.
        const SDL_JoystickID id = SDL_JoystickInstanceID(handle);
        SDL_JoystickClose(handle);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
};

// Assembly that leaves the payload's value for `key` on the stack, ready for Print. Arguments are
// pushed last one first: the key, then the map that ds_map_find_value takes as its first argument.
std::string FindInPayload(const char* key)
{
    return Push(key) + "push.v $async_load$ {builtin}\ncall.i ds_map_find_value {argc=2}\n";
}

// The system event prints each connection as "pad: TYPE INDEX"; the game
// uses the gamepad built-ins, so their back ends start. `create` is the
// create event's code, `step` the step event's.
std::string PadGame(const std::string& create = "", const std::string& step = "")
{
    // Each Print makes one line of output, so a connection gives three in a row: "pad:", the event
    // type and the pad index. Connections relies on that order and on nothing being printed
    // between them.
    const std::string async = Print(Push("pad:")) + Print(FindInPayload("event_type")) +
                              Print(FindInPayload("pad_index")) +
                              "call.i gamepad_get_device_count {argc=0}\npopz.v\n";
    // `create` and `step` are pasted straight before "end", so any code passed in must finish with
    // a line break.
    return std::string("version 17\nproject Pads\nwindow 320 240 0\nspeed 60\ncode c\n") + create +
           "end\ncode s\n" + step + "end\ncode a\n" + async +
           "end\nobject o_pad\nevent 0 0 c\nevent 3 0 s\nevent 7 75 a\nroom r0 width=320 height=240\n"
           "instance 0 100001\nroom-order 0\n";
}

// The connection lines of the output, as "TYPE INDEX;".
std::string Connections()
{
    // Reads the three-line groups out of g_output, so it is meant for use after RunGame has
    // returned. For example "pad:\ngamepad discovered\n0\n" becomes "gamepad discovered 0;".
    std::string out;
    size_t at = 0;
    while ((at = g_output.find("pad:\n", at)) != std::string::npos) {
        at += 5;
        const size_t typeEnd = g_output.find('\n', at);
        const size_t indexEnd = g_output.find('\n', typeEnd + 1);
        const std::string type = g_output.substr(at, typeEnd - at);
        // System events of other types print the same three lines; only types that begin with
        // "gamepad" are kept.
        if (type.rfind("gamepad", 0) == 0) out += type + " " + g_output.substr(typeEnd + 1, indexEnd - typeEnd - 1) + ";";
    }
    return out;
}

// The console's gamepad lines (the text after "Gamepad "), each ended by ";".
std::string ConsoleLines()
{
    std::string out;
    // The search is case-sensitive: the capital G keeps out the event types that PadGame prints,
    // such as "gamepad lost". "Gamepad " is 8 characters long, hence the 8 skipped below.
    for (size_t at = 0; (at = g_output.find("Gamepad ", at)) != std::string::npos;) {
        const size_t end = g_output.find('\n', at);
        out += g_output.substr(at + 8, end - at - 8) + ";";
        at = end;
    }
    return out;
}

// Each odd frame reads the effect of the changes made two frames earlier and then makes the next
// ones. The values are checked after the run, and each starts at a number its check refuses, so a
// step that never ran fails the test.
TEST(GamepadGames, AVirtualControllerFillsSlotZeroInTheClassicLayout)
{
    Device pad;
    double rest = 1, trigger = 0, held = 0, fullThreshold = 1, deadZoned = 0, down = 0, afterLoss = 1;
    std::string description, name;
    RunGame(PadGame(), 12, [&](int frame) {
        switch (frame) {
        case 1: pad = Device::Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0); break;
        case 3:
            // The name must be asked for while the device is attached. SDL may give null here,
            // which a std::string can't be built from; the empty name then stands for "unnamed
            // device" in the console check.
            name = SDL_GameControllerNameForIndex(0) ? SDL_GameControllerNameForIndex(0) : "";
            rest = Call("gamepad_axis_value", {0, 0x8011});
            description = Text("gamepad_get_description", {0});
            pad.Axis(4, 256);  // the left trigger half way: byte 128
            pad.Axis(0, 16384);
            pad.Axis(1, 20000);
            break;
        case 5:
            trigger = Call("gamepad_button_value", {0, 0x8007});
            held = Call("gamepad_button_check", {0, 0x8007});
            down = Call("gamepad_axis_value", {0, 0x8012});
            // The dead zone and the threshold act on values already latched: the reads that follow
            // in this same callback must show them. The plain reads of the trigger therefore come
            // before the settings change.
            Call("gamepad_set_axis_deadzone", {0, 0.25});
            deadZoned = Call("gamepad_axis_value", {0, 0x8011});
            Call("gamepad_set_button_threshold", {0, 1.0});
            fullThreshold = Call("gamepad_button_check", {0, 0x8007});
            pad.Button(0, true);
            break;
        case 7:
            EXPECT_EQ(1, Call("gamepad_button_check", {0, 0x8001}));
            EXPECT_EQ(0, Call("gamepad_button_check", {0, 0x8002}));
            pad.Detach();
            break;
        // Button 0 and the left stick were still held when the pad was detached, so a sum of 0
        // shows that losing the pad clears both.
        case 9: afterLoss = Call("gamepad_button_value", {0, 0x8001}) + Call("gamepad_axis_value", {0, 0x8011}); break;
        }
    });
    EXPECT_EQ("gamepad discovered 0;gamepad lost 0;", Connections()) << g_output;
    // The console says each change once, with the device's name.
    const std::string shown = name.empty() ? "unnamed device" : name;
    EXPECT_EQ("connected: " + shown + " (slot 0);lost: " + shown + " (slot 0);", ConsoleLines()) << g_output;
    // SDL's range of -32768 to 32767 has no exact middle: a resting 0 scales to 1/65535, about
    // 0.0000153, rather than to 0.
    EXPECT_NEAR(0.0000153, rest, 1e-7);
    EXPECT_EQ("XInput STANDARD GAMEPAD", description);
    // Byte 128 out of 255 is 0.50196. That is enough for the default threshold to count the
    // trigger as held, but not for a threshold of 1.
    EXPECT_NEAR(0.50196, trigger, 1e-5);
    EXPECT_EQ(1, held);
    EXPECT_EQ(0, fullThreshold) << "with threshold 1 only a full trigger counts";
    EXPECT_GT(down, 0.5) << "the left stick pushed down reads positive";
    // What lies beyond the dead zone is stretched back over the whole range: 16384 reads as about
    // 0.5, and (0.5 - 0.25) / (1 - 0.25) is 0.3333.
    EXPECT_NEAR(0.3333, deadZoned, 1e-3);
    EXPECT_EQ(0, afterLoss);
}

// The GUID is taken from SDL at attach time, while the handle is open, and later compared with the
// one the game reports for slot 4.
TEST(GamepadGames, APlainJoystickReportsRawValuesInSlotFour)
{
    Device stick;
    std::string guid, mapping, attached;
    double count = 0, right = 0, upRight = 0, axis = 0, buttons = 0, hats = 0;
    RunGame(PadGame(), 8, [&](int frame) {
        switch (frame) {
        case 1:
            stick = Device::Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 14, 1);
            attached = stick.Guid();
            stick.Hat(0, SDL_HAT_RIGHT);
            stick.Axis(2, -32768);
            break;
        case 3:
            count = Call("gamepad_get_device_count", {});
            guid = Text("gamepad_get_guid", {4});
            mapping = Text("gamepad_get_mapping", {4});
            right = Call("gamepad_hat_value", {4, 0});
            axis = Call("gamepad_axis_value", {4, 2});
            buttons = Call("gamepad_button_count", {4});
            hats = Call("gamepad_hat_count", {4});
            stick.Hat(0, SDL_HAT_RIGHTUP);
            break;
        case 5:
            upRight = Call("gamepad_hat_value", {4, 0});
            stick.Detach();
            break;
        }
    });
    EXPECT_EQ(12, count);
    EXPECT_EQ(attached, guid);
    EXPECT_EQ("no mapping", mapping);
    EXPECT_NE(std::string::npos, g_output.find("No gamepad mapping found for GUID " + guid + "\n")) << g_output;
    // Hat values are SDL's direction bits: right is 2, and right with up is 2 + 1 = 3.
    EXPECT_EQ(2, right);
    EXPECT_EQ(3, upRight);
    EXPECT_EQ(-1, axis);
    EXPECT_EQ(14, buttons);
    EXPECT_EQ(1, hats);
    EXPECT_EQ("gamepad discovered 4;gamepad lost 4;", Connections()) << g_output;
}

// The mapping text starts with a comma because the GUID of the attached device is only known at
// run time and is put in front of it.
TEST(GamepadGames, AMappingForTheJoysticksGuidGivesTheStandardLayoutAndTheUnmappedRaws)
{
    // Twelve of fourteen buttons and four of six axes.
    const std::string kMapping = ",Test Pad,a:b2,b:b3,x:b0,y:b1,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,"
                                 "leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a4~,platform:Linux,";
    Device stick;
    double buttons = 0, axes = 0, a = 0, rightY = 0, raw = 0;
    std::string description;
    RunGame(PadGame(), 6, [&](int frame) {
        switch (frame) {
        case 1:
            stick = Device::Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 14, 0);
            // The mapping is added in the same callback as the attach, so it is in place before
            // the next frame looks at the device. Arg keeps only the pointer; the temporary string
            // lives until the whole call has ended.
            Call("gamepad_add_hardware_mapping_from_string", {(stick.Guid() + kMapping).c_str()});
            stick.Button(2, true);
            stick.Axis(4, 32767);
            stick.Axis(2, -32767);
            break;
        case 3:
            buttons = Call("gamepad_button_count", {4});
            axes = Call("gamepad_axis_count", {4});
            a = Call("gamepad_button_check", {4, 0x8001});
            rightY = Call("gamepad_axis_value", {4, 0x8014});
            raw = Call("gamepad_axis_value", {4, 4});  // the first unmapped raw axis: raw 2
            description = Text("gamepad_get_description", {4});
            stick.Detach();
            break;
        }
    });
    // The full standard set of 28 buttons is counted, however many the mapping names, and the
    // unmapped raw buttons, b12 and b13, follow it. Axes work the same way: 4 standard ones, then
    // raw 2 and raw 5, so index 4 reads raw 2.
    EXPECT_EQ(28 + 2, buttons) << "twelve of fourteen raw buttons are mapped";
    EXPECT_EQ(4 + 2, axes);
    EXPECT_EQ(1, a);
    EXPECT_NEAR(-1.0, rightY, 1e-4) << "an inverted axis";
    EXPECT_NEAR(-1.0, raw, 1e-4);
    EXPECT_EQ("Test Pad", description);
}

// The joystick back end adds 8 slots to the 4 classic ones, and -nodirectinput leaves it out. This
// is why a plain joystick's first slot is 4.
TEST(GamepadGames, TheSlotCountFollowsTheJoystickBackEnd)
{
    double plain = 0, without = 0;
    RunGame(PadGame(), 1, [&](int) { plain = Call("gamepad_get_device_count", {}); });
    RunGame(PadGame(), 1, [&](int) { without = Call("gamepad_get_device_count", {}); }, "-nodirectinput");
    EXPECT_EQ(12, plain) << g_output;
    EXPECT_EQ(4, without);
}

// g_frame runs on through the restart, so the pad is attached just once and the second
// "discovered" can only come from the restart.
TEST(GamepadGames, ARestartAnnouncesConnectedPadsBeforeTheFirstRoom)
{
    Device pad;
    RunGame(PadGame(), 6, [&](int frame) {
        if (frame == 1) pad = Device::Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        if (frame == 3) Call("game_restart", {});
    });
    // Detaching after the run keeps a "gamepad lost" line out of the output.
    pad.Detach();
    EXPECT_EQ("gamepad discovered 0;gamepad discovered 0;", Connections()) << g_output;
}

}  // namespace
}  // namespace gamepad_games_test
}  // namespace input_test
