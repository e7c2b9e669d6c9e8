// Saved-game bytes as one layer record: the walk and the reader must agree
// on whether it is whole and where it ends, neither may read outside the
// buffer, and a layer read back writes a record that reads back to the
// same bytes. Seeds: fuzz/corpus/layer_record (real records; the layer
// tests check they still walk whole).
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "ds/Buffer.h"
#include "layers/Layer.h"
#include "layers/LayerSave.h"
#include "world/Room.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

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
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        return true;
    }();
    (void)started;
    IBuffer in(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    if (size > 0) memcpy(in.m_data, data, size);
    const bool whole = Layer_SkipRecord(&in);
    const int32_t end = in.m_position;
    in.m_position = 0;
    CRoom room, again, third;
    Check(Layer_ReadFromBuffer(&room, &in, false) == whole);
    if (whole) {
        Check(in.m_position == end);
        // Once written, the record is stable (NaNs read back quiet).
        const auto first = Written(room);
        Check(Layer_ReadFromBuffer(&again, first.get(), false));
        const auto second = Written(again);
        Check(Layer_ReadFromBuffer(&third, second.get(), false));
        const auto last = Written(third);
        Check(second->m_usedSize == last->m_usedSize &&
              memcmp(second->m_data, last->m_data, size_t(last->m_usedSize)) == 0);
    }
    for (CRoom* r : {&room, &again, &third}) Layer_ClearRoomLayers(r);
    return 0;
}
