// Bitmaps and the pixel buffer operations on them: locking, image sources,
// background removal and smoothing, resampling and the conversions.
#include "draw/Bitmap.h"
#include "draw/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace bitmap_test {

namespace {

// Pixels hold red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque red and
// 0xFFFF0000 opaque blue.
constexpr uint32_t kMagenta = 0xFFFF00FF, kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000;

// px must hold at least w * h pixels, top row first. The bitmap and its source are freed on
// return, so what the tests check are the pixels the buffer keeps for itself.
CPixelBuffer Load(const std::vector<uint32_t>& px, int32_t w, int32_t h, bool removeBack, bool smooth)
{
    std::unique_ptr<IImageSource> source(Bitmap_CreateFromPixels(px.data(), w, h));
    std::unique_ptr<IBitmap> bitmap(source->GetImage(0));
    CPixelBuffer b;
    b.InitFromBitmap(bitmap.get(), removeBack, smooth);
    return b;
}

TEST(Bitmap, LockGivesRowsAndImageSourcesCopyTheirBlock)
{
    std::unique_ptr<IBitmap> b(Bitmap_CreateEmpty());
    b->SetFormat(BITMAP_32BIT);
    b->SetWidth(10);
    b->SetHeight(3);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = b->Lock(2, &row, &pitch);
    // Ten pixels of 4 bytes give a pitch of 40, which puts row 2 at byte 80 of the block.
    EXPECT_EQ(40, pitch);
    EXPECT_EQ(pixels + 80, row);
    const uint32_t px[2] = {kRed, kGreen};
    std::unique_ptr<IImageSource> source(Bitmap_CreateFromPixels(px, 2, 1));
    EXPECT_FALSE(source->HasSeveral());
    EXPECT_EQ(nullptr, source->GetImage(1));
    std::unique_ptr<IBitmap> image(source->GetImage(0));
    EXPECT_EQ(2, image->GetWidth());
    EXPECT_EQ(BITMAP_32BIT, image->GetFormat());
    EXPECT_EQ(0, memcmp(px, image->Lock(0, nullptr, nullptr), 8));
    std::unique_ptr<IBitmap> copy(Bitmap_CreateEmpty());
    copy->CopyFrom(image.get());
    EXPECT_EQ(1, copy->GetHeight());
    EXPECT_EQ(0, memcmp(px, copy->Lock(0, nullptr, nullptr), 8));
}

TEST(PixelBuffer, BackgroundRemovalTakesTheFirstOpaqueNeighbourLeftFirst)
{
    // The rows are red, magenta, blue and magenta, green, magenta, and the bottom-left corner
    // makes magenta the background. Pixel 1 could take red, blue or green and takes red, on its
    // left. Pixel 3 has nothing on its left and takes green, on its right, before the red above.
    const CPixelBuffer b = Load({kRed, kMagenta, kBlue, kMagenta, kGreen, kMagenta}, 3, 2, true, false);
    ASSERT_TRUE(b.valid);
    // Masking with 0xFFFFFF keeps the borrowed colour and clears the alpha.
    EXPECT_EQ((std::vector<uint32_t>{kRed, kRed & 0xFFFFFF, kBlue, kGreen & 0xFFFFFF, kGreen, kGreen & 0xFFFFFF}),
              b.pixels);
    // Without removal, everything stays.
    EXPECT_EQ(kMagenta, Load({kRed, kMagenta, kBlue, kMagenta, kGreen, kMagenta}, 3, 2, false, true).pixels[1]);
}

TEST(PixelBuffer, SmoothingTakes0x20PerTransparentNeighbour)
{
    // The removed pixel at the bottom left touches the other three, green by the diagonal, so each
    // drops from 0xFF to 0xDF.
    const CPixelBuffer one = Load({kRed, kGreen, kMagenta, kBlue}, 2, 2, true, true);
    EXPECT_EQ((std::vector<uint32_t>{0xDF0000FF, 0xDF00FF00, kBlue & 0xFFFFFF, 0xDFFF0000}), one.pixels);
    // The centre has eight transparent neighbours, but 0xFF - 7 * 0x20 is already 0x1F. The eighth
    // step would pass below zero and is not taken.
    std::vector<uint32_t> ring(9, kMagenta);
    ring[4] = 0xFFFFFFFF;
    EXPECT_EQ(0x1FFFFFFFu, Load(ring, 3, 3, true, true).pixels[4]);
}

TEST(PixelBuffer, ResizeSamplesTheNearestSourcePixel)
{
    CPixelBuffer b = Load({1, 2, 3, 4}, 4, 1, false, false);
    // Halving the width reads source pixels 0 and 2. Doubling it again repeats each one, as the
    // dropped pixels are gone.
    b.Resize(2, 1);
    EXPECT_EQ((std::vector<uint32_t>{1, 3}), b.pixels);
    b.Resize(4, 1);
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 3, 3}), b.pixels);
    EXPECT_EQ(16, b.byteSize);
    b.Resize(0, 3);  // refused, not divided by
    EXPECT_EQ(4, b.width);
}

TEST(PixelBuffer, ConversionsAndCopies)
{
    std::unique_ptr<IBitmap> rgb(Bitmap_CreateEmpty());
    rgb->SetFormat(BITMAP_24BIT);
    rgb->SetWidth(2);
    rgb->SetHeight(1);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    memcpy(rgb->Lock(0, nullptr, nullptr), bytes, 6);
    CPixelBuffer opaque;
    opaque.InitOpaque(rgb.get(), false, false);
    // The first byte of each 24-bit pixel lands lowest, so 1, 2, 3 becomes 0x030201 with full
    // alpha added.
    EXPECT_EQ((std::vector<uint32_t>{0xFF030201, 0xFF060504}), opaque.pixels);
    CPixelBuffer refused;
    // Unlike InitOpaque, this path does not take a 24-bit bitmap and leaves the buffer invalid.
    refused.InitFromBitmap(rgb.get(), false, false);
    EXPECT_FALSE(refused.valid);
    refused.InitFromBitmapExt(nullptr, true, true, true);
    EXPECT_FALSE(refused.valid);
    std::unique_ptr<IBitmap> back(opaque.ToBitmap());
    CPixelBuffer again;
    again.InitFromBitmapExt(back.get(), false, false, true);
    EXPECT_EQ(opaque.pixels, again.pixels);
    CPixelBuffer copy;
    copy.InitCopy(again);
    EXPECT_TRUE(copy.valid);
    EXPECT_EQ(again.pixels, copy.pixels);
    EXPECT_EQ(nullptr, CPixelBuffer().ToBitmap());
}

}  // namespace

}  // namespace bitmap_test
