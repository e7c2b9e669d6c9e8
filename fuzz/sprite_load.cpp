// Sprites loaded from memory with the frame count and flags taken from the
// first bytes, and "data:" URLs made of the rest. Seeds: fuzz/corpus/sprite_load.
#include "draw/Sprite.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "gfx/TextureTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int32_t frames = static_cast<int8_t>(data[0]);
    const uint8_t flags = data[1];
    data += 2;
    size -= 2;
    g_ErrorState.suppressed = true;  // libjpeg's fatal errors are script errors on the main thread
    try {
        CSprite sprite;
        sprite.LoadFromMemory(data, static_cast<int32_t>(size), frames, flags & 1, flags & 2, flags & 4, flags >> 4,
                              flags >> 5, flags & 8);
        CSprite fromURL;
        const std::string url = "data:" + std::string(reinterpret_cast<const char*>(data), size);
        fromURL.LoadFromFile(url.c_str(), frames, flags & 1, flags & 2, flags & 4, 0, 0, flags & 8);
    } catch (...) {
        // libjpeg's fatal errors are raised as script errors.
    }
    // The sprites are gone; their texture slots go with the table.
    GR_Texture_ClearTable();
    return 0;
}
