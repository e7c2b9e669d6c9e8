// The textures a first-layout vector sprite makes at load: its embedded
// bitmaps, decoded from their stored blocks, and its gradient ramps.
#include "draw/VectorSprite.h"

#include "core/MemoryManager.h"
#include "draw/ImageDecode.h"
#include "draw/PNGReader.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;  // R, G, B, A bytes, rows from the top

bool Sensible(int32_t width, int32_t height)
{
    // The product is made in 64 bits, so two large sides cannot overflow into a number that
    // passes.
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kImageMostPixels;
}

// A decoder's block copied out (and freed); false when it decoded nothing.
// The size is read after the decoder has set it.
bool Adopt(uint8_t* block, const int32_t* w, const int32_t* h, Pixels* out)
{
    const int32_t width = *w, height = *h;
    if (!block || !Sensible(width, height)) {
        MemoryManager::Free(block);
        return false;
    }
    out->assign(block, block + static_cast<size_t>(width) * height * 4);
    MemoryManager::Free(block);
    return true;
}

// Shared tables end with an end-of-image marker and the image begins with a
// start-of-image one: dropping both makes one stream.
bool DecodeJpeg(const uint8_t* data, int32_t length, const uint8_t* tables, size_t tableLength, int32_t* w, int32_t* h,
                Pixels* out)
{
    // Has to live until the decoder is done, because `data` is pointed into it below.
    std::vector<uint8_t> joined;
    if (tables && tableLength >= 2) {
        // Walks back to the last FF D9 pair, so bytes after that marker go as well. If there is no
        // such pair, keep ends at 1 and the tables are used whole.
        size_t keep = tableLength;
        while (keep >= 2 && !(tables[keep - 2] == 0xFF && tables[keep - 1] == 0xD9)) --keep;
        const bool soi = length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
        joined.assign(tables, tables + (keep >= 2 ? keep - 2 : tableLength));
        joined.insert(joined.end(), data + (soi ? 2 : 0), data + length);
        data = joined.data();
        length = static_cast<int32_t>(std::min<size_t>(joined.size(), INT32_MAX));
    }
    // A stream that does not decode leaves the bitmap without a texture.
    uint8_t* block = Image_ReadJPEGReporting(data, length, w, h, false);
    return Adopt(block, w, h, out);
}

// The inflated alpha bytes replace the pixels' alpha, as many as there are.
void ApplyAlpha(const uint8_t* zipped, int32_t length, Pixels* pixels)
{
    // One alpha byte for each pixel, in the same order.
    std::vector<uint8_t> alpha(pixels->size() / 4);
    z_stream z{};
    // Without a working inflater the pixels keep the alpha they have.
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<uint8_t*>(zipped);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = alpha.data();
    z.avail_out = static_cast<uInt>(alpha.size());
    inflate(&z, Z_FINISH);
    // Counts what came out instead of relying on inflate's result, so a cut stream still counts:
    // if 60 of 100 bytes were inflated, the first 60 pixels change and the others stay as decoded.
    const size_t got = alpha.size() - z.avail_out;
    inflateEnd(&z);
    for (size_t i = 0; i < got; ++i) (*pixels)[i * 4 + 3] = alpha[i];
}

// Blue, green, red, alpha bytes to red, green, blue, alpha.
void PutBgra(const uint8_t* in, uint8_t* out)
{
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
}

bool DecodeMapped(const uint8_t* rows, int32_t rowsLength, const uint8_t* palette, int32_t paletteLength,
                  int32_t w, int32_t h, Pixels* out)
{
    // Rows of indexes are padded to 4 bytes: a width of 5 takes 8 bytes per row. All rows must be
    // present in full, or nothing is decoded.
    const int64_t stride = (static_cast<int64_t>(w) + 3) / 4 * 4;
    if (!Sensible(w, h) || !rows || stride * h > rowsLength) return false;
    // Without a palette no index has an entry, and every pixel stays transparent black. The same
    // holds for single indexes past the palette's end.
    const int32_t entries = palette ? paletteLength / 4 : 0;
    out->assign(static_cast<size_t>(w) * h * 4, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t index = rows[y * stride + x];
            if (index < entries) PutBgra(palette + index * 4, &(*out)[(static_cast<size_t>(y) * w + x) * 4]);
        }
    return true;
}

bool DecodeDirect(const uint8_t* data, int32_t length, int32_t w, int32_t h, Pixels* out)
{
    if (!Sensible(w, h) || !data) return false;
    out->assign(static_cast<size_t>(w) * h * 4, 0);
    // Data that is too short fills the first pixels and leaves the others transparent; data beyond
    // the image is ignored.
    const size_t pixels = std::min(static_cast<size_t>(length / 4), out->size() / 4);
    for (size_t i = 0; i < pixels; ++i) PutBgra(data + i * 4, &(*out)[i * 4]);
    return true;
}

bool DecodeGif(const uint8_t* data, int32_t length, int32_t* w, int32_t* h, Pixels* out)
{
    uint8_t* block = ReadGIF(data, length, w, h, false);
    return Adopt(block, w, h, out);
}

bool DecodePng(const uint8_t* data, int32_t length, int32_t* w, int32_t* h, Pixels* out)
{
    const uint8_t* pixels = Image_ReadPNG(data, length, w, h, false);
    const bool ok = pixels && Sensible(*w, *h);
    // The pixels belong to the PNG reader, so they are copied before it is released below. The
    // release runs on failure too.
    if (ok) out->assign(pixels, pixels + static_cast<size_t>(*w) * *h * 4);
    Image_FreePNGReader();
    return ok;
}

int32_t MakeTexture(const Pixels& pixels, int32_t w, int32_t h)
{
    return GR_Texture_CreateFromMemory(w, h, pixels.data(), w * h * 4, TEXFORMAT_RGBA8, 0);
}

}  // namespace

// Block 0 holds the image, block 1 the separate alpha of format 2, block 2 the palette of formats
// 5 and 8; an absent block is null. On failure the item keeps the stored size and has no texture.
void VectorBitmap_Decode(VectorItem* bitmap, uint32_t format, int32_t width, int32_t height, const uint8_t* blocks[3],
                         const int32_t lengths[3], const uint8_t* tables, size_t tableLength)
{
    bitmap->textureId = -1;
    bitmap->width = width;
    bitmap->height = height;
    Pixels pixels;
    int32_t w = width, h = height;
    bool ok = false;
    const uint8_t* first = blocks[0];
    switch (format) {
    case 0: ok = first && DecodeJpeg(first, lengths[0], tables, tableLength, &w, &h, &pixels); break;
    case 1: ok = first && DecodeJpeg(first, lengths[0], nullptr, 0, &w, &h, &pixels); break;
    case 2:
        ok = first && DecodeJpeg(first, lengths[0], nullptr, 0, &w, &h, &pixels);
        if (ok && blocks[1]) ApplyAlpha(blocks[1], lengths[1], &pixels);
        break;
    case 3: ok = first && DecodePng(first, lengths[0], &w, &h, &pixels); break;
    case 4: ok = first && DecodeGif(first, lengths[0], &w, &h, &pixels); break;
    case 5:
    case 8: ok = DecodeMapped(first, lengths[0], blocks[2], lengths[2], w, h, &pixels); break;
    case 6:
    case 7:
    case 9: ok = DecodeDirect(first, lengths[0], w, h, &pixels); break;
    default: break;
    }
    if (!ok) return;
    // Formats 0 to 4 carry their own size, which the decoder has put in w and h and which replaces
    // the stored one.
    bitmap->width = w;
    bitmap->height = h;
    bitmap->textureId = MakeTexture(pixels, w, h);
}

// Blends between the two entries around a ratio; before the first entry and after the last one
// their own colours hold. With a channel at 0 for ratio 0 and 200 for ratio 255, ratio 128 gives t
// = 128*256/255 = 128 and a result of 128*200/256 = 100.
uint32_t VectorGradient_ColourAt(const VectorFill& fill, int32_t ratio)
{
    const std::vector<VectorGradientEntry>& e = fill.entries;
    if (e.empty()) return 0;
    ratio = std::clamp(ratio, 0, 255);
    if (ratio < e[0].ratio) return e[0].colour;
    size_t i = 1;
    while (i < e.size() && e[i].ratio < ratio) ++i;
    if (i >= e.size()) return e.back().colour;
    // Ratios out of a damaged file may span the whole int range.
    const int64_t span = int64_t{e[i].ratio} - e[i - 1].ratio;
    // Even with unordered entries, ratio lies from e[i - 1].ratio to e[i].ratio here, so t stays
    // within 0 to 256, and 256 yields the second colour exactly. Two entries with the same ratio
    // would divide by zero; the earlier one is used.
    const uint32_t t = span == 0 ? 0 : static_cast<uint32_t>((int64_t{ratio} - e[i - 1].ratio) * 256 / span);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = e[i - 1].colour >> shift & 0xFF, b = e[i].colour >> shift & 0xFF;
        out |= ((t * b) / 256 + ((256 - t) * a) / 256) << shift;
    }
    return out;
}

void VectorGradient_BuildTexture(VectorFill* fill)
{
    // Kind 0 is linear, a strip of 256 by 1, and kind 1 radial, 64 by 64. Other kinds get no
    // texture.
    if (fill->gradientKind != 0 && fill->gradientKind != 1) return;
    // Every texel takes one of the ramp's 256 colours.
    uint32_t ramp[256];
    for (int32_t ratio = 0; ratio < 256; ++ratio) ramp[ratio] = VectorGradient_ColourAt(*fill, ratio);
    const bool radial = fill->gradientKind == 1;
    const int32_t w = radial ? 64 : 256, h = radial ? 64 : 1;
    Pixels pixels(static_cast<size_t>(w) * h * 4);
    uint8_t* out = pixels.data();
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j, out += 4) {
            // The radial ramp starts at texel 31, 31 and reaches 255 at a distance of 31 texels.
            // Corners lie farther out: texel 0, 0 comes to 360, which the clamp below brings back
            // to the last colour.
            const int32_t ratio = radial ? static_cast<int32_t>(std::hypot(j - 31, i - 31) / 31 * 255) : j;
            const uint32_t c = ramp[std::clamp(ratio, 0, 255)];
            // The colour holds red in its lowest byte and alpha in its highest.
            out[0] = uint8_t(c), out[1] = uint8_t(c >> 8), out[2] = uint8_t(c >> 16), out[3] = uint8_t(c >> 24);
        }
    fill->textureId = MakeTexture(pixels, w, h);
}
