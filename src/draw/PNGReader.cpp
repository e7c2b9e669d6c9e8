/*
 * Decodes PNG data held in memory into 32-bit RGBA through libpng, either the header alone for its
 * size or the whole image. ReadHeader checks the signature, creates the libpng structures and lets
 * ReadInfo fix the output layout; ReadPNG then supplies the pixel memory and row pointers that
 * ReadRows fills. Image_ReadPNG keeps its reader in g_shared, so the pixels it returns last until
 * the next Image_ReadPNG or Image_FreePNGReader. Libpng errors come back by longjmp, so each
 * reading stage sets its own return point.
 */
#include "draw/PNGReader.h"
#include "draw/ImageDecode.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "draw/PNGHandlers.h"
#include "gfx/Texture.h"

#include <csetjmp>
#include <cstring>

int32_t g_TextureGlobalScale = 1;

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

PNGReader* g_shared = nullptr;

// Never reads past the data: a short read is a libpng error.
void MemoryRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<PNGReader*>(png_get_io_ptr(png));
    // position stays between 0 and size, so the difference is not negative. png_error does not
    // return, so the copy below runs only when enough bytes remain.
    if (count > static_cast<png_size_t>(r->size - r->position)) png_error(png, "read past the end");
    memcpy(out, r->data + r->position, count);
    r->position += static_cast<int32_t>(count);
}


bool Fail(PNGReader* r)
{
    r->error = true;
    g_OutputConsole.Output("ReadPNG :: a PNG error occured\n");
    return false;
}

// Turns each colour type into four 8-bit channels, the layout ReadInfo checks for. Must run after
// png_read_info, which supplies the type, and before png_read_update_info, which puts the requests
// into effect.
void SetTransforms(png_structp png, png_infop info)
{
    const int type = png_get_color_type(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        if (trns) png_set_tRNS_to_alpha(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    // A palette with a tRNS chunk already gains alpha above, so a filler byte would be one too
    // many. Other images without an alpha channel get 0xFF, fully opaque.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !(type == PNG_COLOR_TYPE_PALETTE && trns))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // 16-bit samples are cut to 8 bits; otherwise an RGBA pixel would take 8 bytes instead of 4.
    png_set_strip_16(png);
    png_set_interlace_handling(png);
}

// The header half of a read; libpng's errors jump back here.
bool ReadInfo(PNGReader* r)
{
    // setjmp gives 0 on the first pass and 1 when Png_Fatal jumps back, so an error in the calls
    // below ends here as false.
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, MemoryRead);
    // ReadHeader has compared the 8 signature bytes and set position past them, so libpng must not
    // expect them again.
    png_set_sig_bytes(r->png, 8);
    png_read_info(r->png, r->info);
    SetTransforms(r->png, r->info);
    png_read_update_info(r->png, r->info);
    r->width = static_cast<int32_t>(png_get_image_width(r->png, r->info));
    r->height = static_cast<int32_t>(png_get_image_height(r->png, r->info));
    // ReadPNG spaces its rows width * 4 bytes apart, so any other row size is refused before
    // libpng writes a row. The pixel count is taken in 64 bits: 70000 x 70000 is 4.9 billion, more
    // than an int32_t holds.
    return png_get_rowbytes(r->png, r->info) == static_cast<png_size_t>(r->width) * 4 &&
           static_cast<int64_t>(r->width) * r->height <= kImageMostPixels;
}

bool ReadRows(PNGReader* r)
{
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_image(r->png, r->rows);
    // Reads on to the end of the PNG, so an error after the last row also fails the read.
    png_read_end(r->png, r->endInfo);
    return true;
}

}  // namespace

bool PNGReader::ReadHeader()
{
    position = 0;
    if (!data || size < 8 || memcmp(data, kSignature, 8) != 0) {
        g_OutputConsole.Output("Not a PNG\n");
        return Fail(this);
    }
    position = 8;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Png_Fatal, Png_IgnoreWarning);
    if (png) info = png_create_info_struct(png);
    if (png) endInfo = png_create_info_struct(png);
    // On failure the structures made so far stay in the reader; the caller still has to call
    // Release.
    if (!png || !info || !endInfo || !ReadInfo(this)) return Fail(this);
    return true;
}

void PNGReader::Release()
{
    // Structures that were never created are passed as null. The pointers are cleared afterwards,
    // so a second Release does not destroy them again.
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
    png = nullptr;
    info = endInfo = nullptr;
    MemoryManager::Free(rows);
    rows = nullptr;
}

bool ReadPNG(PNGReader* r)
{
    // A caller may run ReadHeader first to learn the size and set pixels itself; that block must
    // hold width * 4 * height bytes.
    if (!r->png && !r->ReadHeader()) return false;
    const size_t rowBytes = static_cast<size_t>(r->width) * 4;
    if (!r->pixels)
        r->pixels = static_cast<uint8_t*>(
            MemoryManager::AllocOrRaise(rowBytes * static_cast<size_t>(r->height), __FILE__, __LINE__, true));
    r->rows = static_cast<png_bytep*>(
        MemoryManager::AllocOrRaise(sizeof(png_bytep) * static_cast<size_t>(r->height), __FILE__, __LINE__, true));
    // The rows lie without gaps: with width 10, row 3 starts at byte 120.
    for (int32_t y = 0; y < r->height; ++y) r->rows[y] = r->pixels + rowBytes * static_cast<size_t>(y);
    if (!ReadRows(r)) return Fail(r);
    return true;
}

bool Image_GetPNGSize(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    // A reader of its own leaves the shared one, and pixels already handed out from it, untouched.
    PNGReader reader;
    reader.data = static_cast<const uint8_t*>(data);
    reader.size = size;
    const bool ok = reader.ReadHeader();
    *width = ok ? reader.width : -1;
    *height = ok ? reader.height : -1;
    reader.Release();
    return ok;
}

uint8_t* Image_ReadPNG(const void* data, int32_t size, int32_t* width, int32_t* height, bool downsample)
{
    // Always decodes what it is given: a reader left from an earlier call is dropped first.
    Image_FreePNGReader();
    g_shared = new PNGReader();
    g_shared->data = static_cast<const uint8_t*>(data);
    g_shared->size = size;
    if (!ReadPNG(g_shared)) {
        Image_FreePNGReader();
        *width = *height = -1;
        return nullptr;
    }
    PNGReader& r = *g_shared;
    // Each pass halves both sides in place, until the factor is used up or a side is below 2. With
    // scale 4, 256 x 128 becomes 128 x 64, then 64 x 32; 8 x 2 stops at 4 x 1.
    for (int32_t factor = downsample ? g_TextureGlobalScale : 1; factor > 1 && r.width >= 2 && r.height >= 2;
         factor /= 2) {
        Image_Downsample(r.width / 2, r.height / 2, r.pixels, r.width, r.height, r.pixels);
        r.width /= 2;
        r.height /= 2;
    }
    *width = r.width;
    *height = r.height;
    return r.pixels;
}

void Image_FreePNGReader()
{
    if (!g_shared) return;
    g_shared->Release();
    MemoryManager::Free(g_shared->pixels);
    delete g_shared;
    g_shared = nullptr;
}

void Image_Downsample(int32_t dstWidth, int32_t dstHeight, uint8_t* dst, int32_t srcWidth, int32_t srcHeight,
                      const uint8_t* src)
{
    if (dstWidth <= 0 || dstHeight <= 0) return;
    // Source pixels per destination pixel in 16.16 fixed point. Going from 5 to 2 gives 163840
    // (2.5), so destination pixel 1 reads from source pixel 2.
    const uint32_t xStep = static_cast<uint32_t>(srcWidth) * 65536u / static_cast<uint32_t>(dstWidth);
    const uint32_t yStep = static_cast<uint32_t>(srcHeight) * 65536u / static_cast<uint32_t>(dstHeight);
    const size_t pitch = static_cast<size_t>(srcWidth) * 4;
    for (int32_t j = 0; j < dstHeight; ++j) {
        const uint32_t y = (static_cast<uint32_t>(j) * yStep) >> 16;
        // On the last source row the offset is 0, so that row counts twice instead of the read
        // passing the end; right does the same for the last column.
        const size_t below = y + 1 < static_cast<uint32_t>(srcHeight) ? pitch : 0;
        for (int32_t i = 0; i < dstWidth; ++i) {
            const uint32_t x = (static_cast<uint32_t>(i) * xStep) >> 16;
            const size_t right = x + 1 < static_cast<uint32_t>(srcWidth) ? 4 : 0;
            const uint8_t* p = src + y * pitch + x * 4;
            uint8_t* out = dst + (static_cast<size_t>(j) * dstWidth + i) * 4;
            // When halving in place, the write position never gets ahead of the pixels still to be
            // read. The sum is at most 1020, and the shift rounds down: 10, 20, 30 and 41 give 25.
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = static_cast<uint8_t>((p[ch] + p[ch + right] + p[ch + below] + p[ch + below + right]) >> 2);
        }
    }
}

void Image_InstallDecoders()
{
    // Through the reference, the assignments land in the table that Texture_DecoderHooks hands
    // out, not in a copy.
    ImageDecoderHooks& hooks = Texture_DecoderHooks();
    hooks.pngSize = Image_GetPNGSize;
    hooks.readPng = Image_ReadPNG;
    hooks.freePng = Image_FreePNGReader;
    hooks.readGif = ReadGIF;
    hooks.readJpeg = Image_ReadJPEG;
    hooks.readQoif = Image_ReadQoif;
    hooks.decodeAsync = Image_DecodeAsync;
}
