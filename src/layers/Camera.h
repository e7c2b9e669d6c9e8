// Cameras: a room rectangle, optionally rotated, turned into a view and a
// projection matrix; the global camera table; following an instance or an
// object's first instance; the begin, end and update scripts. Main thread
// only.
#pragma once

#include "core/Matrix.h"
#include "core/RValue.h"

#include <cstdint>
#include <vector>

class CInstance;
class CCameraScriptAnchor;
class IBuffer;

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    void BuildOrtho(float centreX, float centreY);
    void BuildPerspective(float centreX, float centreY);
    void RebuildMatrices();
    void RebuildIfDirty()
    {
        if (m_dirty) RebuildMatrices();
    }
    void SetViewMat(const Matrix& matrix);
    void SetProjMat(const Matrix& matrix);
    void UpdateIs2D();
    void Apply();
    void Update();
    bool RunScript(const RValue& script);
    void SetBeginScript(const RValue& script);
    void SetEndScript(const RValue& script);
    void SetUpdateScript(const RValue& script);
    void FreeScripts();
    void CopyViewFrom(const CCamera& other);
    // The room rectangle the camera shows, turned by its angle about its
    // centre as the orthographic build turns it: corners (x, y) in order
    // around it.
    void ViewQuad(float corners[8]) const;
    // The saved-game record: id, the six matrices, rectangle, speeds,
    // borders, angle, target, the three scripts as indices (a method as -1)
    // and the 2D and dirty flags. Reading fills a fresh camera; false when
    // the record is damaged. SkipRecord walks one record without keeping it.
    void WriteToBuffer(IBuffer* buffer) const;
    bool ReadFromBuffer(IBuffer* buffer);
    static bool SkipRecord(IBuffer* buffer);

    Matrix m_projection, m_view, m_viewProj;
    Matrix m_invProjection, m_invView, m_invViewProj;
    float m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
    float m_speedX = 0, m_speedY = 0;
    float m_borderX = 0, m_borderY = 0;
    float m_angle = 0;
    int32_t m_target = -1;
    int32_t m_id = -1;
    RValue m_beginScript, m_endScript, m_updateScript;
    bool m_is2D = true;
    bool m_dirty = false;
    bool m_roomCopy = false;
    bool m_kept = false;

private:
    friend class CCameraScriptAnchor;
    void StoreScript(RValue* slot, const RValue& script, const char* name);
    CInstance* FindTarget() const;
    void Follow(const CInstance* target);
    void RecomputeProducts();

    CCameraScriptAnchor* m_anchor = nullptr;
};

struct CameraManager {
    CCamera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    std::vector<CCamera*> table = std::vector<CCamera*>(1, nullptr);
    CCamera* viewCache[9] = {};
    int32_t firstFreeStart = 0;
    int32_t lastFound = -1;
    CCamera* fallback = nullptr;

    static CCamera* CreateCamera();
    static void AddCamera(CCamera* camera, int32_t id);
    static void DestroyCamera(int32_t id);
    static CCamera* GetCamera(int32_t id);
    static int32_t FindSlot(int32_t id);
    static void RefreshViewCameras();
    static void Clear();
};
extern CameraManager g_CameraManager;
extern int32_t g_DefaultCameraId;

// Numbers, integers, booleans, methods and script references pass; anything
// else raises "%s :: invalid script reference" with the built-in's name.
bool ScriptRef_Check(const RValue& value, const char* name);
// A script (or layer effect) value as an integer: a number truncated, a
// reference's index; -1 for a method, a struct or what is undefined.
int32_t ScriptValue_Index(const RValue& value);

// Room set-up: the cameras of the data file's views, the running room's
// copies at start and their end.
struct CRoom;
void Camera_MakeTemplateCameras(CRoom* room);
void Camera_FinishTemplates();
void Camera_RoomStart(CRoom* room, bool fresh);
void Camera_RoomEnd(CRoom* room);
// A room copied by script keeps its views' cameras past room ends.
void Camera_KeepDuplicated(CRoom* copy);
