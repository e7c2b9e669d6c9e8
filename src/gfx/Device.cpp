/*
 * Creates, resets and destroys the OpenGL device and carries each frame from the opening of its
 * scene to the swap of the window. Graphics_Install hands the steps to the main loop, where
 * PresentStep ends the open scene, draws the back-buffer target over the window, swaps, counts
 * down a requested display reset and opens the next scene. g_Display holds the sizes, options and
 * pacing history these functions share, and g_device tells whether a context exists. Resources are
 * released and restored around a change of context. A headless run keeps its device pending until
 * GR_HasDevice is called on the main thread.
 */
#include "gfx/Builtins3D.h"
#include "gfx/DeviceState.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/ShaderInternal.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/TextureBuiltins.h"
#include "gfx/TextureLoad.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "gfx/VertexBuffer.h"
#include "gfx/gl/GLBackend.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "world/FrameSpans.h"
#include "os/Clock.h"
#include "os/MessageBox.h"
#include "os/MessagePump.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/ProfileMarker.h"
#include "world/FrameLoop.h"
#include "world/GameChange.h"
#include "world/GameVariables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

DisplayState g_Display;

namespace {

constexpr uint32_t kOptionFullscreen = 0x1;
constexpr uint32_t kOptionVsync = 0x2;
constexpr uint32_t kOptionLinear = 0x8;
constexpr uint32_t kOptionKeepAspect = 0x10;
constexpr uint32_t kOptionBorderless = 0x4000;
// This many long waits in the ring at one time make PushWait give up vsync timing.
constexpr int32_t kOverThresholdLimit = 10;
// Size of the ring of wait times. One slot stays free to tell full from empty, so at most 59 waits
// are held.
constexpr int32_t kWaitSlots = 60;

bool g_device = false;
// Waits for the vertical blank and returns the time waited in microseconds; a negative answer, or
// no waiter at all, counts as unsupported.
int64_t (*g_vblankWaiter)() = nullptr;
// A headless run's device comes when something first asks for it (see
// MainWindow::withoutGraphics); until then the display is as a run without
// a device has it, and the start's scene opens with the device.
bool g_devicePending = false;
bool g_scenePending = false;
uint32_t g_pendingFlags = 0;

// Cuts at the last slash or backslash and keeps that separator: "src/gfx/Device.cpp" gives
// "/Device.cpp". A path without a separator is returned whole. The result points into the
// argument.
const char* FileName(const char* path)
{
    const char* cut = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') cut = p;
    }
    return cut;
}

// Equal read and write positions mean an empty ring, so the old values may stay in the slots. The
// count of long waits has to go to zero with them, as it describes only the slots in use.
void ResetWaitHistory()
{
    DisplayState& d = g_Display;
    d.waitWrite = d.waitRead = d.overThreshold = 0;
}

// Clearing deviceLost lets GR_D3D_ReportFailure speak again after a lost device has silenced it.
void CreateDevice()
{
    g_Display.deviceLost = false;
    g_device = GL_CreateContext(g_Display.window);
}

// Full screen takes effect only if the window state asks for it and either the option flag is set
// or a game has already started. The caller's size and the client size then both become the
// display's; if the display size can't be read, both stay as they were.
void WantFullscreen(int32_t* width, int32_t* height)
{
    WindowState* s = Window_State();
    DisplayState& d = g_Display;
    const bool fresh = !g_Program.gameStarted;
    const bool wanted = (d.optionFlags & kOptionFullscreen) ? true : (!fresh && s->fullscreen);
    if (!wanted || !s->fullscreen) {
        s->exclusiveFullscreen = 0;
        return;
    }
    s->exclusiveFullscreen = !s->borderlessFullscreen;
    int32_t w = 0, h = 0;
    if (os::Display_Size(&w, &h) && w > 0 && h > 0) {
        *width = w;
        *height = h;
        s->clientWidth = w;
        s->clientHeight = h;
    }
}

// The pointers are cleared after the release, so a repeated call does nothing. Shutdown and
// RestoreResources rely on that.
void FreeDefaultTargets()
{
    if (g_WhiteTexture) Graphics::FreeTexture(g_WhiteTexture);
    if (g_BackBufferTarget) Graphics::FreeTexture(g_BackBufferTarget);
    g_WhiteTexture = g_BackBufferTarget = nullptr;
}

// The present quad: the back-buffer target over the whole window.
// A new back-buffer target at the new size. The old one is attached to the
// bound framebuffer: it is unbound before it is freed and the new one takes
// its place on the target stack, so nothing draws into or clears an
// incomplete framebuffer. A target of the size already (the device's set-up
// has just made it, or the mode changed and the size did not) is kept.
void ReplaceBackBufferTarget()
{
    NativeTexture* old = g_BackBufferTarget;
    if (old && old->width == std::max(g_Display.backBufferWidth, 1) &&
        old->height == std::max(g_Display.backBufferHeight, 1))
        return;
    bool heldAt[kTargetLevels] = {};
    if (old) {
        // Vertices already queued belong to the old target and must be drawn while it is still
        // attached.
        Graphics::Flush();
        // The levels holding the old target are noted before Graphics_ForgetTarget runs, because
        // afterwards the stack can no longer be relied on to show where it was.
        for (int32_t level = 0; level < kTargetLevels; ++level)
            heldAt[level] = g_TargetStack[level].colour[0] == old;
        Graphics_ForgetTarget(old);
        Graphics::ApplyRenderTargets();
        Graphics::FreeTexture(old);
    }
    g_BackBufferTarget = Graphics::CreateBackBufferTarget();
    for (int32_t level = 0; level < kTargetLevels; ++level) {
        if (!heldAt[level]) continue;
        g_TargetStack[level].colour[0] = g_BackBufferTarget;
        g_TargetStack[level].depth = g_BackBufferTarget;
    }
    Graphics::ApplyRenderTargets();
}

// The corners are x, y, u, v in clip space, which works because GR_D3D_PrepareBackBuffer has set
// the matrices to identity. The bottom edge, y = -1, takes v = 1. The flush at the end draws the
// quad before the caller puts its states back.
void DrawBackBufferQuad()
{
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLESTRIP, g_BackBufferTarget, 24, 4));
    const float corners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    for (int i = 0; i < 4; ++i) v[i] = {corners[i][2], corners[i][3], 0xFFFFFFFFu, corners[i][0], corners[i][1], 0.0f};
    Graphics::Flush();
}

// Adds one wait to the ring and keeps overThreshold equal to the number of long waits in it. A
// wait is long above 1.1 refresh periods: at 60 Hz the period is 16667 microseconds and the limit
// about 18333. Reaching ten long waits turns vsync timing off and empties the ring.
void PushWait(int64_t wait)
{
    DisplayState& d = g_Display;
    const float threshold = 1.1f * (1000000.0f / g_FrameTiming.refreshRate);
    auto over = [&](int64_t w) { return static_cast<float>(w) > threshold; };
    const int32_t next = (d.waitWrite + 1) % kWaitSlots;
    // The ring is full: the oldest wait leaves it, and leaves the count too if it was a long one.
    if (next == d.waitRead) {
        if (over(d.waits[d.waitRead])) --d.overThreshold;
        d.waitRead = (d.waitRead + 1) % kWaitSlots;
    }
    d.waits[d.waitWrite] = wait;
    d.waitWrite = next;
    if (over(wait)) ++d.overThreshold;
    if (d.overThreshold >= kOverThresholdLimit) {
        g_OutputConsole.Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
        g_FrameTiming.vsyncUnsupported = true;
        ResetWaitHistory();
    }
}

// Sleeps to 1.5 ms before the frame slot, then waits for the blank.
void SleepAndWait(int64_t frameTime, int64_t elapsed)
{
    DisplayState& d = g_Display;
    // For a 16666 microsecond frame with 4000 elapsed and no correction this sleeps 11166. The
    // clamp below turns a slot that is already due into no sleep and limits a very slow game to
    // one second at a time.
    const float sleep = static_cast<float>(frameTime) - 1500.0f - static_cast<float>(elapsed) + static_cast<float>(d.correction);
    const int64_t micros = std::clamp<int64_t>(static_cast<int64_t>(sleep), 0, 1000000);
    if (micros > 0) os::Sleep_UntilMicros(os::Clock_Micros() + micros);
    const int64_t wait = g_vblankWaiter ? g_vblankWaiter() : -1;
    if (wait < 0) {
        g_OutputConsole.Output("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        g_FrameTiming.vsyncUnsupported = true;
        ResetWaitHistory();
        return;
    }
    PushWait(wait);
}

// Carries the frame's timing error into the next one, so small errors don't add up. With the
// earlier call at 0, a frame time of 16666, no old correction and the present call at 17000, the
// result is -334, and the next sleep is 334 microseconds shorter. One refresh period either way is
// the limit, so a long stall is not made up for by a run of hurried frames.
void CarryCorrection(int64_t earlier, int64_t frameTime, float period)
{
    DisplayState& d = g_Display;
    d.previousCall = Timing_Time();
    // The very first call has no earlier time to measure from.
    if (earlier == -1) return;
    const int64_t bound = static_cast<int64_t>(period);
    d.correction = std::clamp(earlier + d.correction + frameTime - d.previousCall, -bound, bound);
}

void ShowFirstTime()
{
    DisplayState& d = g_Display;
    if (!d.firstShow) return;
    // Each round also pumps messages, so the window system's answers to the show request are
    // handled before the first frame is drawn.
    const int32_t times = (d.optionFlags & kOptionBorderless) ? 1 : 10;
    for (int32_t i = 0; i < times; ++i) {
        os::Window_Show(d.window);
        os::MessagePump_Run();
    }
    d.firstShow = false;
}

// Chooses the interval for the coming swap, and under timing method 1 also does the frame's
// waiting. The swap is then unsynchronised only if GR_D3D_WaitForVsync answered true and
// vsyncsPerFrame is 0. With other methods, or once vsync timing was given up, the vsync switch
// decides unless pacingOverride is set.
int32_t SwapInterval()
{
    DisplayState& d = g_Display;
    const FrameTiming& t = g_FrameTiming;
    if (t.timingMethod == 1 && !t.vsyncUnsupported) {
        const int64_t start = Timing_Time();
        const bool sync = GR_D3D_WaitForVsync();
        // Kept apart so that End_Frame can take the wait out of the measured present time.
        d.lastVsyncWait = Timing_Time() - start;
        return sync && t.vsyncsPerFrame == 0 ? 0 : 1;
    }
    const WindowState* s = Window_State();
    return t.vsyncSwitch && !s->pacingOverride ? 1 : 0;
}

// The report comes before the reset, since GR_D3D_ResetDevice creates a new context and clears
// deviceLost.
void CheckReset()
{
    uint32_t status = 0;
    if (!GL_ResetHappened(&status)) return;
    GR_D3D_CheckHResult(status, "SDL_GL_SwapWindow", __FILE__, __LINE__);
    GR_D3D_ResetDevice();
}

// One frame of the main loop: the open scene is presented, a display reset
// is carried out as it counts down, and the next frame's scene opens.
void PresentStep()
{
    if (!g_device) return;
    // With the draw event off the frame is not shown: the previous image stays.
    if (g_Display.sceneOpen) End_Frame(g_GameValues.drawEventEnabled);
    // A countdown of 2 runs like this: one frame is shown, the stored size is applied and the
    // count drops to 1; the next frame ends without a swap, GR_D3D_Reset runs and the count
    // becomes 0.
    if (g_DisplayReset.countdown > 1) {
        GR_Window_ApplyStoredSize();
        --g_DisplayReset.countdown;
    } else if (g_DisplayReset.countdown == 1) {
        GR_D3D_Reset();
        g_DisplayReset.countdown = 0;
    }
    Start_Frame();
}

// The frame loop's questions: presents pace frames only where the window's
// output can tell the vertical blank; the rate comes from the display mode.
bool PresentsWaitForVblank() { return g_device && g_vblankWaiter; }
float RefreshRate() { return g_device ? GL_RefreshRate() : 60.0f; }

bool InitGraphicsStep() { return GR_D3D_Init(g_MainWindow.handle, g_GameHeader.windowFlags); }

void StartFrameStep()
{
    // If no scene could open because the device is still pending, BringUpDevice is to open it
    // later. In a run that will get no device the flag stays false.
    if (!Start_Frame()) g_scenePending = g_devicePending;
}

// What a new device starts from: the identity world matrix, blending on
// with the options' filter and no texture bound, the whole back buffer as
// the viewport and view.
void StartMatrices()
{
    g_Transforms.world = Matrix_Identity();
    Graphics_UpdateMatrixProducts();
}

void SetStartStates()
{
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    g_RenderStateManager.BoundTexture(0) = nullptr;
    g_RenderStateManager.SetAllFilters(g_Display.linearFilter);
}

// Pushes the states out without choosing them, which is why BringUpDevice can call this alone and
// keep what the game has set.
void ApplyStartStates()
{
    Graphics::SetTexture(0, nullptr, false);
    Graphics::Flush();
    g_RenderStateManager.MarkAllDirty();
    g_RenderStateManager.Flush();
}

void StartView()
{
    const DisplayState& d = g_Display;
    g_StoredViewport = {0, 0, d.backBufferWidth, d.backBufferHeight};
    GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    Graphics::SetOrthoView(0, 0, static_cast<float>(d.backBufferWidth), static_cast<float>(d.backBufferHeight), 0);
}

// The deferred device, made on the main thread when first asked for: the
// window gains its drawing surface and the device takes the state the game
// has set since the start (render states stay as the game left them).
void BringUpDevice()
{
    // Cleared before anything else, so a GR_HasDevice call made during the set-up doesn't start it
    // a second time. A failed attempt is not repeated either.
    g_devicePending = false;
    void* window = Window_GiveGraphics();
    if (!window) return;
    const WindowState* s = Window_State();
    GR_D3D_InitDisplay(window, s->clientWidth, s->clientHeight, g_pendingFlags);
    if (!g_device) return;
    StartMatrices();
    ApplyStartStates();
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
    StartView();
    if (g_scenePending) GR_D3D_BeginScene();
    g_scenePending = false;
}

}  // namespace

// More than a query: on the main thread the first call may create the pending device. Other
// threads just get the present answer, false while the device waits.
bool GR_HasDevice()
{
    if (g_devicePending && Thread_IsMainThread()) BringUpDevice();
    return g_device;
}

void GR_D3D_SetVBlankWaiter(int64_t (*wait)()) { g_vblankWaiter = wait; }

void GR_D3D_ReportFailure(uint32_t code, const char* call, const char* file, int32_t line, const char* extra)
{
    DisplayState& d = g_Display;
    // Code 0 means success. After a lost device has been reported, the failures that follow from
    // it are dropped until CreateDevice clears the flag.
    if (code == 0 || d.deviceLost) return;
    char text[1024];
    snprintf(text, sizeof text, "OpenGL function failed: error 0x%x\n\nCall: %s at line %d in file %s", code, call,
             line, FileName(file));
    std::string report = text;
    uint32_t status = 0;
    if (GL_ResetHappened(&status)) {
        d.deviceLost = true;
        snprintf(text, sizeof text, "\nDevice lost - reason: 0x%x\n", status);
        report += text;
    }
    if (extra && *extra) report += std::string("\n") + extra;
    // A message box would halt a run that nobody is watching, and a lost device is about to be
    // reset, so these cases go to the console.
    if (d.deviceLost || g_ProgramOptions.headless || !Platform_DialogsVisible()) {
        g_OutputConsole.Output("%s\n", report.c_str());
    } else {
        Platform_ShowMessage(report.c_str());
    }
}

void GR_D3D_CheckHResult(uint32_t code, const char* call, const char* file, int32_t line)
{
    GR_D3D_ReportFailure(code, call, file, line, nullptr);
}

bool GR_D3D_Init(void* window, uint32_t flags)
{
    const WindowState* s = Window_State();
    DisplayState& d = g_Display;
    GR_Texture_ClearTable();
    // The drawing size is the game's own window size, cut down to the client area where that is
    // smaller.
    d.drawWidth = std::min(static_cast<int32_t>(g_GameHeader.windowWidth), s->clientWidth);
    d.drawHeight = std::min(static_cast<int32_t>(g_GameHeader.windowHeight), s->clientHeight);
    const bool deferred = window && g_MainWindow.withoutGraphics;
    GR_D3D_InitDisplay(deferred ? nullptr : window, s->clientWidth, s->clientHeight, flags);
    // The matrices and the view start as a device starts them, also while
    // the device waits: the game reads them before anything starts it.
    StartMatrices();
    g_RenderStateManager.Reset();
    if (g_device || deferred) SetStartStates();
    if (g_device) ApplyStartStates();
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
    StartView();
    // Set only after the whole set-up, so a GR_HasDevice call made within it can't bring the
    // device up half way. The flags are kept for the GR_D3D_InitDisplay call made then.
    g_devicePending = deferred;
    g_pendingFlags = flags;
    return true;
}

// The order matters: full screen may change the size, the size is needed for the back-buffer
// target made by GR_D3D_RestoreResources, and the window mode is applied last because it may
// replace that target. A null window stores sizes and options but creates no device.
bool GR_D3D_InitDisplay(void* window, int32_t width, int32_t height, uint32_t flags)
{
    DisplayState& d = g_Display;
    d.window = window;
    d.optionFlags = flags;
    WantFullscreen(&width, &height);
    g_FrameTiming.vsyncSwitch = (flags & kOptionVsync) != 0;
    d.swapWidth = d.backBufferWidth = width;
    d.swapHeight = d.backBufferHeight = height;
    if (!os::Display_Size(&d.displayWidth, &d.displayHeight)) d.displayWidth = width, d.displayHeight = height;
    if (window) CreateDevice();
    if (g_device) d.maxTextureSize = GL_MaxTextureSize();
    GR_D3D_RestoreResources();
    d.linearFilter = (flags & kOptionLinear) != 0;
    d.keepAspect = (flags & kOptionKeepAspect) != 0;
    if (g_device) GR_D3D_ApplyWindowMode();
    return true;
}

// Once full screen is over, the windowed size it started from is asked for
// again, unless the game asked for a size of its own meanwhile.
static void ReturnToSavedSize(WindowState* s)
{
    if (s->fullscreen || s->savedWidth <= 0 || s->savedHeight <= 0) return;
    DisplayResetRequest& r = g_DisplayReset;
    if (r.pendingWidth <= 0 || r.pendingHeight <= 0) {
        r.pendingWidth = s->savedWidth;
        r.pendingHeight = s->savedHeight;
    }
    // Marks the saved size as used, so it is asked for once per stay in full screen.
    s->savedWidth = s->savedHeight = -1;
}

void GR_D3D_ApplyWindowMode()
{
    DisplayState& d = g_Display;
    WindowState* s = Window_State();
    // A new output may support what the old one did not, so vsync timing gets another chance.
    g_FrameTiming.vsyncUnsupported = false;
    if (!g_device) return;
    // Has to come before the branch below, which reads the pending size this may fill in.
    ReturnToSavedSize(s);
    if (s->fullscreen) {
        os::Window_SetFullscreen(d.window, s->borderlessFullscreen ? os::WINDOW_FULLSCREEN_DESKTOP : os::WINDOW_FULLSCREEN);
    } else {
        os::Window_SetFullscreen(d.window, 0);
        if (g_DisplayReset.pendingWidth > 0 && g_DisplayReset.pendingHeight > 0) {
            s->clientWidth = g_DisplayReset.pendingWidth;
            s->clientHeight = g_DisplayReset.pendingHeight;
            os::Window_SetClientSize(d.window, s->clientWidth, s->clientHeight);
        }
    }
    // The drawable can differ from the size asked for, so the back buffer and the client size both
    // follow what the window really got. The client size stands in if no usable drawable size
    // comes back.
    GL_DrawableSize(&d.swapWidth, &d.swapHeight);
    if (d.swapWidth <= 0 || d.swapHeight <= 0) d.swapWidth = s->clientWidth, d.swapHeight = s->clientHeight;
    d.backBufferWidth = d.swapWidth;
    d.backBufferHeight = d.swapHeight;
    s->clientWidth = d.backBufferWidth;
    s->clientHeight = d.backBufferHeight;
    ReplaceBackBufferTarget();
    GR_Window_SetSize(d.backBufferWidth, d.backBufferHeight);
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
    // -1 marks the request as done; the next change of mode then leaves the size alone.
    g_DisplayReset.pendingWidth = g_DisplayReset.pendingHeight = -1;
}

bool Start_Frame()
{
    if (!g_device) return false;
    const ProfileMarker marker(ENGINE_STEP_START_FRAME);
    GR_D3D_BeginScene();
    return true;
}

// Returns false without a device. A frame that is not presented still goes through
// GR_D3D_WaitForVsync, so the game keeps its pace while the drawing is off.
bool End_Frame(bool present)
{
    if (!g_device) return false;
    const ProfileMarker marker(ENGINE_STEP_END_FRAME);
    GR_D3D_EndScene();
    DebugOverlay_DrawFrame();
    if (present) {
        const int64_t start = Timing_Time();
        GR_D3D_Present();
        g_Display.lastPresentTime = Timing_Time() - start - g_Display.lastVsyncWait;
    } else {
        GR_D3D_WaitForVsync();
        g_Display.lastPresentTime = 0;
    }
    return true;
}

// Does nothing while a scene is open. Textures and render states are sent again at each start,
// because presenting the previous frame changed device words directly, and the current target
// level is pointed back at the back buffer.
void GR_D3D_BeginScene()
{
    DisplayState& d = g_Display;
    if (d.sceneOpen || !g_device) return;
    ++d.sceneCount;
    Graphics::ResetTextures();
    Graphics::Flush();
    g_RenderStateManager.MarkAllDirty();
    g_RenderStateManager.Flush();
    RenderTargetLevel& level = g_TargetStack[g_TargetLevel];
    level.colour[0] = g_BackBufferTarget;
    level.depth = g_BackBufferTarget;
    Graphics::ApplyRenderTargets();
    d.sceneOpen = true;
    g_GfxFrameStats = GfxFrameStats();
    DebugOverlay_BeginFrame();
}

void GR_D3D_EndScene()
{
    DisplayState& d = g_Display;
    if (!d.sceneOpen) return;
    if (g_device) {
        Graphics::Flush();
        ++d.frameCounter;
        VertexBatch_EndFrame();
    }
    d.sceneOpen = false;
}

// Draws the back-buffer target into the window. An empty target level is applied for it, with
// identity matrices and plain states, and everything replaced is put back afterwards. The flush
// before the pop matters: it sends what is left while this level is still the bound one.
void GR_D3D_PrepareBackBuffer()
{
    DisplayState& d = g_Display;
    const bool pushed = Graphics::PushRenderTarget();
    g_TargetStack[g_TargetLevel] = RenderTargetLevel();
    Graphics::ApplyRenderTargets();
    const Matrix saved[3] = {g_Transforms.view, g_Transforms.projection, g_Transforms.world};
    for (int32_t i = 0; i < 3; ++i) Graphics::SetMatrix(i, Matrix_Identity());
    g_DeviceState.blendEnable = 0;
    // Copied after blending was switched off, so the copy carries 0 and blending has to be set to
    // 1 separately once it is restored.
    const DeviceState words = g_DeviceState;
    DeviceState& w = g_DeviceState;
    w.colourWriteMask = 15;
    w.alphaTestEnable = 0;
    w.cullMode = 0;
    w.depthEnable = 0;
    w.fogEnable = 0;
    w.stencilEnable = 0;
    g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
    GR_D3D_SetViewport(0, 0, d.swapWidth, d.swapHeight);
    DrawBackBufferQuad();
    for (int32_t i = 0; i < 3; ++i) Graphics::SetMatrix(i, saved[i]);
    g_DeviceState = words;
    // Writing the whole block bypasses Graphics::SetRenderState, so the lighting copy and the
    // dirty bits it would have set are handled here by hand.
    g_BuiltinLighting = words.lighting;
    g_DeviceState.blendEnable = 1;
    g_DeviceDirty |= DIRTY_ALL_BUT_BUFFERS;
    GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    Graphics::Flush();
    if (pushed) Graphics::PopRenderTarget();
    Graphics::ApplyRenderTargets();
}

bool GR_D3D_Present()
{
    DisplayState& d = g_Display;
    ShowFirstTime();
    if (d.presentCount == 1) ++Window_State()->frameReadyCounter;
    GR_D3D_PrepareBackBuffer();
    // SwapInterval fills this only under timing method 1; otherwise End_Frame must subtract 0 and
    // not an older frame's wait.
    d.lastVsyncWait = 0;
    // At 1 the display is reset right after this frame, so the swap is left out.
    if (g_DisplayReset.countdown != 1) {
        GL_SetSwapInterval(SwapInterval());
        GL_SwapWindow();
        d.lastPresentEnd = Timing_Time();
        ++d.presentCount;
        CheckReset();
    }
    return true;
}

// True means no waiting was done, because the frame is due or no pacing applies; false means it
// slept and waited, or that a display reset comes next. At a speed of 60 the frame time is 16666
// microseconds.
bool GR_D3D_WaitForVsync()
{
    DisplayState& d = g_Display;
    const FrameTiming& t = g_FrameTiming;
    if (t.timingMethod == 2) return true;
    // Written as a negated comparison so that a NaN speed also counts as unpaced.
    const double speed = GameSpeed_Get();
    // An unpaced game has no frame slot to wait for.
    if (!(speed > 0)) return true;
    const int64_t earlier = d.previousCall;
    const int64_t now = Timing_Time();
    const int64_t frameTime = static_cast<int64_t>(1000000.0 / speed);
    const float period = 1000000.0f / t.refreshRate;
    if (d.previousCall == -1) d.previousCall = now;
    bool answer = false;
    const int64_t elapsed = now - d.previousCall;
    if (g_DisplayReset.countdown == 1) {
        answer = false;
    } else if (t.vsyncsPerFrame <= 0 || elapsed - d.correction >= frameTime) {
        answer = true;
    } else {
        SleepAndWait(frameTime, elapsed);
    }
    CarryCorrection(earlier, frameTime, period);
    return answer;
}

void GR_D3D_ResetDevice()
{
    GL_DestroyContext();
    GR_D3D_ReleaseResources();
    CreateDevice();
    GR_D3D_RestoreResources();
}

// Drops what lived in the context while the textures themselves stay in g_TextureList. g_device
// goes false first, so code called from here already sees no device. Each texture is also taken
// out of the batch and the target stack, which might still point at it.
void GR_D3D_ReleaseResources()
{
    g_device = false;
    FreeDefaultTargets();
    Graphics::ReleaseVertexBuffers();
    VertexBuffer_ReleaseDevice();
    GL_ReleaseBuiltinShaders();
    NativeShader_ReleaseAll();
    for (NativeTexture* t = g_TextureList; t; t = t->next) {
        VertexBatch_ForgetTexture(t);
        Graphics_ForgetTarget(t);
        Graphics::FlushTexture(t);
    }
    Graphics::ForgetBoundTextures();
    StateManager_Release();
    GL_ReleaseTargets();
}

void GR_D3D_RestoreResources()
{
    FreeDefaultTargets();
    if (!g_device) return;
    g_WhiteTexture = Graphics::CreateWhiteTexture();
    g_BackBufferTarget = Graphics::CreateBackBufferTarget();
    GL_CreateBuiltinShaders();
    VertexBuffer_RestoreDevice();
    NativeShader_RestoreAll();
    // A new context starts from its own defaults, so each state group has to be sent again.
    g_DeviceDirty = DIRTY_ALL;
    // Copies are taken because the setters below are given the very values they store.
    const Viewport v = g_DeviceViewport, s = g_Scissor;
    GR_D3D_SetViewport(v.x, v.y, v.width, v.height);
    GR_D3D_SetScissor(s.x, s.y, s.width, s.height);
    Graphics::ResetTextures();
    Graphics::ApplyRenderTargets();
}

void GR_D3D_Shutdown()
{
    // Cleared first, so no GR_HasDevice call during or after the shutdown can bring a waiting
    // device up.
    g_devicePending = g_scenePending = false;
    VertexBatch_Discard();
    GR_Surface_FreeAll();
    GR_Texture_ClearTable();
    FreeDefaultTargets();
    Graphics::ReleaseVertexBuffers();
    GL_ReleaseBuiltinShaders();
    StateManager_Release();
    GR_D3D_ReleaseResources();
    GL_DestroyContext();
    for (RenderTargetLevel& level : g_TargetStack) level = RenderTargetLevel();
    g_TargetLevel = 0;
    DisplayState fresh;
    g_Display = fresh;
}

namespace {

// The prepared game's render states stay at the bottom of the GPU state
// stack, so a script's unbalanced gpu_pop_state returns to them.
void KeepPreparedState()
{
    g_RenderStateManager.SetAllFilters(g_Display.linearFilter);
    g_RenderStateManager.SaveState();
}

void RestartFromPreparedState()
{
    // Restoring takes the record off the stack, so it is saved again at once to remain the bottom
    // entry.
    g_RenderStateManager.RestoreState(false);
    g_RenderStateManager.SaveState();
    g_DebugConsole.Output("Done RenderStateManager\n");
}

// The record kept for the game goes with it: the next game keeps its own.
void DropKeptRenderState()
{
    // The check covers a game that ends before its states were saved, when there is nothing to
    // take off.
    if (g_RenderStateManager.StackCount() > 0) g_RenderStateManager.RestoreState(false);
}

}  // namespace

void Graphics_Install()
{
    ProgramSteps& steps = Program_Steps();
    // The kept states are saved once the game is prepared and returned to when it starts.
    // DropKeptRenderState is added to freeGame ahead of GR_D3D_Shutdown, as it works on the state
    // manager that the shutdown releases.
    steps.gamePrepared.Add(KeepPreparedState);
    steps.gameStarting.Add(RestartFromPreparedState);
    steps.freeGame.Add(DropKeptRenderState);
    steps.initGraphics = InitGraphicsStep;
    steps.startFrame = StartFrameStep;
    steps.present = PresentStep;
    steps.freeGame.Add(GR_D3D_Shutdown);
    steps.resetTables.Add(GR_Surface_ReleaseTargets);
    World_GameChangeHooks().releaseGraphics = GR_D3D_Shutdown;
    FrameLoop_Hooks().presentsWaitForVblank = PresentsWaitForVblank;
    FrameLoop_Hooks().refreshRate = RefreshRate;
    Textures_Install();
    TextureBuiltins_Install();
    Graphics_InstallVariables();
    Builtins3D_Install();
    SurfaceBuffers_Install();
    GR_Surface_InstallResourceTable();
    VertexBuffers_Install();
    Shader_Install();
}
