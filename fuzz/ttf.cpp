// Random bytes as a font file for font_add, then text measured and glyphs
// rendered into the glyph cache. Seeds: a real face cut at several lengths
// (the draw tests run them in CI).
#include "builder/FontFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TtfFuzz_Run(data, size);
    return 0;
}
