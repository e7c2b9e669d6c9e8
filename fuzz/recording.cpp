// Bytes as a debug input recording: played back step by step, whatever the
// header claims, without reading past the data or overfilling the typed
// text. An even first byte sends the rest through zlib first, so the frame
// reader is reached, not only the decompressor. Seeds: fuzz/corpus/recording.
#include "input/IOState.h"
#include "input/InputRecording.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

std::vector<uint8_t> Packed(const uint8_t* data, size_t size)
{
    uLongf bound = compressBound(size);
    std::vector<uint8_t> out(bound);
    if (compress(out.data(), &bound, data, size) != Z_OK) return {};
    out.resize(bound);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    IO_Reset();
    InputRecorder_Reset();
    const std::vector<uint8_t> bytes = data[0] % 2 == 0 ? Packed(data + 1, size - 1)
                                                        : std::vector<uint8_t>(data + 1, data + size);
    InputPlayback_Start("fuzz", bytes.data(), static_cast<int32_t>(bytes.size()));
    for (int step = 0; step < 4096 && InputRecorder_Playing(); ++step) {
        InputPlayback_Step();
        Check(g_IOState.keyboardStringLength >= 0 && g_IOState.keyboardStringLength <= kIOStringCapacity);
        Check(g_IOWindowState.keyboardString[g_IOState.keyboardStringLength] == 0);
    }
    InputRecorder_Reset();
    return 0;
}
