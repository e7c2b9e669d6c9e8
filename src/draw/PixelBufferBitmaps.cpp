// CPixelBuffer to and from bitmaps, with the background removal and edge
// smoothing of sprites loaded with those options, copies and resampling.
#include "draw/Bitmap.h"
#include "draw/PixelBuffer.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kAlpha = 0xFF000000u;
// One step of 0x20 in the alpha byte; subtracting it leaves the colour bytes alone.
constexpr uint32_t kSmoothStep = 0x20000000u;

// Pixels of the bottom-left pixel's colour become transparent; then each
// transparent pixel takes the colour of its first opaque neighbour (left,
// right, above, below), so filtered edges keep the sprite's colours.
void RemoveBackground(CPixelBuffer* b)
{
    const int32_t w = b->width, h = b->height;
    uint32_t* p = b->pixels.data();
    // The first pixel of the last row, compared without its alpha: 0xFF00FF00 and 0x8000FF00 count
    // as the same colour.
    const uint32_t background = p[static_cast<size_t>(h - 1) * w] & ~kAlpha;
    for (uint32_t& px : b->pixels)
        if ((px & ~kAlpha) == background) px &= ~kAlpha;
    const int32_t dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    // Runs after all background pixels are cleared. Only transparent pixels are written and only
    // others are read, so the scan order does not matter and a colour spreads by one pixel at
    // most.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& px = p[static_cast<size_t>(y) * w + x];
            if (px & kAlpha) continue;
            for (int n = 0; n < 4; ++n) {
                const int32_t nx = x + dx[n], ny = y + dy[n];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const uint32_t q = p[static_cast<size_t>(ny) * w + nx];
                // Any alpha other than 0 counts as opaque here.
                if (!(q & kAlpha)) continue;
                px = q & ~kAlpha;
                break;
            }
        }
    }
}

// Every transparent pixel takes 0x20 of alpha from each pixel around it
// that still has that much.
void Smooth(CPixelBuffer* b)
{
    const int32_t w = b->width, h = b->height;
    uint32_t* p = b->pixels.data();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (p[static_cast<size_t>(y) * w + x] & kAlpha) continue;
            for (int32_t ny = y - 1; ny <= y + 1; ++ny)
                for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
                    // The centre pixel needs no exception: its alpha is 0, so it is below the step
                    // and stays unchanged.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    uint32_t& q = p[static_cast<size_t>(ny) * w + nx];
                    // The test keeps the subtraction from wrapping round. A pixel with alpha 0xFF
                    // beside three transparent ones ends at 0x9F; with seven or eight it stops at
                    // 0x1F.
                    if (q >= kSmoothStep) q -= kSmoothStep;
                }
        }
    }
}

// Smoothing happens only together with background removal, and after it, because the cleared
// pixels are what Smooth works outward from.
void Finish(CPixelBuffer* b, bool removeBackground, bool smooth)
{
    if (!removeBackground || !b->valid || b->width == 0 || b->height == 0) return;
    RemoveBackground(b);
    if (smooth) Smooth(b);
}

// A size that is not positive gives an invalid, empty 0 x 0 buffer; otherwise each pixel starts as
// 0, transparent.
void StartBuffer(CPixelBuffer* b, int32_t width, int32_t height)
{
    b->valid = width > 0 && height > 0;
    b->width = b->valid ? width : 0;
    b->height = b->valid ? height : 0;
    b->byteSize = b->width * b->height * 4;
    b->pixels.assign(static_cast<size_t>(b->width) * static_cast<size_t>(b->height), 0);
}

// The first three bytes of each 3- or 4-byte source pixel, made opaque.
void ConvertOpaque(CPixelBuffer* b, IBitmap* bitmap)
{
    const int32_t format = bitmap->GetFormat();
    // Any other format leaves the buffer as the caller reset it, which is invalid.
    if (format != BITMAP_24BIT && format != BITMAP_32BIT) return;
    const int32_t step = format == BITMAP_24BIT ? 3 : 4;
    StartBuffer(b, bitmap->GetWidth(), bitmap->GetHeight());
    if (!b->valid) return;
    int32_t pitch = 0;
    uint8_t* row = bitmap->Lock(0, nullptr, &pitch);
    // The source moves on by the bitmap's pitch, which need not equal the packed row length; the
    // destination rows are packed.
    for (int32_t y = 0; y < b->height; ++y, row += pitch) {
        uint8_t* out = reinterpret_cast<uint8_t*>(&b->pixels[static_cast<size_t>(y) * b->width]);
        for (int32_t x = 0; x < b->width; ++x, out += 4) {
            // In a 24-bit row pixel 2 starts at byte 6, in a 32-bit row at byte 8. The fourth
            // source byte is not used, so stored alpha is lost.
            memcpy(out, row + static_cast<size_t>(x) * step, 3);
            out[3] = 0xFF;
        }
    }
    bitmap->Unlock(row);
}

}  // namespace

void CPixelBuffer::InitCopy(const CPixelBuffer& other)
{
    valid = other.valid;
    width = other.width;
    height = other.height;
    byteSize = other.byteSize;
    // An invalid source passes on its flag and sizes but not its pixels, so this buffer keeps the
    // array it had; Assign copies the array either way.
    if (other.valid) pixels = other.pixels;
}

void CPixelBuffer::Assign(const CPixelBuffer& other)
{
    pixels = other.pixels;
    valid = other.valid;
    width = other.width;
    height = other.height;
    byteSize = other.byteSize;
}

void CPixelBuffer::InitFromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    *this = CPixelBuffer();
    // Only 32-bit bitmaps are taken, with their alpha as it is; null or another format leaves the
    // buffer reset and invalid. InitOpaque is the path that converts.
    if (!bitmap || bitmap->GetFormat() != BITMAP_32BIT) return;
    StartBuffer(this, bitmap->GetWidth(), bitmap->GetHeight());
    if (!valid) return;
    int32_t pitch = 0;
    uint8_t* row = bitmap->Lock(0, nullptr, &pitch);
    for (int32_t y = 0; y < height; ++y, row += pitch)
        memcpy(&pixels[static_cast<size_t>(y) * width], row, static_cast<size_t>(width) * 4);
    bitmap->Unlock(row);
    Finish(this, removeBackground, smooth);
}

void CPixelBuffer::InitOpaque(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    *this = CPixelBuffer();
    if (!bitmap) return;
    const int32_t format = bitmap->GetFormat();
    if (format == BITMAP_24BIT || format == BITMAP_32BIT) {
        ConvertOpaque(this, bitmap);
    } else {
        // Other formats go through a temporary bitmap, so the source is not changed. ConvertOpaque
        // checks the copy's format again, and the buffer stays invalid if that is neither 24 nor
        // 32 bits. The copy is deleted at the end of this block.
        std::unique_ptr<IBitmap> copy(Bitmap_CreateEmpty());
        copy->CopyFrom(bitmap);
        ConvertOpaque(this, copy.get());
    }
    // Each converted pixel is opaque, so background removal is the only source of transparency on
    // this path.
    Finish(this, removeBackground, smooth);
}

void CPixelBuffer::InitFromBitmapExt(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha)
{
    // Built apart and assigned at the end, so this buffer keeps its old frame until the new one is
    // complete. A failed load still replaces it, with an invalid buffer.
    CPixelBuffer made;
    if (keepAlpha) {
        made.InitFromBitmap(bitmap, removeBackground, smooth);
    } else {
        made.InitOpaque(bitmap, removeBackground, smooth);
    }
    Assign(made);
}

// Picks the nearest earlier source pixel without blending. An invalid buffer, an unchanged size or
// a size that is not positive leaves everything as it was.
void CPixelBuffer::Resize(int32_t w2, int32_t h2)
{
    if (!valid || (w2 == width && h2 == height) || w2 <= 0 || h2 <= 0) return;
    std::vector<uint32_t> out(static_cast<size_t>(w2) * static_cast<size_t>(h2), 0);
    for (int32_t i = 0; i < h2; ++i) {
        // The product is taken in 64 bits so large sizes do not overflow. From 4 rows to 2 this
        // picks rows 0 and 2; from 2 to 4 it picks 0, 0, 1, 1.
        const int64_t sy = static_cast<int64_t>(i) * height / h2;
        for (int32_t j = 0; j < w2; ++j) {
            const int64_t sx = static_cast<int64_t>(j) * width / w2;
            if (sx < width && sy < height) out[static_cast<size_t>(i) * w2 + j] = pixels[static_cast<size_t>(sy * width + sx)];
        }
    }
    // The old array is read until the last pixel is made, so the result is built separately and
    // width and height change only now.
    pixels.swap(out);
    width = w2;
    height = h2;
    byteSize = w2 * h2 * 4;
}

// Gives a new 32-bit bitmap with alpha kept, or null for an invalid buffer. Nothing here holds on
// to it, so the caller has to delete it.
IBitmap* CPixelBuffer::ToBitmap() const
{
    if (!valid) return nullptr;
    IBitmap* bitmap = Bitmap_CreateEmpty();
    bitmap->SetFormat(BITMAP_32BIT);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    int32_t pitch = 0;
    // Format and size are set first, so the row pointer and pitch belong to the finished layout.
    uint8_t* row = bitmap->Lock(0, nullptr, &pitch);
    for (int32_t y = 0; y < height; ++y, row += pitch)
        memcpy(row, &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * 4);
    bitmap->Unlock(row);
    return bitmap;
}
