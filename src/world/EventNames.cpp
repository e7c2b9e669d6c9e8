// Display names of events and keys, as error messages show them.
#include "core/Error.h"
#include "world/Events.h"
#include "world/ObjectType.h"

#include <cstdio>

namespace {

struct NamedNumber {
    int32_t number;
    const char* name;
};

// Holds only the keys with a fixed name; Event_KeyName forms digits, letters, keypad digits and
// function keys by arithmetic before it looks here.
const NamedNumber kKeys[] = {
    {0, "<no key>"},     {1, "<any key>"}, {8, "<Backspace>"}, {9, "<Tab>"},       {13, "<Enter>"},
    {16, "<Shift>"},     {17, "<Ctrl>"},   {18, "<Alt>"},      {27, "<Escape>"},   {32, "<Space>"},
    {33, "<Page Up>"},   {34, "<Page Down>"}, {35, "<End>"},   {36, "<Home>"},     {37, "<Left>"},
    {38, "<Up>"},        {39, "<Right>"},  {40, "<Down>"},     {45, "<Insert>"},   {46, "<Delete>"},
    {106, "Keypad *"},   {107, "Keypad +"}, {109, "Keypad -"}, {110, "Keypad ."},  {111, "Keypad /"},
};

// The joystick buttons follow a fixed offset: button b is 20 + b on joystick 1 and 35 + b on
// joystick 2, so 28 and 43 are both button 8.
const NamedNumber kMouse[] = {
    {0, "Left Button"},         {1, "Right Button"},        {2, "Middle Button"},        {3, "No Button"},
    {4, "Left Pressed"},        {5, "Right Pressed"},       {6, "Middle Pressed"},       {7, "Left Released"},
    {8, "Right Released"},      {9, "Middle Released"},     {10, "Mouse Enter"},         {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},    {17, "Joystick 1 Right"},   {18, "Joystick 1 Up"},       {19, "Joystick 1 Down"},
    {21, "Joystick 1 Button 1"}, {22, "Joystick 1 Button 2"}, {23, "Joystick 1 Button 3"}, {24, "Joystick 1 Button 4"},
    {25, "Joystick 1 Button 5"}, {26, "Joystick 1 Button 6"}, {27, "Joystick 1 Button 7"}, {28, "Joystick 1 Button 8"},
    {31, "Joystick 2 Left"},    {32, "Joystick 2 Right"},   {33, "Joystick 2 Up"},       {34, "Joystick 2 Down"},
    {36, "Joystick 2 Button 1"}, {37, "Joystick 2 Button 2"}, {38, "Joystick 2 Button 3"}, {39, "Joystick 2 Button 4"},
    {40, "Joystick 2 Button 5"}, {41, "Joystick 2 Button 6"}, {42, "Joystick 2 Button 7"}, {43, "Joystick 2 Button 8"},
    {50, "Glob Left Button"},   {51, "Glob Right Button"},  {52, "Glob Middle Button"},  {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"}, {55, "Glob Middle Pressed"}, {56, "Glob Left Released"}, {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},   {61, "Mouse Wheel Down"},
};

// User Defined n stands at n + 10, so 25 is User Defined 15. Entries must stay below 60, since
// Event_Name looks up higher numbers in kAsync.
const NamedNumber kOther[] = {
    {0, "Outside Room"},  {1, "Intersect Boundary"}, {2, "Game Start"},   {3, "Game End"},
    {4, "Room Start"},    {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},   {9, "No More Health"},     {10, "User Defined 0"}, {11, "User Defined 1"},
    {12, "User Defined 2"}, {13, "User Defined 3"},  {14, "User Defined 4"}, {15, "User Defined 5"},
    {16, "User Defined 6"}, {17, "User Defined 7"},  {18, "User Defined 8"}, {19, "User Defined 9"},
    {20, "User Defined 10"}, {21, "User Defined 11"}, {22, "User Defined 12"}, {23, "User Defined 13"},
    {24, "User Defined 14"}, {25, "User Defined 15"}, {30, "Close Button"}, {40, "Outside View 0"},
    {41, "Outside View 1"}, {42, "Outside View 2"},  {43, "Outside View 3"}, {44, "Outside View 4"},
    {45, "Outside View 5"}, {46, "Outside View 6"},  {47, "Outside View 7"}, {50, "Boundary View 0"},
    {51, "Boundary View 1"}, {52, "Boundary View 2"}, {53, "Boundary View 3"}, {54, "Boundary View 4"},
    {55, "Boundary View 5"}, {56, "Boundary View 6"}, {57, "Boundary View 7"}, {58, "Animation Update"},
};

const NamedNumber kAsync[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},    {63, "Dialog"},  {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},   {69, "Steam"},   {70, "Social"},  {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
    {80, "Audio Playback Ended"},
};

// The numbers have gaps, so a table cannot be indexed directly and is scanned from the front. N is
// deduced from the array, so a new row needs no count changed elsewhere.
template <size_t N>
const char* Lookup(const NamedNumber (&table)[N], int32_t number)
{
    for (const NamedNumber& n : table)
        if (n.number == number) return n.name;
    // Never null, so callers can pass the result straight to a %s.
    return "<unknown>";
}

// Two buffers are needed because Event_Name formats the text of Event_KeyName into its own; with
// one, snprintf would read and write the same memory.
char g_keyBuffer[64];
char g_eventBuffer[512];

}  // namespace

// The result is either a literal or g_keyBuffer, which the next formatted key name overwrites. Use
// or copy it before calling again.
const char* Event_KeyName(int32_t key)
{
    // In these two ranges the key code equals the ASCII character, so it prints directly: 65 gives
    // "A-key" and 48 gives "0-key".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        snprintf(g_keyBuffer, sizeof g_keyBuffer, "%c-key", static_cast<char>(key));
        return g_keyBuffer;
    }
    if (key >= 96 && key <= 105) {
        // The keypad digits start at 96, so 96 gives "Keypad-0" and 105 gives "Keypad-9".
        snprintf(g_keyBuffer, sizeof g_keyBuffer, "Keypad-%d", key - 96);
        return g_keyBuffer;
    }
    if (key >= 112 && key <= 123) {
        // Subtracting 111 rather than 112 makes the count start at one: 112 is F1 and 123 is F12.
        snprintf(g_keyBuffer, sizeof g_keyBuffer, "F%d", key - 111);
        return g_keyBuffer;
    }
    return Lookup(kKeys, key);
}

// Fixed names return literals, the others g_eventBuffer, so a second call may replace the text of
// the first. Two names in one message need a copy of the first. snprintf cuts an overlong object
// name to fit.
const char* Event_Name(int32_t kind, int32_t number)
{
    char* b = g_eventBuffer;
    const size_t n = sizeof g_eventBuffer;
    switch (kind) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: snprintf(b, n, "Alarm Event for alarm %d", number); break;
    // The number is printed raw, right after the word: step number 1 reads " Step Event1", with
    // the leading space.
    case EVENT_STEP: snprintf(b, n, " Step Event%d", number); break;
    // The Collision event's name shares the Step event's prefix on purpose.
    case EVENT_COLLISION: snprintf(b, n, " Step Event%s", Object_GetName(number)); break;
    // The key name brings its own decoration, so key 13 reads "Keyboard Event for <Enter> Key" and
    // key 65 "Keyboard Event for A-key Key".
    case EVENT_KEYBOARD: snprintf(b, n, "%s%s%s", "Keyboard Event for ", Event_KeyName(number), " Key"); break;
    case EVENT_MOUSE: snprintf(b, n, "%s%s", "Mouse Event for ", Lookup(kMouse, number)); break;
    case EVENT_OTHER:
        // One event kind covers two tables, split at 60: 58 reads "Other Event: Animation Update"
        // and 62 "Async Event: HTTP".
        if (number < 60) {
            snprintf(b, n, "%s%s", "Other Event: ", Lookup(kOther, number));
        } else {
            snprintf(b, n, "Async Event: %s", Lookup(kAsync, number));
        }
        break;
    // The number is left out, so the different draw events all show the same name.
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEY_PRESS: snprintf(b, n, "%s%s%s", "Key Press Event for ", Event_KeyName(number), " Key"); break;
    case EVENT_KEY_RELEASE: snprintf(b, n, "%s%s%s", "Key Release Event for ", Event_KeyName(number), " Key"); break;
    case EVENT_PRE_CREATE: return "PreCreate Event";
    default: return "<Unknown Event>";
    }
    return b;
}

// Shares g_eventBuffer with Event_Name, so it can overwrite a name obtained earlier.
const char* Event_CurrentName() { return Event_Name(g_EventState.kind, g_EventState.number); }

void Events_InstallHooks()
{
    ErrorHooks& hooks = Error_Hooks();
    // Reads g_EventState at each call, so an error reports the event running at that moment, not
    // the one at installation.
    hooks.currentEvent = [](int32_t* kind, int32_t* number, int32_t* objectIndex) {
        *kind = g_EventState.kind;
        *number = g_EventState.number;
        *objectIndex = g_EventState.object;
    };
    // The error code reaches the names through this pointer, so the buffer rule of Event_Name
    // applies to it as well.
    hooks.eventName = Event_Name;
}
