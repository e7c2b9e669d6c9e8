/*
 * Creates the main window, feeds its events to the input system and tears it down again.
 * Platform_Install hooks these steps into the program, and Window_CreateMain then picks a
 * placement, makes the native window and installs the message pump. Pumped events go through
 * DispatchEvent, which calls the input functions directly or translates to
 * Window_HandleInputMessage, where messages sent as events arrive as well. Geometry, style and
 * focus live in the WindowState from Window_State, which may be a block shared with another
 * process, while handles and cursors stay in g_MainWindow. Size changes are not applied here but
 * left as a request in g_DisplayReset.
 */
#include "platform/Window.h"

#include "platform/Dialogs.h"
#include "platform/Extension.h"
#include "platform/OSServices.h"
#include "platform/PlatformHandlers.h"

#include "platform/ErrorDialog.h"
#include "platform/FileFunctions.h"
#include "platform/GamepadBuiltins.h"
#include "platform/InputRecordingBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/UTF8.h"
#include "input/Gestures.h"
#include "input/IOState.h"
#include "input/InputPasses.h"
#include "os/Display.h"
#include "os/Events.h"
#include "os/MessagePump.h"
#include "os/Stdio.h"
#include "os/Window.h"
#include "os/X11Desktop.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "startup/SharedBlock.h"
#include "world/FrameLoop.h"

#include <algorithm>
#include <cstring>

MainWindow g_MainWindow;
DisplayResetRequest g_DisplayReset;

namespace {

constexpr int32_t kLargestSide = 16384;
constexpr int32_t kResetFrames = 10;
constexpr int32_t kAltF4 = 115;
constexpr int32_t kReturn = 13;

// Used only while there is no shared block; reach it through Window_State, which fills in the
// defaults first.
WindowState g_privateState;

WindowState MakeDefaults()
{
    WindowState s{};
    s.clientWidth = s.windowWidth = 640;
    s.clientHeight = s.windowHeight = 480;
    s.savedWidth = s.savedHeight = -1;
    s.minWidth = s.maxWidth = s.minHeight = s.maxHeight = -1;
    // Starts as focused, so WindowActive says yes even before the first focus event has come.
    s.hasFocus = 1;
    s.placement[0] = 44;
    return s;
}

// Keeps a side within 1 to 16384, so a zero or negative size never reaches window creation.
int32_t Bounded(int32_t side) { return std::clamp(side, 1, kLargestSide); }

struct Screen {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

Screen ReadScreen(int32_t fallbackWidth, int32_t fallbackHeight)
{
    os::Rect r;
    if (os::Display_UsableBounds(&r)) return {r.x, r.y, r.width, r.height};
    // Loaded with the fallback first, so a side that Display_Size does not write still has a
    // usable value.
    Screen s{0, 0, fallbackWidth, fallbackHeight};
    os::Display_Size(&s.width, &s.height);
    return s;
}

// Shrinks the header's size onto the screen, keeping the aspect ratio when
// the game asks for it.
void FitToScreen(const Screen& screen, bool keepAspect, int32_t* width, int32_t* height)
{
    // Width is fitted first, then height against the already reduced result, so both limits hold
    // at the end. With the aspect kept, 2000x1600 on a 1000x400 screen becomes 1000x800 and then
    // 500x400. Without it each side is simply cut, giving 1000x400.
    if (*width > screen.width) {
        if (keepAspect)
            *height = static_cast<int32_t>(static_cast<float>(*height) *
                                           (static_cast<float>(screen.width) / static_cast<float>(*width)));
        *width = screen.width;
    }
    const int32_t frameAllowance = 0;  // the window manager adds its frame outside the client area
    const int32_t room = screen.height - frameAllowance;
    if (*height > room) {
        if (keepAspect)
            *width = static_cast<int32_t>(static_cast<float>(*width) *
                                          (static_cast<float>(room) / static_cast<float>(*height)));
        *height = room;
    }
}

// What CreateNative needs to open the window, whether worked out from the header or taken over
// from the inherited block.
struct Placement {
    int32_t x, y, width, height;
    uint32_t style;
};

// Works out size, styles and a centred position from the game header and records them in both s
// and g_MainWindow. It must run before CreateNative, because NativeFlags reads the windowed style
// set here.
Placement FreshPlacement(WindowState& s, const Screen& screen)
{
    const GameHeader& h = g_GameHeader;
    // The header's size is unsigned, so it is limited before the cast; a value above the int32
    // range would otherwise turn negative.
    int32_t width = Bounded(static_cast<int32_t>(std::min<uint32_t>(h.windowWidth, kLargestSide)));
    int32_t height = Bounded(static_cast<int32_t>(std::min<uint32_t>(h.windowHeight, kLargestSide)));
    FitToScreen(screen, (h.windowFlags & WINDOW_FLAG_KEEP_ASPECT) != 0, &width, &height);
    // Bounded again because scaling truncates: a very narrow window can come out of FitToScreen
    // with a side of 0.
    width = Bounded(width);
    height = Bounded(height);
    s.clientWidth = s.windowWidth = width;
    s.clientHeight = s.windowHeight = height;
    MainWindow& m = g_MainWindow;
    m.framedStyle = (h.windowFlags & WINDOW_FLAG_RESIZABLE) ? STYLE_FRAMED_SIZEABLE : STYLE_FRAMED;
    // Borderless wins over resizable for the windowed style, while framedStyle still remembers
    // which frame the window would have.
    m.windowedStyle = (h.windowFlags & WINDOW_FLAG_BORDERLESS) ? STYLE_BORDERLESS : m.framedStyle;
    s.framedStyle = m.framedStyle;
    s.borderlessStyle = STYLE_BORDERLESS;
    s.windowedStyle = m.windowedStyle;
    uint32_t style = m.windowedStyle;
    if (h.windowFlags & WINDOW_FLAG_FULLSCREEN) {
        // The saved size is the header's own, not the one fitted to the screen above.
        s.savedWidth = static_cast<int32_t>(h.windowWidth);
        s.savedHeight = static_cast<int32_t>(h.windowHeight);
        s.fullscreen = 1;
        style = STYLE_FULLSCREEN;
    }
    s.style = style;
    m.gameWidth = static_cast<int32_t>(h.windowWidth);
    m.gameHeight = static_cast<int32_t>(h.windowHeight);
    // Centres within the usable area, whose origin need not be 0: with x 100, width 1000 and a
    // window 600 wide, the left edge is 100 + 200 = 300.
    const int32_t x = screen.x + (screen.width - width) / 2;
    const int32_t y = screen.y + (screen.height - height) / 2;
    s.x = x;
    s.y = y;
    return {x, y, width, height, style};
}

// The inherited block comes from another process: its sizes are bounded
// before anything is made from them.
Placement InheritedPlacement(WindowState& s)
{
    s.clientWidth = Bounded(s.clientWidth);
    s.clientHeight = Bounded(s.clientHeight);
    // The header takes over the inherited size, so code that reads the header later agrees with
    // the window. The header's earlier size is lost, which is why Window_CreateMain reads the
    // screen before this runs.
    g_GameHeader.windowWidth = static_cast<uint32_t>(s.clientWidth);
    g_GameHeader.windowHeight = static_cast<uint32_t>(s.clientHeight);
    MainWindow& m = g_MainWindow;
    m.gameWidth = s.clientWidth;
    m.gameHeight = s.clientHeight;
    // A style of 0 in the block counts as not set: the framed style falls back to STYLE_FRAMED,
    // and the windowed style to whatever the framed one became.
    m.framedStyle = s.framedStyle ? s.framedStyle : STYLE_FRAMED;
    m.windowedStyle = s.windowedStyle ? s.windowedStyle : m.framedStyle;
    s.windowWidth = s.clientWidth;
    s.windowHeight = s.clientHeight;
    return {s.x, s.y, s.clientWidth, s.clientHeight, s.style};
}

// The resizable and borderless bits follow the windowed style even if the window opens fullscreen;
// style itself only decides whether a fullscreen bit is added.
uint32_t NativeFlags(const WindowState& s, uint32_t style)
{
    uint32_t flags = 0;
    const uint32_t windowed = g_MainWindow.windowedStyle;
    if (windowed == STYLE_FRAMED_SIZEABLE) flags |= os::WINDOW_RESIZABLE;
    if (windowed == STYLE_BORDERLESS) flags |= os::WINDOW_BORDERLESS;
    if (style == STYLE_FULLSCREEN)
        flags |= s.borderlessFullscreen ? os::WINDOW_FULLSCREEN_DESKTOP : os::WINDOW_FULLSCREEN;
    return flags;
}

// Our icon: a ring on a transparent ground.
void SetIcon()
{
    constexpr int32_t kSide = 32;
    static uint32_t pixels[kSide * kSide];
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // Coordinates are doubled so that the centre between pixels 15 and 16 becomes 0 and
            // the sums stay whole. The radii 18 and 30 are thus 9 and 15 pixels. Pixel (1, 16)
            // gives -29 and 1, so 842, which lies between 324 and 900 and is coloured; the corner
            // gives 1922 and stays clear.
            const int32_t dx = 2 * x - kSide + 1, dy = 2 * y - kSide + 1;
            const int32_t d = dx * dx + dy * dy;
            const bool ring = d < 30 * 30 && d > 18 * 18;
            const uint32_t rgba = ring ? 0xFF20A0E0u : 0;  // bytes R, G, B, A in memory order
            pixels[y * kSide + x] = rgba;
        }
    }
    if (!os::Window_SetIcon(g_MainWindow.handle, pixels, kSide, kSide)) g_OutputConsole.Output("Unable to load icon\n");
}

void FillCursorTable()
{
    using os::CursorShape;
    static const int32_t kShapes[16] = {
        os::CURSOR_ARROW,     -1, os::CURSOR_CROSS,     os::CURSOR_IBEAM,      os::CURSOR_SIZE_NESW,
        os::CURSOR_SIZE_NS,   os::CURSOR_SIZE_NWSE,     os::CURSOR_SIZE_WE,    os::CURSOR_ARROW,
        os::CURSOR_WAIT,      os::CURSOR_HAND,          os::CURSOR_NO,         os::CURSOR_WAIT_ARROW,
        os::CURSOR_ARROW,     os::CURSOR_SIZE_ALL,      -1,
    };
    // Slots 1 and 15 hold -1 and get no cursor. The arrow appears in three slots and is created
    // anew for each, so Window_Free can free slot by slot without freeing one twice.
    for (int32_t i = 0; i < 16; ++i)
        g_MainWindow.cursors[i] = kShapes[i] < 0 ? nullptr : os::Cursor_CreateSystem(static_cast<CursorShape>(kShapes[i]));
}

void SetStartCursor()
{
    MainWindow& m = g_MainWindow;
    m.cursorVisible = g_GameOptions.showCursor;
    FillCursorTable();
    const bool show = (g_GameHeader.windowFlags & WINDOW_FLAG_ARROW_CURSOR) && m.cursorVisible;
    m.shownCursor = show ? m.cursors[0] : nullptr;
    // The constant is the index into cursors of the shape on show, with -1 for none; it has to
    // change together with shownCursor.
    m.cursorConstant = show ? 0 : -1;
    os::Cursor_Show(m.shownCursor);
}

// The window exists before the game's options are read: once they are,
// a game that does not show the cursor hides it.
void ApplyCursorOption()
{
    MainWindow& m = g_MainWindow;
    m.cursorVisible = g_GameOptions.showCursor;
    if (m.cursorVisible) return;
    m.shownCursor = nullptr;
    m.cursorConstant = -1;
    os::Cursor_Show(nullptr);
}

void PostQuit()
{
    // Both flags are set: one records that a quit was asked for, the other ends the run. Nothing
    // is destroyed here; that is left to Window_Free.
    g_Program.quitReceived = true;
    g_Program.running = false;
}

void Close()
{
    g_OutputConsole.Output("###game_end###254\n");
    PostQuit();
}

// Packs x into the low 16 bits and y into the next 16. The masks keep a negative x from spilling
// into y: (-1, 2) becomes 0x2FFFF, and the mouse-move case gets -1 back by casting the low half to
// int16_t.
int64_t PackPoint(int32_t x, int32_t y)
{
    return static_cast<int64_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF));
}

void ClientSize(int32_t* width, int32_t* height) { os::Window_GetClientSize(g_MainWindow.handle, width, height); }

// Leaves a request for the display reset and starts its countdown afresh. A later call replaces
// the pending size.
void ScheduleReset(int32_t width, int32_t height)
{
    g_DisplayReset.reset = 1;
    g_DisplayReset.pendingWidth = width;
    g_DisplayReset.pendingHeight = height;
    g_DisplayReset.countdown = kResetFrames;
}

void Resized(int64_t wParam)
{
    // Only 0 and 2 pass the wParam test. While a countdown runs, further size messages are
    // ignored, so a burst of them makes one request with the size read at the first.
    if (Window_State()->fullscreen || (wParam & ~int64_t{2}) != 0 || g_DisplayReset.countdown > 0) return;
    int32_t width, height;
    ClientSize(&width, &height);
    if (width != 0 && height != 0) {
        ScheduleReset(width, height);
    } else {
        // A side of 0 means there is no client area to adopt, so the request carries -1 for both
        // sides instead of a size.
        ScheduleReset(-1, -1);
    }
}

void ResizeEnded()
{
    int32_t width, height;
    ClientSize(&width, &height);
    // Unlike Resized, this does not look at a running countdown: the size at the end of a drag
    // replaces any pending one and starts the count again. A side of 0 is raised to 1.
    ScheduleReset(std::max(width, 1), std::max(height, 1));
}

// Takes the full 64-bit value, so a parameter is rejected before it is narrowed; 0x100000041 must
// not slip through as key 0x41.
bool ValidKey(int64_t key) { return key >= 0 && key <= 255; }
bool ValidButton(int64_t button) { return button >= 1 && button <= 5; }

// --- The window procedure, event by event ----------------------------------------------------

void OnSize()
{
    MainWindow& m = g_MainWindow;
    // The first size event is dropped if it merely repeats the size CreateNative read back. If it
    // differs, the window really changed and the event is handled. The flag is cleared in both
    // cases, so later events are not compared.
    if (m.skipFirstSize) {
        m.skipFirstSize = false;
        int32_t w = 0, h = 0;
        os::Window_GetClientSize(m.handle, &w, &h);
        if (w == m.createdWidth && h == m.createdHeight) return;
    }
    // Sizes reported in the middle of an interactive drag are left alone; ResizeEnded picks up the
    // final one.
    if (!m.interactiveSizing) Window_HandleInputMessage(WINDOW_MESSAGE_RESIZED, 0, 0);
}

void OnFocus(bool gained)
{
    WindowState* s = Window_State();
    s->hasFocus = gained;
    if (!gained) {
        IO_TouchCancelAll();
        OS_NotePause();
    }
    // Sent for a gain as well as a loss, and both clear keyboard and mouse: a key released while
    // another window had the focus would otherwise stay down.
    Window_HandleInputMessage(WM_ACTIVATEAPP_MESSAGE, gained, 0);
    s->hasFocus = gained;
}

// Characters that come as keys rather than text: Backspace, Tab, Return,
// Escape, and Control with a letter.
void CharFromKey(const os::Event& e)
{
    if (e.alt) return;
    int32_t code = 0;
    if (e.key == 8 || e.key == 9 || e.key == kReturn || e.key == 27) code = e.key;
    // Maps letters to control codes 1 to 26, so Control with C gives 67 - 65 + 1 = 3.
    if (e.control && e.key >= 'A' && e.key <= 'Z') code = e.key - 'A' + 1;
    if (code) Window_HandleInputMessage(WM_CHAR_MESSAGE, code, 0);
}

void OnKeyDown(const os::Event& e)
{
    if (e.key == 229 || e.key == 242) return;
    // Returns before the key is recorded, so the game does not see F4 go down in this combination.
    if (e.alt && e.key == kAltF4) return;  // the window manager closes the window
    IO_KeyDown(e.key, e.repeat);
    // Some keys come with a second code, and both are reported as down. OnKeyUp must release the
    // same two, or one would remain held.
    if (e.sideKey) IO_KeyDown(e.sideKey, e.repeat);
    CharFromKey(e);
    // The repeat test makes the mode switch once per press; holding the keys would otherwise flip
    // it back and forth.
    if (e.alt && e.key == kReturn && !e.repeat && g_GameOptions.altEnterFullscreen)
        Window_SetFullscreen(!Window_State()->fullscreen);
}

void OnKeyUp(const os::Event& e)
{
    IO_KeyUp(e.key);
    if (e.sideKey) IO_KeyUp(e.sideKey);
}

void OnText(const char* text)
{
    const char* p = text;
    const char* end = text + strlen(text);
    while (p < end) {
        // Each call moves p past one whole character, so a multi-byte sequence yields a single
        // code. The loop relies on that advance to end.
        const int code = UTF8_NextChar(&p);
        if (code) Window_HandleInputMessage(WM_CHAR_MESSAGE, code, 0);
    }
}

void OnButton(const os::Event& e, bool down)
{
    MainWindow& m = g_MainWindow;
    if (down) {
        // Counts the buttons held, so capture spans a drag with several of them: left down
        // captures, right down raises the count to 2, and only the second release lets go. The
        // test above 0 ignores a release whose press was not seen here.
        if (++m.captureCount == 1) os::Mouse_Capture(true);
    } else if (m.captureCount > 0 && --m.captureCount == 0) {
        os::Mouse_Capture(false);
    }
    const int64_t point = PackPoint(e.x, e.y);
    const int32_t x = static_cast<int32_t>(point & 0xFFFF);
    const int32_t y = static_cast<int32_t>(point >> 16);
    if (down) {
        IO_MouseButtonDown(e.button, x, y);
    } else {
        IO_MouseButtonUp(e.button, x, y);
    }
}

void DispatchEvent(const os::Event& e)
{
    using os::EventKind;
    switch (e.kind) {
    case EventKind::KeyDown: OnKeyDown(e); break;
    case EventKind::KeyUp: OnKeyUp(e); break;
    case EventKind::Text: OnText(e.text); break;
    case EventKind::MouseMove: Window_HandleInputMessage(WM_MOUSEMOVE_MESSAGE, 0, PackPoint(e.x, e.y)); break;
    case EventKind::MouseDown: OnButton(e, true); break;
    case EventKind::MouseUp: OnButton(e, false); break;
    case EventKind::MouseWheel:
        // The delta travels as 16 bits in the upper half, and the receiver casts it back to
        // signed: -120 is sent as 0xFF880000 and read as -120.
        Window_HandleInputMessage(WM_MOUSEWHEEL_MESSAGE, static_cast<int64_t>(e.delta & 0xFFFF) << 16, 0);
        break;
    case EventKind::TouchDown: IO_TouchDown(e.pointer, e.x, e.y); break;
    case EventKind::TouchMove: IO_TouchMove(e.pointer, e.x, e.y); break;
    case EventKind::TouchUp: IO_TouchUp(e.pointer, e.x, e.y); break;
    case EventKind::FocusGained: OnFocus(true); break;
    case EventKind::FocusLost: OnFocus(false); break;
    case EventKind::Resized:
    case EventKind::Minimised: OnSize(); break;
    case EventKind::Close:
    case EventKind::Quit: Window_HandleInputMessage(WM_CLOSE_MESSAGE, 0, 0); break;
    case EventKind::Message: Window_HandleInputMessage(e.message, e.wParam, e.lParam); break;
    case EventKind::DeviceChanged:
        Joystick_DeviceChanged();
        Gamepad_DeviceChanged();
        break;
    case EventKind::DisplayChanged: Gesture_DisplayChanged(); break;
    case EventKind::None: break;
    }
}

bool CreateNative(const Placement& p, bool fresh, const char** why)
{
    WindowState* s = Window_State();
    const uint32_t graphics = g_MainWindow.withoutGraphics ? uint32_t{os::WINDOW_NO_GRAPHICS} : 0u;
    void* handle = os::Window_Create("", fresh ? p.x : s->x, fresh ? p.y : s->y, p.width, p.height,
                                     NativeFlags(*s, p.style) | graphics, why);
    // Returns before anything is stored, so a failed creation leaves the old handle and state as
    // they were, with the reason in why.
    if (!handle) return false;
    g_MainWindow.handle = handle;
    // The size is read back because the window may not get the size asked for; OnSize compares its
    // first event with this one.
    os::Window_GetClientSize(handle, &g_MainWindow.createdWidth, &g_MainWindow.createdHeight);
    s->window = reinterpret_cast<uintptr_t>(handle);
    os::Events_SetWindow(handle);
    os::Window_SetSizeLimits(handle, s->minWidth, s->minHeight, s->maxWidth, s->maxHeight);
    return true;
}

// Live-wallpaper mode: the window becomes the desktop's own window, below
// every other, without decorations, over the screen's work area. False
// where the system cannot (no X11, or the server refused).
bool MakeWallpaperWindow()
{
    os::DesktopArea area;
    void* handle = g_MainWindow.handle;
    // Comes first, so a refusal leaves position, size and WindowState untouched and the game goes
    // on in its ordinary window.
    if (!os::X11_MakeDesktopWindow(handle, &area)) return false;
    const os::Rect chosen = Wallpaper_ChooseArea(g_ProgramOptions.monitorMode, g_ProgramOptions.monitorIndex,
                                                 os::Display_Monitors(), {area.x, area.y, area.width, area.height});
    area = {chosen.x, chosen.y, chosen.width, chosen.height};
    os::Window_SetBordered(handle, false);
    os::Window_SetPosition(handle, area.x, area.y);
    os::Window_SetClientSize(handle, area.width, area.height);
    WindowState* s = Window_State();
    // The shared state has to follow the move, since the placement chosen earlier no longer
    // describes the window.
    s->x = area.x;
    s->y = area.y;
    s->clientWidth = s->windowWidth = area.width;
    s->clientHeight = s->windowHeight = area.height;
    return true;
}

bool CreateWindowStep(int32_t, int32_t) { return Window_CreateMain(); }

// The console's line, and the video library's reason on standard error.
bool MainWindowFailed(const char* why)
{
    g_OutputConsole.Output("Failed to create mainwindow\n");
    // why must point to a string, which may be empty; Window_CreateMain starts it as "" for that
    // reason.
    const std::string line = std::string("Failed to create mainwindow: ") + (*why ? why : "no reason given") + "\n";
    os::Stderr_Write(line.data(), line.size());
    return false;
}

// The frame's input step. The touch snapshot belongs to the start of the
// iteration; nothing is pumped between that and here, so it is the same.
void FrameInput()
{
    IO_SnapshotTouches();
    IO_Update();
    // Focus losses pumped before this step become visible to scripts from here on, until the next
    // frame's input step.
    OS_TakePauseForFrame();
    Dialogs_Pump();
}

bool WindowActive() { return Window_State()->hasFocus != 0; }

// A loaded game's window starts in its options' colour.
void TakeOptionsColour() { Window_SetColour(g_GameOptions.windowColour); }

}  // namespace

// Asks for the shared block on each call, and the answer may change once one exists, so callers
// fetch the pointer when they need it. The block is read as a WindowState from its first byte, so
// the two layouts have to agree there.
WindowState* Window_State()
{
    static bool madeDefaults = false;
    if (SharedRavlinBlock* block = SharedBlock_Get()) return reinterpret_cast<WindowState*>(block);
    if (!madeDefaults) {
        g_privateState = MakeDefaults();
        madeDefaults = true;
    }
    return &g_privateState;
}

// The order matters: video starts before the screen is measured, the screen is read before an
// inherited size replaces the header's, and the placement sets the styles CreateNative turns into
// flags. The message pump comes last, so events reach DispatchEvent only when the window is
// complete. A failure returns false with the reason already printed.
bool Window_CreateMain()
{
    const char* why = "";
    // Headless mode normally does without graphics; a wallpaper needs them even then.
    g_MainWindow.withoutGraphics = g_ProgramOptions.headless && !g_ProgramOptions.wallpaper;
    if (!os::Video_Init(g_ProgramOptions.headless, &why, g_MainWindow.withoutGraphics)) return MainWindowFailed(why);
    WindowState* s = Window_State();
    const bool fresh = !SharedBlock_Inherited();
    const Screen screen = ReadScreen(static_cast<int32_t>(g_GameHeader.windowWidth),
                                     static_cast<int32_t>(g_GameHeader.windowHeight));
    const Placement p = fresh ? FreshPlacement(*s, screen) : InheritedPlacement(*s);
    if (!CreateNative(p, fresh, &why)) return MainWindowFailed(why);
    if (g_ProgramOptions.wallpaper && !MakeWallpaperWindow())
        g_OutputConsole.Output("Live wallpaper mode is not available on this system: the game runs in a window\n");
    SetIcon();
    Window_SetCaption(g_GameHeader.displayName.c_str());
    SetStartCursor();
    // The window shows at its first present, with a frame in it.
    os::MessagePump_Set(Window_ProcessMessages);
    return true;
}

void* Window_GiveGraphics()
{
    MainWindow& m = g_MainWindow;
    // Does nothing if the window can draw already, so repeated calls are harmless. With no window
    // at all the result is null.
    if (!m.withoutGraphics || !m.handle) return m.handle;
    const char* why = "";
    void* made = os::Window_AddGraphics(m.handle, &why);
    // On failure withoutGraphics stays true and the old handle is kept, so a later call tries
    // again.
    if (!made) {
        g_OutputConsole.Output("Failed to create the drawing window: %s\n", why);
        return nullptr;
    }
    m.withoutGraphics = false;
    // The handle may be a new one, so each place that stores it is updated: g_MainWindow, the
    // window state and the event source. The icon belongs to the window and is set again.
    m.handle = made;
    Window_State()->window = reinterpret_cast<uintptr_t>(made);
    os::Events_SetWindow(made);
    SetIcon();
    return made;
}

void Window_ProcessMessages()
{
    os::Event e;
    while (os::Events_Poll(&e)) DispatchEvent(e);
}

void Window_HandleInputMessage(uint32_t message, int64_t wParam, int64_t lParam)
{
    switch (message) {
    case WM_CLOSE_MESSAGE: Close(); break;
    case WM_ACTIVATEAPP_MESSAGE:
        IO_ClearKeyboard();
        IO_ClearMouse();
        break;
    case WM_CHAR_MESSAGE: IO_CharInput(static_cast<uint32_t>(wParam)); break;
    case WM_MOUSEMOVE_MESSAGE: IO_MouseMove(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)); break;
    case WM_MOUSEWHEEL_MESSAGE: IO_MouseWheel(static_cast<int16_t>((wParam >> 16) & 0xFFFF)); break;
    case 0x400:
        // The lowest bit of lParam is the repeat flag that OnKeyDown passes directly.
        if (ValidKey(wParam)) IO_KeyDown(static_cast<int32_t>(wParam), (lParam & 1) != 0);
        break;
    case 0x401:
        if (ValidKey(wParam)) IO_KeyUp(static_cast<int32_t>(wParam));
        break;
    case 0x402:
    case 0x403:
        if (!ValidButton(wParam)) break;
        if (message == 0x402) {
            IO_MouseButtonDown(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>(lParam >> 16));
        } else {
            IO_MouseButtonUp(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>(lParam >> 16));
        }
        break;
    case WINDOW_MESSAGE_RESIZED: Resized(wParam); break;
    case WINDOW_MESSAGE_RESIZE_END: ResizeEnded(); break;
    default: break;
    }
}

void Window_Free()
{
    MainWindow& m = g_MainWindow;
    // Pump and event source are disconnected first, so no event is dispatched to a window being
    // destroyed. Cursors and window must go before the reset below, which forgets their pointers.
    os::MessagePump_Set(nullptr);
    os::Events_SetWindow(nullptr);
    for (void*& cursor : m.cursors) {
        os::Cursor_Free(cursor);
        cursor = nullptr;
    }
    os::Window_Destroy(m.handle);
    m = MainWindow();
    g_DisplayReset = DisplayResetRequest();
}

// Run this before the program's steps start, since it only fills hooks and lists. The options'
// colour and cursor wait for gamePrepared because the window is created before the options are
// known.
void Platform_Install()
{
    ProgramSteps& steps = Program_Steps();
    steps.createWindow = CreateWindowStep;
    steps.freeGame.Add(Window_Free);
    steps.gamePrepared.Add(TakeOptionsColour);
    steps.gamePrepared.Add(ApplyCursorOption);
    steps.postQuit = PostQuit;
    Error_Hooks().postQuit = PostQuit;  // a fatal error ends the main loop
    FileFunctions_Install();
    FrameLoop_Hooks().processInput = FrameInput;
    FrameLoop_Hooks().clearInput = IO_Clear;
    FrameLoop_Hooks().windowActive = WindowActive;
    ErrorDialog_InstallHooks();
    Input_Hooks().clientSize = [](int32_t* width, int32_t* height) {
        // False tells the input code there is no window to measure, as before creation or after
        // Window_Free.
        if (!g_MainWindow.handle) return false;
        ClientSize(width, height);
        return true;
    };
    Input_Hooks().setMousePosition = Window_SetMousePosition;
    Gesture_Hooks().dotsPerInch = [](float* x, float* y) {
        *x = os::Display_DpiX();
        *y = os::Display_DpiY();
    };
    Window_InstallHandOver();
    Gamepad_Install();
    Extension_Install();
    Platform_InstallRegistry();
    Builtins_AddRegistrar(BUILTINS_PLATFORM, OSServices_RegisterFunctions);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, Display_RegisterFunctions);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, Dialogs_RegisterFunctions);
    steps.freeGame.Add(Dialogs_Reset);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, Window_RegisterFunctions);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, InitInputRecordingFunctions);
}

// --- The live wallpaper's area ----------------------------------------------------------

namespace wallpaper_area {

// Compares edges rather than sizes, so gaps between the two are covered as well: 1920x1080 at the
// origin and 1280x1024 at x 1920 give 3200x1080.
os::Rect Union(const os::Rect& a, const os::Rect& b)
{
    const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int32_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// The overlap, or an empty rectangle.
os::Rect Intersection(const os::Rect& a, const os::Rect& b)
{
    const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace wallpaper_area

os::Rect Wallpaper_ChooseArea(int32_t mode, int32_t index, const std::vector<os::Rect>& monitors,
                              const os::Rect& workArea)
{
    if (monitors.empty()) return workArea;
    // The first monitor is the answer for an unknown mode and for an index out of range.
    os::Rect chosen = monitors.front();
    if (mode == 1 && index >= 0 && static_cast<size_t>(index) < monitors.size()) chosen = monitors[static_cast<size_t>(index)];
    if (mode == 2)
        for (const os::Rect& m : monitors) chosen = wallpaper_area::Union(chosen, m);
    const os::Rect kept = wallpaper_area::Intersection(chosen, workArea);
    // The work area trims the choice: a 1920x1080 monitor with a work area starting at y 30 gives
    // a height of 1050. If the two do not overlap, the untrimmed monitor area is used, so the
    // wallpaper does not end up empty.
    return kept.width > 0 ? kept : chosen;
}
