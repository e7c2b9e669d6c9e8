// The camera and view built-ins: cameras made, destroyed, applied, set up
// and read by scripts, and the ports, visibility, surface and camera of the
// running room's eight views.
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "vm/RealToInt.h"
#include "layers/Camera.h"
#include "layers/View.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>

namespace {

// Stores straight over whatever r held without releasing it, so r must not own a string or an
// array when it arrives. Built-ins call this first to set a default answer, usually -1, which
// stands on each early return.
void Real(RValue& r, double value)
{
    r.kind = RV_NUMBER;
    r.flags = 0;
    r.real = value;
}

// Packs the kind and the index into one 64-bit handle, so a script gets a value that says what it
// refers to and not just a bare number.
void Ref(RValue& r, int32_t kind, int32_t index)
{
    r.i64 = RefKind_MakeHandle(kind, index);
    r.flags = 0;
    r.kind = RV_REF;
}

// Takes the name in the message from QZG_CurrentName, which lets many built-ins share this check
// without passing their own name.
bool CountIs(int32_t argc, int32_t wanted)
{
    if (argc == wanted) return true;
    Error_Raise("%s() - wrong number of arguments", QZG_CurrentName());
    return false;
}

// The camera of argument 0 after the count check; null when either fails.
CCamera* CameraArg(RValue& r, int32_t argc, RValue* args, int32_t wanted)
{
    // The -1 goes in before either check, so a caller that gets null can just return. Setters
    // never write r again, so they answer -1 on success too.
    Real(r, -1);
    if (!CountIs(argc, wanted)) return nullptr;
    return CameraManager::GetCamera(QZGI32(args, 0));
}

// Flattens the matrix row by row into 16 numbers: m[1][2] lands at index 1 * 4 + 2 = 6. MatrixArg
// reads in the same order, so the two layouts must change together.
void NewRealArray(RValue& r, const Matrix& m)
{
    ScriptArray* array = Array_Create();
    for (const auto& row : m.m) {
        for (float f : row) {
            RValue v{};
            Real(v, f);
            array->Push(&v);
        }
    }
    r.arr = array;
    r.flags = 0;
    r.kind = RV_ARRAY;
}

// The 16 values of a matrix argument; false (after the message) when it is
// not an array of exactly 16.
bool MatrixArg(RValue* args, int32_t index, const char* name, Matrix* out)
{
    // Both tests are needed before the length is read: the kind shows that arr is the member in
    // use, and the null test covers an array value with nothing behind it.
    if (RValue_GetKind(&args[index]) != RV_ARRAY || !args[index].arr) {
        Error_Raise("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    const ScriptArray* a = args[index].arr;
    if (a->length != 16) {
        Error_Raise("%s() - must be 16 entries in array", name);
        return false;
    }
    // Entry 6 goes to row 6 / 4 = 1, column 6 % 4 = 2. The length test above keeps i inside the
    // array.
    for (int32_t i = 0; i < 16; ++i) out->m[i / 4][i % 4] = QZGF(a->items, i);
    return true;
}

// Checks the count before making anything, so a wrong call adds no camera to the table.
void F_CameraCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Real(r, -1);
    if (argc != 0) {
        Error_Raise("camera_create() - doesn't take any arguments");
        return;
    }
    Real(r, CameraManager::CreateCamera()->m_id);
}

// Reads an optional trailing argument. The index counts from 0, so argument 4 is there only when
// argc is at least 5.
float OptionalF(RValue* args, int32_t argc, int32_t index, float fallback)
{
    return argc > index ? QZGF(args, index) : fallback;
}

// Takes four required numbers, then up to six optional ones in a fixed order: angle, target, two
// speeds, two borders. A script can't skip one in the middle. With six arguments the angle and
// target are read, the speeds become -1 and the borders 0.
void F_CameraCreateView(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Real(r, -1);
    if (argc < 4) {
        Error_Raise("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* c = CameraManager::CreateCamera();
    c->m_viewX = QZGF(args, 0), c->m_viewY = QZGF(args, 1);
    c->m_viewWidth = QZGF(args, 2), c->m_viewHeight = QZGF(args, 3);
    c->m_angle = OptionalF(args, argc, 4, 0);
    c->m_target = argc > 5 ? QZGI32(args, 5) : -1;
    c->m_speedX = OptionalF(args, argc, 6, -1), c->m_speedY = OptionalF(args, argc, 7, -1);
    c->m_borderX = OptionalF(args, argc, 8, 0), c->m_borderY = OptionalF(args, argc, 9, 0);
    // BuildOrtho wants the centre, while the script gives the top-left corner: x 100, y 50, width
    // 640 and height 480 give the centre (420, 290). The fields must be filled in before this
    // line, as the centre is worked out from them.
    c->BuildOrtho(c->m_viewX + c->m_viewWidth * 0.5f, c->m_viewY + c->m_viewHeight * 0.5f);
    Real(r, c->m_id);
}

void F_CameraDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Real(r, -1);
    if (!CountIs(argc, 1)) return;
    const int32_t id = QZGI32(args, 0);
    const CCamera* c = CameraManager::GetCamera(id);
    // The active pointer has to be dropped before the camera goes, or camera_get_active would
    // later read m_id through a pointer to a destroyed camera.
    if (c && c == g_CameraManager.active) g_CameraManager.active = nullptr;
    CameraManager::DestroyCamera(id);
}

// Records the camera as active only after applying it. An id with no camera leaves the previous
// active camera in place.
void F_CameraApply(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CCamera* c = CameraArg(r, argc, args, 1)) {
        c->Apply();
        g_CameraManager.active = c;
    }
}

// Copies rectangle, speeds, borders, angle and the two matrices. The target, the three scripts and
// the id stay the destination's own, so a copy doesn't start following what the source follows.
void F_CameraCopyTransforms(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Real(r, -1);
    if (!CountIs(argc, 2)) return;
    CCamera* to = CameraManager::GetCamera(QZGI32(args, 0));
    if (!to) return Error_Raise("camera_copy_transforms() - camera to copy to doesn't exist");
    const CCamera* from = CameraManager::GetCamera(QZGI32(args, 1));
    if (!from) return Error_Raise("camera_copy_transforms() - camera to copy from doesn't exist");
    // Comes after both lookups, so passing one missing id twice reports the missing destination
    // and not the equal cameras.
    if (from == to) return Error_Raise("camera_copy_transforms() - source and destination cameras are the same");
    to->m_viewX = from->m_viewX, to->m_viewY = from->m_viewY;
    to->m_viewWidth = from->m_viewWidth, to->m_viewHeight = from->m_viewHeight;
    to->m_speedX = from->m_speedX, to->m_speedY = from->m_speedY;
    to->m_borderX = from->m_borderX, to->m_borderY = from->m_borderY;
    to->m_angle = from->m_angle;
    // The matrices go through the setters and are not assigned directly, because CCamera also
    // keeps inverses and products that depend on them.
    to->SetViewMat(from->m_view);
    to->SetProjMat(from->m_projection);
}

// Answers with the id of the camera last given to camera_apply, or -1 when none is active, for
// example after that camera was destroyed.
void F_CameraGetActive(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    Real(r, g_CameraManager.active ? g_CameraManager.active->m_id : -1);
}

// Looks the default id up each time, so an id whose camera is no longer in the table is reported
// as -1.
void F_CameraGetDefault(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    Real(r, CameraManager::GetCamera(g_DefaultCameraId) ? g_DefaultCameraId : -1);
}

// An id with no camera is ignored and the old default stays. The result is -1 in both cases.
void F_CameraSetDefault(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(r, -1);
    const int32_t id = QZGI32(args, 0);
    if (CameraManager::GetCamera(id)) g_DefaultCameraId = id;
}

// One body serves both matrices. View is fixed at compile time and picks the name in the messages
// and the setter.
template <bool View>
void F_CameraSetMat(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CCamera* c = CameraArg(r, argc, args, 2);
    Matrix m;
    if (!c || !MatrixArg(args, 1, View ? "camera_set_view_mat" : "camera_set_proj_mat", &m)) return;
    // Works off a pending rectangle or angle change first. Setting only the view matrix would
    // otherwise leave the projection as it was before that change.
    c->RebuildIfDirty();
    if (View)
        c->SetViewMat(m);
    else
        c->SetProjMat(m);
}

// Set is a member function pointer, so the begin, end and update setters share this body. The raw
// value is passed on, and what counts as a valid script is left to the camera.
template <void (CCamera::*Set)(const RValue&)>
void F_CameraSetScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CCamera* c = CameraArg(r, argc, args, 2)) (c->*Set)(args[1]);
}

// A and B name the two fields to write. Dirty is true for position and size, which feed the
// matrices, and false for speed and border, which don't call for a rebuild.
template <float CCamera::*A, float CCamera::*B, bool Dirty>
void F_CameraSetPair(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CCamera* c = CameraArg(r, argc, args, 3);
    if (!c) return;
    c->*A = QZGF(args, 1);
    c->*B = QZGF(args, 2);
    // Only marks the camera. The rebuild waits for RebuildIfDirty, so setting position and then
    // size costs one rebuild and not two.
    if (Dirty) c->m_dirty = true;
}

void F_CameraSetViewAngle(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CCamera* c = CameraArg(r, argc, args, 2)) c->m_angle = QZGF(args, 1), c->m_dirty = true;
}

// Stores the number as given and leaves the matrices alone, as the target itself is no part of the
// rectangle.
void F_CameraSetViewTarget(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CCamera* c = CameraArg(r, argc, args, 2)) c->m_target = QZGI32(args, 1);
}

template <bool View>
void F_CameraGetMat(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CCamera* c = CameraArg(r, argc, args, 1);
    if (!c) return;
    // Without this a script that moves the camera and then reads a matrix would get the one from
    // before the move.
    c->RebuildIfDirty();
    // A copy, because the sign change below must not reach the camera's own projection.
    Matrix m = View ? c->m_view : c->m_projection;
    if (!View)
        for (auto& row : m.m) row[1] = -row[1];
    NewRealArray(r, m);
}

// The stored value, method or index, replaces the -1 that CameraArg put in r.
template <RValue CCamera::*Slot>
void F_CameraGetScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CCamera* c = CameraArg(r, argc, args, 1)) RValue_InitCopy(&r, &(c->*Slot));
}

// Reads the field as it stands without a rebuild, since the setters write these fields at once and
// only the matrices lag behind.
template <float CCamera::*Field>
void F_CameraGetField(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CCamera* c = CameraArg(r, argc, args, 1)) Real(r, c->*Field);
}

void F_CameraGetViewTarget(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const CCamera* c = CameraArg(r, argc, args, 1);
    if (!c) return;
    // A negative target such as -1 goes back as a plain number. Only zero and above can become an
    // instance reference.
    if (c->m_target < 0)
        Real(r, c->m_target);
    else
        Ref(r, REFKIND_INSTANCE, c->m_target);
}

// --- Views -----------------------------------------------------------------------------------

CView* ViewArg(RValue* args)
{
    CRoom* room = g_World.room;
    if (!room) return nullptr;
    const int32_t index = QZGI32(args, 0);
    // An index outside the range falls back to view 0, so -1 and kRoomViewCount both act on the
    // first view. Null therefore means only that no room is running.
    return &room->views[index >= 0 && index < kRoomViewCount ? index : 0];
}

// Rounds to the nearest whole number. In the default rounding mode a half goes to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundedArg(RValue* args, int32_t index) { return Real_ToInt32Sat(std::nearbyint(QZGR(args, index))); }

template <int32_t CView::*Field>
void F_ViewGetPort(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CView* v = ViewArg(args);
    Real(r, v ? v->*Field : -1);
}

// Also serves view_set_camera, as the camera id is an int32_t field like the ports.
template <int32_t CView::*Field>
void F_ViewSetPort(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(r, -1);
    if (CView* v = ViewArg(args)) v->*Field = RoundedArg(args, 1);
}

void F_ViewGetVisible(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CView* v = ViewArg(args);
    Real(r, v ? (v->visible ? 1 : 0) : -1);
}

void F_ViewSetVisible(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(r, -1);
    // The value is already whole here, so visible means 1 or more: 0.6 rounds to 1 and shows the
    // view, 0.5 rounds to 0 and hides it, and negative numbers hide it.
    if (CView* v = ViewArg(args)) v->visible = RoundedArg(args, 1) > 0.5;
}

void F_ViewGetSurfaceId(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CView* v = ViewArg(args);
    if (v)
        Ref(r, REFKIND_SURFACE, v->surfaceId);
    else
        Real(r, -1);
}

void F_ViewSetSurfaceId(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(r, -1);
    if (CView* v = ViewArg(args)) v->surfaceId = QZGRef(args, 1, REFKIND_SURFACE, false);
}

// Answers 0 when no room is running, unlike the other view queries, which answer -1.
void F_ViewGetCamera(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CView* v = ViewArg(args);
    Real(r, v ? v->camera : 0);
}

}  // namespace

// Ties each script name to its function. The number is the count the function expects, except for
// camera_create_view, where 4 is the least it takes.
void Camera_RegisterFunctions()
{
    Function_Add("camera_create", F_CameraCreate, 0);
    Function_Add("camera_create_view", F_CameraCreateView, 4);
    Function_Add("camera_destroy", F_CameraDestroy, 1);
    Function_Add("camera_apply", F_CameraApply, 1);
    Function_Add("camera_copy_transforms", F_CameraCopyTransforms, 2);
    Function_Add("camera_get_active", F_CameraGetActive, 0);
    Function_Add("camera_get_default", F_CameraGetDefault, 0);
    Function_Add("camera_set_default", F_CameraSetDefault, 1);
    Function_Add("camera_set_view_mat", F_CameraSetMat<true>, 2);
    Function_Add("camera_set_proj_mat", F_CameraSetMat<false>, 2);
    Function_Add("camera_set_update_script", F_CameraSetScript<&CCamera::SetUpdateScript>, 2);
    Function_Add("camera_set_begin_script", F_CameraSetScript<&CCamera::SetBeginScript>, 2);
    Function_Add("camera_set_end_script", F_CameraSetScript<&CCamera::SetEndScript>, 2);
    // The last template argument must be true for fields that the matrices are built from, or a
    // change would not show until something else marks the camera.
    Function_Add("camera_set_view_pos", F_CameraSetPair<&CCamera::m_viewX, &CCamera::m_viewY, true>, 3);
    Function_Add("camera_set_view_size", F_CameraSetPair<&CCamera::m_viewWidth, &CCamera::m_viewHeight, true>, 3);
    Function_Add("camera_set_view_speed", F_CameraSetPair<&CCamera::m_speedX, &CCamera::m_speedY, false>, 3);
    Function_Add("camera_set_view_border", F_CameraSetPair<&CCamera::m_borderX, &CCamera::m_borderY, false>, 3);
    Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2);
    Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2);
    Function_Add("camera_get_view_mat", F_CameraGetMat<true>, 1);
    Function_Add("camera_get_proj_mat", F_CameraGetMat<false>, 1);
    Function_Add("camera_get_update_script", F_CameraGetScript<&CCamera::m_updateScript>, 1);
    Function_Add("camera_get_begin_script", F_CameraGetScript<&CCamera::m_beginScript>, 1);
    Function_Add("camera_get_end_script", F_CameraGetScript<&CCamera::m_endScript>, 1);
    Function_Add("camera_get_view_x", F_CameraGetField<&CCamera::m_viewX>, 1);
    Function_Add("camera_get_view_y", F_CameraGetField<&CCamera::m_viewY>, 1);
    Function_Add("camera_get_view_width", F_CameraGetField<&CCamera::m_viewWidth>, 1);
    Function_Add("camera_get_view_height", F_CameraGetField<&CCamera::m_viewHeight>, 1);
    Function_Add("camera_get_view_speed_x", F_CameraGetField<&CCamera::m_speedX>, 1);
    Function_Add("camera_get_view_speed_y", F_CameraGetField<&CCamera::m_speedY>, 1);
    Function_Add("camera_get_view_border_x", F_CameraGetField<&CCamera::m_borderX>, 1);
    Function_Add("camera_get_view_border_y", F_CameraGetField<&CCamera::m_borderY>, 1);
    Function_Add("camera_get_view_angle", F_CameraGetField<&CCamera::m_angle>, 1);
    Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1);
    Function_Add("view_get_camera", F_ViewGetCamera, 1);
    Function_Add("view_get_visible", F_ViewGetVisible, 1);
    Function_Add("view_get_xport", F_ViewGetPort<&CView::portX>, 1);
    Function_Add("view_get_yport", F_ViewGetPort<&CView::portY>, 1);
    Function_Add("view_get_wport", F_ViewGetPort<&CView::portWidth>, 1);
    Function_Add("view_get_hport", F_ViewGetPort<&CView::portHeight>, 1);
    Function_Add("view_get_surface_id", F_ViewGetSurfaceId, 1);
    Function_Add("view_set_camera", F_ViewSetPort<&CView::camera>, 2);
    Function_Add("view_set_visible", F_ViewSetVisible, 2);
    Function_Add("view_set_xport", F_ViewSetPort<&CView::portX>, 2);
    Function_Add("view_set_yport", F_ViewSetPort<&CView::portY>, 2);
    Function_Add("view_set_wport", F_ViewSetPort<&CView::portWidth>, 2);
    Function_Add("view_set_hport", F_ViewSetPort<&CView::portHeight>, 2);
    Function_Add("view_set_surface_id", F_ViewSetSurfaceId, 2);
}
