// The layers' part of game saves: each running room's layers, the cursor
// sprite and the application surface fitted to the loaded room.
#include "layers/GameSaveLayers.h"

#include "ds/SaveRecord.h"
#include "layers/AppSurface.h"
#include "layers/Layer.h"
#include "layers/LayerSave.h"
#include "layers/ViewFrame.h"
#include "world/GameSaveHooks.h"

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

}  // namespace

void GameSaveLayers_Install()
{
    GameSaveHooks& h = Game_SaveHooks();
    h.writeLayers = WriteLayers;
    h.readLayers = ReadLayers;
    h.skipLayers = SkipLayers;
    h.cursorSprite = [] { return g_CursorSprite; };
    h.setCursorSprite = [](int32_t sprite) { g_CursorSprite = sprite; };
    h.fitApplicationSurface = Room_FitApplicationSurface;
}
