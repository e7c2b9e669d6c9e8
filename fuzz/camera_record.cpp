// Saved-game bytes as one camera record: the walk and the reader must agree
// on whether it is whole and where it ends, and a camera read back writes a
// record that reads back to the same bytes. Seeds: fuzz/corpus/camera_record
// (real records; the layer tests check they still walk whole).
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "ds/Buffer.h"
#include "layers/Camera.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

std::unique_ptr<IBuffer> Written(const CCamera& camera)
{
    auto out = std::make_unique<IBuffer>(16, BUFFER_GROW, 1);
    camera.WriteToBuffer(out.get());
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
    const bool whole = CCamera::SkipRecord(&in);
    const int32_t end = in.m_position;
    in.m_position = 0;
    CCamera camera;
    Check(camera.ReadFromBuffer(&in) == whole);
    if (!whole) return 0;
    Check(in.m_position == end);
    // Once written, the record is stable (NaNs read back quiet).
    const auto first = Written(camera);
    CCamera again;
    Check(again.ReadFromBuffer(first.get()));
    const auto second = Written(again);
    CCamera third;
    Check(third.ReadFromBuffer(second.get()));
    const auto last = Written(third);
    Check(second->m_usedSize == last->m_usedSize && memcmp(second->m_data, last->m_data, size_t(last->m_usedSize)) == 0);
    return 0;
}
