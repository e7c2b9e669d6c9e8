// Saved-game bytes as the virtual-key block: the walk and the load agree, a
// refused block leaves the table as it was, a loaded one never exceeds the
// table, and the per-step update copes with whatever keys it holds.
// Seeds: fuzz/corpus/vkeys.
#include "ds/Buffer.h"
#include "ds/VirtualKeyRecords.h"
#include "input/IOState.h"
#include "input/VirtualKeys.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IO_Reset();
    VirtualKeys_Init();
    IBuffer in(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    if (size > 0) memcpy(in.m_data, data, size);
    const bool whole = VirtualKeys_SkipRecord(&in);
    in.m_position = 0;
    const VirtualKeyTable before = VirtualKeys_Table();
    const bool loaded = VirtualKeys_Load(&in);
    Check(loaded == whole);
    const VirtualKeyTable& t = VirtualKeys_Table();
    Check(t.count <= kVirtualKeyCapacity);
    if (!loaded) Check(memcmp(&before, &t, sizeof t) == 0);
    for (int32_t i = 0; i < 4; ++i) {
        g_TouchSnapshot[i] = {kTouchTracked, size ? data[i % size] * 4 : 0, size ? data[(i + 1) % size] * 4 : 0, i};
        VirtualKeys_Update();
    }
    return 0;
}
