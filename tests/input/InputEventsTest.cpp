// Window events through the real pump into the input state: SDL events are
// pushed, the window procedure takes them, IO_Update latches them, and the
// built-ins and variables read the result.
#include "support/CaptureFd.h"
#include "support/DriverLeaks.h"
#include "support/MainThread.h"
#include "input/SdlEvents.h"

#include "core/RValue.h"
#include "input/IOState.h"
#include "input/InputBuiltins.h"
#include "os/Events.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace input_events_test {

namespace {

using namespace sdl_events;

// --- Events --------------------------------------------------------------------------------------

void Tap(SDL_Keycode sym, SDL_Scancode scan)
{
    // Both events are queued before anything pumps, so the next Step sees the press and the
    // release together.
    Key(true, sym, scan);
    Key(false, sym, scan);
}

// The event starts zeroed and the copy leaves the last byte alone, so the text stays terminated;
// longer text is cut.
void Text(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    strncpy(e.text.text, text, sizeof e.text.text - 1);
    Push(e);
}

// SDL gives finger positions as fractions of the window, so x and y run from 0 to 1 here, not in
// pixels.
void Finger(Uint32 type, SDL_FingerID id, float x, float y)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    Push(e);
}

// Only the kind is filled in. The event's data fields stay zero, so a size event sent this way
// carries no width or height.
void WindowEvent(Uint8 event)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    Push(e);
}

// --- Built-ins and variables -------------------------------------------------------------------

double Call(const char* name, std::initializer_list<double> args = {})
{
    // The handler is run directly with null for both instances, so this suits built-ins that need
    // no calling instance. The result starts as undefined with value 0, which is what comes back
    // if the handler writes nothing.
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue{{a}, 0, RV_NUMBER});
    RValue result{{0.0}, 0, RV_UNDEFINED};
    Function_GetEntry(id)->handler(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
    return result.real;
}

// The text is copied out before the result is freed. A result that is no string, or has no text,
// gives an empty string.
std::string CallText(const char* name)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result{{0.0}, 0, RV_UNDEFINED};
    Function_GetEntry(id)->handler(result, nullptr, nullptr, 0, nullptr);
    std::string text = result.kind == RV_STRING && result.str->text ? result.str->text : "";
    RValue_Free(&result);
    return text;
}

// Whoever calls this owns the value: a string must be released with RValue_Free, as VariableText
// does.
RValue ReadVariable(const char* name)
{
    const int32_t slot = Variable_BuiltIn_Find(name);
    EXPECT_GE(slot, 0) << name;
    RValue out{{0.0}, 0, RV_UNDEFINED};
    g_BuiltInVariables[slot].getter(nullptr, static_cast<int32_t>(0x80000000), &out);
    return out;
}

std::string VariableText(const char* name)
{
    RValue v = ReadVariable(name);
    std::string text = v.kind == RV_STRING && v.str->text ? v.str->text : "";
    RValue_Free(&v);
    return text;
}

// Reads the number without looking at the kind and frees nothing, so use it only for variables
// that hold numbers.
double VariableNumber(const char* name) { return ReadVariable(name).real; }

// The setter gets the address of this function's own copy of the value; a string inside it still
// belongs to the caller, who frees it. A variable without a setter fails the test and returns
// before the call.
void WriteVariable(const char* name, RValue value)
{
    const int32_t slot = Variable_BuiltIn_Find(name);
    ASSERT_NE(nullptr, g_BuiltInVariables[slot].setter) << name;
    g_BuiltInVariables[slot].setter(nullptr, static_cast<int32_t>(0x80000000), &value);
}

// The value is freed straight after the write, so later reads depend on the setter having kept its
// own copy of the text.
void WriteText(const char* name, const std::string& text)
{
    RValue v{{0.0}, 0, RV_UNDEFINED};
    RValue_SetString(&v, text.c_str());
    WriteVariable(name, v);
    RValue_Free(&v);
}

// --- Fixture -------------------------------------------------------------------------------------

class InputEvents : public testing::Test {
protected:
    // One window and one set of tables serve the whole suite; SetUp puts the changing state back
    // before each test.
    static void SetUpTestSuite()
    {
        // The last argument 0 keeps a driver already chosen in the environment; offscreen is only
        // the default, so no display is needed.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        IgnoreDriverLeaks driverLeaks;
        (void)driverLeaks;
        // The header must be filled before the window is made. The size tests below expect this
        // 320 by 240.
        g_GameHeader = GameHeader();
        g_GameHeader.windowWidth = 320;
        g_GameHeader.windowHeight = 240;
        ASSERT_TRUE(Window_CreateMain());
        Function_Shutdown();
        InitInteractionFunctions();
        InitDeviceMouseFunctions();
        Window_RegisterFunctions();
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        Input_InstallVariables();
        Platform_Install();
    }
    static void TearDownTestSuite()
    {
        Window_Free();
        Function_Shutdown();
        Variable_BuiltIn_Free();
    }

    void SetUp() override
    {
        // The order matters: the input state is set up first, then one step drains pending events,
        // and only then is the rest reset, so that nothing those events caused leaks into the
        // test.
        IO_Reset();
        IO_Init();
        Step();  // the first latch, and whatever the window said on its own
        InputBuiltins_Reset();
        // SDL's modifier state belongs to the whole process, so a Shift set by one test would
        // otherwise still be on in the next.
        SDL_SetModState(KMOD_NONE);
        Window_State()->fullscreen = 0;
        // Cleared after the step above, because a size event pumped there could already have
        // scheduled a reset.
        g_DisplayReset = DisplayResetRequest();
        g_Program = ProgramState();
        g_GameOptions = GameOptions();
    }

    // Pumps and latches one step.
    static void Step()
    {
        // The pump comes first so that queued events reach the input state before IO_Update
        // latches it. Tests that look only at what the window procedure does call the pump alone.
        Window_ProcessMessages();
        IO_Update();
    }
};

TEST_F(InputEvents, KeysBetweenStepsRepeatsAndTheCurrentKey)
{
    // The key is down and up again before the latch, so the step reports pressed and released but
    // not held. SDL's code for a is 97; the game sees 65.
    Tap(SDLK_a, SDL_SCANCODE_A);
    Step();
    EXPECT_EQ(1, Call("keyboard_check_pressed", {65}));
    EXPECT_EQ(1, Call("keyboard_check_released", {65}));
    EXPECT_EQ(0, Call("keyboard_check", {65}));
    EXPECT_EQ(65, VariableNumber("keyboard_lastkey"));

    // Held A, then B: B is current; after B goes up, A again; then none.
    Key(true, SDLK_a, SDL_SCANCODE_A);
    Step();
    Key(true, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true);
    Step();
    EXPECT_EQ(0, Call("keyboard_check_pressed", {65})) << "a repeat is no new press";
    EXPECT_EQ(1, Call("keyboard_check", {65}));
    Key(true, SDLK_b, SDL_SCANCODE_B);
    Step();
    EXPECT_EQ(66, VariableNumber("keyboard_key"));
    Key(false, SDLK_b, SDL_SCANCODE_B);
    Step();
    EXPECT_EQ(65, VariableNumber("keyboard_key"));
    Key(false, SDLK_a, SDL_SCANCODE_A);
    Step();
    EXPECT_EQ(0, VariableNumber("keyboard_key"));
    // Key 0 asks whether no key is held and key 1 whether any is, so with everything up they
    // answer 1 and 0.
    EXPECT_EQ(1, Call("keyboard_check", {0}));
    EXPECT_EQ(0, Call("keyboard_check", {1}));
}

TEST_F(InputEvents, ControlAndAltAreDoubledWithTheirSides)
{
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode scan;
        int generic, side;
    };
    const Case cases[] = {{SDLK_LCTRL, SDL_SCANCODE_LCTRL, 17, 162},
                          {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17, 163},
                          {SDLK_LALT, SDL_SCANCODE_LALT, 18, 164},
                          {SDLK_RALT, SDL_SCANCODE_RALT, 18, 165}};
    // Each key is let go before the next goes down, so the shared code 17 or 18 can only come from
    // the key under test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Key(true, c.sym, c.scan);
        Step();
        EXPECT_EQ(1, Call("keyboard_check", {double(c.generic)}));
        EXPECT_EQ(1, Call("keyboard_check", {double(c.side)}));
        Key(false, c.sym, c.scan);
        Step();
        EXPECT_EQ(1, Call("keyboard_check_released", {double(c.generic)}));
        EXPECT_EQ(1, Call("keyboard_check_released", {double(c.side)}));
    }
}

TEST_F(InputEvents, ShiftSidesCountOnlyWithTheShiftKeySeen)
{
    // The sides 160 and 161 follow SDL's modifier state, but only once key 16 has gone down; the
    // state alone must not count.
    SDL_SetModState(KMOD_LSHIFT);
    Step();
    EXPECT_EQ(0, Call("keyboard_check", {160})) << "Shift held while the focus was elsewhere";
    Key(true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    Step();
    EXPECT_EQ(1, Call("keyboard_check", {16}));
    EXPECT_EQ(1, Call("keyboard_check_pressed", {160}));
    EXPECT_EQ(0, Call("keyboard_check", {161}));
    // The test changes the modifier state itself, before the key goes up, so that the step sees
    // the left side end along with the key.
    SDL_SetModState(KMOD_NONE);
    Key(false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
    Step();
    EXPECT_EQ(1, Call("keyboard_check_released", {160}));
}

TEST_F(InputEvents, TypedTextAndCharactersFromKeys)
{
    Text("ab");
    Text("\xC3\xA9");  // one character of two bytes
    Step();
    EXPECT_EQ("ab\xC3\xA9", VariableText("keyboard_string"));
    EXPECT_EQ("\xC3\xA9", VariableText("keyboard_lastchar"));
    // One Backspace removes a whole character, both bytes of it, and leaves ab.
    Key(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    Key(true, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);  // Control+C: character 3, not stored
    Step();
    EXPECT_EQ("ab", VariableText("keyboard_string"));
    EXPECT_EQ("\x03", VariableText("keyboard_lastchar"));

    // A full string restarts with its last character and the new one.
    WriteText("keyboard_string", std::string(1023, 'x') + "y");
    // 1023 x and one y fill the text to its limit of 1024, so the z that follows cannot be
    // appended and the text becomes yz.
    EXPECT_EQ(1024u, VariableText("keyboard_string").size());
    Text("z");
    Step();
    EXPECT_EQ("yz", VariableText("keyboard_string"));
}

TEST_F(InputEvents, AssigningTheTypedTextKeepsAtMost1024CharactersAndStopsAtTheEnd)
{
    WriteText("keyboard_string", std::string(2000, 'q'));
    EXPECT_EQ(std::string(1024, 'q'), VariableText("keyboard_string"));
    // Lead bytes whose continuation bytes are missing end the text.
    WriteText("keyboard_string", "a\xE2\x82");
    // E2 announces three bytes but only one more follows. The length counts characters, not bytes:
    // the a and one for the cut sequence.
    EXPECT_EQ(2, g_IOState.keyboardStringLength);
    // F0 announces four bytes and only 0x41 follows. The exact result is left open; what must hold
    // is that reading stops by length 2 and a zero ends the text.
    WriteText("keyboard_string", "a\xF0\x41");
    EXPECT_LE(g_IOState.keyboardStringLength, 2);
    EXPECT_EQ(0u, g_IOState.keyboardString[g_IOState.keyboardStringLength]);
    // Assigning a number instead of a string empties the text.
    WriteVariable("keyboard_string", RValue{{3.0}, 0, RV_NUMBER});
    EXPECT_EQ("", VariableText("keyboard_string"));
}

TEST_F(InputEvents, MouseButtonsWheelAndPosition)
{
    Motion(30, 40);
    Step();
    EXPECT_EQ(30, VariableNumber("mouse_x"));
    EXPECT_EQ(40, VariableNumber("mouse_y"));
    EXPECT_EQ(30, Call("window_mouse_get_x"));

    // Down and up between steps: only the release is seen.
    Button(true, SDL_BUTTON_LEFT);
    Button(false, SDL_BUTTON_LEFT);
    Step();
    EXPECT_EQ(0, Call("mouse_check_button_pressed", {1}));
    EXPECT_EQ(1, Call("mouse_check_button_released", {1}));

    // SDL numbers the middle button 2 and the right one 3; the game has them the other way round.
    const struct {
        Uint8 sdl;
        int button;
    } buttons[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_MIDDLE, 3}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_X1, 4}, {SDL_BUTTON_X2, 5}};
    for (const auto& b : buttons) {
        Button(true, b.sdl);
        Step();
        EXPECT_EQ(1, Call("mouse_check_button_pressed", {double(b.button)})) << b.button;
        EXPECT_EQ(b.button, VariableNumber("mouse_button"));
        Button(false, b.sdl);
        Step();
        EXPECT_EQ(1, Call("mouse_check_button", {0}));
    }
    // Button -1 asks for any button, so 0 shows that the press was dropped altogether.
    Button(true, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID);
    Step();
    EXPECT_EQ(0, Call("mouse_check_button", {-1})) << "mouse events made from touches are ignored";

    // Up and down are separate flags, not a sum: opposite turns in one step set both, and a turn
    // of 0 sets neither. The following step clears them.
    Wheel(1);
    Wheel(1, true);  // flipped: down
    Wheel(0);
    Step();
    EXPECT_EQ(1, Call("mouse_wheel_up"));
    EXPECT_EQ(1, Call("mouse_wheel_down"));
    Step();
    EXPECT_EQ(0, Call("mouse_wheel_up"));
}

TEST_F(InputEvents, ClearedButtonsReportNoRelease)
{
    Button(true, SDL_BUTTON_LEFT);
    Step();
    // Clearing with -1 covers the buttons at once, with no step needed. The real release arrives
    // later and must go unreported by both the mouse and the device built-ins.
    Call("mouse_clear", {-1});
    EXPECT_EQ(0, Call("mouse_check_button", {1}));
    Step();
    Button(false, SDL_BUTTON_LEFT);
    Step();
    EXPECT_EQ(0, Call("mouse_check_button_released", {1}));
    EXPECT_EQ(0, Call("device_mouse_check_button_released", {0, 1}));
}

TEST_F(InputEvents, TouchesAreDevicesAndTheMouseMovesAside)
{
    // The expected pixels come from the real window size: at 320 by 240, the touch at 0.5 and 0.25
    // lands on 160 and 60.
    int32_t w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(g_MainWindow.handle), &w, &h);
    Finger(SDL_FINGERDOWN, 7001, 0.5f, 0.25f);
    Step();
    EXPECT_EQ(w / 2, Call("device_mouse_raw_x", {0}));
    EXPECT_EQ(h / 4, Call("device_mouse_raw_y", {0}));
    EXPECT_EQ(1, Call("device_mouse_check_button_pressed", {0, 1}));

    // The left button takes the next record: device 1; device 0 stays the touch.
    Motion(3, 4);
    Button(true, SDL_BUTTON_LEFT, 3, 4);
    Step();
    EXPECT_EQ(1, Call("device_mouse_check_button_pressed", {1, 1}));
    EXPECT_EQ(3, Call("device_mouse_x", {1}));
    EXPECT_EQ(w / 2, Call("device_mouse_x", {0}));
    // A device number with no record behind it reads as nothing held: 1 for button 0, 0 for button
    // -1, and position 0.
    EXPECT_EQ(1, Call("device_mouse_check_button", {12, 0}));
    EXPECT_EQ(0, Call("device_mouse_check_button", {12, -1}));
    EXPECT_EQ(0, Call("device_mouse_raw_x", {10}));

    // Losing the focus clears the keys and buttons and cancels the touch.
    Key(true, SDLK_a, SDL_SCANCODE_A);
    Step();
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Step();
    EXPECT_EQ(0, Call("keyboard_check", {65}));
    EXPECT_EQ(0, Call("mouse_check_button", {1}));
    // A cancelled touch gives its record back, with state 0 and id -1.
    EXPECT_EQ(0, g_TouchRecords[0].state);
    EXPECT_EQ(-1, g_TouchRecords[0].id);
    EXPECT_EQ(0, Window_State()->hasFocus);
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Step();
    EXPECT_EQ(1, Window_State()->hasFocus);
}

TEST_F(InputEvents, KeyMapAndItsBounds)
{
    // The map is applied as the key event comes in, so the pressed state and keyboard_lastkey both
    // show 66 and nothing shows 65.
    Call("keyboard_set_map", {65, 66});
    Tap(SDLK_a, SDL_SCANCODE_A);
    Step();
    EXPECT_EQ(1, Call("keyboard_check_pressed", {66}));
    EXPECT_EQ(0, Call("keyboard_check_pressed", {65}));
    EXPECT_EQ(66, VariableNumber("keyboard_lastkey"));
    EXPECT_EQ(300, Call("keyboard_get_map", {300}));
    // A mapping outside the key tables is no key at all.
    Call("keyboard_set_map", {65, -5});
    Tap(SDLK_a, SDL_SCANCODE_A);
    Call("keyboard_set_map", {67, 1000});
    Tap(SDLK_c, SDL_SCANCODE_C);
    Step();
    // Key 1 means any key, so this one check covers both bad targets, -5 and 1000.
    EXPECT_EQ(0, Call("keyboard_check_pressed", {1}));
    Call("keyboard_unset_map");
    EXPECT_EQ(65, Call("keyboard_get_map", {65}));
}

TEST_F(InputEvents, SynthesisedKeysArriveTheNextStep)
{
    // The press is posted as a message rather than applied, so the key still reads as up until a
    // step pumps it.
    Call("keyboard_key_press", {65});
    EXPECT_EQ(0, Call("keyboard_check", {65}));
    Step();
    EXPECT_EQ(1, Call("keyboard_check", {65}));
    EXPECT_EQ(1, Call("keyboard_check_pressed", {65}));
    Call("keyboard_key_release", {65});
    Step();
    EXPECT_EQ(1, Call("keyboard_check_released", {65}));
    // Keys 0 and 255, and posted keys and buttons out of range, do nothing.
    Call("keyboard_key_press", {0});
    Call("keyboard_key_press", {255});
    // Posting directly goes round the built-ins, so the receiving side has to turn down these
    // numbers itself.
    os::Events_Post(IO_MESSAGE_KEY_DOWN, 300, 0);
    os::Events_Post(IO_MESSAGE_KEY_DOWN, -3, 0);
    os::Events_Post(IO_MESSAGE_BUTTON_DOWN, 9, 0);
    os::Events_Post(IO_MESSAGE_BUTTON_DOWN, 0, 0);
    Step();
    EXPECT_EQ(0, Call("keyboard_check", {1}));
    EXPECT_EQ(0, Call("mouse_check_button", {-1}));
    // Keys still held by a script are let go at exit.
    Call("keyboard_key_press", {70});
    Step();
    // The releases are messages too, so it takes one more step before key 70 reads as released.
    Input_ReleaseHeldKeys();
    Step();
    EXPECT_EQ(1, Call("keyboard_check_released", {70}));
}

TEST_F(InputEvents, SizeEventsScheduleDisplayResets)
{
    // The flag is used up by the first size event, so the second, identical one schedules the
    // reset.
    g_MainWindow.skipFirstSize = true;
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    Window_ProcessMessages();
    EXPECT_EQ(0, g_DisplayReset.countdown) << "the first size event is ignored";
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    Window_ProcessMessages();
    EXPECT_EQ(10, g_DisplayReset.countdown);
    // The size is that of the window, since the pushed event itself carries zeros.
    EXPECT_EQ(320, g_DisplayReset.pendingWidth);
    EXPECT_EQ(240, g_DisplayReset.pendingHeight);
    // Cleared so that the 10 checked next can only come from minimising, which schedules a reset
    // with -1 for both sizes.
    g_DisplayReset = DisplayResetRequest();
    WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    Window_ProcessMessages();
    EXPECT_EQ(10, g_DisplayReset.countdown);
    EXPECT_EQ(-1, g_DisplayReset.pendingWidth);
    EXPECT_EQ(-1, g_DisplayReset.pendingHeight);
    WindowEvent(SDL_WINDOWEVENT_RESTORED);
    Window_ProcessMessages();
    EXPECT_EQ(320, Call("window_get_width"));
}

TEST_F(InputEvents, AltEnterTogglesFullscreenOnlyWhenAllowed)
{
    g_GameOptions.altEnterFullscreen = false;
    Key(true, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    Step();
    EXPECT_EQ(0, Call("window_get_fullscreen"));
    EXPECT_EQ("", VariableText("keyboard_lastchar")) << "Alt+Return types nothing";
    g_GameOptions.altEnterFullscreen = true;
    Key(true, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    Step();
    EXPECT_EQ(1, Call("window_get_fullscreen"));
    // Leaves fullscreen for real, since SetUp only resets the flag and later tests count on the
    // small window; the step takes in the events this causes.
    Window_SetFullscreen(false);
    Step();
}

TEST_F(InputEvents, ClosingTheWindowEndsTheGame)
{
    // Set to true first, so that finding it false afterwards proves the close event ended the run.
    g_Program.running = true;
    CaptureFd out;
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    Window_ProcessMessages();
    EXPECT_EQ("###game_end###254\n", out.Finish());
    EXPECT_FALSE(g_Program.running);
    EXPECT_TRUE(g_Program.quitReceived);
}

TEST_F(InputEvents, CaptionAndCursor)
{
    Call("window_set_caption", {});
    EXPECT_EQ("", CallText("window_get_caption"));
    Window_SetCaption("Zed");
    EXPECT_EQ("Zed", CallText("window_get_caption"));
    // A constant is remembered as given, even -20. For -3 the cursor shown is the table entry at
    // index 2, as the constants count down from -1 while the table counts up from 0.
    Window_SetCursor(-20);
    EXPECT_EQ(-20, g_MainWindow.cursorConstant);
    Window_SetCursor(-3);
    EXPECT_EQ(g_MainWindow.cursors[2], g_MainWindow.shownCursor);
}

}  // namespace

}  // namespace input_events_test
