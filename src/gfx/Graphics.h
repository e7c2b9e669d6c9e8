// The graphics device: start-up on the main window, the frame bracket and
// its presentation with frame pacing, device loss, the transform matrices,
// viewport and scissor, the render-target stack and clears. Every drawing
// entry does nothing while there is no device. Main thread only.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

struct NativeTexture;

// --- Device and presentation -------------------------------------------------------------

struct DisplayState {
    void* window = nullptr;
    int32_t swapWidth = 0, swapHeight = 0;
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    int32_t displayWidth = 0, displayHeight = 0;
    uint32_t optionFlags = 0;
    int32_t maxTextureSize = 2048;
    int32_t multisampleLevel = 0;  // samples asked for render targets (0: none)
    // The timing method, the vsync switch, vsyncs per frame, the refresh rate
    // and the sleep fallback are the frame loop's (g_FrameTiming).
    int64_t waits[60] = {};
    int32_t waitWrite = 0, waitRead = 0, overThreshold = 0;
    int64_t correction = 0;
    int64_t previousCall = -1;
    int64_t presentCount = 0;
    int64_t lastPresentEnd = 0;  // program clock just after the last swap
    bool firstShow = true;
    bool deviceLost = false;
    bool sceneOpen = false;
    int64_t sceneCount = 0;
    int64_t frameCounter = 0;
    int64_t lastVsyncWait = 0;
    int64_t lastPresentTime = 0;
    bool linearFilter = false;
    bool keepAspect = false;
    int32_t drawWidth = 0, drawHeight = 0;  // the drawing-area size
};
extern DisplayState g_Display;
// Null while there is no device.
bool GR_HasDevice();

bool GR_D3D_Init(void* window, uint32_t flags);
bool GR_D3D_InitDisplay(void* window, int32_t width, int32_t height, uint32_t flags);
bool Start_Frame();
bool End_Frame(bool present);

void GR_D3D_BeginScene();
void GR_D3D_EndScene();
void GR_D3D_PrepareBackBuffer();
bool GR_D3D_WaitForVsync();
bool GR_D3D_Present();
void GR_D3D_ApplyWindowMode();
void GR_D3D_ResetDevice();
void GR_D3D_ReleaseResources();
void GR_D3D_RestoreResources();
void GR_D3D_Shutdown();
// The failure report of a device call (code 0 is success).
void GR_D3D_CheckHResult(uint32_t code, const char* call, const char* file, int32_t line);
// The same report with more text after it (a shader's build log).
void GR_D3D_ReportFailure(uint32_t code, const char* call, const char* file, int32_t line, const char* extra);

// Where the vertical blank is waited for: answers the wait in microseconds,
// or -1 when the window is on no output that can tell (the default).
void GR_D3D_SetVBlankWaiter(int64_t (*wait)());

// Fills the program's graphics steps (start-up, frames, shutdown) and the
// frame loop's questions to the device.
void Graphics_Install();
// The device variables (display_aa) and the back-buffer size for the
// platform's browser variables.
void Graphics_InstallVariables();

// --- Transforms, viewport, targets ----------------------------------------------------------

enum : int32_t { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2 };
enum : int32_t { CLEAR_COLOUR = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4 };

struct Transforms {
    Matrix view, projection, world, worldView, worldViewProj;
    bool frustumDirty = true;
    float frustum[6][4] = {};
};
extern Transforms g_Transforms;

struct ViewRect {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
};
extern ViewRect g_ViewRect;

struct Viewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
// The device viewport and scissor last set, and the drawing area's viewport.
extern Viewport g_DeviceViewport, g_Scissor, g_StoredViewport;

struct RenderTargetLevel {
    NativeTexture* colour[4] = {};
    NativeTexture* depth = nullptr;
};
constexpr int32_t kTargetLevels = 9;
extern RenderTargetLevel g_TargetStack[kTargetLevels];
extern int32_t g_TargetLevel;

bool Matrix_Inverse(Matrix* matrix);
Matrix Matrix_Identity();

namespace Graphics {
void SetMatrix(int32_t index, const Matrix& matrix);
const float (*GetFrustum())[4];
void ComputeFrustum(const Matrix& matrix, float planes[6][4]);
void SetOrthoView(float x, float y, float width, float height, float angle);
void SetViewFromMatrices(const Matrix& view, const Matrix& projection, const Matrix* inverseView,
                         const Matrix* inverseViewProj);
void SetViewBounds(float x, float y, float width, float height, float angle);
void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
bool PushRenderTarget();
// Drops the top level (false at the bottom).
bool PopRenderTarget();
bool SetRenderTarget(int32_t slot, NativeTexture* texture, NativeTexture* depth);
void ApplyRenderTargets();
}  // namespace Graphics

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_Window_SetSize(int32_t width, int32_t height);
void GR_Window_ApplyStoredSize();
bool GR_D3D_Reset();
// Forgets a texture on every target level (device loss, eviction).
void Graphics_ForgetTarget(NativeTexture* texture);
// Recomputes world x view and world x view x projection.
void Graphics_UpdateMatrixProducts();
