// Texture data: whole data files through the TPAG and TXTR loaders with
// every page then decoded, and lone images (PNG, "RAW ", DDS and the header
// kinds) read and decoded. Seeds: fuzz/corpus/textures
// (TextureFuzz_Seeds in tools/builder/TextureFuzz.cpp); the graphics tests
// run them with every one-word damage in CI.
#include "builder/TextureFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TextureFuzz_Run(data, size);
    return 0;
}
