// FONT payloads through the font loader inside a builder-made container,
// then text measured and laid out with every font. Damaged payloads must
// fail cleanly and no glyph or kerning read may leave the image. Seeds:
// FontFuzz_Seeds (tools/builder/FontFuzz.cpp); the draw tests run them with
// every one-word damage in CI.
#include "builder/FontFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FontFuzz_Run(data, size);
    return 0;
}
