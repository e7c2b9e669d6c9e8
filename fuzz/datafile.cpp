// Game data files through the loader: both passes and the scripts'
// preparation. Damaged files must fail cleanly, never read outside the image
// or hang. Seeds: fuzz/corpus/datafile (made with build-game).
#include "builder/LoadCheck.h"

#include "core/DebugConsole.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadCheck_Run(data, size);
    return 0;
}
