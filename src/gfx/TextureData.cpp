// Encoded texture data: the kind of image is told by its first bytes, only
// the header is read when the texture is made, and the pixels are decoded
// when the device texture is first needed. Every size in a header is
// checked against the data before it is used.
#include "gfx/TextureData.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/Texture.h"

#include <cstring>

namespace {

// Turns encoded image bytes into pixels in two stages. Image_SniffHeader recognises the kind and
// fills an ImageHeader, from which CreateTextureFromImage makes a texture that only points at the
// data. Image_DecodeForTexture later sniffs the same bytes again and yields a DecodedImage:
// decoder hooks supply the pixels of PNG, GIF, JPEG and qoif data, while raw and DDS pixels are
// used where they lie. Image_FreeDecoded then releases whatever the image's flags say has to be
// released. Format 0 marks a refused header and keeps a texture from being decoded.
ImageDecoderHooks g_decoders;

// Putting the bytes together by hand works at any alignment and on any host byte order. The top
// byte is widened to unsigned first, since shifting 0x80 or more by 24 would not fit an int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// JPEG stores its 16-bit values high byte first: the bytes 01 40 mean 320 here, where U16 would
// read 16385.
uint16_t BigU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint32_t kRaw = 0x20574152;      // "RAW "
constexpr uint32_t kDDS = 0x20534444;      // "DDS "
constexpr uint32_t kQoif = 0x716F6966;
constexpr uint32_t kQoifPacked = 0x716F7A32;
constexpr uint32_t kDXT5 = 0x35545844;
constexpr uint32_t kDX10 = 0x30315844;
constexpr uint32_t kDxgiBC7 = 98;
// A DDS file has a 4-byte magic and a 124-byte header, together 128; the DX10 extension adds 20
// bytes, giving 148.
constexpr int32_t kDdsHeader = 128, kDx10Header = 148;

// The frame header of a JPEG: the first start-of-frame marker's size.
bool JpegSize(const uint8_t* p, int32_t size, int32_t* width, int32_t* height)
{
    // The scan starts behind the two-byte start-of-image marker. The loop condition keeps a
    // segment's marker and length, four bytes, inside the data.
    int32_t at = 2;
    while (at + 4 <= size) {
        if (p[at] != 0xFF) return false;
        const uint8_t marker = p[at + 1];
        // Extra 0xFF bytes may pad a marker, so the scan moves on by one byte only.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const int32_t length = BigU16(p + at + 2);
        // C4, C8 and CC lie within the range but are no frame headers, so they are passed over
        // like other segments.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Behind the marker come the length, one precision byte, the height and the width. The
            // last byte read is at + 8, so nine bytes are needed.
            if (at + 9 > size) return false;
            *height = BigU16(p + at + 5);
            *width = BigU16(p + at + 7);
            return *width > 0 && *height > 0;
        }
        // The length counts its own two bytes, so anything below 2 is malformed. A length of 16
        // moves the scan on by 18.
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

// Answers true on every path, because the magic has already settled the kind. A header that cannot
// be used shows as format 0 and 1 x 1, so a texture can still be made from it.
bool SniffDds(const uint8_t* p, int32_t size, ImageHeader* h)
{
    h->format = 0;
    h->width = h->height = 1;
    // These are the fixed size fields of the header (124) and its pixel format (32), and the flag
    // that says a four-character code is present (4).
    if (size < kDdsHeader || U32(p + 4) != 124 || U32(p + 76) != 32 || U32(p + 80) != 4) return true;
    const uint32_t fourCC = U32(p + 84);
    h->dataOffset = kDdsHeader;
    if (fourCC == kDXT5) {
        h->format = TEXFORMAT_DXT5;
    } else if (fourCC == 0xFFFFFFFFu) {
        h->format = TEXFORMAT_UNKNOWN_DDS;
    } else if (fourCC == kDX10) {
        // The extension must be there before offset 128 is read; the pixels then start behind it.
        if (size < kDx10Header) return true;
        h->format = U32(p + 128) == kDxgiBC7 ? TEXFORMAT_BC7 : TEXFORMAT_RGBA8;
        h->dataOffset = kDx10Header;
    } else {
        return true;
    }
    // DDS stores the height before the width. Values above 0x7FFFFFFF are refused because the
    // casts below would make them negative.
    const uint32_t height = U32(p + 12), width = U32(p + 16);
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        h->format = 0;
        return true;
    }
    h->width = static_cast<int32_t>(width);
    h->height = static_cast<int32_t>(height);
    const uint32_t mips = U32(p + 28);
    // A single level counts as no chain. The cap of 32 bounds the loop in Image_ChainBytes and
    // cuts no real chain short, as a 31-bit side reaches 1 within 31 levels.
    h->mipCount = mips > 1 ? static_cast<int32_t>(mips > 32 ? 32 : mips) : 0;
    return true;
}

bool SniffRaw(const uint8_t* p, int32_t size, ImageHeader* h)
{
    // The header is 16 bytes: magic, width, height and format. In contrast to DDS, a bad raw
    // header returns false, so no texture is made.
    if (size < 16) return false;
    const uint32_t width = U32(p + 4), height = U32(p + 8);
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    h->kind = IMAGE_RAW;
    h->width = static_cast<int32_t>(width);
    h->height = static_cast<int32_t>(height);
    h->format = U32(p + 12) == 1 ? TEXFORMAT_RGBA4 : TEXFORMAT_RGBA8;
    h->dataOffset = 16;
    return true;
}

// Header sizes that a decoder's reader gives; a refused header leaves 1 x 1, format 0.
void ReaderSize(bool ok, int32_t width, int32_t height, ImageHeader* h)
{
    if (ok && width > 0 && height > 0) {
        h->width = width;
        h->height = height;
        h->format = TEXFORMAT_RGBA8;
        return;
    }
    g_OutputConsole.Output("an error occured\n");
    h->width = h->height = 1;
    h->format = 0;
}

// GIF pages get their fringes fixed so filtered edges keep the opaque colour.
bool DecodeOwned(ImageKind kind, const NativeTexture* texture, DecodedImage* out)
{
    const uint8_t* p = texture->data;
    const int32_t size = texture->dataSize;
    if (kind == IMAGE_GIF && g_decoders.readGif) out->pixels = g_decoders.readGif(p, size, &out->width, &out->height, true);
    if (kind == IMAGE_JPEG && g_decoders.readJpeg) out->pixels = g_decoders.readJpeg(p, size, &out->width, &out->height);
    if (kind == IMAGE_QOIF && g_decoders.readQoif) out->pixels = g_decoders.readQoif(p, size, &out->width, &out->height);
    // A missing hook and a failed decoder both end here, as `pixels` is still null in either case.
    if (!out->pixels) return false;
    out->owned = true;
    // The product is widened first: 32768 x 32768 x 4 is 4294967296, too much for 32 bits.
    out->bytes = static_cast<int64_t>(out->width) * out->height * 4;
    return true;
}

}  // namespace

ImageDecoderHooks& Texture_DecoderHooks() { return g_decoders; }

bool Image_SniffHeader(const void* data, int32_t size, ImageHeader* h)
{
    *h = ImageHeader();
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size < 4) return false;
    const uint32_t magic = U32(p);
    if (magic == kRaw) return SniffRaw(p, size, h);
    if (magic == kDDS) {
        h->kind = IMAGE_DDS;
        return SniffDds(p, size, h);
    }
    int32_t w = 0, hgt = 0;
    if (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') {
        h->kind = IMAGE_PNG;
        // Without a pngSize hook the header counts as refused and the texture keeps format 0 for
        // good, so the hook must be in place before PNG textures are created.
        const bool ok = g_decoders.pngSize && g_decoders.pngSize(p, size, &w, &hgt);
        ReaderSize(ok, w, hgt, h);
    } else if (memcmp(p, "GIF8", 4) == 0) {
        h->kind = IMAGE_GIF;
        // The size takes bytes 6 to 9. Each argument has its own length test because arguments are
        // evaluated even when the first one is false.
        ReaderSize(size >= 10, size >= 10 ? U16(p + 6) : 0, size >= 10 ? U16(p + 8) : 0, h);
    } else if (magic == kQoif || magic == kQoifPacked) {
        h->kind = IMAGE_QOIF;
        // Data too short to hold the size leaves both sides 0, which ends as 1 x 1 with format 0.
        if (size >= 8) w = U16(p + 4), hgt = U16(p + 6);
        h->width = w > 0 ? w : 1;
        h->height = hgt > 0 ? hgt : 1;
        h->format = w > 0 && hgt > 0 ? TEXFORMAT_RGBA8 : 0;
    } else if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        h->kind = IMAGE_JPEG;
        const bool ok = JpegSize(p, size, &w, &hgt);
        ReaderSize(ok, w, hgt, h);
    } else {
        return false;
    }
    return true;
}

bool Image_DecodeForTexture(const NativeTexture* texture, DecodedImage* out)
{
    *out = DecodedImage();
    ImageHeader h;
    // A texture whose header was refused (format 0) is never decoded.
    if (texture->format == 0 || !Image_SniffHeader(texture->data, texture->dataSize, &h)) return false;
    const auto* p = texture->data;
    // Counted before the decoder runs, so failed attempts are included.
    ++g_TextureStats.decodes;
    if (h.kind == IMAGE_PNG) {
        if (!g_decoders.readPng) return false;
        const bool downsample = !(texture->flags & TEXFLAG_NO_DOWNSCALE);
        out->pixels = g_decoders.readPng(p, texture->dataSize, &out->width, &out->height, downsample);
        // These pixels belong to the shared reader and are released through freePng, never through
        // MemoryManager.
        out->fromReader = true;
        if (!out->pixels) {
            // The reader is released right away on failure, and clearing fromReader keeps
            // Image_FreeDecoded from releasing it a second time.
            if (g_decoders.freePng) g_decoders.freePng();
            out->fromReader = false;
            return false;
        }
        out->bytes = static_cast<int64_t>(out->width) * out->height * 4;
        return true;
    }
    if (h.kind == IMAGE_GIF || h.kind == IMAGE_JPEG || h.kind == IMAGE_QOIF) return DecodeOwned(h.kind, texture, out);
    if (h.kind != IMAGE_RAW && h.kind != IMAGE_DDS) return false;
    // A raw or DDS header can carry a known format and still have a side of 0, so the sizes are
    // tested here too.
    if (h.format == 0 || h.width <= 0 || h.height <= 0) return false;
    const int64_t available = texture->dataSize - static_cast<int64_t>(h.dataOffset);
    int64_t needed = Graphics::LevelBytes(h.format, h.width, h.height);
    // With a mip chain all its levels must be present, not just the first.
    if (h.kind == IMAGE_DDS && h.mipCount > 1) needed = Image_ChainBytes(h.format, h.width, h.height, h.mipCount);
    if (needed > available) {
        g_OutputConsole.Output("Texture data of %d x %d is shorter than its header says\n", h.width, h.height);
        return false;
    }
    // Nothing is copied: the pixels point into the texture's data, so they must only be read and
    // last no longer than that data. Neither `owned` nor `fromReader` is set, so Image_FreeDecoded
    // does not free them.
    out->pixels = const_cast<uint8_t*>(p + h.dataOffset);
    out->width = h.width;
    out->height = h.height;
    out->bytes = available;
    out->inPlace = true;
    return true;
}

// Sums the levels while halving each side down to 1. Four RGBA8 levels from 8 x 2 are 8 x 2, 4 x
// 1, 2 x 1 and 1 x 1: 23 pixels, 92 bytes.
int64_t Image_ChainBytes(int32_t format, int32_t width, int32_t height, int32_t levels)
{
    int64_t total = 0;
    for (int32_t level = 0; level < levels; ++level) {
        total += Graphics::LevelBytes(format, width, height);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return total;
}

// The reset at the end clears the flags, so a second call on the same image releases nothing.
void Image_FreeDecoded(DecodedImage* image)
{
    if (image->fromReader && g_decoders.freePng) g_decoders.freePng();
    if (image->owned) MemoryManager::Free(image->pixels);
    *image = DecodedImage();
}

NativeTexture* Graphics::CreateTextureFromImage(const void* data, int32_t size, TextureInfo* info, bool allowDownscale)
{
    ImageHeader h;
    if (!Image_SniffHeader(data, size, &h)) return nullptr;
    NativeTexture* texture = InitTexture(1, 1, 0);
    texture->width = h.width;
    texture->height = h.height;
    texture->format = h.format;
    // Only the pointer is stored, so the bytes must stay valid for as long as the texture may need
    // decoding.
    texture->data = static_cast<const uint8_t*>(data);
    texture->dataSize = size;
    if (h.kind == IMAGE_DDS && h.mipCount > 1) {
        texture->flags |= TEXFLAG_OWN_MIPS;
        texture->mipCount = h.mipCount;
    }
    const bool decoded = h.kind == IMAGE_PNG || h.kind == IMAGE_GIF || h.kind == IMAGE_QOIF || h.kind == IMAGE_JPEG;
    // The flag is read when PNG data is decoded; raw and DDS data never pass a decoder and do not
    // get it.
    if (decoded && !allowDownscale) texture->flags |= TEXFLAG_NO_DOWNSCALE;
    if (info) {
        *info = TextureInfo();
        info->width = texture->width;
        info->height = texture->height;
        info->bitsPerPixel = texture->format == TEXFORMAT_RGBA8 ? 32 : 16;
        info->mipCount = texture->mipCount;
        info->format = texture->format;
    }
    return texture;
}

NativeTexture* Graphics::CreateTextureFromPixels(const void* pixels, int32_t byteCount, int32_t width, int32_t height,
                                                 TextureInfo* info, int32_t format, uint32_t creationFlags)
{
    // The raw-copy bit concerns only the copy below and is kept from CreateTexture.
    NativeTexture* texture = CreateTexture(width, height, 0, creationFlags & ~TEXCREATE_RAW_COPY, format);
    if (info) {
        *info = TextureInfo();
        info->width = texture->width;
        info->height = texture->height;
        info->bitsPerPixel = 8 * FormatBytesPerPixel(format);
        info->format = format;
    }
    if (creationFlags & TEXCREATE_RAW_COPY) {
        // The copy takes the smaller of the two sizes: an RGBA8 texture of 4 x 4 has room for 64
        // bytes, so 100 bytes given are cut to 64. A texture without a CPU copy gets nothing.
        const int64_t room = LevelBytes(format, texture->width, texture->height);
        if (texture->pixels && pixels)
            memcpy(texture->pixels, pixels, static_cast<size_t>(byteCount < room ? byteCount : room));
    } else if (pixels) {
        CopySurface(texture, width, height, pixels, byteCount, format);
    }
    return texture;
}
