// Atlas pages as engine textures: the page table of the data file, page
// image files in the save area or the bundle, and the page decoders.
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonAsync.h"

#include "draw/ImageDecode.h"
#include "draw/PNGReader.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "platform/Files.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonAlloc.h"
#include "core/MemoryManager.h"
#include "vm/ValueMakers.h"

#include <cstring>

SkeletonPageTable g_SkeletonPageTable;
bool SkeletonAsset_FreeingTextures = false;

namespace {

constexpr uint32_t kRawPixels = 0x5CA1AB13u;

// Reads four bytes, lowest first. The top byte is cast before the shift because a value of 0x80 or
// more would not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Gives the caller a separate block from the engine allocator, to be released with
// MemoryManager::Free.
uint8_t* Copy(const uint8_t* pixels, size_t bytes)
{
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(bytes ? bytes : 1, __FILE__, __LINE__, false));
    if (out && bytes) memcpy(out, pixels, bytes);
    return out;
}

uint8_t* DecodeRaw(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    if (size < 16) return nullptr;
    const uint64_t w = U32(data + 4), h = U32(data + 8);
    // The header takes 16 bytes, with the width at offset 4 and the height at 8. A 2 by 2 image
    // needs 16 bytes of pixels, so its file must have at least 32; extra bytes are ignored.
    if (w == 0 || h == 0 || w > 0x4000 || h > 0x4000 || w * h * 4 > static_cast<uint64_t>(size - 16)) return nullptr;
    *width = static_cast<int32_t>(w), *height = static_cast<int32_t>(h);
    return Copy(data + 16, w * h * 4);
}

// The file's own bytes are the pixels: only a file of exactly the page's
// size is taken.
uint8_t* DecodeOwnBytes(const uint8_t* data, int32_t size, int32_t w, int32_t h, int32_t* width, int32_t* height)
{
    // A page declared as 64 by 32 accepts only a file of 8192 bytes, four for each pixel.
    if (w <= 0 || h <= 0 || int64_t{w} * h * 4 != size) return nullptr;
    *width = w, *height = h;
    return Copy(data, static_cast<size_t>(size));
}

uint8_t* DecodePNG(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    uint8_t* shared = Image_ReadPNG(data, size, width, height, false);
    // The pixels are copied out before the reader is freed, and the reader is freed on failure
    // too.
    uint8_t* out = shared && *width > 0 && *height > 0
                       ? Copy(shared, static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4)
                       : nullptr;
    Image_FreePNGReader();
    return out;
}

// The image file of a page: the save area first, then the bundle.
uint8_t* ReadPageFile(const char* path, int32_t* size)
{
    std::string resolved;
    if (File_ResolveSavePath(resolved, path) == 0 && File_ExistsAtPath(resolved))
        return File_LoadWhole(resolved, size);
    if (File_ResolveBundlePath(resolved, path) == 0 && File_ExistsAtPath(resolved))
        return File_LoadWhole(resolved, size);
    return nullptr;
}

// Entries are handed out in call order and not matched by name, so pages must load in the order of
// the table.
void LoadFromTable(AtlasPage* page)
{
    SkeletonPageTable& t = g_SkeletonPageTable;
    const int32_t i = t.next;
    auto* texture = new SkeletonPageTexture;
    texture->entry = t.entries[i];
    page->rendererObject = texture;
    page->width = t.widths[i];
    page->height = t.heights[i];
    // The cursor stops at the last entry: with three entries the calls use 0, 1, 2, then 2 again.
    if (t.next < t.count - 1) ++t.next;
}

// If reading, decoding or texture creation fails, the page keeps its declared size and gets no
// renderer object. On success the decoded size replaces the declared one.
void LoadPageFile(AtlasPage* page, const char* path)
{
    int32_t size = 0;
    uint8_t* file = ReadPageFile(path, &size);
    if (!file) return;
    int32_t w = 0, h = 0;
    uint8_t* pixels = SkeletonPage_Decode(file, size, page->width, page->height, &w, &h);
    Mem_Free(file);
    if (!pixels) return;
    const int32_t id = GR_Texture_CreateFromMemory(w, h, pixels, w * h * 4, TEXFORMAT_RGBA8, 0);
    MemoryManager::Free(pixels);
    if (id < 0) return;
    auto* texture = new SkeletonPageTexture;
    texture->textureId = id;
    page->rendererObject = texture;
    page->width = w;
    page->height = h;
}

}  // namespace

// A page from the table asks its entry on each call, so it follows a change of the entry's texture
// page.
int32_t SkeletonPageTexture::TextureId() const { return entry ? entry->texturePage : textureId; }

// Chooses the decoder by the leading bytes, not by a file extension. The declared size matters
// only for files that are bare pixels. The caller frees the result with MemoryManager::Free.
uint8_t* SkeletonPage_Decode(const uint8_t* data, int32_t size, int32_t declaredWidth, int32_t declaredHeight,
                             int32_t* width, int32_t* height)
{
    *width = *height = 0;
    if (!data || size < 4) return nullptr;
    uint8_t* out = nullptr;
    if (memcmp(data, "RAW ", 4) == 0) out = DecodeRaw(data, size, width, height);
    else if (memcmp(data, "\x89PNG", 4) == 0) out = DecodePNG(data, size, width, height);
    else if (memcmp(data, "GIF8", 4) == 0) out = ReadGIF(data, size, width, height, false);
    else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) out = Image_ReadJPEGReporting(data, size, width, height, false);
    else if (memcmp(data, "fioq", 4) == 0 || memcmp(data, "2zoq", 4) == 0) out = Image_ReadQoif(data, size, width, height);
    else if (U32(data) == kRawPixels) out = DecodeOwnBytes(data, size, declaredWidth, declaredHeight, width, height);
    // Pixels without a positive size are unusable, so the block is freed here and the caller sees
    // a plain failure.
    if (out && (*width <= 0 || *height <= 0)) {
        MemoryManager::Free(out);
        out = nullptr;
    }
    return out;
}

void CSkeletonAsset::LoadAtlasPage(AtlasPage* page, const char* path)
{
    // An atlas with its own renderer object only has its pages recorded here; otherwise a filled
    // table takes precedence over image files.
    if (page->atlas->rendererObject) return SkeletonAsync_RecordPage(page, path);
    if (g_SkeletonPageTable.count != 0) return LoadFromTable(page);
    LoadPageFile(page, path);
}

// Pages always free their renderer object; the texture goes only while
// the asset frees its atlas, and never a borrowed one.
void SkeletonPage_Release(AtlasPage* page)
{
    auto* texture = static_cast<SkeletonPageTexture*>(page->rendererObject);
    // Reads the page's own id and not TextureId(), so the texture page named by a table entry is
    // not what gets freed.
    if (SkeletonAsset_FreeingTextures && !texture->borrowed && texture->textureId != -1)
        GR_Texture_Free(texture->textureId);
    delete texture;
    page->rendererObject = nullptr;
}
