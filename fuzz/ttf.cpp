// Random bytes as a font file for font_add, then text measured and glyphs
// rendered into the glyph cache. Seed it with the system's faces (for
// example /usr/share/fonts/truetype/dejavu); the draw tests run a real face
// cut at several lengths in CI.
#include "builder/FontFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TtfFuzz_Run(data, size);
    return 0;
}
