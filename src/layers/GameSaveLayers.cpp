// The layers' part of game saves: each running room's layers, the cursor
// sprite and the application surface fitted to the loaded room.
#include "layers/GameSaveLayers.h"

#include "ds/Buffer.h"
#include "ds/SaveRecord.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "layers/LayerSave.h"
#include "layers/ViewFrame.h"
#include "world/GameSaveHooks.h"

#include <vector>

namespace {

// The smallest layer record: twelve fixed fields beside its name and four
// empty element groups.
constexpr int32_t kLayerRecordMinBytes = 4 * 16;

void WriteLayers(CRoom* room, IBuffer* buffer)
{
    const RoomLayers* state = Layer_RoomState(room);
    Record_WriteS32(buffer, state->layers.count);
    for (const CLayer* layer = state->layers.head; layer; layer = layer->next) Layer_WriteToBuffer(layer, buffer);
}

// The layer count; false when the bytes left cannot hold that many.
bool ReadCount(IBuffer* buffer, int32_t* count)
{
    RecordReader r(buffer);
    *count = r.S32();
    return r.Count(*count, kLayerRecordMinBytes);
}

bool ReadLayers(CRoom* room, IBuffer* buffer, bool currentRoom)
{
    int32_t count = 0;
    if (!ReadCount(buffer, &count)) return false;
    for (int32_t n = 0; n < count; ++n) {
        if (!Layer_ReadFromBuffer(room, buffer, currentRoom)) return false;
    }
    return true;
}

bool SkipLayers(IBuffer* buffer)
{
    int32_t count = 0;
    if (!ReadCount(buffer, &count)) return false;
    for (int32_t n = 0; n < count; ++n) {
        if (!Layer_SkipRecord(buffer)) return false;
    }
    return true;
}

// --- Cameras: the slot count, then each slot flagged 1 with its camera or 0.

void WriteCameras(IBuffer* buffer)
{
    const std::vector<CCamera*>& table = g_CameraManager.table;
    Record_WriteS32(buffer, static_cast<int32_t>(table.size()));
    for (const CCamera* camera : table) {
        Record_WriteS32(buffer, camera ? 1 : 0);
        if (camera) camera->WriteToBuffer(buffer);
    }
}

// The slot count; false when the bytes left cannot hold that many flags.
bool ReadSlotCount(IBuffer* buffer, int32_t* count)
{
    RecordReader r(buffer);
    *count = r.S32();
    return r.Count(*count, 4);
}

// The flag of the next slot: 1 a camera follows, 0 none; false for others.
bool ReadFlag(IBuffer* buffer, bool* present)
{
    RecordReader r(buffer);
    const int32_t flag = r.S32();
    *present = flag == 1;
    return r.Ok() && (flag == 0 || flag == 1);
}

bool ReadCameras(IBuffer* buffer)
{
    for (const CCamera* camera : std::vector<CCamera*>(g_CameraManager.table))
        if (camera) CameraManager::DestroyCamera(camera->m_id);
    int32_t count = 0;
    if (!ReadSlotCount(buffer, &count)) return false;
    for (int32_t n = 0; n < count; ++n) {
        bool present = false;
        if (!ReadFlag(buffer, &present)) return false;
        if (!present) continue;
        auto* camera = new CCamera();
        if (!camera->ReadFromBuffer(buffer)) {
            delete camera;
            return false;
        }
        CameraManager::AddCamera(camera, camera->m_id);
    }
    return true;
}

// A camera goes back into the slot of its id, which must be one of the
// saved slots.
bool SkipCamera(IBuffer* buffer, int32_t slots)
{
    RecordReader r(buffer);
    const int32_t at = buffer->m_position;
    const int32_t id = r.S32();
    buffer->m_position = at;
    return r.Ok() && id >= 0 && id < slots && CCamera::SkipRecord(buffer);
}

bool SkipCameras(IBuffer* buffer)
{
    int32_t count = 0;
    if (!ReadSlotCount(buffer, &count)) return false;
    for (int32_t n = 0; n < count; ++n) {
        bool present = false;
        if (!ReadFlag(buffer, &present)) return false;
        if (present && !SkipCamera(buffer, count)) return false;
    }
    return true;
}

}  // namespace

void GameSaveLayers_Install()
{
    GameSaveHooks& h = Game_SaveHooks();
    h.writeLayers = WriteLayers;
    h.readLayers = ReadLayers;
    h.skipLayers = SkipLayers;
    h.writeCameras = WriteCameras;
    h.readCameras = ReadCameras;
    h.skipCameras = SkipCameras;
    h.cursorSprite = [] { return g_CursorSprite; };
    h.setCursorSprite = [](int32_t sprite) { g_CursorSprite = sprite; };
    h.fitApplicationSurface = Room_FitApplicationSurface;
}
