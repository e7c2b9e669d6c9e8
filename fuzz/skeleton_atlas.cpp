// Arbitrary atlas text: every page and region is read, looked up and freed
// without reading outside the text.
#include "skeleton/runtime/Atlas.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void LoadPage(AtlasPage* page, const char*)
{
    if (page->width > 4096) page->width = 4096;  // a hook may correct the size
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept in a std::string so the text has no NUL beyond its length check.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Atlas* atlas = Atlas_Create(text.data(), static_cast<int32_t>(text.size()), "dir", nullptr, {LoadPage, nullptr});
    for (const AtlasRegion* region = atlas->regions; region; region = region->next) {
        if (Atlas_FindRegion(atlas, region->name) == nullptr) __builtin_trap();
    }
    Atlas_Dispose(atlas);
    return 0;
}
