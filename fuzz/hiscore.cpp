// Arbitrary bytes as "hiscore.dat": nothing may crash, and the table read
// writes an image that reads back to the same table.
#include "platform/Highscore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Highscore_Clear();
    Highscore_Read(data, size);
    const std::vector<uint8_t> image = Highscore_Image();
    Highscore_Clear();
    if (!Highscore_Read(image.data(), image.size()) || Highscore_Image() != image) abort();
    return 0;
}
