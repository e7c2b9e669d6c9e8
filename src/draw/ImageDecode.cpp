// JPEG (libjpeg) and GIF (giflib) decoding from memory. Both read only the
// bytes they are given: the JPEG source suspends at the end of the data,
// which ends the decode as a failure, and the GIF reader gives 0 bytes
// for a read that would pass the end.
#include "draw/ImageDecode.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/MemoryManager.h"

#include <gif_lib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

uint8_t* NewBlock(int32_t width, int32_t height)
{
    return static_cast<uint8_t*>(
        MM_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
}

bool SensibleSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width * height <= kImageMostPixels;
}

// A logical screen up to this many pixels is taken whatever its first image
// covers; a larger one may be at most kGifMostScreenPerImagePixel times
// that image, so that a few bytes cannot claim a huge empty screen.
constexpr int64_t kGifFreeScreenPixels = int64_t{1} << 20;
constexpr int64_t kGifMostScreenPerImagePixel = 64;

// --- JPEG ------------------------------------------------------------------------------------

// The error manager, and the blocks a fatal error must free.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool corrupt = false;  // ended by a damaged-data warning, not a fatal error
    uint8_t* row = nullptr;
    uint8_t* block = nullptr;
};

[[noreturn]] void JpegFatal(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

// The decoder goes on after damaged data, filling what it could not read:
// a few bytes would then cost the whole of a huge image, so such a warning
// ends the decode. Only the notes about unknown format revisions are let by.
void JpegMessage(j_common_ptr info, int level)
{
    if (level >= 0) return;
    const int code = info->err->msg_code;
    if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR) return;
    reinterpret_cast<JpegError*>(info->err)->corrupt = true;
    JpegFatal(info);
}

void JpegNothing(j_decompress_ptr) {}
// No more bytes: suspend, which the decoder turns into a failure.
boolean JpegRefill(j_decompress_ptr) { return FALSE; }

void JpegSkip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    if (count <= 0) return;
    const size_t n = static_cast<size_t>(count) < source->bytes_in_buffer ? static_cast<size_t>(count)
                                                                           : source->bytes_in_buffer;
    source->next_input_byte += n;
    source->bytes_in_buffer -= n;
}

void ConvertRow(const uint8_t* row, int32_t width, int components, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x, out += 4, row += components) {
        if (components == 1) {
            out[0] = out[1] = out[2] = row[0];
            out[3] = 255;
        } else if (components == 3) {
            memcpy(out, row, 3);
            out[3] = 255;
        } else if (components == 4) {
            memcpy(out, row, 4);
        }
    }
}

// The scanlines into the block; false when the data ends early. Colour and
// grey images come out of the decoder as RGBA rows written in place; other
// component counts go through a row of their own.
bool JpegScanlines(jpeg_decompress_struct* info, JpegError* e)
{
    const int32_t width = static_cast<int32_t>(info->output_width);
    const size_t pitch = static_cast<size_t>(width) * 4;
    while (info->output_scanline < info->output_height) {
        const JDIMENSION y = info->output_scanline;
        uint8_t* out = e->block + y * pitch;
        JSAMPROW rows[1] = {e->row ? e->row : out};
        if (jpeg_read_scanlines(info, rows, 1) != 1) return false;
        if (e->row) ConvertRow(e->row, width, info->output_components, out);
    }
    return true;
}

// The decode proper into e->block; libjpeg's fatal errors jump out of it.
bool JpegDecode(jpeg_decompress_struct* info, JpegError* e, int32_t* width, int32_t* height)
{
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    const J_COLOR_SPACE space = info->jpeg_color_space;
    if (space == JCS_YCbCr || space == JCS_RGB || space == JCS_GRAYSCALE) info->out_color_space = JCS_EXT_RGBA;
    if (!SensibleSize(info->image_width, info->image_height) || !jpeg_start_decompress(info)) return false;
    *width = static_cast<int32_t>(info->output_width);
    *height = static_cast<int32_t>(info->output_height);
    if (info->out_color_space != JCS_EXT_RGBA)
        e->row = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(*width) * info->output_components));
    e->block = NewBlock(*width, *height);
    if (!JpegScanlines(info, e)) return false;
    jpeg_finish_decompress(info);
    return true;
}

// --- GIF -------------------------------------------------------------------------------------

struct GifSource {
    const uint8_t* data;
    int32_t size;
    int32_t at;
};

int GifRead(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (count < 0 || count > source->size - source->at) return 0;
    memcpy(out, source->data + source->at, static_cast<size_t>(count));
    source->at += count;
    return count;
}

// The first image as read from the stream: its descriptor, colour map,
// raster (rows in picture order) and the transparent index of the last
// graphics-control block before it (-1 without).
struct GifImage {
    GifImageDesc desc{};
    ColorMapObject* map = nullptr;
    GifByteType* raster = nullptr;
    int transparent = -1;
};

void NoteControlBlock(GifFileType* gif, GifImage* image)
{
    GifByteType* block = nullptr;
    int code = 0;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 && (block[1] & 1)) image->transparent = block[4];
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return;
    }
}

// Interlaced rows arrive in four passes.
bool ReadRaster(GifFileType* gif, GifImage* image)
{
    const int32_t w = gif->Image.Width, h = gif->Image.Height;
    image->raster = static_cast<GifByteType*>(MM_ALLOC(static_cast<size_t>(w) * h));
    static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = gif->Image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int32_t first = passes == 1 ? 0 : kStart[pass], step = passes == 1 ? 1 : kStep[pass];
        for (int32_t y = first; y < h; y += step)
            if (DGifGetLine(gif, image->raster + static_cast<size_t>(y) * w, w) != GIF_OK) return false;
    }
    return true;
}

bool ReadFirstImage(GifFileType* gif, GifImage* image)
{
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            NoteControlBlock(gif, image);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK || !SensibleSize(gif->Image.Width, gif->Image.Height)) return false;
            image->desc = gif->Image;
            image->map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
            return ReadRaster(gif, image);
        } else {
            return false;
        }
    }
}

bool ScreenFitsImage(int64_t screenW, int64_t screenH, const GifImageDesc& image)
{
    const int64_t screen = screenW * screenH;
    return screen <= kGifFreeScreenPixels ||
           screen / kGifMostScreenPerImagePixel <= static_cast<int64_t>(image.Width) * image.Height;
}

// The image's raster at its offset on the screen; pixels outside it and
// indices past the colour map stay transparent black.
void PlaceImage(const GifImage& image, int32_t screenW, int32_t screenH, uint8_t* block)
{
    const GifImageDesc& d = image.desc;
    const ColorMapObject& map = *image.map;
    for (int32_t y = 0; y < d.Height; ++y) {
        const int32_t sy = d.Top + y;
        if (sy < 0 || sy >= screenH) continue;
        const GifByteType* raster = image.raster + static_cast<size_t>(y) * d.Width;
        for (int32_t x = 0; x < d.Width; ++x) {
            const int32_t sx = d.Left + x;
            const int k = raster[x];
            if (sx < 0 || sx >= screenW || k >= map.ColorCount) continue;
            uint8_t* out = block + (static_cast<size_t>(sy) * screenW + sx) * 4;
            out[0] = map.Colors[k].Red;
            out[1] = map.Colors[k].Green;
            out[2] = map.Colors[k].Blue;
            out[3] = k == image.transparent ? 0 : 255;
        }
    }
}

// A transparent pixel's colour from the mean of its opaque neighbours; pixels
// changed here stay transparent, so the order of the scan does not matter.
void FixPixel(uint8_t* block, int32_t w, int32_t h, int32_t x, int32_t y)
{
    int sum[3] = {0, 0, 0}, n = 0;
    for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || (nx == x && ny == y)) continue;
            const uint8_t* p = block + (static_cast<size_t>(ny) * w + nx) * 4;
            if (p[3] == 0) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
        }
    }
    if (n == 0) return;
    uint8_t* p = block + (static_cast<size_t>(y) * w + x) * 4;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(sum[c] / n);
}

void FixFringe(uint8_t* block, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (block[(static_cast<size_t>(y) * w + x) * 4 + 3] == 0) FixPixel(block, w, h, x, y);
}

}  // namespace

uint8_t* Image_ReadJPEG(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    return Image_ReadJPEGReporting(data, size, width, height, Thread_IsMainThread());
}

uint8_t* Image_ReadJPEGReporting(const void* data, int32_t size, int32_t* width, int32_t* height, bool raise)
{
    *width = *height = -1;
    if (!data || size <= 0) return nullptr;
    jpeg_decompress_struct info;
    JpegError error;
    jpeg_source_mgr source{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFatal;
    error.manager.emit_message = JpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        MemoryManager::Free(error.row);
        MemoryManager::Free(error.block);
        *width = *height = -1;
        fprintf(stderr, "%s\n", error.message);
        // Damaged data is a failed load the caller reports, not a script error.
        if (raise && !error.corrupt) Error_Raise("%s", error.message);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    source.next_input_byte = static_cast<const JOCTET*>(data);
    source.bytes_in_buffer = static_cast<size_t>(size);
    source.init_source = JpegNothing;
    source.fill_input_buffer = JpegRefill;
    source.skip_input_data = JpegSkip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = JpegNothing;
    info.src = &source;
    const bool ok = JpegDecode(&info, &error, width, height);
    jpeg_destroy_decompress(&info);
    MemoryManager::Free(error.row);
    if (ok) return error.block;
    MemoryManager::Free(error.block);
    *width = *height = -1;
    return nullptr;
}

uint8_t* ReadGIF(const void* data, int32_t size, int32_t* width, int32_t* height, bool fixFringe)
{
    *width = *height = -1;
    if (!data || size <= 0) return nullptr;
    GifSource source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    if (!gif) return nullptr;
    GifImage image;
    uint8_t* block = nullptr;
    if (!SensibleSize(gif->SWidth, gif->SHeight)) {
        // no screen to draw on
    } else if (!ReadFirstImage(gif, &image)) {
        g_OutputConsole.Output("ReadGIF :: a GIF error occured\n");
    } else if (!ScreenFitsImage(gif->SWidth, gif->SHeight, image.desc)) {
        g_OutputConsole.Output("ReadGIF :: a logical screen of %d x %d is far larger than its image of %d x %d\n",
                               gif->SWidth, gif->SHeight, image.desc.Width, image.desc.Height);
    } else {
        block = NewBlock(gif->SWidth, gif->SHeight);
        if (image.map) PlaceImage(image, gif->SWidth, gif->SHeight, block);
        if (image.map && fixFringe) FixFringe(block, gif->SWidth, gif->SHeight);
        *width = gif->SWidth;
        *height = gif->SHeight;
    }
    MemoryManager::Free(image.raster);
    DGifCloseFile(gif, &error);
    return block;
}
