/*
 * Records animated GIFs for scripts, keeping each open one in a table under its id. Opening pairs
 * a giflib handle with a growing buffer, and adding a frame converts surface pixels to palette
 * indices held in giflib's list of saved images. Saving streams the screen and all frames through
 * the output callback into the buffer, then closes the GIF, which frees its id for reuse. The
 * buffer outlives the GIF and passes to whoever asked for the save. At game end, GIFs still open
 * are dropped together with their buffers.
 */
#include "draw/GifWriter.h"
#include "draw/GifQuantiser.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "ds/BufferTable.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <gif_lib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kBufferStart = 16384;
// The quantiser's minimum, applied to learned frames only: 20 x 25 pixels is refused, 21 x 24
// passes.
constexpr int32_t kLeastLearnedPixels = 503;
constexpr const char* kRgba8 = "surface_rgba8unorm";

// giflib holds the address of this struct as its user data, so it must not move while the GIF is
// open; the table therefore stores pointers.
struct OpenGif {
    GifFileType* gif = nullptr;
    int32_t buffer = -1;
    bool bufferLost = false;  // the output met a buffer index no longer valid
};

// The index is the GIF's id, and a null entry is a free slot.
std::vector<OpenGif*> g_gifs;

int BufferOutput(GifFileType* gif, const GifByteType* bytes, int count)
{
    // giflib takes a return value other than count as a failed write. The flag lets Close tell a
    // lost buffer from other failures.
    auto* open = static_cast<OpenGif*>(gif->UserData);
    IBuffer* buffer = Buffer_Get(open->buffer);
    if (!buffer) {
        open->bufferLost = true;
        return 0;
    }
    return buffer->Write(bytes, 1, count);
}

ColorMapObject* FixedPalette()
{
    // Each entry is the centre of its colour cell: red 0 gives 15, red 7 gives 239, blue 3 gives
    // 223. The order must match Gif_FixedIndex. The caller owns the map returned.
    GifColorType colours[256];
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t g = 0; g < 8; ++g)
            for (int32_t b = 0; b < 4; ++b) {
                GifColorType& c = colours[r * 32 + g * 4 + b];
                c.Red = static_cast<GifByteType>(std::floor((r + 0.5) * 255 / 8));
                c.Green = static_cast<GifByteType>(std::floor((g + 0.5) * 255 / 8));
                c.Blue = static_cast<GifByteType>(std::floor((b + 0.5) * 255 / 4));
            }
    return GifMakeMapObject(256, colours);
}

OpenGif* Find(int32_t id) { return id >= 0 && static_cast<size_t>(id) < g_gifs.size() ? g_gifs[id] : nullptr; }

// The first empty slot; the table doubles when full.
int32_t TakeSlot()
{
    // The slot stays null until the caller stores into it, so an open that fails has nothing to
    // undo.
    for (size_t i = 0; i < g_gifs.size(); ++i)
        if (!g_gifs[i]) return static_cast<int32_t>(i);
    const size_t old = g_gifs.size();
    g_gifs.resize(old ? old * 2 : 1, nullptr);
    return static_cast<int32_t>(old);
}

// The frames are freed here: not every giflib frees them when it closes.
// False when the output lost its buffer.
bool Close(int32_t id)
{
    // The id must name an open GIF; both callers check that first.
    OpenGif* open = g_gifs[id];
    g_gifs[id] = nullptr;
    GifFreeSavedImages(open->gif);
    EGifCloseFile(open->gif, nullptr);
    // Read only after closing, because the trailer written by EGifCloseFile can set the flag too.
    const bool written = !open->bufferLost;
    delete open;
    return written;
}

bool WriteExtensions(GifFileType* gif, const SavedImage& frame)
{
    // An extension is one leader, its data blocks and one trailer, with continuation blocks adding
    // data to the one before. The blocks from AddExtensions come out as leader, 11 bytes, 3 bytes,
    // trailer, then leader, 4 bytes, trailer.
    for (int i = 0; i < frame.ExtensionBlockCount; ++i) {
        const ExtensionBlock& b = frame.ExtensionBlocks[i];
        const bool last = i + 1 == frame.ExtensionBlockCount || frame.ExtensionBlocks[i + 1].Function != CONTINUE_EXT_FUNC_CODE;
        if (b.Function != CONTINUE_EXT_FUNC_CODE && EGifPutExtensionLeader(gif, b.Function) != GIF_OK) return false;
        if (EGifPutExtensionBlock(gif, b.ByteCount, b.Bytes) != GIF_OK) return false;
        if (last && EGifPutExtensionTrailer(gif) != GIF_OK) return false;
    }
    return true;
}

// The GIF89a stream: the screen, then each frame's extensions, descriptor and rows.
void WriteStream(GifFileType* gif)
{
    // The version goes out with the screen descriptor, so it has to be chosen before that call.
    EGifSetGifVersion(gif, true);
    // giflib keeps its own copy of the screen's map.
    ColorMapObject* map = gif->SColorMap;
    // Detached because EGifPutScreenDesc stores its copy in this field, and the old map would be
    // lost. It is freed only after the call has copied it.
    gif->SColorMap = nullptr;
    const int screen = EGifPutScreenDesc(gif, gif->SWidth, gif->SHeight, gif->SColorResolution, gif->SBackGroundColor, map);
    GifFreeMapObject(map);
    if (screen != GIF_OK) return;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& f = gif->SavedImages[i];
        const GifImageDesc& d = f.ImageDesc;
        if (!WriteExtensions(gif, f) || EGifPutImageDesc(gif, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) != GIF_OK)
            return;
        for (int y = 0; y < d.Height; ++y)
            if (EGifPutLine(gif, f.RasterBits + static_cast<size_t>(y) * d.Width, d.Width) != GIF_OK) return;
    }
}

// The three extension blocks of every frame: looping forever, then the delay.
bool AddExtensions(SavedImage* frame, int32_t delay)
{
    static const GifByteType kApplication[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The 1 marks the loop count block; the next two bytes are the count, low byte first, where 0
    // repeats without end.
    static const GifByteType kLoop[3] = {1, 0, 0};
    // The delay is in hundredths of a second, low byte first: 300 becomes 44 and 1. Only its low
    // 16 bits are stored. The leading 0 leaves transparency off, so the index 255 at the end has
    // no effect.
    const GifByteType control[4] = {0, static_cast<GifByteType>(delay & 0xFF), static_cast<GifByteType>((delay >> 8) & 0xFF), 255};
    int& n = frame->ExtensionBlockCount;
    ExtensionBlock*& blocks = frame->ExtensionBlocks;
    // The loop data must directly follow the application block it continues. giflib copies the
    // bytes, so the local array may go out of scope.
    return GifAddExtensionBlock(&n, &blocks, APPLICATION_EXT_FUNC_CODE, 11, const_cast<GifByteType*>(kApplication)) == GIF_OK &&
           GifAddExtensionBlock(&n, &blocks, CONTINUE_EXT_FUNC_CODE, 3, const_cast<GifByteType*>(kLoop)) == GIF_OK &&
           GifAddExtensionBlock(&n, &blocks, GRAPHICS_EXT_FUNC_CODE, 4, const_cast<GifByteType*>(control)) == GIF_OK;
}

// The covered part of the surface; other pixels keep what the raster holds.
template <class Put>
void ForCovered(const uint8_t* pixels, int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t w, int32_t h, Put put)
{
    // Frame pixel (k, l) comes from surface pixel (x + k, y + l). With x = -10 the first ten
    // columns are skipped and k = 10 reads surface column 0. The sums are 64-bit so that large
    // offsets cannot overflow.
    for (int32_t l = 0; l < h; ++l) {
        const int64_t sy = static_cast<int64_t>(y) + l;
        if (sy < 0 || sy >= sh) continue;
        for (int32_t k = 0; k < w; ++k) {
            const int64_t sx = static_cast<int64_t>(x) + k;
            if (sx >= 0 && sx < sw) put(static_cast<size_t>(l) * w + k, pixels + (sy * sw + sx) * 4);
        }
    }
}

void FillFixed(const uint8_t* pixels, int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t w, int32_t h,
               GifByteType* raster)
{
    ForCovered(pixels, sw, sh, x, y, w, h, [&](size_t at, const uint8_t* p) {
        raster[at] = static_cast<GifByteType>(Gif_FixedIndex(p[0], p[1], p[2]));
    });
}

ColorMapObject* FillLearned(const uint8_t* pixels, int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t w,
                            int32_t h, GifByteType* raster)
{
    const size_t count = static_cast<size_t>(w) * h;
    // Pixels outside the surface stay zero here, so they are trained and mapped as black. Every
    // raster byte is then written, and the background fill does not show in learned frames.
    std::vector<uint8_t> work(count * 4, 0);
    ForCovered(pixels, sw, sh, x, y, w, h, [&](size_t at, const uint8_t* p) { memcpy(&work[at * 4], p, 4); });
    GifQuantiser quantiser(work.data(), static_cast<int32_t>(count));
    quantiser.Run();
    for (size_t i = 0; i < count; ++i)
        raster[i] = static_cast<GifByteType>(quantiser.Map(work[i * 4], work[i * 4 + 1], work[i * 4 + 2]));
    uint8_t palette[256][3];
    quantiser.Palette(palette);
    GifColorType colours[256];
    for (int32_t k = 0; k < 256; ++k) colours[k] = {palette[k][0], palette[k][1], palette[k][2]};
    return GifMakeMapObject(256, colours);
}

// --- Built-ins -------------------------------------------------------------------------------

void F_GifOpen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 2) return Error_Raise("gif_open: must specify dimensions for gif");
    // The cast keeps a colour with its top bit set positive in 64 bits, so it cannot be mistaken
    // for -1, no background.
    const int64_t colour = argc >= 3 ? static_cast<uint32_t>(QZGI32(args, 2)) : -1;
    Result_Real(result, Gif_Open(QZGI32(args, 0), QZGI32(args, 1), colour));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The answer for every early return below; it becomes 0 once the pixels have been requested.
    Result_Real(result, -1);
    const int32_t id = QZGI32(args, 0);
    const int32_t surface = QZGRef(args, 1, REFKIND_SURFACE, false);
    NativeTexture* texture = Find(id) && GR_Surface_Exists(surface) ? GR_Surface_GetNative(surface) : nullptr;
    if (!texture) return;
    if (texture->format != TEXFORMAT_RGBA8) {
        g_OutputConsole.Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                               GR_Surface_FormatName(texture->format), kRgba8);
        return;
    }
    const int32_t delay = QZGI32(args, 2);
    // The offset counts only as a pair, so a fourth argument without a fifth is ignored. Learned
    // palettes are the default, and a sixth argument of 0 selects the fixed one.
    const int32_t x = argc >= 5 ? QZGI32(args, 3) : 0, y = argc >= 5 ? QZGI32(args, 4) : 0;
    const bool learned = argc < 6 || QZGI32(args, 5) != 0;
    // Draws still waiting in the batch must reach the surface before its pixels are read.
    Graphics::Flush();
    // Held so that a frame refused with a script error frees it too.
    const std::unique_ptr<uint8_t, void (*)(uint8_t*)> pixels(
        Graphics::ReadTexturePixels(texture, 0, 0, texture->width, texture->height),
        [](uint8_t* p) { MemoryManager::Free(p); });
    if (pixels) Gif_AddFrame(id, pixels.get(), texture->width, texture->height, delay, x, y, learned);
    Result_Real(result, 0);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t buffer = Gif_SaveBuffer(QZGI32(args, 0));
    if (buffer < 0) return Result_Real(result, -1);
    Buffer_SetRef(result, buffer);
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The buffer is only a stepping stone to the file here, so it is freed after saving, whereas
    // gif_save_buffer hands it to the script.
    const int32_t buffer = Gif_SaveBuffer(QZGI32(args, 0));
    Result_Real(result, buffer < 0 ? -1 : 0);
    if (buffer < 0) return;
    if (IBuffer* b = Buffer_Get(buffer)) b->Save(QZGS(args, 1), 0, -1);
    Buffer_FreeSlot(buffer);
}

}  // namespace

void Gif_RegisterFunctions()
{
    Function_Add("gif_open", F_GifOpen, -1);
    Function_Add("gif_add_surface", F_GifAddSurface, 3);
    Function_Add("gif_save", F_GifSave, 2);
    Function_Add("gif_save_buffer", F_GifSaveBuffer, 1);
}

int32_t Gif_FixedIndex(int32_t red, int32_t green, int32_t blue)
{
    // Red and green keep their top three bits and blue its top two. Red 255, green 128, blue 64
    // gives 16 + 224 + 1 = 241. Components from 0 to 255 keep the index within 0 to 255.
    return (green * 8 / 256) * 4 + (red * 8 / 256) * 32 + blue * 4 / 256;
}

int32_t Gif_Open(int32_t width, int32_t height, int64_t background)
{
    const int32_t id = TakeSlot();
    auto* open = new OpenGif();
    open->buffer = Buffer_Create(kBufferStart, BUFFER_GROW, 1);
    int error = 0;
    open->gif = EGifOpen(open, BufferOutput, &error);
    // Either half may have failed, so whichever was made is released. The table is written only
    // after this point.
    if (!open->gif || open->buffer < 0) {
        if (open->gif) EGifCloseFile(open->gif, nullptr);
        Buffer_FreeSlot(open->buffer);
        delete open;
        return -1;
    }
    GifFileType* gif = open->gif;
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->AspectByte = 0;
    gif->SColorMap = FixedPalette();
    // Red is the low byte: 0x0000FF selects entry 224. The index refers to the fixed palette,
    // whatever palette the frames use.
    if (background >= 0)
        gif->SBackGroundColor = Gif_FixedIndex(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
    g_gifs[id] = open;
    return id;
}

bool Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t sw, int32_t sh, int32_t delay, int32_t x, int32_t y,
                  bool learned)
{
    OpenGif* open = Find(id);
    if (!open) return false;
    GifFileType* gif = open->gif;
    const int32_t w = gif->SWidth, h = gif->SHeight;
    const size_t count = static_cast<size_t>(w) * h;
    if (learned && count < static_cast<size_t>(kLeastLearnedPixels)) {
        Error_Raise("Gif too small");
        return false;
    }
    // giflib's own frame, filled in place: it frees the raster, map and blocks.
    SavedImage* frame = GifMakeSavedImage(gif, nullptr);
    if (!frame) return false;
    frame->ImageDesc = {0, 0, w, h, false, nullptr};
    // Allocated with malloc because giflib releases it with free. An empty frame asks for one
    // byte, since malloc(0) may return null and look like a failure.
    frame->RasterBits = static_cast<GifByteType*>(malloc(count ? count : 1));
    if (!frame->RasterBits) return false;
    // Fixed-palette frames keep this background wherever the surface does not reach.
    memset(frame->RasterBits, gif->SBackGroundColor, count);
    if (learned) {
        frame->ImageDesc.ColorMap = FillLearned(pixels, sw, sh, x, y, w, h, frame->RasterBits);
    } else {
        frame->ImageDesc.ColorMap = FixedPalette();
        FillFixed(pixels, sw, sh, x, y, w, h, frame->RasterBits);
    }
    return AddExtensions(frame, delay);
}

int32_t Gif_SaveBuffer(int32_t id)
{
    OpenGif* open = Find(id);
    if (!open) return -1;
    // Copied now because Close deletes the struct that holds it.
    const int32_t buffer = open->buffer;
    WriteStream(open->gif);
    // The trailer is written as giflib closes.
    if (!Close(id)) Error_Raise("Illegal Buffer Index %d", buffer);
    return buffer;
}

void Gif_FreeAll()
{
    for (size_t i = 0; i < g_gifs.size(); ++i)
        if (g_gifs[i]) {
            // An open GIF's buffer has not been handed to anyone yet, so it is freed here. Close's
            // result does not matter, as the output is being discarded.
            Buffer_FreeSlot(g_gifs[i]->buffer);
            Close(static_cast<int32_t>(i));
        }
    g_gifs.clear();
}

void Gif_Install()
{
    Builtins_AddRegistrar(BUILTINS_MISC, Gif_RegisterFunctions);
    Program_Steps().freeGame.Add(Gif_FreeAll);
}
