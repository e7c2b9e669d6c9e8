// Arbitrary bytes as the zlib stream of buffer_decompress.
#include "core/EngineThread.h"
#include "ds/Buffer.h"
#include "vm/ValueMakers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process, on the first input's thread.
    static bool started = [] {
        Thread_MarkMainThread();
        return true;
    }();
    (void)started;
    // The 1 MiB cap also keeps the int32_t casts below in range.
    if (size > (1 << 20)) return 0;
    CBuffer buffer(int32_t(size), BUFFER_GROW, 1);
    if (size) memcpy(buffer.m_data, data, size);
    // memcpy leaves the used size untouched, so it is set by hand.
    buffer.m_usedSize = int32_t(size);
    int32_t outSize = 0;
    Mem_Free(buffer.Decompress(&outSize));
    return 0;
}
