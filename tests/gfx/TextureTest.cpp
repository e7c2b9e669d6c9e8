// Native textures: image headers, decoding on first use, damaged data,
// copies, pixel transfer and mip levels, on the offscreen device.
#include "GfxFixture.h"
#include "TextureSupport.h"

#include "core/MemoryManager.h"
#include "gfx/TextureData.h"
#include "gfx/gl/GLBackend.h"
#include "support/CaptureFd.h"

#include <cstring>

namespace texture_test {
namespace texture_test {
namespace {

// Fixture for single textures. Most tests create one from bytes in memory, draw it at (8, 8) and
// compare the frame with the picture it was made from.
class TextureTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Image_InstallDecoders();
    }

    // Draws the texture whole at (8, 8) and answers the frame.
    static PixelImage DrawAt8(int32_t id)
    {
        EXPECT_TRUE(GR_Texture_Draw(id, 8, 8));
        return Frame();
    }

    // Compares four bytes per pixel, alpha included, and stops at the first difference. A failing
    // ASSERT leaves this helper but not the test that called it.
    static void ExpectPattern(const PixelImage& frame, int32_t w, int32_t h)
    {
        const std::vector<uint8_t> p = Pattern(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(0, memcmp(frame.At(8 + x, 8 + y), &p[(static_cast<size_t>(y) * w + x) * 4], 4)) << x << "," << y;
    }
};

TEST_F(TextureTest, ImageHeadersGiveSizeAndFormat)
{
    // The JPEG is cut off after its frame header, which stores height 20 before width 10. The GIF
    // and qoif bytes likewise end with the header, so these sizes can come from nowhere else.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 20, 0, 10, 3, 1, 0x11, 0};
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 7, 0, 5, 0, 0, 0, 0};
    std::vector<uint8_t> qoif = {0x66, 0x69, 0x6F, 0x71, 3, 0, 9, 0};
    // What each header must report. The DDS with 100 in place of the header size 124 still gives a
    // texture, but a 1 x 1 one with format 0, unlike bytes of no known kind, which give null.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t width, height, format, bits;
    } cases[] = {
        {"raw kind 1", TextureChunks_Raw(2, 2, 1, std::vector<uint8_t>(8)), 2, 2, 11, 16},
        {"raw kind 0", TextureChunks_Raw(2, 3, 0, std::vector<uint8_t>(24)), 2, 3, 6, 32},
        {"dds dxt5", Dds(8, 4, "DXT5", 0, 32), 8, 4, 5, 16},
        {"dds dx10 bc7", Dds(4, 4, "DX10", 98, 16), 4, 4, 16, 16},
        {"dds dx10 other", Dds(2, 2, "DX10", 28, 16), 2, 2, 6, 32},
        {"dds bad header", [] { auto d = Dds(4, 4, "DXT5", 0, 16); PutU32(&d, 4, 100); return d; }(), 1, 1, 0, 16},
        {"gif", gif, 7, 5, 6, 32},
        {"qoif", qoif, 3, 9, 6, 32},
        {"jpeg", jpeg, 10, 20, 6, 32},
        {"png", Png(5, 3, Pattern(5, 3)), 5, 3, 6, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureInfo info;
        NativeTexture* t =
            Graphics::CreateTextureFromImage(c.data.data(), static_cast<int32_t>(c.data.size()), &info, true);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(c.width, info.width);
        EXPECT_EQ(c.height, info.height);
        EXPECT_EQ(c.format, info.format);
        EXPECT_EQ(c.bits, info.bitsPerPixel);
        Graphics::FreeTexture(t);
    }
    const char notAnImage[] = "abcdefgh";
    // The length 8 leaves out the terminating zero, and the info pointer may be null.
    EXPECT_EQ(nullptr, Graphics::CreateTextureFromImage(notAnImage, 8, nullptr, true));
}

TEST_F(TextureTest, PagesStayEncodedUntilFirstDrawnThenDrawExactly)
{
    const std::vector<uint8_t> raw = TextureChunks_Raw(4, 4, 0, Pattern(4, 4));
    const std::vector<uint8_t> png = Png(4, 4, Pattern(4, 4));
    // Both forms must behave alike: creating the page leaves the decode counter alone, the first
    // draw raises it by one, and the second draw reuses the result.
    for (const std::vector<uint8_t>* data : {&raw, &png}) {
        const int64_t before = g_TextureStats.decodes;
        const int32_t id = GR_Texture_CreateFromImage(data->data(), static_cast<int32_t>(data->size()));
        EXPECT_EQ(before, g_TextureStats.decodes);
        ExpectPattern(DrawAt8(id), 4, 4);
        EXPECT_EQ(before + 1, g_TextureStats.decodes);
        DrawAt8(id);
        EXPECT_EQ(before + 1, g_TextureStats.decodes);
        Release(id);
    }
}

TEST_F(TextureTest, DataThatDoesNotDecodeBindsWhite)
{
    std::vector<uint8_t> png = Png(4, 4, Pattern(4, 4));
    // The closing PNG chunk is 12 bytes long, so cutting 20 also damages the chunk before it.
    png.resize(png.size() - 20);
    // One row of 16385 pixels, one more than the largest width allowed.
    std::vector<uint8_t> wide(16385 * 4, 0x20);
    // The DDS sizes follow from DXT5 using 16 bytes per 4 x 4 block. An 8 x 8 level needs 64, so
    // 16 is short. With three levels 64 + 16 + 16 = 96 are needed, so 64 covers just the first.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* message;
    } cases[] = {
        {"short raw", TextureChunks_Raw(8, 8, 0, std::vector<uint8_t>(4)), "shorter than its header says"},
        {"short dds", Dds(8, 8, "DXT5", 0, 16), "shorter than its header says"},
        {"short dds chain", Dds(8, 8, "DXT5", 0, 64, 3), "shorter than its header says"},
        {"truncated png", png, "ReadPNG :: a PNG error occured\n"},
        {"too wide", Png(16385, 1, wide),
         "Attempting to create a texture of size 16385 x 1 in SetupD3DTexture, this is bigger than the maximum "
         "allowable dimension (16384)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = GR_Texture_CreateFromImage(c.data.data(), static_cast<int32_t>(c.data.size()));
        // Capturing starts after the texture is created, so the message must come from the draw,
        // where the data is first decoded.
        CaptureFd out;
        const PixelImage frame = DrawAt8(id);
        EXPECT_NE(std::string::npos, out.Finish().find(c.message));
        EXPECT_TRUE(frame.Near(9, 9, 255, 255, 255));
        EXPECT_EQ(nullptr, GR_Texture_GetNative(id)->resources);
        Release(id);
    }
}

// Filling a texture binds it for the upload; what drawing last bound must
// still be what the next untextured draw samples.
TEST_F(TextureTest, FillingATextureLeavesTheSampledTextureBound)
{
    const std::vector<uint32_t> red(16, Rgba(255, 0, 0));
    const int32_t id = GR_Texture_CreateFromMemory(4, 4, red.data(), 64, TEXFORMAT_RGBA8, 0);
    ASSERT_TRUE(GR_Texture_Draw(id, 40, 40));
    // Two triangles forming a 4 x 4 square, drawn with a null texture. The flush sends them to the
    // device at once; otherwise the square would still be waiting in the batch when the upload
    // below happens.
    auto untextured = [](float x) {
        auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, sizeof(Vertex24), 6));
        const float corners[6][2] = {{x, 8}, {x + 4, 8}, {x, 12}, {x + 4, 8}, {x + 4, 12}, {x, 12}};
        for (int i = 0; i < 6; ++i) v[i] = {0.5f, 0.5f, 0xFFFFFFFFu, corners[i][0], corners[i][1], 0};
        Graphics::Flush();
    };
    untextured(8);
    // The upload binds the red texture behind the drawing code's back. If that binding stayed, the
    // second square would come out red and not white.
    GL_UploadRect(GR_Texture_GetNative(id), 0, 0, 4, 4, red.data(), 4);
    untextured(16);
    const PixelImage frame = Frame();
    EXPECT_TRUE(frame.Near(9, 9, 255, 255, 255));
    EXPECT_TRUE(frame.Near(17, 9, 255, 255, 255)) << "not the texture just filled";
    Release(id);
}

TEST_F(TextureTest, CopySurfaceReplicatesTheSourceEdges)
{
    NativeTexture* t = Graphics::CreateTexture(4, 4, 0, 0, TEXFORMAT_RGBA8);
    const std::vector<uint8_t> src = Pattern(3, 3);
    ASSERT_TRUE(Graphics::CopySurface(t, 3, 3, src.data(), static_cast<int32_t>(src.size()), TEXFORMAT_RGBA8));
    // Both helpers cut one pixel out of a row-major block. The texture has rows of 4 pixels and
    // the source rows of 3, hence the different factors.
    auto px = [&](int32_t x, int32_t y) { return std::vector<uint8_t>(t->pixels + (y * 4 + x) * 4, t->pixels + (y * 4 + x) * 4 + 4); };
    auto sp = [&](int32_t x, int32_t y) { return std::vector<uint8_t>(&src[(y * 3 + x) * 4], &src[(y * 3 + x) * 4] + 4); };
    // The 3 x 3 source leaves column 3 and row 3 of the texture uncovered. They must repeat column
    // 2 and row 2, and the corner (3, 3) repeats (2, 2).
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(sp(2, y), px(3, y)) << y;
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(sp(x, 2), px(x, 3)) << x;
    EXPECT_EQ(sp(2, 2), px(3, 3));
    Graphics::FreeTexture(t);
}

TEST_F(TextureTest, PixelTransferClipsAndPads)
{
    NativeTexture* t = Graphics::CreateTextureFromPixels(Pattern(5, 5).data(), 100, 5, 5, nullptr, TEXFORMAT_RGBA8, 0);
    // The block starts at (-2, -3), so block pixel (x, y) is texture pixel (x - 2, y - 3). The 5 x
    // 5 texture fills columns 2 to 6 and rows 3 to 7, and the rest must be zero.
    uint8_t* block = Graphics::ReadTexturePixels(t, -2, -3, 10, 10);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> p = Pattern(5, 5);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const uint8_t* got = block + (y * 10 + x) * 4;
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 8;
            const uint8_t zero[4] = {};
            const uint8_t* want = inside ? &p[((y - 3) * 5 + (x - 2)) * 4] : zero;
            ASSERT_EQ(0, memcmp(got, want, 4)) << x << "," << y;
        }
    }
    MemoryManager::Free(block);
    // Column 5 is the first one past a texture 5 wide, so nothing overlaps and no block is
    // returned.
    EXPECT_EQ(nullptr, Graphics::ReadTexturePixels(t, 5, 0, 3, 3));

    // A larger source writes its top-left corner, row by row.
    NativeTexture* small = Graphics::CreateTexture(16, 16, 0, 0, TEXFORMAT_RGBA8);
    const std::vector<uint8_t> big = Pattern(20, 20);
    Graphics::WriteTexturePixels(big.data(), small, 20, 20);
    uint8_t* back = Graphics::ReadTexturePixels(small, 0, 0, 16, 16);
    // A source row takes 20 * 4 = 80 bytes and a texture row 16 * 4 = 64, so row y is compared at
    // two different offsets.
    for (int32_t y = 0; y < 16; ++y) ASSERT_EQ(0, memcmp(back + y * 64, &big[y * 80], 64)) << y;
    MemoryManager::Free(back);
    Graphics::FreeTexture(small);
    Graphics::FreeTexture(t);
}

TEST_F(TextureTest, DepthValuesRoundTrip)
{
    NativeTexture* depth = Graphics::CreateTexture(4, 2, 0, TEXCREATE_DEPTH, TEXFORMAT_DEPTH);
    // The values -3 and 7 lie outside the depth range and must come back as 0 and 1. The small
    // tolerance leaves room for the precision of the stored format.
    const float values[8] = {0, 0.25f, 0.5f, 1, -3, 7, 0.125f, 0.75f};
    ASSERT_TRUE(Graphics::WriteDepthPixels(values, depth));
    float* back = Graphics::ReadDepthPixels(depth);
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(std::clamp(values[i], 0.0f, 1.0f), back[i], 1e-6) << i;
    MemoryManager::Free(back);
    Graphics::FreeTexture(depth);
}

TEST_F(TextureTest, MipModeDecidesTheMipChain)
{
    NativeTexture* t = Graphics::CreateTextureFromPixels(Pattern(8, 4).data(), 128, 8, 4, nullptr, TEXFORMAT_RGBA8, 0);
    // The same texture is prepared twice: mode 1 must build the chain, and mode 0 must then take
    // it away again, so the first result may not stick.
    ASSERT_TRUE(Graphics::PrepareTexture(t, true, 1));
    EXPECT_TRUE(GL_HasMips(t));
    EXPECT_TRUE(t->flags & TEXFLAG_HAS_MIPS);
    ASSERT_TRUE(Graphics::PrepareTexture(t, true, 0));
    EXPECT_FALSE(GL_HasMips(t));
    Graphics::FreeTexture(t);
}

TEST_F(TextureTest, SixteenBitRawPagesDraw)
{
    // B4G4R4A4: red 0xF, green 0x8, blue 0x0, alpha 0xF in every pixel.
    std::vector<uint8_t> pixels;
    // The bytes 0x80, 0xFF form the little-endian value 0xFF80: alpha F, red F, green 8, blue 0.
    // Widened to 8 bits, a 4-bit value is multiplied by 17, so green becomes 8 * 17 = 136.
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {0x80, 0xFF});
    const std::vector<uint8_t> raw = TextureChunks_Raw(2, 2, 1, pixels);
    const int32_t id = GR_Texture_CreateFromImage(raw.data(), static_cast<int32_t>(raw.size()));
    EXPECT_TRUE(DrawAt8(id).Near(9, 9, 255, 136, 0));
    Release(id);
}

}  // namespace
}  // namespace texture_test
}  // namespace texture_test
