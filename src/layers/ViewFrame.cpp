/*
 * Draws one frame, from the pre-draw events to the mouse cursor. Room_DrawFrame targets the
 * application surface if it is in use, refreshes the view table, and draws the room once per
 * visible view or once through the default camera; both ways end in Room_DrawView, which runs the
 * draw events around the layer walk. The surface is then stretched into the window, with the GUI
 * pass and cursor on top. The active camera, g_ViewRect and the port scale carry state from step
 * to step, so the order matters.
 */
#include "layers/ViewFrame.h"

#include "core/Error.h"
#include "draw/Sprite.h"
#include "gfx/Graphics.h"
#include "vm/RealToInt.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "input/IOState.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/LayerUIHooks.h"
#include "layers/View.h"
#include "platform/Window.h"
#include "vm/ProfileMarker.h"
#include "world/GameFrame.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <algorithm>

RoomDrawPasses g_RoomDrawPasses;

namespace {

constexpr int32_t kEventDrawBegin = 72, kEventDrawEnd = 73, kEventPostDraw = 77;
constexpr int32_t kEventGuiBegin = 74, kEventGui = 64, kEventGuiEnd = 75;

// Deferred work is processed after the pass even when no hook is filled, so it does not wait for
// the next pass. EventPass does the same.
void DrawAll(const DrawBounds& bounds, int32_t mask)
{
    if (g_RoomDrawPasses.drawAll) g_RoomDrawPasses.drawAll(bounds, mask);
    MainLoop_ProcessDeferred();
}

void EventPass(const DrawBounds& bounds, int32_t number, int32_t mask)
{
    if (g_RoomDrawPasses.eventPass) g_RoomDrawPasses.eventPass(bounds, number, mask);
    MainLoop_ProcessDeferred();
}

void ClearToWindowColour()
{
    Graphics::Clear(g_MainWindow.colour, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
}

float Width() { return static_cast<float>(g_Display.backBufferWidth); }
float Height() { return static_cast<float>(g_Display.backBufferHeight); }

// The viewport of one view: its own surface's whole area, or its port
// scaled onto the application surface. Returns the surface pushed, or -1.
int32_t ViewTarget(const CView& view, CCamera* camera)
{
    const ViewModule& m = g_Views;
    // A surface that is gone, or a SetTarget that fails, falls through to the port on the current
    // target.
    if (view.surfaceId != -1 && GR_Surface_Exists(view.surfaceId)) {
        // Vertices already batched belong to the previous target, so they go out before the
        // switch.
        Graphics::Flush();
        // Set before SetTarget because SaveCamera, the surface stack's hook, records whichever
        // camera is active.
        g_CameraManager.active = camera;
        if (GR_Surface_SetTarget(0, view.surfaceId, -1)) {
            const Surface* s = GR_Surface_Get(view.surfaceId);
            Graphics::SetViewport(0, 0, s->width, s->height);
            return view.surfaceId;
        }
    }
    // A port of negative size covers nothing, as an empty one does.
    Graphics::SetViewport(Real_ToInt32Sat(static_cast<double>(view.portX) * m.portScaleX),
                          Real_ToInt32Sat(static_cast<double>(view.portY) * m.portScaleY),
                          std::max(0, Real_ToInt32Sat(static_cast<double>(view.portWidth) * m.portScaleX)),
                          std::max(0, Real_ToInt32Sat(static_cast<double>(view.portHeight) * m.portScaleY)));
    return -1;
}

void DrawOneView(const CView& view)
{
    CCamera* camera = CameraManager::GetCamera(view.camera);
    const int32_t surface = ViewTarget(view, camera);
    g_CameraManager.active = camera;
    // Used for the layout when the view has no camera, or its begin script destroyed it; otherwise
    // the camera's view size replaces them.
    float w = static_cast<float>(surface != -1 ? GR_Surface_GetWidth(surface) : view.portWidth);
    float h = static_cast<float>(surface != -1 ? GR_Surface_GetHeight(surface) : view.portHeight);
    // Scripts and draw events may destroy the camera: it is looked up again
    // after each of them.
    if (camera) {
        camera->RunScript(camera->m_beginScript);
        camera = CameraManager::GetCamera(view.camera);
    }
    if (camera) {
        camera->Apply();
        w = camera->m_viewWidth, h = camera->m_viewHeight;
    }
    Room_DrawView(View_CurrentBounds(), w, h);
    if ((camera = CameraManager::GetCamera(view.camera))) {
        g_CameraManager.active = camera;
        camera->RunScript(camera->m_endScript);
    }
    // Cleared before the reset, since RestoreCamera makes a camera active again and clearing
    // afterwards would drop it.
    g_CameraManager.active = nullptr;
    if (surface != -1) GR_Surface_ResetTarget();
}

void DrawViews(const CRoom* room)
{
    ViewModule& m = g_Views;
    if (room->flag1) ClearToWindowColour();
    // Put back after each drawn view, so that scripts or events that change the scale cannot shift
    // the ports of the views after it.
    const float scaleX = m.portScaleX, scaleY = m.portScaleY;
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        m.current = i;
        // A view with an empty port still runs its draw events (and fills
        // its view surface, when it has one).
        const CView& v = room->views[i];
        if (!v.visible) continue;
        DrawOneView(v);
        m.portScaleX = scaleX, m.portScaleY = scaleY;
    }
    Graphics::Flush();
}

// One viewport covers the whole surface and the default camera covers the whole room, so an 800 by
// 600 room on a 400 by 300 surface appears at half size.
void DrawWithoutViews(const CRoom* room)
{
    g_Views.current = 0;
    Graphics::Flush();
    int32_t sw, sh;
    AppSurface_Size(&sw, &sh);
    Graphics::SetViewport(0, 0, sw, sh);
    View_SetupDefaultCamera(0, 0, static_cast<float>(room->width), static_cast<float>(room->height), 0);
    float w = static_cast<float>(sw), h = static_cast<float>(sh);
    if (CCamera* active = g_CameraManager.active) active->RunScript(active->m_beginScript);
    // The begin script may have destroyed it (the manager forgets it then).
    if (CCamera* active = g_CameraManager.active) {
        active->Apply();
        w = active->m_viewWidth, h = active->m_viewHeight;
    }
    Room_DrawView(View_CurrentBounds(), w, h);
    // The draw events may have destroyed the camera, so it is looked up afresh, with the same
    // fallback as in View_SetupDefaultCamera. That leaves a camera to run the end script on.
    CCamera* def = CameraManager::GetCamera(g_DefaultCameraId);
    if (!def) {
        if (!g_CameraManager.fallback) g_CameraManager.fallback = CameraManager::CreateCamera();
        def = g_CameraManager.fallback;
    }
    def->RunScript(def->m_endScript);
    g_CameraManager.active = nullptr;
}

// Sets up a view of one unit per back buffer pixel, both in the device layer and in the default
// camera.
void WindowView()
{
    Graphics::SetViewport(0, 0, g_Display.backBufferWidth, g_Display.backBufferHeight);
    Graphics::SetOrthoView(0, 0, Width(), Height(), 0);
    View_SetupDefaultCamera(0, 0, Width(), Height(), 0);
}

// The flag is raised before anything draws, because GuiPassRestore reads it to tell whether the
// window view must be set up again. Layout comes before the events, so they find elements in
// place. The passes alternate between GUI layers and view layers, and the GUI layers' own walk
// falls between their draw-begin and draw-end events.
void GuiPass()
{
    g_Gui.inGuiPass = true;
    Draw_SetupWindowView();
    if (Layer_UIHooks().layoutGui) Layer_UIHooks().layoutGui();
    const DrawBounds gui = View_CurrentBounds();
    EventPass(gui, kEventDrawBegin, kMaskGuiLayers);
    EventPass(gui, kEventGuiBegin, kMaskViewLayers);
    DrawAll(gui, kMaskGuiLayers);
    EventPass(gui, kEventGui, kMaskViewLayers);
    EventPass(gui, kEventDrawEnd, kMaskGuiLayers);
    EventPass(gui, kEventGuiEnd, kMaskViewLayers);
    g_Gui.inGuiPass = false;
}

// The cursor sprite at the mouse, in window pixels over everything drawn.
void DrawCursor()
{
    CSprite* sprite = Sprite_Get(g_CursorSprite);
    if (!sprite) return;
    // Moves the origin by half the window: at 1280 by 720, a mouse at (640, 360) lands on (0, 0).
    Matrix view = Matrix_Identity();
    view.m[3][0] = -Width() / 2, view.m[3][1] = -Height() / 2, view.m[3][2] = 16000.0f;
    Graphics::SetMatrix(MATRIX_VIEW, view);
    // The cursor is placed in window pixels, so culling is off for this one draw and then returns
    // to its former setting.
    const bool cull = g_Surfaces.spriteCull;
    g_Surfaces.spriteCull = false;
    sprite->Draw(static_cast<float>(g_GameFrame.drawnFrames), static_cast<float>(g_IOState.windowMouseX),
                 static_cast<float>(g_IOState.windowMouseY), 1, 1, 0, 0xFFFFFF, 1);
    g_Surfaces.spriteCull = cull;
}

// True means the hook has already cleared the target; with no hook it is false, and Room_DrawFrame
// does the clearing.
bool PreDraw(const CRoom* room)
{
    const bool cleared =
        g_RoomDrawPasses.preDrawPass && g_RoomDrawPasses.preDrawPass(View_CurrentBounds(), room->clearFlag);
    MainLoop_ProcessDeferred();
    return cleared;
}

}  // namespace

DrawBounds View_CurrentBounds()
{
    const ViewRect& r = g_ViewRect;
    return {r.left, r.top, r.right, r.bottom};
}

// The view's size (w, h) is what view-space UI layers are laid out in.
void Room_DrawView(const DrawBounds& bounds, float w, float h)
{
    const ProfileMarker marker(ENGINE_STEP_DRAW_THE_ROOM);
    ViewRect& r = g_ViewRect;
    // Stored again because the caller may pass bounds other than the current ones, and later calls
    // of View_CurrentBounds read them from here.
    r.left = bounds.left, r.top = bounds.top, r.right = bounds.right, r.bottom = bounds.bottom;
    // Colour is left alone, so what earlier views drew stays while this one starts with fresh
    // depth.
    if (g_World.room->clearFlag) Graphics::Clear(0, 1.0f, 0, CLEAR_DEPTH | CLEAR_STENCIL);
    if (Layer_UIHooks().layoutView) Layer_UIHooks().layoutView(w, h);
    // The layer walk between the view's draw-begin and draw-end events.
    EventPass(bounds, kEventDrawBegin, kMaskViewLayers);
    DrawAll(bounds, kMaskViewLayers);
    EventPass(bounds, kEventDrawEnd, kMaskViewLayers);
}

void Room_DrawFrame()
{
    const CRoom* room = g_World.room;
    if (!room) return;
    const ProfileMarker marker(ENGINE_STEP_DRAW_ROOM);
    AppSurface_PrepareFrame();
    WindowView();
    g_Views.portScaleX = g_Views.portScaleY = 1;
    const bool preCleared = PreDraw(room);
    const bool useSurface = AppSurface_InUse();
    // With a surface in use the window's clear waits until the surface is no longer the target.
    const bool clearLater = room->clearFlag && !preCleared && useSurface;
    if (room->clearFlag && !preCleared && !useSurface) ClearToWindowColour();
    if (useSurface) GR_Surface_SetTarget(0, g_Surfaces.appSurface, -1);
    View_UpdateCameras();
    if (room->viewsEnabled)
        DrawViews(room);
    else
        DrawWithoutViews(room);
    if (useSurface) GR_Surface_ResetTarget();
    WindowView();
    // Post-draw events work in window pixels, so they run at scale 1. The real scale comes back
    // afterwards for the window-to-room mapping, which can be asked for after the frame.
    const float scaleX = g_Views.portScaleX, scaleY = g_Views.portScaleY;
    g_Views.portScaleX = g_Views.portScaleY = 1;
    if (clearLater) ClearToWindowColour();
    EventPass({0, 0, Width(), Height()}, kEventPostDraw, kMaskViewLayers);
    g_Views.portScaleX = scaleX, g_Views.portScaleY = scaleY;
    g_DrawDepth = 0;
    if (useSurface && g_AppSurface.drawEnabled) AppSurface_DrawToWindow(0, 0, Width(), Height());
    GuiPass();
    // The frame's own targets have been reset by now, so a level still on the stack was left by
    // something run during the frame. The cursor is then not drawn.
    if (g_Surfaces.count > 0) {
        Error_Raise("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n",
                    g_Surfaces.count);
        return;
    }
    DrawCursor();
    g_Views.current = 0;
}
