// CPU block decoding against the device's own decoding of the same blocks,
// and pages drawn through it when the driver is taken to lack the formats.
#include "GfxFixture.h"
#include "TextureSupport.h"

#include "gfx/BlockDecode.h"
#include "gfx/TextureData.h"
#include "gfx/TextureTable.h"

#include <random>

namespace texture_test {
namespace block_decode_test {
namespace {

constexpr GLenum kDeviceDXT5 = 0x83F3;

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Reads a level of a texture back as RGBA8, the driver decoding it.
std::vector<uint8_t> LevelPixels(GLuint name, int32_t level, int32_t w, int32_t h)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::vector<uint8_t> DeviceDecode(GLenum internal, const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, static_cast<GLsizei>(blocks.size()), blocks.data());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    std::vector<uint8_t> out = LevelPixels(name, 0, w, h);
    glDeleteTextures(1, &name);
    return out;
}

std::vector<uint8_t> CpuDecode(int32_t format, const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    EXPECT_TRUE(BlockDecode_Level(format, blocks.data(), w, h, out.data()));
    return out;
}

// Index of the first differing pixel, -1 when equal.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); i += 4)
        if (memcmp(&a[i], &b[i], 4) != 0) return static_cast<int64_t>(i / 4);
    return -1;
}

using BlockDecodeTest = GfxTest;

TEST_F(BlockDecodeTest, TheOffscreenDeviceHasBothFormats)
{
    EXPECT_TRUE(GL_FormatHasDeviceFormat(TEXFORMAT_DXT5));
    EXPECT_TRUE(GL_FormatHasDeviceFormat(TEXFORMAT_BC7));
}

TEST_F(BlockDecodeTest, Bc3MatchesTheDevice)
{
    // Random blocks cover both alpha ramps and both endpoint orders; 62 x 62
    // leaves partial blocks on the right and bottom edges.
    const int32_t w = 62, h = 62;
    const std::vector<uint8_t> blocks = RandomBytes(static_cast<size_t>(16 * 16) * kBlockBytes, 5);
    EXPECT_EQ(-1, FirstDifference(DeviceDecode(kDeviceDXT5, blocks, w, h), CpuDecode(TEXFORMAT_DXT5, blocks, w, h)));
}

TEST_F(BlockDecodeTest, Bc7MatchesTheDeviceInEveryMode)
{
    // Random bytes are valid blocks; each mode also gets blocks forced into it
    // (its mode bit set, the lower ones clear) so every partition, rotation,
    // index selection and p-bit path is met; the last row stays random.
    constexpr int32_t kPerMode = 256;
    std::vector<uint8_t> blocks = RandomBytes(static_cast<size_t>(9) * kPerMode * kBlockBytes, 7);
    for (int32_t mode = 0; mode < 8; ++mode) {
        for (int32_t i = 0; i < kPerMode; ++i) {
            uint8_t& first = blocks[(static_cast<size_t>(mode) * kPerMode + i) * kBlockBytes];
            first = static_cast<uint8_t>((first & ~((2u << mode) - 1)) | (1u << mode));
        }
    }
    blocks[static_cast<size_t>(8) * kPerMode * kBlockBytes] = 0;  // one block of the reserved mode
    const int32_t w = 4 * kPerMode, h = 4 * 9;
    const std::vector<uint8_t> device = DeviceDecode(GL_COMPRESSED_RGBA_BPTC_UNORM, blocks, w, h);
    const std::vector<uint8_t> cpu = CpuDecode(TEXFORMAT_BC7, blocks, w, h);
    const int64_t at = FirstDifference(device, cpu);
    EXPECT_EQ(-1, at) << "block row (mode) " << at / w / 4 << ", block " << at % w / 4;
}

TEST_F(BlockDecodeTest, Bc7KnownBlocks)
{
    // Mode 6 with both endpoints (0x7F, 0x00, 0x40, 0x7F) and p-bits 1: solid
    // (255, 1, 129, 255). Mode 5 with red 0x10 (7 bits: 0x20), alpha 0xCC and
    // rotation 1, which swaps red and alpha.
    std::vector<uint8_t> mode6(16, 0), mode5(16, 0);
    const uint64_t lo6 = 0x40ull | 0x7Full << 7 | 0x7Full << 14 | 0x40ull << 35 | 0x40ull << 42 | 0x7Full << 49 |
                         0x7Full << 56 | 1ull << 63;
    const uint64_t hi6 = 1;  // the second p-bit; every index 0
    const uint64_t lo5 = 0x20ull | 1ull << 6 | 0x10ull << 8 | 0x10ull << 15 | 0xCCull << 50 | 0xCCull << 58;
    const uint64_t hi5 = 0xCC >> 6;
    for (int i = 0; i < 8; ++i) {
        mode6[i] = static_cast<uint8_t>(lo6 >> (8 * i)), mode6[8 + i] = static_cast<uint8_t>(hi6 >> (8 * i));
        mode5[i] = static_cast<uint8_t>(lo5 >> (8 * i)), mode5[8 + i] = static_cast<uint8_t>(hi5 >> (8 * i));
    }
    const std::vector<uint8_t> reserved(16, 0);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& block;
        uint8_t rgba[4];
    } cases[] = {
        {"mode 6 solid", mode6, {255, 1, 129, 255}},
        {"mode 5 rotated", mode5, {0xCC, 0, 0, 0x20}},
        {"reserved", reserved, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[64];
        BlockDecode_BC7(c.block.data(), out);
        for (int32_t pixel = 0; pixel < 16; ++pixel) ASSERT_EQ(0, memcmp(out + 4 * pixel, c.rgba, 4)) << pixel;
    }
}

// A DDS page of random blocks with its own mip chain.
std::vector<uint8_t> RandomDds(int32_t format, int32_t w, int32_t h, int32_t levels, uint32_t seed)
{
    const int64_t bytes = Image_ChainBytes(format, w, h, levels);
    std::vector<uint8_t> dds = format == TEXFORMAT_BC7 ? Dds(w, h, "DX10", 98, 0, levels) : Dds(w, h, "DXT5", 0, 0, levels);
    const std::vector<uint8_t> payload = RandomBytes(static_cast<size_t>(bytes), seed);
    dds.insert(dds.end(), payload.begin(), payload.end());
    return dds;
}

struct DrawnPage {
    PixelImage frame;
    std::vector<std::vector<uint8_t>> levels;
    bool decoded = false;
};

class BlockDecodePageTest : public GfxTest {
protected:
    void TearDown() override
    {
        GL_HideCompressedFormats(false);
        GfxTest::TearDown();
    }

    static DrawnPage Draw(const std::vector<uint8_t>& dds, int32_t levels)
    {
        DrawnPage page;
        const int32_t id = GR_Texture_CreateFromImage(dds.data(), static_cast<int32_t>(dds.size()));
        Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR);
        EXPECT_TRUE(GR_Texture_Draw(id, 8, 8));
        page.frame = Frame();
        NativeTexture* t = GR_Texture_GetNative(id);
        page.decoded = !GL_FormatHasDeviceFormat(t->format);
        int32_t w = t->width, h = t->height;
        for (int32_t level = 0; level < levels; ++level, w = std::max(1, w / 2), h = std::max(1, h / 2))
            page.levels.push_back(LevelPixels(GL_TextureName(t), level, w, h));
        Release(id);
        return page;
    }
};

TEST_F(BlockDecodePageTest, ADriverWithoutTheFormatDrawsTheSamePicture)
{
    for (const int32_t format : {TEXFORMAT_DXT5, TEXFORMAT_BC7}) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> dds = RandomDds(format, 12, 8, 3, 11);
        const DrawnPage native = Draw(dds, 3);
        GL_HideCompressedFormats(true);
        const DrawnPage decoded = Draw(dds, 3);
        GL_HideCompressedFormats(false);
        EXPECT_FALSE(native.decoded);
        EXPECT_TRUE(decoded.decoded);
        const int64_t at = FirstDifference(native.frame.bytes, decoded.frame.bytes);
        EXPECT_EQ(-1, at) << "frame pixel " << at % kSide << "," << at / kSide;
        for (size_t level = 0; level < native.levels.size(); ++level)
            EXPECT_EQ(-1, FirstDifference(native.levels[level], decoded.levels[level])) << "level " << level;
    }
}

}  // namespace
}  // namespace block_decode_test
}  // namespace texture_test
