/*
 * Maps positions between the window, the application surface, view ports and the room, and loads
 * cameras with the matrices for a view rectangle. View_UpdateCameras steps the cameras, copies the
 * room's views into g_Views and works out the port scale, which the mapping functions then read,
 * so their answers are as fresh as its last run. A window position goes past the letterbox bars to
 * surface pixels, through the port scale to a port, and last through a camera's inverse matrix to
 * the room. View_SetupCamera stands apart from that table and keeps its own cache of 2D matrices.
 */
#include "layers/View.h"

#include "gfx/Graphics.h"
#include "vm/RealToInt.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "platform/Window.h"
#include "vm/MathSettings.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <algorithm>
#include <cmath>

ViewModule g_Views;

namespace {

constexpr float kDegrees = 0.017453292f;

struct CachedView {
    float x = 0, y = 0, w = 0, h = 0, angle = 0;
    CCamera matrices;
    // -1 marks an empty slot; otherwise the frame that last used the entry, by which CacheVictim
    // chooses.
    int64_t stamp = -1;
};
CachedView g_cache[16];

int32_t Trunc(double v) { return Real_ToInt32Sat(v); }

// Surface pixels per port pixel; ports that span nothing (all empty) keep 1.
float PortScale(int32_t surfaceSize, float portSpan)
{
    return portSpan > 0 ? static_cast<float>(surfaceSize) / portSpan : 1.0f;
}

void ClientSize(float* cw, float* ch)
{
    const WindowState* s = Window_State();
    *cw = static_cast<float>(s->clientWidth);
    *ch = static_cast<float>(s->clientHeight);
}

// Window position to application-surface pixels, or false when the client
// area holds no pixels (a minimised window): the window position is kept.
bool WindowToSurface(int32_t wx, int32_t wy, double* sx, double* sy)
{
    float ox, oy, cw, ch;
    View_LetterboxOffsets(&ox, &oy);
    ClientSize(&cw, &ch);
    // Keeps both divisors below above zero. With a 1000-pixel client, 100-pixel bars and a
    // 400-pixel surface, window x 300 gives (300 - 100) * 400 / 800 = 100.
    if (cw - 2 * ox <= 0 || ch - 2 * oy <= 0) return false;
    int32_t w, h;
    AppSurface_Size(&w, &h);
    *sx = (wx - ox) * (static_cast<double>(w) / (cw - 2 * ox));
    *sy = (wy - oy) * (static_cast<double>(h) / (ch - 2 * oy));
    return true;
}

// The index is checked against kRoomViewCount before the room's array is read, because callers
// loop over the whole state table. Callers also make sure that there is a room. Views with a
// surface id are left out.
bool Candidate(int32_t i)
{
    const ViewState& s = g_Views.states[i];
    return s.active && i < kRoomViewCount && g_World.room->views[i].visible && s.surfaceId == -1;
}

// Works in port units, so surface pixels are divided by the port scale first. The right and bottom
// edges are outside: a port at 0 of width 100 holds 99 but not 100, so ports side by side do not
// both claim a pixel.
bool PortContains(const ViewState& s, double sx, double sy)
{
    const int32_t x = Trunc(sx / g_Views.portScaleX), y = Trunc(sy / g_Views.portScaleY);
    return s.portX <= x && x < s.portX + s.portWidth && s.portY <= y && y < s.portY + s.portHeight;
}

void FillState(ViewState* s, const CView& v)
{
    s->viewX = v.x, s->viewY = v.y, s->viewWidth = v.width, s->viewHeight = v.height;
    s->portX = static_cast<float>(v.portX), s->portY = static_cast<float>(v.portY);
    s->portWidth = static_cast<float>(v.portWidth), s->portHeight = static_cast<float>(v.portHeight);
    s->angle = v.angle;
    s->surfaceId = v.surfaceId;
    s->cameraId = v.camera;
}

// Sets current ahead of Update, so anything run from there that reads it finds the index of the
// view being stepped.
void StepCameras(const CRoom* room)
{
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        if (!room->views[i].visible) continue;
        g_Views.current = i;
        if (room->views[i].camera == -1) continue;
        if (CCamera* c = CameraManager::GetCamera(room->views[i].camera)) c->Update();
    }
    g_Views.current = 0;
}

bool Near(float a, float b) { return std::fabs(a - b) <= g_CompareEpsilon; }

CachedView* CacheHit(float x, float y, float w, float h, float angle)
{
    for (CachedView& e : g_cache)
        if (e.stamp != -1 && Near(e.x, x) && Near(e.y, y) && Near(e.w, w) && Near(e.h, h) && Near(e.angle, angle))
            return &e;
    return nullptr;
}

// Takes an empty slot first, else the one unused for longest: in a full cache whose oldest stamps
// are 3 and 5, the 3 goes. Entries stamped later than now are passed over, and slot 0 is the
// answer if that rules out all of them.
CachedView& CacheVictim(int64_t now)
{
    CachedView* victim = nullptr;
    for (CachedView& e : g_cache) {
        if (e.stamp == -1) return e;
        if (e.stamp <= now && (!victim || e.stamp < victim->stamp)) victim = &e;
    }
    return victim ? *victim : g_cache[0];
}

// Puts the eye at distance w from the z = 0 plane, at the rectangle's centre: 640 by 480 at the
// origin gives (320, 240, -640) and a ratio of -0.75. w is a divisor and must not be zero. The
// result is not cached.
void SetupPerspective(float x, float y, float w, float h, float angle, CCamera* camera)
{
    const float eye[3] = {x + w * 0.5f, y + h * 0.5f, -w};
    const float target[3] = {x + w * 0.5f, y + h * 0.5f, 0};
    const float up[3] = {std::sin(-angle * kDegrees), std::cos(-angle * kDegrees), 0};
    Matrix view, projection;
    Matrix_BuildLookAt(&view, eye, target, up);
    Matrix_BuildPerspective(&projection, 1.0f, -h / w, 1.0f, 32000.0f);
    camera->SetViewMat(view);
    camera->SetProjMat(projection);
    camera->Apply();
    ViewRect& r = g_ViewRect;
    r.x = x, r.y = y, r.width = w, r.height = h, r.angle = angle;
    Graphics::SetViewBounds(x, y, w, h, angle);
}

}  // namespace

void View_LetterboxOffsets(float* ox, float* oy)
{
    *ox = *oy = 0;
    if (!g_Display.keepAspect || !AppSurface_InUse()) return;
    int32_t sw, sh;
    AppSurface_Size(&sw, &sh);
    const float dw = static_cast<float>(g_Display.backBufferWidth), dh = static_cast<float>(g_Display.backBufferHeight);
    if (sw <= 0 || sh <= 0) return;
    const float fw = static_cast<float>(sw), fh = static_cast<float>(sh);
    // Compares the window's height with the height the surface would take at full window width. A
    // 400 by 300 surface in 1600 by 900 would need 1200, so the bars go at the sides: (1600 - 400
    // / 300 * 900) / 2 = 200.
    if (dh > dw / (fw / fh))
        *oy = std::rint((dh - fh / fw * dw) * 0.5f);
    else
        *ox = std::rint((dw - fw / fh * dh) * 0.5f);
}

void View_UpdateCameras()
{
    CRoom* room = g_World.room;
    if (!room) return;
    ViewModule& m = g_Views;
    // With views off the port scale stays as the caller left it.
    if (!room->viewsEnabled) {
        for (int32_t i = 0; i < kRoomViewCount; ++i)
            if (m.states[i].active) m.states[i].active = false, --m.activeCount;
        return;
    }
    // Comes before the copy, so changes made to the room's views during the updates reach this
    // frame's table.
    StepCameras(room);
    // The limits start inverted: with no visible view the span is negative and PortScale gives 1.
    // Ports 0 to 640 and 640 to 1280 on a 640-pixel surface give 640 / 1280 = 0.5.
    float left = 999999, right = -999999, top = 999999, bottom = -999999;
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        ViewState& s = m.states[i];
        // Dropping the old flag before the visibility test keeps activeCount equal to the number
        // of active states when a view has been hidden since.
        if (s.active) s.active = false, --m.activeCount;
        const CView& v = room->views[i];
        if (!v.visible) continue;
        left = std::min(left, static_cast<float>(v.portX));
        // Added in 64 bits, since position plus size can overflow 32.
        right = std::max(right, static_cast<float>(static_cast<int64_t>(v.portX) + v.portWidth));
        top = std::min(top, static_cast<float>(v.portY));
        bottom = std::max(bottom, static_cast<float>(static_cast<int64_t>(v.portY) + v.portHeight));
        FillState(&s, v);
        s.active = true, ++m.activeCount;
    }
    int32_t w, h;
    AppSurface_Size(&w, &h);
    m.portScaleX = PortScale(w, right - left);
    m.portScaleY = PortScale(h, bottom - top);
}

void View_WindowToRoomForView(int32_t i, int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera)
{
    if (i < 0 || i >= kViewStateCount) return;
    const ViewState& s = g_Views.states[i];
    if (!s.active || s.portWidth == 0 || s.portHeight == 0) return;
    double sx, sy;
    if (!WindowToSurface(wx, wy, &sx, &sy)) {
        *outX = wx, *outY = wy;
        return;
    }
    // The port-relative position is stored first and stands as the result when no camera is wanted
    // or found.
    const int32_t px = Trunc(static_cast<double>(Trunc(sx / g_Views.portScaleX)) - Trunc(s.portX));
    const int32_t py = Trunc(static_cast<double>(Trunc(sy / g_Views.portScaleY)) - Trunc(s.portY));
    *outX = px, *outY = py;
    CCamera* c = useCamera ? CameraManager::GetCamera(s.cameraId) : nullptr;
    if (!c) return;
    // The inverse matrix is read straight from the camera's field, so a pending rebuild has to
    // happen first.
    c->RebuildIfDirty();
    // Port pixels become -1 to 1 across the port: pixel 160 of 640 gives -0.5.
    const double nx = px / static_cast<double>(s.portWidth) * 2 - 1, ny = py / static_cast<double>(s.portHeight) * 2 - 1;
    const auto& M = c->m_invViewProj.m;
    *outX = Trunc(M[0][0] * nx + M[1][0] * ny + M[3][0] + 0.5);
    *outY = Trunc(M[0][1] * nx + M[1][1] * ny + M[3][1] + 0.5);
}

// Tries the highest view first, since DrawViews draws in rising order and later views lie on top.
// Candidates overwrite the outputs in turn, so a point in no port keeps the mapping of the lowest
// candidate that wrote one. With no candidate, the window area is stretched over the whole room.
void View_WindowToRoom(int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera)
{
    const CRoom* room = g_World.room;
    double sx = 0, sy = 0;
    const bool mapped = WindowToSurface(wx, wy, &sx, &sy);
    bool tried = false;
    for (int32_t i = kViewStateCount - 1; room && i >= 0; --i) {
        if (!Candidate(i)) continue;
        tried = true;
        View_WindowToRoomForView(i, wx, wy, outX, outY, useCamera);
        if (!mapped || PortContains(g_Views.states[i], sx, sy)) return;
    }
    if (tried) return;
    if (!mapped) {
        *outX = wx, *outY = wy;
        return;
    }
    // The spans divided by here are above zero because mapped is true. A 1000-wide room in a
    // 500-pixel client without bars turns window x 100 into 200.
    float ox, oy, cw, ch;
    View_LetterboxOffsets(&ox, &oy);
    ClientSize(&cw, &ch);
    // Without a room the window position (less the bars) is the answer.
    const double fx = room ? room->width / static_cast<double>(cw - 2 * ox) : 1.0;
    const double fy = room ? room->height / static_cast<double>(ch - 2 * oy) : 1.0;
    *outX = Trunc((wx - ox) * fx);
    *outY = Trunc((wy - oy) * fy);
}

// Searches in the same order as View_WindowToRoom, so overlapping ports resolve to the same view.
// No room, an empty client area or a point outside the ports gives -1.
int32_t View_FindAtWindowPos(int32_t wx, int32_t wy)
{
    if (!g_World.room) return -1;
    double sx, sy;
    if (!WindowToSurface(wx, wy, &sx, &sy)) return -1;
    for (int32_t i = kViewStateCount - 1; i >= 0; --i)
        if (Candidate(i) && PortContains(g_Views.states[i], sx, sy)) return i;
    return -1;
}

// The rounded room position is stored first and remains when the current view is inactive, empty
// or without a camera. Otherwise the point is projected, divided by w and spread over the port: 0
// after the divide, in a port at 100 of width 640, gives 0.5 * 640 + 100 = 420.
void View_RoomToPort(float rx, float ry, int32_t* outX, int32_t* outY)
{
    *outX = Trunc(std::rint(rx));
    *outY = Trunc(std::rint(ry));
    const int32_t cur = g_Views.current;
    if (cur < 0 || cur >= kViewStateCount) return;
    const ViewState& s = g_Views.states[cur];
    if (!s.active || s.viewWidth == 0 || s.viewHeight == 0) return;
    const CCamera* c = CameraManager::GetCamera(s.cameraId);
    if (!c) return;
    const auto& M = c->m_viewProj.m;
    const double w = M[0][3] * rx + M[1][3] * ry + M[3][3];
    *outX = Trunc(((M[0][0] * rx + M[1][0] * ry + M[3][0]) / w * 0.5 + 0.5) * s.portWidth + s.portX);
    *outY = Trunc(((M[0][1] * rx + M[1][1] * ry + M[3][1]) / w * 0.5 + 0.5) * s.portHeight + s.portY);
}

// The cache is keyed by rectangle and angle alone, so 2D cameras can share an entry, while others
// bypass it. Values within the compare epsilon count as equal. A null camera is ignored.
void View_SetupCamera(float x, float y, float w, float h, float angle, CCamera* camera)
{
    if (!camera) return;
    if (!camera->m_is2D) {
        SetupPerspective(x, y, w, h, angle, camera);
        return;
    }
    const int64_t now = g_Display.frameCounter;
    if (CachedView* hit = CacheHit(x, y, w, h, angle)) {
        hit->stamp = now;
        camera->CopyViewFrom(hit->matrices);
        camera->Apply();
        return;
    }
    // BuildOrtho is handed just the centre, so the size and angle are put in the camera before the
    // call.
    camera->m_viewX = x, camera->m_viewY = y, camera->m_viewWidth = w, camera->m_viewHeight = h;
    camera->m_angle = angle;
    camera->BuildOrtho(x + w * 0.5f, y + h * 0.5f);
    camera->Apply();
    CachedView& e = CacheVictim(now);
    e.x = x, e.y = y, e.w = w, e.h = h, e.angle = angle, e.stamp = now;
    e.matrices.CopyViewFrom(*camera);
}

CCamera* View_SetupDefaultCamera(float x, float y, float w, float h, float angle)
{
    CameraManager& cm = g_CameraManager;
    CCamera* before = cm.active;
    CCamera* camera = CameraManager::GetCamera(g_DefaultCameraId);
    if (!camera) {
        // The spare camera is created once and kept for later calls.
        if (!cm.fallback) cm.fallback = CameraManager::CreateCamera();
        camera = cm.fallback;
    }
    View_SetupCamera(x, y, w, h, angle, camera);
    cm.active = camera;
    return before;
}

