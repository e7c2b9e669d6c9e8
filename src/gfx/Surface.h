// Surfaces: off-screen drawing targets kept in a map by id, created,
// resized and freed here, and the surface stack that redirects drawing into
// one and puts viewport, camera and targets back afterwards. The
// application surface is an ordinary surface whose id is kept here. Main
// thread only.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

struct NativeTexture;
struct RValue;

struct Surface {
    int32_t id = -1;
    NativeTexture* colour = nullptr;  // a render target with a stencil of its own for drawing without depth
    int32_t texture = -1;             // the texture-table id that owns colour
    NativeTexture* depth = nullptr;   // a sampleable depth-stencil texture, null when depth buffers are off
    int32_t depthTexture = -1;        // the texture-table id that owns depth
    int32_t format = 6;
    int32_t width = 0, height = 0;
};

struct SurfaceStackEntry {
    int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0, viewAngle = 0;
    Matrix view{}, projection{};
    int32_t cameraId = -1;  // -2: the camera was destroyed while saved here
    bool spriteCull = false;
    int32_t colour[4] = {-1, -1, -1, -1};
    int32_t depth = -1;
};

constexpr int32_t kNoAppSurface = static_cast<int32_t>(0xFEEEDEAD);
constexpr int32_t kSurfaceStackLimit = 16;

struct SurfaceModule {
    int32_t nextId = 0;
    bool depthBuffers = true;
    int32_t appSurface = kNoAppSurface;
    int32_t appWidth = -1, appHeight = -1;
    int32_t colour[4] = {-1, -1, -1, -1};
    int32_t depth = -1;
    bool spriteCull = true;
    SurfaceStackEntry stack[32];
    int32_t count = 0;
};
extern SurfaceModule g_Surfaces;

// What the stack asks of the cameras above it. Unfilled entries: no
// cameras; the 2D view rectangle of the device layer is saved and restored.
struct SurfaceHooks {
    // Fills the view rectangle, matrices and id of the active camera; false
    // when none is active.
    bool (*saveCamera)(SurfaceStackEntry* entry) = nullptr;
    // Points the default camera at a rectangle and applies it.
    void (*setupDefaultCamera)(float x, float y, float w, float h, float angle) = nullptr;
    // Puts the saved camera back after a level is popped.
    void (*restoreCamera)(const SurfaceStackEntry& entry) = nullptr;
    // True when the room's GUI pass runs: an emptied stack then goes back to
    // the window view.
    bool (*guiPassRestore)() = nullptr;
    // True when a camera is active and its matrices are not a plain 2D view:
    // tiled page-entry draws then draw their frame once.
    bool (*activeCameraIs3D)() = nullptr;
};
SurfaceHooks& Surface_Hooks();

Surface* GR_Surface_Get(int32_t id);
bool GR_Surface_Exists(int32_t id);
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format);
// Releases the textures; the record stays in the map until removed.
Surface* GR_Surface_Free(int32_t id);
bool GR_Surface_Remove(int32_t id);
// Free and remove.
void GR_Surface_Destroy(int32_t id);
bool GR_Surface_IsInUse(int32_t id);
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
void GR_Surface_FreeAll();
// Drops every surface target a game left set (the stack's entries, the
// extra stages, the levels they pushed) without calling up to the cameras:
// room ends, restarts and shutdown start from the window again, and no
// surface stays "in use".
void GR_Surface_ReleaseTargets();
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
NativeTexture* GR_Surface_GetNative(int32_t id);
bool GR_Surface_SetTarget(int32_t stage, int32_t id, int32_t depthId);
bool GR_Surface_ResetTarget();
// Texture-table id of the colour texture, -1 for no surface.
int32_t GR_Surface_GetTexture(int32_t id);
// Texture-table id of the depth texture, -1 for no surface or no depth.
int32_t GR_Surface_GetDepthTexture(int32_t id);
// Format code of the colour texture, 0 when there is none.
int32_t GR_Surface_GetFormat(int32_t id);
const char* GR_Surface_FormatName(int32_t format);
bool GR_Surface_IsFormatValid(int32_t format);
// Angle in degrees; the texture's origin is its top-left corner.
void GR_Surface_DrawExt(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                        float alpha);
// Raises and answers false for a missing surface.
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, uint32_t colour, float alpha);
// Tiled both ways over the area (left, top, width, height).
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, float left, float top, float width,
                          float height, uint32_t colour, float alpha);
// The rectangle as RGBA bytes from the engine allocator (the caller frees
// them), zero where it lies outside; null unless the surface is rgba8.
uint8_t* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// One pixel of the format as a script value: 1, 0 for no pixel, -1 for a
// format it cannot convert.
int32_t Surface_PixelToValue(RValue& result, const uint8_t* pixel, int32_t format);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha);
// Its pixels (or its depth values) were written directly: the first use as
// a target keeps them.
void GR_Surface_KeepContents(int32_t id, bool depth = false);
// Fills the buffers' surface hooks.
void SurfaceBuffers_Install();
// A destroyed camera saved on the stack becomes -2 there.
void GR_Surface_ForgetStackCamera(int32_t cameraId);
int32_t GR_Surface_Count();
// Lets surface references and the resource counts see the table.
void GR_Surface_InstallResourceTable();
// Every surface in the map's bucket order.
void GR_Surface_ForEach(void (*fn)(const Surface& surface, void* context), void* context);
// The script name of a surface format ("surface_rgba8unorm", ...;
// "surface_unknown" for a code without one).
const char* GR_Surface_FormatName(int32_t format);
