/*
 * Collects keyboard, mouse and touch input as window events arrive, and hands it to the game step
 * in one go. The window-side calls write g_IOWindowState and the touch records.
 * IO_LatchWindowState then copies held states into g_IOState, merges in the pressed and released
 * edges, and empties what was collected. IO_BeginStep wipes the step's edges, so it has to run
 * before the latch whose edges that step should see. Button queries read the step side only,
 * whereas clears write both sides, because the next latch would otherwise bring the old held state
 * back.
 */
#include "input/IOState.h"

#include "core/DebugConsole.h"
#include "core/UTF8.h"
#include "input/InputPasses.h"
#include "input/VirtualKeys.h"
#include "os/Keyboard.h"
#include "os/Window.h"

#include <cstring>

// The step's view. The exceptions to the latch are keyboardStringLength and the touch positions in
// deviceX and deviceY, which window events write here directly.
IOState g_IOState;
IOWindowState g_IOWindowState;
// A record's index doubles as its device number below kIODeviceCount; records beyond that are
// tracked as touches but have no device word, position or buttons.
TouchRecord g_TouchRecords[kTouchRecordCount];
TouchRecord g_TouchSnapshot[kTouchRecordCount];

namespace {

// Each pointer is tested before it is called, so an unfilled hook is allowed. IO_Reset leaves the
// hooks in place.
InputHooks g_hooks;

constexpr int32_t kShiftKey = 16;
constexpr int32_t kLeftShift = 160;
constexpr int32_t kRightShift = 161;
constexpr int32_t kBackspace = 8;

bool Active(const TouchRecord& r) { return (r.state & kTouchActive) != 0; }

// The key after the key map; -1 when the key or its mapping is no key.
int32_t MappedKey(int32_t key)
{
    // Both the key and its mapping are range-checked, because the result indexes the key tables
    // directly and callers only test for a negative value.
    if (key < 0 || key >= kIOKeyCount) return -1;
    const int32_t mapped = g_IOState.keyMap[key];
    return mapped >= 0 && mapped < kIOKeyCount ? mapped : -1;
}

bool ValidButton(int32_t button) { return button >= 1 && button <= kIOButtonCount; }

int32_t FirstFreeMouseRecord()
{
    for (int32_t i = 0; i < kIODeviceCount; ++i)
        if (!Active(g_TouchRecords[i])) return i;
    return -1;
}

// The record the left button opened, among devices 0-9.
int32_t MouseRecord()
{
    // The Active test matters as much as the id: IO_MouseButtonUp leaves id 0 in the closed
    // record, and IO_Reset zeroes them all, so id 0 alone does not mean a held button.
    for (int32_t i = 0; i < kIODeviceCount; ++i)
        if (g_TouchRecords[i].id == 0 && Active(g_TouchRecords[i])) return i;
    return -1;
}

int32_t FindTouch(int32_t id)
{
    for (int32_t i = 0; i < kTouchRecordCount; ++i)
        if (g_TouchRecords[i].id == id && Active(g_TouchRecords[i])) return i;
    return -1;
}

void SetDevicePosition(int32_t device, int32_t x, int32_t y)
{
    g_IOState.deviceX[device] = x;
    g_IOState.deviceY[device] = y;
}

// Runs while firstLatch is set. It seeds the window side from the step, so the copy back that
// follows does not overwrite step values with unset ones. Whatever the window side held in these
// fields is replaced; the mouse position is not among them.
void CopyStepToWindowOnce()
{
    IOState& s = g_IOState;
    IOWindowState& w = g_IOWindowState;
    w.lastChar = s.lastChar;
    memcpy(w.keyboardString, s.keyboardString, sizeof w.keyboardString);
    w.lastKey = s.lastKey;
    w.currentKey = s.currentKey;
    memcpy(w.keyDown, s.keyDown, sizeof w.keyDown);
    memcpy(w.keyPressed, s.keyPressed, sizeof w.keyPressed);
    memcpy(w.keyReleased, s.keyReleased, sizeof w.keyReleased);
    w.lastButton = s.mouseLastButton[0];
    w.button = s.mouseButton[0];
    memcpy(w.mouseDown, s.mouseDown, kIOButtonCount);
    memcpy(w.mousePressed, s.mousePressed, kIOButtonCount);
    memcpy(w.mouseReleased, s.mouseReleased, kIOButtonCount);
    w.wheelUp = s.wheelUp[0];
    w.wheelDown = s.wheelDown[0];
    w.wheelDelta = s.wheelDelta;
    w.wheelDeltaH = s.wheelDeltaH;
}

// The sides of Shift count only while the Shift key itself was seen down,
// so a Shift held while the focus was elsewhere stays up.
void LatchShiftSide(int32_t key, bool systemDown)
{
    IOWindowState& w = g_IOWindowState;
    const bool down = systemDown && w.keyDown[kShiftKey];
    if (down) {
        w.keyDown[key] = 1;
        w.keyReleased[key] = 0;
        // g_IOState still holds the previous latch here, which makes this a change test: an edge
        // is raised only when the side differs from last time. That is why this must run before
        // LatchKeyboard overwrites the step's keyDown.
        if (g_IOState.keyDown[key] == 0) w.keyPressed[key] = 1;
    } else {
        w.keyDown[key] = 0;
        w.keyPressed[key] = 0;
        if (g_IOState.keyDown[key] == 1) w.keyReleased[key] = 1;
    }
}

void LatchKeyboard()
{
    IOState& s = g_IOState;
    const IOWindowState& w = g_IOWindowState;
    s.lastChar = w.lastChar;
    memcpy(s.keyboardString, w.keyboardString, sizeof s.keyboardString);
    s.lastKey = w.lastKey;
    s.currentKey = w.currentKey;
    memcpy(s.keyDown, w.keyDown, sizeof s.keyDown);
    for (int32_t k = 0; k < kIOKeyCount; ++k) {
        // Edges are merged rather than copied, so several latches within one step add up: a press
        // seen by the first survives a second that collected none. Held keys are plainly copied,
        // as only their latest state counts.
        s.keyPressed[k] |= w.keyPressed[k];
        s.keyReleased[k] |= w.keyReleased[k];
    }
}

void LatchDeviceZero()
{
    IOState& s = g_IOState;
    const IOWindowState& w = g_IOWindowState;
    s.mouseLastButton[0] = w.lastButton;
    s.mouseButton[0] = w.button;
    // Device 0's buttons are the first kIOButtonCount entries of the table. The pressed and
    // released edges are left out, since LatchMouseDevice decides which device receives them.
    memcpy(s.mouseDown, w.mouseDown, kIOButtonCount);
    s.wheelUp[0] = w.wheelUp;
    s.wheelDown[0] = w.wheelDown;
    s.wheelDelta = w.wheelDelta;
    s.wheelDeltaH = w.wheelDeltaH;
    os::Mouse_GetGlobal(&s.cursorX, &s.cursorY);
    s.windowMouseX = w.mouseX;
    s.windowMouseY = w.mouseY;
}

// Gives the mouse a device and returns where the device-word pass starts.
int32_t LatchMouseDevice()
{
    IOState& s = g_IOState;
    const IOWindowState& w = g_IOWindowState;
    int32_t device = MouseRecord();
    int32_t passStart = 0;
    // While the left button is held, the mouse keeps the device of the record it opened, and the
    // word pass covers every device. Otherwise it uses device 0 if no touch has that record, and
    // the pass starts at 1 so that device 0's word does not overwrite the button state just
    // copied. With a touch on record 0 the mouse gets no device for this latch.
    if (device >= 0) {
        TouchRecord& r = g_TouchRecords[device];
        r.x = s.windowMouseX;
        r.y = s.windowMouseY;
        r.state = kTouchTracked;
    } else if (!Active(g_TouchRecords[0])) {
        device = 0;
        passStart = 1;
    }
    if (device < 0) return passStart;
    SetDevicePosition(device, s.windowMouseX, s.windowMouseY);
    for (int32_t b = 0; b < kIOButtonCount; ++b) {
        // Row offset plus button: button 2 (b = 1) on device 3 lands at 3 * kIOButtonCount + 1.
        if (w.mousePressed[b]) s.mousePressed[device * kIOButtonCount + b] = 1;
        if (w.mouseReleased[b]) s.mouseReleased[device * kIOButtonCount + b] = 1;
    }
    return passStart;
}

void LatchDeviceWords(int32_t passStart)
{
    IOState& s = g_IOState;
    IOWindowState& w = g_IOWindowState;
    for (int32_t d = passStart; d < kIODeviceCount; ++d) {
        const uint32_t word = w.deviceWord[d];
        // The XOR leaves the down bit set only if it differs from the last latch. Up then down
        // gives a press, down then down only keeps the button held, and down then up gives a
        // release, unless kDeviceCleared says a clear caused it. Only the device's first button is
        // driven this way.
        const bool changed = ((word ^ w.previousDeviceWord[d]) & kDeviceDown) != 0;
        const int32_t at = d * kIOButtonCount;
        if (word & kDeviceDown) {
            s.mouseDown[at] = 1;
            if (changed) s.mousePressed[at] = 1;
        } else {
            s.mouseDown[at] = 0;
            if (changed && !(word & kDeviceCleared)) s.mouseReleased[at] = 1;
        }
    }
    // Starts at 0 even when the pass above skipped device 0, so its previous word stays current
    // for a later latch that does include it. The cleared mark lasts for one latch.
    for (int32_t d = 0; d < kIODeviceCount; ++d) {
        w.deviceWord[d] &= ~kDeviceCleared;
        w.previousDeviceWord[d] = w.deviceWord[d];
    }
}

// Held keys, held buttons and the mouse position stay, as they remain true until another event
// changes them. Edges and wheel movement have been delivered and would repeat at the next latch.
void ClearCollectedEdges()
{
    IOWindowState& w = g_IOWindowState;
    memset(w.keyPressed, 0, sizeof w.keyPressed);
    memset(w.keyReleased, 0, sizeof w.keyReleased);
    memset(w.mousePressed, 0, sizeof w.mousePressed);
    memset(w.mouseReleased, 0, sizeof w.mouseReleased);
    w.wheelUp = w.wheelDown = 0;
    w.wheelDelta = w.wheelDeltaH = 0;
}

void ClearStepEdges()
{
    IOState& s = g_IOState;
    memset(s.keyPressed, 0, sizeof s.keyPressed);
    memset(s.keyReleased, 0, sizeof s.keyReleased);
    memset(s.wheelUp, 0, sizeof s.wheelUp);
    memset(s.wheelDown, 0, sizeof s.wheelDown);
    memset(s.mousePressed, 0, sizeof s.mousePressed);
    memset(s.mouseReleased, 0, sizeof s.mouseReleased);
}

void UpdateMouseDelta()
{
    IOState& s = g_IOState;
    // A locked mouse is measured from the centre of the client area and then put back there. In an
    // 800 by 600 area the centre is 400, 300, so a mouse at 410, 295 gives a delta of 10, -5.
    // Without a usable size the centre becomes 0, 0.
    if (s.mouseLocked) {
        int32_t width = 0, height = 0;
        if (!g_hooks.clientSize || !g_hooks.clientSize(&width, &height)) {
            g_OutputConsole.Output("GetClientRect failed (%d)\n", 0);
            width = height = 0;
        }
        const int32_t cx = width / 2, cy = height / 2;
        // While lockSkip counts down, the delta is held at zero but the mouse is still moved to
        // the centre, so the distance it had before centring is not reported as movement.
        if (s.lockSkip > 0) {
            --s.lockSkip;
            s.mouseDeltaX = s.mouseDeltaY = 0;
        } else {
            s.mouseDeltaX = s.windowMouseX - cx;
            s.mouseDeltaY = s.windowMouseY - cy;
        }
        if (g_hooks.setMousePosition) g_hooks.setMousePosition(cx, cy);
    } else {
        s.mouseDeltaX = s.windowMouseX - s.previousMouseX;
        s.mouseDeltaY = s.windowMouseY - s.previousMouseY;
    }
    // Kept up to date in locked mode too, so the first delta after unlocking starts from the last
    // latched position.
    s.previousMouseX = s.windowMouseX;
    s.previousMouseY = s.windowMouseY;
}

// On the step side only device 0's rows are cleared; the buttons of other devices stay as they
// are.
void ClearMouseState()
{
    IOState& s = g_IOState;
    IOWindowState& w = g_IOWindowState;
    s.mouseLastButton[0] = s.mouseButton[0] = 0;
    w.lastButton = w.button = 0;
    memset(s.mouseDown, 0, kIOButtonCount);
    memset(s.mousePressed, 0, kIOButtonCount);
    memset(s.mouseReleased, 0, kIOButtonCount);
    memset(w.mouseDown, 0, sizeof w.mouseDown);
    memset(w.mousePressed, 0, sizeof w.mousePressed);
    memset(w.mouseReleased, 0, sizeof w.mouseReleased);
    w.deviceWord[0] = 0;
    s.wheelUp[0] = s.wheelDown[0] = 0;
    w.wheelUp = w.wheelDown = 0;
}

// Shared by the held, pressed and released tables. Button 0 asks whether no button is set, -1
// whether any is, and 1 to kIOButtonCount asks for one, stored at button - 1. For an unknown
// device 0 answers true and everything else false; testing known first also keeps the null entries
// from being read.
bool ButtonRule(const uint8_t* table, int32_t device, int32_t button)
{
    const bool known = device >= 0 && device < kIODeviceCount;
    const uint8_t* entries = known ? table + device * kIOButtonCount : nullptr;
    auto any = [&] {
        for (int32_t b = 0; b < kIOButtonCount; ++b)
            if (entries[b]) return true;
        return false;
    };
    if (button == 0) return !known || !any();
    if (button == -1) return known && any();
    if (ValidButton(button)) return known && entries[button - 1];
    return false;
}

}  // namespace

InputHooks& Input_Hooks() { return g_hooks; }

// --- Window side -------------------------------------------------------------------------------

void IO_KeyDown(int32_t key, bool repeat)
{
    const int32_t k = MappedKey(key);
    if (k < 0) return;
    IOWindowState& w = g_IOWindowState;
    // Saved before currentKey changes, so IO_KeyUp can fall back to it. After 65 down and 66 down,
    // releasing 66 makes 65 current again if it is still held; if 65 went up first, the current
    // key becomes 0.
    w.previousHeldKey = w.currentKey;
    w.lastKey = w.currentKey = k;
    // A repeat never counts as a press. A key still held after IO_ClearKeyboard is therefore
    // marked down again by its repeats without a new pressed edge.
    if (w.keyDown[k] != 1 && !repeat) w.keyPressed[k] = 1;
    w.keyDown[k] = 1;
}

void IO_KeyUp(int32_t key)
{
    const int32_t k = MappedKey(key);
    if (k < 0) return;
    IOWindowState& w = g_IOWindowState;
    if (k == w.currentKey) {
        const int32_t previous = w.previousHeldKey;
        const bool fallBack = previous != k && previous >= 0 && previous < kIOKeyCount && w.keyDown[previous];
        w.currentKey = fallBack ? previous : 0;
    }
    // A key that is not marked down, for instance after a clear, reports no release. The pressed
    // edge is left alone, so a key tapped between two latches delivers both edges.
    if (w.keyDown[k]) {
        w.keyDown[k] = 0;
        w.keyReleased[k] = 1;
    }
}

void IO_CharInput(uint32_t code)
{
    IOWindowState& w = g_IOWindowState;
    // The length lives on the step side while the text is edited in the window copy, so code that
    // replaces the text must set both copies and the length, as IO_SetKeyboardString does.
    int32_t& length = g_IOState.keyboardStringLength;
    w.lastChar = code;
    if (void (*overlay)(uint32_t) = Input_SeamHooks().overlayCharacter) overlay(code);
    // One place is reserved for the closing zero. When the text is full, only its last character
    // is kept, moved to the front, and the new one follows it at index 1.
    if (length >= kIOStringCapacity - 1) {
        w.keyboardString[0] = w.keyboardString[length - 1];
        memset(w.keyboardString + 1, 0, sizeof w.keyboardString - sizeof w.keyboardString[0]);
        length = 1;
    }
    if (code == kBackspace) {
        if (length > 0) --length;
    } else if (code >= 32) {
        w.keyboardString[length++] = code;
    }
    w.keyboardString[length] = 0;
}

void IO_MouseMove(int32_t x, int32_t y)
{
    g_IOWindowState.mouseX = x;
    g_IOWindowState.mouseY = y;
}

void IO_MouseWheel(int32_t delta)
{
    IOWindowState& w = g_IOWindowState;
    // A wheel notch is 120 units, so 120 gives 1.0 and -60 gives -0.5. A later message before the
    // latch replaces the delta, while the up and down flags accumulate, so both can be set at
    // once.
    w.wheelDelta = static_cast<float>(delta) / 120.0f;
    w.wheelDeltaH = 0;
    if (delta > 0) w.wheelUp = 1;
    if (delta < 0) w.wheelDown = 1;
}

void IO_MouseButtonDown(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button)) return;
    IOWindowState& w = g_IOWindowState;
    w.lastButton = w.button = button;
    if (!w.mouseDown[button - 1]) w.mousePressed[button - 1] = 1;
    w.mouseDown[button - 1] = 1;
    // Only the left button acts as a touch. It opens a record with id 0, which is how MouseRecord
    // finds it again; if the first kIODeviceCount records are all taken, the button still counts
    // as down but has no record.
    if (button != 1) return;
    const int32_t i = FirstFreeMouseRecord();
    if (i < 0) return;
    g_TouchRecords[i] = {kTouchWentDown, x, y, 0};
    w.deviceWord[i] = kDeviceDown;
}

void IO_MouseButtonUp(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button)) return;
    IOWindowState& w = g_IOWindowState;
    w.button = 0;
    // A button that a clear let go of reports no release when it comes up.
    const bool wasDown = w.mouseDown[button - 1] != 0;
    w.mouseDown[button - 1] = 0;
    w.mousePressed[button - 1] = 0;
    if (wasDown) w.mouseReleased[button - 1] = 1;
    if (button != 1) return;
    const int32_t i = MouseRecord();
    if (i < 0) return;
    g_TouchRecords[i] = {0, x, y, 0};
    w.deviceWord[i] = 0;
}

bool IO_TouchDown(int32_t id, int32_t x, int32_t y)
{
    // Takes the lowest free record, so a new touch reuses the device number of one that ended.
    // Returns false when every record is active.
    for (int32_t i = 0; i < kTouchRecordCount; ++i) {
        if (Active(g_TouchRecords[i])) continue;
        g_TouchRecords[i] = {kTouchWentDown, x, y, id};
        if (i < kIODeviceCount) {
            SetDevicePosition(i, x, y);
            g_IOWindowState.deviceWord[i] = kDeviceDown;
        }
        return true;
    }
    return false;
}

bool IO_TouchMove(int32_t id, int32_t x, int32_t y)
{
    const int32_t i = FindTouch(id);
    if (i < 0) return false;
    TouchRecord& r = g_TouchRecords[i];
    r.x = x;
    r.y = y;
    if (i < kIODeviceCount) {
        SetDevicePosition(i, x, y);
        g_IOWindowState.deviceWord[i] = kDeviceDown;
    }
    r.state = kTouchTracked;
    return true;
}

bool IO_TouchUp(int32_t id, int32_t x, int32_t y)
{
    const int32_t i = FindTouch(id);
    if (i < 0) return false;
    if (i < kIODeviceCount) {
        SetDevicePosition(i, x, y);
        g_IOWindowState.deviceWord[i] = 0;
    }
    g_TouchRecords[i] = {0, x, y, -1};
    return true;
}

void IO_TouchCancelAll()
{
    for (TouchRecord& r : g_TouchRecords) {
        if (!(r.state & 0x2)) continue;
        r.id = -1;
        r.state = 0;
    }
}

// --- Step side -----------------------------------------------------------------------------------

void IO_Init()
{
    memset(g_TouchSnapshot, 0, sizeof g_TouchSnapshot);
    IO_Clear();
    // MappedKey sends every key through this table, so it starts as the identity: 65 maps to 65.
    for (int32_t k = 0; k < kIOKeyCount; ++k) g_IOState.keyMap[k] = k;
    VirtualKeys_Init();
}

// The order matters. The Shift sides compare with the previous latch, so they come before
// LatchKeyboard; LatchDeviceZero supplies the mouse position that LatchMouseDevice uses; and the
// collected edges are emptied only after all of them have been read.
void IO_LatchWindowState()
{
    IOWindowState& w = g_IOWindowState;
    if (w.firstLatch) {
        CopyStepToWindowOnce();
        w.firstLatch = false;
    }
    bool left = false, right = false;
    os::Keyboard_ShiftSides(&left, &right);
    LatchShiftSide(kLeftShift, left);
    LatchShiftSide(kRightShift, right);
    LatchKeyboard();
    LatchDeviceZero();
    LatchDeviceWords(LatchMouseDevice());
    ClearCollectedEdges();
}

void IO_BeginStep()
{
    ++g_IOState.stepCounter;
    ClearStepEdges();
}

void IO_UpdateMouseDelta() { UpdateMouseDelta(); }

// Touch events after this call change g_TouchRecords only; the snapshot stays fixed until the next
// one.
void IO_SnapshotTouches() { memcpy(g_TouchSnapshot, g_TouchRecords, sizeof g_TouchSnapshot); }

// Leaves the typed text alone; IO_Clear empties that as well.
void IO_ClearKeyboard()
{
    IOState& s = g_IOState;
    IOWindowState& w = g_IOWindowState;
    s.lastKey = s.currentKey = 0;
    s.lastChar = 0;
    s.forcedAnyHeld = s.forcedAnyPressed = s.forcedAnyReleased = 0;
    w.lastKey = w.currentKey = 0;
    w.lastChar = 0;
    memset(s.keyDown, 0, sizeof s.keyDown);
    memset(s.keyPressed, 0, sizeof s.keyPressed);
    memset(s.keyReleased, 0, sizeof s.keyReleased);
    memset(w.keyDown, 0, sizeof w.keyDown);
    memset(w.keyPressed, 0, sizeof w.keyPressed);
    memset(w.keyReleased, 0, sizeof w.keyReleased);
}

void IO_ClearMouse() { ClearMouseState(); }

void IO_ClearMouseButton(int32_t button)
{
    if (!ValidButton(button)) return;
    IOState& s = g_IOState;
    IOWindowState& w = g_IOWindowState;
    const int32_t b = button - 1;
    s.mouseDown[b] = s.mousePressed[b] = s.mouseReleased[b] = 0;
    w.mouseDown[b] = w.mousePressed[b] = w.mouseReleased[b] = 0;
    w.deviceWord[0] = (w.deviceWord[0] & ~(1u << b)) | kDeviceCleared;
}

void IO_Clear()
{
    g_IOState.keyboardStringLength = 0;
    g_IOState.keyboardString[0] = 0;
    memcpy(g_IOWindowState.keyboardString, g_IOState.keyboardString, sizeof g_IOState.keyboardString);
    IO_ClearKeyboard();
    ClearMouseState();
}

uint8_t IO_KeyState(int32_t key) { return key >= 0 && key < kIOKeyCount ? g_IOState.keyDown[key] : 0; }

bool IO_MouseButtonCheck(int32_t device, int32_t button) { return ButtonRule(g_IOState.mouseDown, device, button); }
bool IO_MouseButtonPressed(int32_t device, int32_t button)
{
    return ButtonRule(g_IOState.mousePressed, device, button);
}
bool IO_MouseButtonReleased(int32_t device, int32_t button)
{
    return ButtonRule(g_IOState.mouseReleased, device, button);
}

int32_t IO_GetDeviceMouseRoomX(int32_t device)
{
    if (device < 0 || device >= kIODeviceCount) return 0;
    // The outputs start as the window position, which is what is returned when no windowToRoom
    // hook is set.
    int32_t x = g_IOState.deviceX[device], y = g_IOState.deviceY[device];
    if (g_hooks.windowToRoom) g_hooks.windowToRoom(g_IOState.deviceX[device], g_IOState.deviceY[device], &x, &y, true);
    return x;
}

int32_t IO_GetDeviceMouseRoomY(int32_t device)
{
    if (device < 0 || device >= kIODeviceCount) return 0;
    int32_t x = g_IOState.deviceX[device], y = g_IOState.deviceY[device];
    if (g_hooks.windowToRoom) g_hooks.windowToRoom(g_IOState.deviceX[device], g_IOState.deviceY[device], &x, &y, true);
    return y;
}

// Null gives an empty text. Both copies are written, so the next latch does not restore the old
// text and later typing continues from the new one.
void IO_SetKeyboardString(const char* utf8)
{
    IOState& s = g_IOState;
    int32_t n = 0;
    if (utf8) {
        const char* p = utf8;
        const char* end = utf8 + strlen(utf8);
        int32_t wanted = UTF8_Length(utf8);
        if (wanted > kIOStringCapacity) wanted = kIOStringCapacity;
        // A sequence cut short by the end of the text ends the decoding.
        while (n < wanted && p < end) s.keyboardString[n++] = static_cast<uint32_t>(UTF8_NextChar(&p));
    }
    s.keyboardString[n] = 0;
    s.keyboardStringLength = n;
    memcpy(g_IOWindowState.keyboardString, s.keyboardString, sizeof s.keyboardString);
}

void IO_Reset()
{
    g_IOState = IOState();
    g_IOWindowState = IOWindowState();
    memset(g_TouchRecords, 0, sizeof g_TouchRecords);
    memset(g_TouchSnapshot, 0, sizeof g_TouchSnapshot);
    // The assignment above replaced the key map along with everything else, so the identity has to
    // be filled in again afterwards.
    for (int32_t k = 0; k < kIOKeyCount; ++k) g_IOState.keyMap[k] = k;
}
