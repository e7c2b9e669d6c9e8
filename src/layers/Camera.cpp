/*
 * Keeps the cameras in a table of slots, moves them after their targets, builds their matrices and
 * hands these to the graphics layer. Template cameras are made first and Camera_FinishTemplates
 * then closes their range; a fresh room start gives every view a copy of its template, and the
 * room's end drops the copies that are not kept. An update either runs the camera's script or
 * follows the target and rebuilds the matrices, which Apply later sends to the device. All lookups
 * share g_CameraManager, whose last found slot and view cache must never outlive the cameras they
 * point to.
 */
#include "layers/Camera.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "ds/SaveRecord.h"
#include "gfx/Graphics.h"
#include "vm/RealToInt.h"
#include "gfx/Surface.h"
#include "gfx/VertexBatch.h"
#include "startup/Scripts.h"
#include "vm/RefKind.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <algorithm>
#include <array>
#include <cmath>

// The one state behind CameraManager's functions. Its table owns the cameras; active, fallback and
// viewCache merely point at them.
CameraManager g_CameraManager;
// The camera that RefreshViewCameras puts in entry 0 of the view cache; -1 means there is none.
int32_t g_DefaultCameraId = -1;

namespace {

// Pi / 180, so that 90 degrees becomes about 1.5708 radians.
constexpr float kDegrees = 0.017453292f;

// The value of a script slot that is not set: ScriptValue_Index turns it into -1, which RunScript
// takes as nothing to run.
RValue MinusOne()
{
    RValue v{};
    v.real = -1.0;
    v.kind = RV_NUMBER;
    return v;
}

// The inverse kept in place; a singular matrix stays as it is.
Matrix InverseOf(const Matrix& m)
{
    Matrix inverse = m;
    Matrix_Inverse(&inverse);
    return inverse;
}

Matrix Identity() { return Matrix_Identity(); }

// The look-at of the 2D builds: eye at (cx, cy, eyeZ) towards (cx, cy, 0),
// up turned by the angle.
Matrix LookAt(float cx, float cy, float eyeZ, float angle)
{
    // The eye is straight above the target, so only up carries the angle: 0 degrees gives (0, 1,
    // 0) and 90 degrees gives (-1, 0, 0).
    const float eye[3] = {cx, cy, eyeZ};
    const float target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(-angle * kDegrees), std::cos(-angle * kDegrees), 0.0f};
    Matrix view;
    Matrix_BuildLookAt(&view, eye, target, up);
    return view;
}

bool IsMethod(const RValue& v)
{
    return RValue_GetKind(&v) == RV_OBJECT && v.obj && v.obj->m_objectKind == OBJECT_KIND_METHOD;
}

// Applies the near edge first and the far edge second, so the far edge wins when the room is
// smaller than the view: size 640 in a room of 320 gives -320. Without a room just the lower bound
// of 0 holds.
float Clamped(float n, float size, float roomSize, bool haveRoom)
{
    n = std::max(n, 0.0f);
    if (haveRoom && n + size > roomSize) n = roomSize - size;
    return n;
}

// The new left (top) edge that keeps p inside the border.
float FollowAxis(float p, float border, float start, float size, float half)
{
    // With borders that meet or overlap there is no free zone left, so p is centred. Otherwise,
    // with border 32, start 100 and size 640, p = 120 moves the edge to 88, p = 720 moves it to
    // 112, and p = 400 leaves it at 100.
    if (size <= 2 * border) return p - half;
    if (start > p - border) return p - border;
    if (p + border > start + size) return p + border - size;
    return start;
}

// Moves from current towards wanted by at most speed: from 100 to 112 at speed 5 gives 105. A
// negative speed means no limit, and speed 0 holds the camera still.
float Limited(float wanted, float current, float speed)
{
    if (speed < 0 || std::fabs(wanted - current) <= speed) return wanted;
    return wanted > current ? current + speed : current - speed;
}

}  // namespace

// Keeps the camera's script values alive for the collector.
class CCameraScriptAnchor : public CScriptObject {
public:
    explicit CCameraScriptAnchor(CCamera* camera) : CScriptObject(0, RV_UNSET, OBJECT_KIND_ENGINE), m_camera(camera)
    {
        // As a root the anchor is reached by the collector without any script object referring to
        // it. FreeScripts takes it off again.
        GC_AddRoot(this);
    }

    // Queues the three script values so that methods stored in them survive a collection. Once
    // FreeScripts has cut the link there is nothing left to queue.
    bool Mark(uint32_t* bitmap, int32_t bitCount) override
    {
        if (!CScriptObject::Mark(bitmap, bitCount)) return false;
        if (m_camera) {
            for (const RValue* v : {&m_camera->m_beginScript, &m_camera->m_endScript, &m_camera->m_updateScript})
                QueueValue(v);
        }
        return true;
    }

    // The anchor ends its own life here, so nothing may touch it after this call. The camera is
    // not freed with it.
    void FreeContents(bool keepSmallMap) override
    {
        CScriptObject::FreeContents(keepSmallMap);
        delete this;
    }

    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override
    {
        CScriptObject::FreeContentsDeferred(keepSmallMap, list);
        delete this;
    }

    // Not owned. FreeScripts sets it to null, because the anchor can outlast its camera until the
    // collector frees it.
    CCamera* m_camera;
};

// --- CCamera ----------------------------------------------------------------------------------

CCamera::CCamera()
    : m_projection(Identity()), m_view(Identity()), m_viewProj(Identity()), m_invProjection(Identity()),
      m_invView(Identity()), m_invViewProj(Identity()), m_beginScript(MinusOne()), m_endScript(MinusOne()),
      m_updateScript(MinusOne())
{
}

// Detaches the anchor before the script values it points at go away with the camera.
CCamera::~CCamera() { FreeScripts(); }

// Both matrix setters end here. When view and projection are set one after the other, the products
// in between mix new and old, and the second call puts them right.
void CCamera::RecomputeProducts()
{
    Matrix_Multiply(&m_viewProj, &m_view, &m_projection);
    m_invViewProj = InverseOf(m_viewProj);
    UpdateIs2D();
}

void CCamera::SetViewMat(const Matrix& matrix)
{
    m_view = matrix;
    m_invView = InverseOf(matrix);
    RecomputeProducts();
}

void CCamera::SetProjMat(const Matrix& matrix)
{
    m_projection = matrix;
    m_invProjection = InverseOf(matrix);
    RecomputeProducts();
}

// The camera counts as 2D when the projection merely scales and shifts each axis, with no
// perspective term, and room x and y do not affect depth. Turning the view by its angle keeps this
// true; the 1 that BuildPerspective puts in [2][3] makes it false.
void CCamera::UpdateIs2D()
{
    const auto& p = m_projection.m;
    const auto& v = m_view.m;
    m_is2D = p[0][1] == 0 && p[0][2] == 0 && p[1][0] == 0 && p[1][2] == 0 && p[2][0] == 0 && p[2][1] == 0 &&
             p[2][3] == 0 && v[0][2] == 0 && v[1][2] == 0;
}

// The eye is at -16000 and the depth range is 32000, so depth 0 lies in the middle and depths from
// -16000 to 16000 fit.
void CCamera::BuildOrtho(float cx, float cy)
{
    Matrix projection;
    Matrix_BuildOrtho(&projection, m_viewWidth, m_viewHeight, 0.0f, 32000.0f);
    SetViewMat(LookAt(cx, cy, -16000.0f, m_angle));
    SetProjMat(projection);
    m_dirty = false;
}

// Writes x, y pairs going round the view from its unturned top left corner. A 640 by 480 view at
// (0, 0) gives (0, 0), (640, 0), (640, 480), (0, 480); at 90 degrees the first corner becomes
// (560, -80).
void CCamera::ViewQuad(float corners[8]) const
{
    // The look-at's right and up axes in the room: (cos, sin) and (-sin, cos).
    const float c = std::cos(m_angle * kDegrees), s = std::sin(m_angle * kDegrees);
    const float hw = m_viewWidth * 0.5f, hh = m_viewHeight * 0.5f;
    const float cx = m_viewX + hw, cy = m_viewY + hh;
    const float ax = hw * c, ay = hw * s, bx = -hh * s, by = hh * c;
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] = cx + signs[k][0] * ax + signs[k][1] * bx;
        corners[2 * k + 1] = cy + signs[k][0] * ay + signs[k][1] * by;
    }
}

void CCamera::BuildPerspective(float cx, float cy)
{
    Matrix projection = Identity();
    // A view without width or height leaves a at 0 and the projection at identity, which avoids
    // dividing by zero.
    const float a = m_viewWidth != 0 ? -m_viewHeight / m_viewWidth : 0.0f;
    if (a != 0) {
        projection = Matrix{};
        projection.m[0][0] = 2.0f;
        projection.m[1][1] = 2.0f / a;
        projection.m[2][2] = 1.0000312f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -1.0000312f;
    }
    // With the eye one view width away, the plane at depth 0 fills the view exactly: for width 640
    // the edge at 320 comes to 320 * 2 / 640 = 1.
    SetViewMat(LookAt(cx, cy, -m_viewWidth, m_angle));
    SetProjMat(projection);
    m_dirty = false;
}

void CCamera::RebuildMatrices()
{
    const float cx = m_viewX + m_viewWidth * 0.5f, cy = m_viewY + m_viewHeight * 0.5f;
    // The projection itself tells which kind the camera has: [2][3] is 0 for ortho and 1 for
    // perspective. A matrix set by a game is replaced here by a built one of the same kind.
    if (m_projection.m[2][3] == 0.0f)
        BuildOrtho(cx, cy);
    else
        BuildPerspective(cx, cy);
}

// Graphics receives the matrices even when there is no device, so code that reads the view from
// there still gets this camera's.
void CCamera::Apply()
{
    RebuildIfDirty();
    Graphics::SetViewFromMatrices(m_view, m_projection, &m_invView, &m_invViewProj);
    if (!GR_HasDevice()) return;
    // What is already batched belongs to the old matrices and has to be drawn before they change.
    Graphics::Flush();
    // Room y grows downwards on screen: the device gets y negated.
    Matrix flipped = m_projection;
    for (auto& row : flipped.m) row[1] = -row[1];
    Graphics::SetMatrix(MATRIX_VIEW, m_view);
    Graphics::SetMatrix(MATRIX_PROJECTION, flipped);
}

// Targets above 99999 are instance ids; the rest are object indices, for which the first live
// instance is taken. Null means nothing to follow, and the camera then stays where it is.
CInstance* CCamera::FindTarget() const
{
    if (m_target > 99999) {
        CInstance* i = Instance_FindById(m_target);
        return i && i->IsLive() ? i : nullptr;
    }
    const CObjectType* type = Object_FindByIndex(m_target);
    if (!type) return nullptr;
    for (CInstance* i : type->m_instances)
        if (i->IsLive()) return i;
    return nullptr;
}

// Finds the wanted edges, clamps them to the room and only then limits the step. A camera that
// starts outside the room therefore moves in at its speed instead of jumping.
void CCamera::Follow(const CInstance* target)
{
    const float hw = m_viewWidth * 0.5f, hh = m_viewHeight * 0.5f;
    const float px = std::floor(target->m_x), py = std::floor(target->m_y);
    float nx = FollowAxis(px, m_borderX, m_viewX, m_viewWidth, hw);
    float ny = FollowAxis(py, m_borderY, m_viewY, m_viewHeight, hh);
    const CRoom* room = g_World.room;
    nx = Clamped(nx, m_viewWidth, room ? static_cast<float>(room->width) : 0.0f, room != nullptr);
    ny = Clamped(ny, m_viewHeight, room ? static_cast<float>(room->height) : 0.0f, room != nullptr);
    m_viewX = Limited(nx, m_viewX, m_speedX);
    m_viewY = Limited(ny, m_viewY, m_speedY);
    if (m_projection.m[2][3] == 0.0f)
        BuildOrtho(m_viewX + hw, m_viewY + hh);
    else
        BuildPerspective(m_viewX + hw, m_viewY + hh);
}

// A script that is set replaces the built-in behaviour: neither the following nor the rebuild
// below happens after it. A negative target means the camera follows nothing.
void CCamera::Update()
{
    if (RunScript(m_updateScript)) return;
    if (m_target >= 0) {
        if (const CInstance* target = FindTarget()) Follow(target);
    }
    RebuildIfDirty();
}

bool CCamera::RunScript(const RValue& script)
{
    CameraManager& cm = g_CameraManager;
    // While the script runs the event's object is the camera's id; the earlier value goes back at
    // the end, so an event that is under way finds its own again.
    const int32_t savedObject = g_EventState.object;
    g_EventState.object = m_id;
    RValue result{};
    RValue_SetUndefined(&result);
    bool ran = true;
    if (IsMethod(script)) {
        // A method runs with the self it is bound to, or with the shared script instance when it
        // has none. Other is the script instance in both cases.
        auto* method = static_cast<CScriptMethod*>(script.obj);
        CScriptObject* self = RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj
                                  ? method->m_boundSelf.obj
                                  : reinterpret_cast<CScriptObject*>(cm.scriptInstance);
        ScriptFunction_Invoke(self, reinterpret_cast<CScriptObject*>(cm.scriptInstance), &result, method, 0, nullptr);
    } else {
        int32_t index = ScriptValue_Index(script);
        if (index == -1) {
            ran = false;
        } else if (cm.scriptInstance) {
            // Script indices count from 100000 when called, so a stored 7 is called as 100007
            // while 100007 stays as it is.
            if (index < 100000) index += 100000;
            Function_CallByIndex(index, cm.scriptInstance, cm.scriptInstance, 0, &result, nullptr);
        }
    }
    RValue_Free(&result);
    g_EventState.object = savedObject;
    return ran;
}

void CCamera::StoreScript(RValue* slot, const RValue& script, const char* name)
{
    // The check comes before the slot is touched, so an invalid value leaves the earlier script in
    // place.
    if (!ScriptRef_Check(script, name)) return;
    // Only a method is an object the collector could free, so a camera with nothing but script
    // indices never needs an anchor.
    if (RValue_GetKind(&script) == RV_OBJECT && !m_anchor) m_anchor = new CCameraScriptAnchor(this);
    GCOwnerScope owner(m_anchor);
    RValue_Copy(slot, &script);
}

void CCamera::SetBeginScript(const RValue& s) { StoreScript(&m_beginScript, s, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue& s) { StoreScript(&m_endScript, s, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue& s) { StoreScript(&m_updateScript, s, "camera_set_update_script"); }

void CCamera::FreeScripts()
{
    if (m_anchor) {
        // The link is cut before the root is removed, so a later Mark cannot read a camera that is
        // gone. The anchor is not deleted here, since it deletes itself when its contents are
        // freed.
        m_anchor->m_camera = nullptr;
        GC_RemoveRoot(m_anchor);
        m_anchor = nullptr;
    }
    for (RValue* v : {&m_beginScript, &m_endScript, &m_updateScript}) {
        RValue_Free(v);
        RValue_SetUndefined(v);
    }
}

// Copies the matrices and the view rectangle with its angle. Id, speeds, borders, target, scripts
// and the dirty flag stay this camera's own.
void CCamera::CopyViewFrom(const CCamera& o)
{
    m_projection = o.m_projection, m_view = o.m_view, m_viewProj = o.m_viewProj;
    m_invProjection = o.m_invProjection, m_invView = o.m_invView, m_invViewProj = o.m_invViewProj;
    m_viewX = o.m_viewX, m_viewY = o.m_viewY, m_viewWidth = o.m_viewWidth, m_viewHeight = o.m_viewHeight;
    m_angle = o.m_angle;
    UpdateIs2D();
}

// A method gives -1, just like an empty slot, so RunScript has to test for methods before it asks
// for an index.
int32_t ScriptValue_Index(const RValue& v)
{
    switch (RValue_GetKind(&v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return Real_ToInt32Sat(v.real);
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return static_cast<int32_t>(v.i64);
    default:
        return -1;
    }
}

// Numbers pass without a look at whether such a script exists, which is also how -1 clears a slot.
// References must be of the script kind and objects must be methods; the rest raises an error
// under the caller's name.
bool ScriptRef_Check(const RValue& value, const char* name)
{
    switch (RValue_GetKind(&value)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        return true;
    case RV_OBJECT:
        if (IsMethod(value)) return true;
        break;
    case RV_REF:
        if (RefKind_CodeOf(value.i64) == REFKIND_SCRIPT) return true;
        break;
    default:
        break;
    }
    Error_Raise("%s :: invalid script reference", name);
    return false;
}

// --- Saved-game record -----------------------------------------------------------------------

namespace {

// The record's fields in their order, for a camera const or not.
template <class Camera>
auto SavedMatrices(Camera& c)
{
    // Writing and reading both walk this array, so its order is the record's layout. Reordering it
    // would make earlier records load into the wrong matrices.
    return std::array{&c.m_projection, &c.m_view, &c.m_viewProj, &c.m_invProjection, &c.m_invView, &c.m_invViewProj};
}

template <class Camera>
auto SavedFloats(Camera& c)
{
    return std::array{&c.m_viewX,  &c.m_viewY,   &c.m_viewWidth, &c.m_viewHeight, &c.m_speedX,
                      &c.m_speedY, &c.m_borderX, &c.m_borderY,   &c.m_angle};
}

RValue Number(int32_t n) { return RValue{{double(n)}, 0, RV_NUMBER}; }

}  // namespace

// Writes 112 values of four bytes: the id, 96 matrix elements, 9 floats, the target, 3 scripts and
// 2 flags. The room copy and kept marks are not part of it.
void CCamera::WriteToBuffer(IBuffer* b) const
{
    Record_WriteS32(b, m_id);
    for (const Matrix* matrix : SavedMatrices(*this))
        for (const auto& row : matrix->m)
            for (const float f : row) Record_WriteF32(b, f);
    for (const float* f : SavedFloats(*this)) Record_WriteF32(b, *f);
    Record_WriteS32(b, m_target);
    // Methods have no index and are written as -1, so they come back as no script.
    for (const RValue* script : {&m_beginScript, &m_endScript, &m_updateScript})
        Record_WriteS32(b, ScriptValue_Index(*script));
    Record_WriteS32(b, m_is2D);
    Record_WriteS32(b, m_dirty);
}

// The fields are overwritten as they are read and success is known only at the end, so a false
// result leaves a partly filled camera. The table is not touched; AddCamera does that.
bool CCamera::ReadFromBuffer(IBuffer* b)
{
    RecordReader r(b);
    m_id = r.S32();
    for (Matrix* matrix : SavedMatrices(*this))
        for (auto& row : matrix->m)
            for (float& f : row) f = r.F32();
    for (float* f : SavedFloats(*this)) *f = r.F32();
    m_target = r.S32();
    SetBeginScript(Number(r.S32()));
    SetEndScript(Number(r.S32()));
    SetUpdateScript(Number(r.S32()));
    m_is2D = r.Bool();
    m_dirty = r.Bool();
    return r.Ok();
}

bool CCamera::SkipRecord(IBuffer* b)
{
    // Reading into a throwaway camera moves the buffer by exactly one record, so the skip stays in
    // step when the layout changes.
    CCamera scratch;
    return scratch.ReadFromBuffer(b);
}

// --- CameraManager ----------------------------------------------------------------------------

namespace {

// The search starts at firstFreeStart, which keeps new cameras behind the templates. A full table
// doubles: with 16 slots taken the camera gets slot 16 of 32.
int32_t PlaceInFreeSlot(CCamera* camera)
{
    CameraManager& cm = g_CameraManager;
    const int32_t capacity = static_cast<int32_t>(cm.table.size());
    int32_t slot = capacity;
    for (int32_t i = cm.firstFreeStart; i < capacity; ++i) {
        if (!cm.table[static_cast<size_t>(i)]) {
            slot = i;
            break;
        }
    }
    if (slot == capacity) cm.table.resize(static_cast<size_t>(capacity) * 2, nullptr);
    cm.table[static_cast<size_t>(slot)] = camera;
    camera->m_id = slot;
    cm.lastFound = slot;
    return slot;
}

// Accepts any number, including the -1 of a failed search, and answers null for one outside the
// table.
CCamera* SlotCamera(int32_t slot)
{
    const auto& t = g_CameraManager.table;
    return slot >= 0 && static_cast<size_t>(slot) < t.size() ? t[static_cast<size_t>(slot)] : nullptr;
}

// Compares ids instead of indexing by them, because reading a record can give a camera an id other
// than its slot.
int32_t ScanFor(int32_t id)
{
    CameraManager& cm = g_CameraManager;
    for (size_t i = 0; i < cm.table.size(); ++i) {
        if (cm.table[i] && cm.table[i]->m_id == id) {
            cm.lastFound = static_cast<int32_t>(i);
            return cm.lastFound;
        }
    }
    return -1;
}

}  // namespace

CCamera* CameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    PlaceInFreeSlot(camera);
    return camera;
}

void CameraManager::AddCamera(CCamera* camera, int32_t id)
{
    if (!camera) return;
    if (id == -1) {
        PlaceInFreeSlot(camera);
        return;
    }
    CameraManager& cm = g_CameraManager;
    const int32_t capacity = static_cast<int32_t>(cm.table.size());
    // Grows to double the size, or past the id when that is not enough: from 32 slots, id 40 gives
    // 64 and id 100 gives 116.
    if (id >= capacity) cm.table.resize(static_cast<size_t>(id < 2 * capacity ? 2 * capacity : id + 16), nullptr);
    if (id < 0) return;
    if (cm.table[static_cast<size_t>(id)]) DestroyCamera(id);
    camera->m_id = id;
    cm.table[static_cast<size_t>(id)] = camera;
}

int32_t CameraManager::FindSlot(int32_t id)
{
    if (id == -1) return -1;
    const CCamera* last = SlotCamera(g_CameraManager.lastFound);
    if (last && last->m_id == id) return g_CameraManager.lastFound;
    return ScanFor(id);
}

// Tries the last found slot, then the cameras of the current views, and scans the whole table
// last. A hit in the view cache leaves lastFound alone.
CCamera* CameraManager::GetCamera(int32_t id)
{
    CameraManager& cm = g_CameraManager;
    CCamera* last = SlotCamera(cm.lastFound);
    if (last && last->m_id == id) return last;
    for (CCamera* c : cm.viewCache)
        if (c && c->m_id == id) return c;
    if (id == -1) return nullptr;
    return SlotCamera(ScanFor(id));
}

void CameraManager::DestroyCamera(int32_t id)
{
    const int32_t slot = FindSlot(id);
    if (slot < 0) return;
    CameraManager& cm = g_CameraManager;
    CCamera* camera = cm.table[static_cast<size_t>(slot)];
    // Every pointer the manager holds to this camera is cleared before the delete, or the next
    // frame could use freed memory.
    if (cm.active == camera) cm.active = nullptr;
    if (cm.fallback == camera) cm.fallback = nullptr;
    for (CCamera*& c : cm.viewCache)
        if (c == camera) c = nullptr;
    GR_Surface_ForgetStackCamera(id);
    delete camera;
    cm.table[static_cast<size_t>(slot)] = nullptr;
    if (cm.lastFound == slot) cm.lastFound = -1;
    // Looks the views up again, so a view that still names the destroyed id ends up with a null
    // entry.
    RefreshViewCameras();
}

void CameraManager::RefreshViewCameras()
{
    const CRoom* room = g_World.room;
    if (!room) return;
    CameraManager& cm = g_CameraManager;
    // Entry 0 is the default camera and view v has entry v + 1, so view 2 is found in entry 3.
    cm.viewCache[0] = SlotCamera(FindSlot(g_DefaultCameraId));
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        const int32_t id = room->views[v].camera;
        cm.viewCache[v + 1] = id == -1 ? nullptr : SlotCamera(FindSlot(id));
    }
}

// Deletes the cameras directly, without the per-camera clean-up of DestroyCamera, since all shared
// pointers are reset below. The table keeps its size and firstFreeStart its value.
void CameraManager::Clear()
{
    CameraManager& cm = g_CameraManager;
    for (CCamera*& c : cm.table) {
        delete c;
        c = nullptr;
    }
    for (CCamera*& c : cm.viewCache) c = nullptr;
    cm.active = nullptr;
    cm.scriptInstance = nullptr;
    cm.fallback = nullptr;
    cm.lastFound = -1;
}

// --- Rooms ------------------------------------------------------------------------------------

void Camera_MakeTemplateCameras(CRoom* room)
{
    // Turns each view's settings into a camera and stores its id in the view. Camera_RoomStart
    // later uses that id to find what to copy.
    for (CView& view : room->views) {
        CCamera* c = CameraManager::CreateCamera();
        c->m_viewX = view.x, c->m_viewY = view.y;
        c->m_viewWidth = view.width, c->m_viewHeight = view.height;
        c->m_speedX = static_cast<float>(view.hspeed), c->m_speedY = static_cast<float>(view.vspeed);
        c->m_borderX = static_cast<float>(view.hborder), c->m_borderY = static_cast<float>(view.vborder);
        c->m_angle = 0;
        c->m_target = view.object;
        c->BuildOrtho(view.x + view.width * 0.5f, view.y + view.height * 0.5f);
        view.camera = c->m_id;
    }
}

// Has to follow the making of the templates directly, because lookups move lastFound too. With
// templates in slots 0 to 15 the search starts at 15, finds it taken and gives the first room copy
// slot 16.
void Camera_FinishTemplates() { g_CameraManager.firstFreeStart = std::max(g_CameraManager.lastFound, 0); }

namespace {

// The instance camera and layer scripts run as: outside every room and
// object list, made once for the run.
CInstance* ScriptInstance()
{
    // Registered as a root because no room or object list refers to it, so the collector would
    // otherwise free it.
    static CInstance* instance = nullptr;
    if (!instance) {
        instance = new CInstance(0, 0, 0, -1, false);
        GC_AddRoot(instance);
    }
    return instance;
}

CCamera* CopyOf(const CCamera& from)
{
    CCamera* c = CameraManager::CreateCamera();
    c->m_viewX = from.m_viewX, c->m_viewY = from.m_viewY;
    c->m_viewWidth = from.m_viewWidth, c->m_viewHeight = from.m_viewHeight;
    c->m_speedX = from.m_speedX, c->m_speedY = from.m_speedY;
    c->m_borderX = from.m_borderX, c->m_borderY = from.m_borderY;
    c->m_angle = from.m_angle;
    c->m_target = from.m_target;
    // Going through the setters gives the copy its own anchor when a script is a method; copying
    // the values alone would leave them unmarked.
    c->SetBeginScript(from.m_beginScript);
    c->SetEndScript(from.m_endScript);
    c->SetUpdateScript(from.m_updateScript);
    c->SetViewMat(from.m_view);
    c->SetProjMat(from.m_projection);
    // Marks the copy for the sweep in Camera_RoomEnd, which leaves cameras without this mark
    // alone.
    c->m_roomCopy = true;
    c->m_kept = from.m_kept;
    return c;
}

}  // namespace

void Camera_RoomStart(CRoom* room, bool fresh)
{
    if (fresh) {
        // Each view is pointed at a copy, so what the room does to its cameras never reaches the
        // templates. A view whose camera is not found gets -1.
        for (CView& view : room->views) {
            const CCamera* from = CameraManager::GetCamera(view.camera);
            view.camera = from ? CopyOf(*from)->m_id : -1;
        }
    }
    CameraManager& cm = g_CameraManager;
    if (!cm.scriptInstance) cm.scriptInstance = ScriptInstance();
    // Reads the views of g_World.room and not of the parameter, so the room must already be the
    // current one here.
    CameraManager::RefreshViewCameras();
}

void Camera_RoomEnd(CRoom* room)
{
    CameraManager& cm = g_CameraManager;
    // The views' cameras take over the room's persistence before the sweep, which then destroys
    // the copies that are not kept. Copies held for another persistent room have m_kept set and
    // survive.
    for (const CView& view : room->views) {
        if (CCamera* c = CameraManager::GetCamera(view.camera)) c->m_kept = room->persistent;
    }
    cm.scriptInstance = nullptr;
    for (size_t i = static_cast<size_t>(cm.firstFreeStart); i < cm.table.size(); ++i) {
        const CCamera* c = cm.table[i];
        if (c && c->m_roomCopy && !c->m_kept) CameraManager::DestroyCamera(c->m_id);
    }
    // Needed after the sweep, because each DestroyCamera fills the cache again from the room that
    // is ending.
    for (CCamera*& c : cm.viewCache) c = nullptr;
}

// Without the room copy mark the sweep in Camera_RoomEnd passes these cameras over, so the
// duplicated room can still find them when it starts.
void Camera_KeepDuplicated(CRoom* copy)
{
    for (const CView& view : copy->views) {
        if (view.camera == -1) continue;
        if (CCamera* c = CameraManager::GetCamera(view.camera)) c->m_roomCopy = false;
    }
}
