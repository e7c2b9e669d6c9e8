// Saved-game bytes as one layer record: the walk and the reader must agree
// on whether it is whole and where it ends, neither may read outside the
// buffer, and a layer read back writes a record that reads back to the
// same bytes. Seeds: fuzz/corpus/layer_record (real records; the layer
// tests check they still walk whole).
#include "RecordFuzz.h"

#include "layers/Layer.h"
#include "layers/LayerSave.h"
#include "world/Room.h"

namespace {

bool Read(CRoom& room, IBuffer* buffer) { return Layer_ReadFromBuffer(&room, buffer, false); }

// The room's last layer, written out and rewound.
std::unique_ptr<IBuffer> Written(CRoom& room)
{
    auto out = std::make_unique<IBuffer>(16, BUFFER_GROW, 1);
    Layer_WriteToBuffer(room.layers->layers.tail, out.get());
    out->m_position = 0;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CRoom rooms[3];
    RecordFuzz_Run<CRoom>(data, size, Layer_SkipRecord, Read, Written, rooms);
    for (CRoom& r : rooms) Layer_ClearRoomLayers(&r);
    return 0;
}
