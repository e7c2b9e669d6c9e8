// What the views answer for the subsystems below them: window positions in
// room and GUI space for input, the camera kept by the surface stack, and
// the rooms' cameras and draw phase.
#include "draw/DrawHooks.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "input/Gestures.h"
#include "input/IOState.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/SurfaceBuiltins.h"
#include "layers/View.h"
#include "layers/ViewFrame.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "world/Instance.h"
#include "world/Room.h"

namespace {

// False, with the outputs untouched, when there is no room.
bool WindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool useCamera)
{
    if (!g_World.room) return false;
    View_WindowToRoom(x, y, roomX, roomY, useCamera);
    return true;
}

// Reads just the scale and offset of the inverse, so the GUI transform is taken to have no
// rotation. With a GUI scale of 2 and an offset of 100 the inverse holds 0.5 and -50, and window x
// 300 gives 100.
void WindowToGui(double x, double y, double* guiX, double* guiY)
{
    const Matrix inverse = GUI_ComputeTransform().inverse;
    *guiX = x * inverse.m[0][0] + inverse.m[3][0];
    *guiY = y * inverse.m[1][1] + inverse.m[3][1];
}

// Stores the rectangle as well as the matrices, because the camera may be gone by the time the
// level is restored and RestoreCamera then needs both. With no active camera the entry is left as
// it is.
bool SaveCamera(SurfaceStackEntry* e)
{
    const CCamera* c = g_CameraManager.active;
    if (!c) return false;
    e->viewX = c->m_viewX, e->viewY = c->m_viewY, e->viewWidth = c->m_viewWidth, e->viewHeight = c->m_viewHeight;
    e->viewAngle = c->m_angle;
    e->view = c->m_view, e->projection = c->m_projection;
    e->cameraId = c->m_id;
    return true;
}

void SetupDefaultCamera(float x, float y, float w, float h, float angle) { View_SetupDefaultCamera(x, y, w, h, angle); }

void GiveMatrices(CCamera* c, const SurfaceStackEntry& e)
{
    c->SetViewMat(e.view);
    c->SetProjMat(e.projection);
    c->Apply();
}

// A saved camera that still exists gets its matrices back, and unless it is the default one that
// is all. For the default camera, or one that has been destroyed, the view is rebuilt from the
// rectangle first and the saved matrices are then laid over it, so changes made to them by hand
// survive.
void RestoreCamera(const SurfaceStackEntry& e)
{
    CameraManager& cm = g_CameraManager;
    CCamera* saved = e.cameraId >= 0 ? CameraManager::GetCamera(e.cameraId) : nullptr;
    if (saved) {
        cm.active = saved;
        GiveMatrices(saved, e);
        if (saved->m_id != g_DefaultCameraId) return;
    }
    View_SetupDefaultCamera(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle);
    // A level saved without a camera holds no matrices: the rectangle alone
    // says where the view was.
    if (cm.active && e.cameraId != -1) GiveMatrices(cm.active, e);
}

// True tells the caller that the window view has been set up again; outside the GUI pass nothing
// is touched.
bool GuiPassRestore()
{
    if (!g_Gui.inGuiPass) return false;
    Draw_SetupWindowView();
    return true;
}

void TemplatesLoaded()
{
    AppSurface_Start();
    // Clearing comes before the default camera is made, or its new id would be lost with the old
    // cameras.
    CameraManager::Clear();
    g_DefaultCameraId = CameraManager::CreateCamera()->m_id;
    for (CRoom* room : g_Rooms.templates)
        if (room) Camera_MakeTemplateCameras(room);
    Camera_FinishTemplates();
}

void RoomStart(CRoom* room, bool fresh)
{
    Camera_RoomStart(room, fresh);
    Room_FitApplicationSurface();
}

// The corners are written only when the camera exists.
bool CameraQuad(int32_t id, float corners[8])
{
    const CCamera* camera = CameraManager::GetCamera(id);
    if (camera) camera->ViewQuad(corners);
    return camera != nullptr;
}

void Registrar()
{
    Camera_RegisterFunctions();
    AppSurface_RegisterFunctions();
    View_InstallVariables();
}

}  // namespace

// Fills hook tables and queues the registrar and the clean-up step; no camera or surface is made
// until the hooks are called.
void Views_Install()
{
    InputHooks& input = Input_Hooks();
    input.windowToRoom = WindowToRoom;
    input.windowToGui = WindowToGui;
    Gesture_Hooks().viewAt = View_FindAtWindowPos;
    Gesture_Hooks().windowToRoomInView = [](int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
        // Passes true for useCamera, so gestures get room positions and not port-relative ones.
        View_WindowToRoomForView(view, x, y, roomX, roomY, true);
    };
    SurfaceHooks& surface = Surface_Hooks();
    surface.saveCamera = SaveCamera;
    surface.setupDefaultCamera = SetupDefaultCamera;
    surface.restoreCamera = RestoreCamera;
    surface.guiPassRestore = GuiPassRestore;
    surface.activeCameraIs3D = [] { return g_CameraManager.active && !g_CameraManager.active->m_is2D; };
    RoomViewHooks& room = Room_ViewHooks();
    room.templatesLoaded = TemplatesLoaded;
    room.roomStart = RoomStart;
    room.roomEnd = [](CRoom* ended) {
        // Surface levels can hold ids of the ending room's cameras, so the targets are released
        // before Camera_RoomEnd.
        GR_Surface_ReleaseTargets();
        Camera_RoomEnd(ended);
    };
    room.drawFrame = Room_DrawFrame;
    room.roomDuplicated = Camera_KeepDuplicated;
    room.cameraQuad = CameraQuad;
    Draw_Hooks().roomToPort = View_RoomToPort;
    GuiSize_InstallHooks();
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, Registrar);
    SurfaceBuiltins_Install();
    Program_Steps().freeGame.Add(CameraManager::Clear);
}
