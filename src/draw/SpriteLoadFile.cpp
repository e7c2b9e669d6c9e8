// Sprites loaded at run time from files, "data:" URLs and memory: the image
// decoded by its leading bytes and cut into frames side by side, or a raw
// or DDS texture kept as it is (those collide by their rectangle).
#include "draw/Bitmap.h"
#include "draw/ImageDecode.h"
#include "draw/PNGReader.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntimeInternal.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "platform/Files.h"
#include "draw/SpriteSkeletonHooks.h"
#include "startup/WadFile.h"
#include "stdlib/Base64.h"

#include <strings.h>

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kRawTexture = 0x5CA1AB13;
constexpr uint32_t kDDS = 0x20534444;  // "DDS "
// Four characters read as a little-endian number, the first in the lowest byte: 0x44 'D', 0x58
// 'X', 0x54 'T', 0x35 '5'.
constexpr uint32_t kDXT5 = 0x35545844;
constexpr uint32_t kDX10 = 0x30315844;

// Lowest byte first: the bytes 0, 1, 0 give 256.
uint32_t U24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// Owns a buffer from the memory manager and frees it on leaving scope, so the loaders can return
// early at any point after filling it.
struct Block {
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    ~Block() { MemoryManager::Free(bytes); }
};

// Everything after the first comma, as base64.
bool DecodeDataURL(const char* url, Block* out)
{
    const char* comma = strchr(url, ',');
    if (!comma) return false;
    const int32_t length = Base64_DecodedLength(comma + 1);
    if (length <= 0) return false;
    out->bytes = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(length)));
    // The size becomes what was really decoded, which replaces the length worked out beforehand; a
    // result of 0 or less is a failure.
    out->size = Base64_Decode(comma + 1, length, out->bytes, false);
    return out->size > 0;
}

bool ReadLocal(const char* name, Block* out)
{
    std::string path;
    bool fromBundle = false;
    if (!Sprite_ResolveLocal(name, &path, &fromBundle)) return false;
    out->bytes = File_LoadWhole(path, &out->size);
    return out->bytes != nullptr;
}

// A texture sprite of one frame: no bitmaps, the whole frame as its box.
void SetUpTextureSprite(CSprite* s, int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin, int32_t format)
{
    // Clear must come first, as it would undo the fields set below. FinishTextureSprite completes
    // the sprite once its texture exists.
    s->Clear();
    s->frameCount = 1;
    s->width = width;
    s->height = height;
    s->originX = xOrigin;
    s->originY = yOrigin;
    s->collisionKind = 0;
    s->bboxMode = 1;
    s->preload = true;
    s->textureFormat = static_cast<uint32_t>(format);
}

bool FinishTextureSprite(CSprite* s, int32_t id)
{
    // A negative id means that no texture was created, so there is nothing to own or to build
    // entries for.
    if (id < 0) return false;
    s->ownedTextures.assign(1, id);
    s->CreateTexturePageEntries();
    s->ComputeBoundingBox();
    s->BuildCollisionMasks();
    return true;
}

// The texture format a DDS header names, or 0 for one we refuse.
int32_t DdsFormat(const uint8_t* p, int32_t size, int32_t* offset)
{
    // Requires the full 128 bytes (4 of magic and a 124-byte header), the two fixed size fields,
    // and pixel flags of exactly 4, which say that a four-character code gives the format. Files
    // with plain uncompressed pixels are therefore refused.
    if (size < 128 || Wad_ReadU32(p + 4) != 124 || Wad_ReadU32(p + 76) != 32 || Wad_ReadU32(p + 80) != 4) return 0;
    const uint32_t code = Wad_ReadU32(p + 84);
    *offset = 128;
    if (code == kDXT5) return TEXFORMAT_DXT5;
    if (code == 0xFFFFFFFFu) return TEXFORMAT_UNKNOWN_DDS;
    // The DX10 code adds 20 bytes to the header, so the pixels start at 148 instead of 128. Of the
    // formats named there, only 98 is accepted, as BC7.
    if (code != kDX10 || size < 148) return 0;
    *offset = 148;
    return Wad_ReadU32(p + 128) == 98 ? TEXFORMAT_BC7 : 0;
}

}  // namespace

bool Sprite_IsDownload(const char* name)
{
    return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0;
}

bool Sprite_IsDataURL(const char* name) { return strncmp(name, "data:", 5) == 0; }

bool Sprite_HasExtension(const char* name, const char* extension)
{
    // Only the text from the last dot counts, whatever its case: "a.b.JSON" has the extension
    // ".json".
    const char* dot = strrchr(name, '.');
    return dot && strcasecmp(dot, extension) == 0;
}

bool Sprite_ResolveLocal(const char* name, std::string* path, bool* fromBundle)
{
    *fromBundle = false;
    // The save area is tried first, so a saved file hides a bundled one of the same name.
    if (File_ResolveSavePath(*path, name) == 0 && File_ExistsAtPath(*path)) return true;
    if (File_ResolveBundlePath(*path, name) == 0 && File_ExistsAtPath(*path)) {
        *fromBundle = true;
        return true;
    }
    // The failed lookups may have left a candidate path here; callers get an empty one instead.
    path->clear();
    return false;
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, bool precise, bool removeBack, bool smooth,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    if (!path) return false;
    if (strlen(path) > 4 && Sprite_HasExtension(path, ".json")) {
        // A skeleton that can't be loaded is read as an image below.
        const auto load = Sprite_SkeletonHooks().loadFile;
        if (load && load(this, path, -1)) {
            ComputeBoundingBox();
            return true;
        }
    }
    Block file;
    if (!(Sprite_IsDataURL(path) ? DecodeDataURL(path, &file) : ReadLocal(path, &file))) return false;
    // The block stays alive through this call and is freed on return, whatever the result.
    return LoadFromMemory(file.bytes, file.size, frames, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
}

bool CSprite::LoadFromMemory(const uint8_t* data, int32_t size, int32_t frames, bool precise, bool removeBack,
                             bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    // Four bytes are the least that the signature tests below read.
    if (!data || size < 4) return false;
    const uint32_t magic = Wad_ReadU32(data);
    if (magic == kRawTexture) return LoadRawTexture(data, size, precise, xOrigin, yOrigin);
    if (magic == kDDS) return LoadDDS(data, size, precise, xOrigin, yOrigin);
    int32_t w = 0, h = 0;
    uint8_t* pixels = nullptr;
    if (memcmp(data, "GIF8", 4) == 0) {
        pixels = ReadGIF(data, size, &w, &h, false);
    } else if (data[0] == 0x89 && memcmp(data + 1, "PNG", 3) == 0) {
        const uint8_t* shared = Image_ReadPNG(data, size, &w, &h, false);
        if (shared) {
            // The PNG pixels are copied because the reader is released just below, while
            // LoadFromPixels still needs them. The copy also lets all formats share the one Free
            // at the end.
            pixels = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(w) * h * 4));
            memcpy(pixels, shared, static_cast<size_t>(w) * h * 4);
        }
        Image_FreePNGReader();
    } else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        pixels = Image_ReadJPEG(data, size, &w, &h);
    }
    // Covers both an unknown signature and a decoder that failed.
    if (!pixels) return false;
    const bool ok = LoadFromPixels(pixels, w, h, frames, precise, removeBack, smooth, xOrigin, yOrigin, keepAlpha);
    MemoryManager::Free(pixels);
    return ok;
}

bool CSprite::LoadFromPixels(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, bool precise,
                             bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    // Entries hold 16-bit sizes.
    if (w <= 0 || h <= 0 || w > kTextureHardCap || h > kTextureHardCap) return false;
    std::unique_ptr<IImageSource> source(Bitmap_CreateFromPixels(pixels, w, h));
    // Runs before the fields below are set, because it begins by clearing the sprite.
    if (!LoadStrip(source.get(), removeBack, smooth, frames, keepAlpha)) return false;
    collisionKind = precise ? 1 : 0;
    originX = xOrigin;
    originY = yOrigin;
    bboxMode = 0;
    preload = true;
    // The frame bitmaps from LoadStrip must exist by now. The later steps follow in order: page
    // entries for the new textures, then the bounding box, then the masks.
    CreateTextures(false, false);
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildCollisionMasks();
    return true;
}

bool CSprite::LoadStrip(IImageSource* source, bool removeBack, bool smooth, int32_t frames, bool keepAlpha)
{
    std::unique_ptr<IBitmap> image(source->GetImage(0));
    Clear();
    transparent = removeBack;
    this->smooth = smooth;
    frameCount = frames <= 0 ? 1 : frames;
    // Whole-number division decides the frame width. An image 10 wide cut into 3 frames gives 3
    // each and drops the last column; one 2 wide gives 0 and is refused.
    if (!image || image->GetWidth() / frameCount <= 0) {
        // More frames than columns would leave frames without pixels.
        g_OutputConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        frameCount = 0;
        return false;
    }
    width = image->GetWidth() / frameCount;
    height = image->GetHeight();
    CPixelBuffer whole;
    // keepAlpha switches off background removal and smoothing for this conversion only; the
    // sprite's own flags keep the values passed in.
    whole.InitFromBitmapExt(image.get(), keepAlpha ? false : removeBack, keepAlpha ? false : smooth, keepAlpha);
    image.reset();
    for (int32_t i = 0; i < frameCount; ++i) {
        auto frame = std::make_unique<CPixelBuffer>();
        const bool inside = whole.valid && whole.width >= (i + 1) * width && whole.height >= height;
        if (inside) {
            const auto* first = reinterpret_cast<const uint8_t*>(&whole.pixels[static_cast<size_t>(i) * width]);
            // The row step is that of the whole strip, so each row skips the other frames. In a
            // strip 10 wide with frames of 3, frame 2 starts at pixel 6 and its rows lie 40 bytes
            // apart.
            frame->InitFromPixels(first, width, height, whole.width * 4);
        } else {
            // A frame that doesn't fit gets its size but no pixels, so there is still one bitmap
            // for each frame.
            frame->width = width;
            frame->height = height;
        }
        frameBitmaps.push_back(std::move(frame));
    }
    return true;
}

bool CSprite::LoadRawTexture(const uint8_t* data, int32_t size, bool, int32_t xOrigin, int32_t yOrigin)
{
    // The height takes bytes 10 to 12, so 13 is the shortest readable header.
    if (size < 13) return false;
    const auto w = static_cast<int32_t>(U24(data + 7)), h = static_cast<int32_t>(U24(data + 10));
    if (w <= 0 || h <= 0 || w > kTextureHardCap || h > kTextureHardCap) return false;
    SetUpTextureSprite(this, w, h, xOrigin, yOrigin, TEXFORMAT_UNKNOWN_DDS);
    // The data is passed whole, header included, unlike the DDS path, which skips its header.
    const int32_t id = GR_Texture_CreateFromMemory(w, h, data, size, TEXFORMAT_UNKNOWN_DDS, TEXCREATE_RAW_COPY);
    return FinishTextureSprite(this, id);
}

bool CSprite::LoadDDS(const uint8_t* data, int32_t size, bool, int32_t xOrigin, int32_t yOrigin)
{
    int32_t offset = 0;
    const int32_t format = DdsFormat(data, size, &offset);
    if (!format) return false;
    // Height comes before width in a DDS header. Both are widened to 64 bits, so a value above the
    // signed 32-bit range stays positive and fails the cap instead of turning negative.
    const auto h = static_cast<int64_t>(Wad_ReadU32(data + 12)), w = static_cast<int64_t>(Wad_ReadU32(data + 16));
    if (w <= 0 || h <= 0 || w > kTextureHardCap || h > kTextureHardCap) return false;
    SetUpTextureSprite(this, static_cast<int32_t>(w), static_cast<int32_t>(h), xOrigin, yOrigin, format);
    const int32_t id = GR_Texture_CreateFromMemory(static_cast<int32_t>(w), static_cast<int32_t>(h), data + offset,
                                                   size - offset, format, TEXCREATE_RAW_COPY);
    return FinishTextureSprite(this, id);
}

