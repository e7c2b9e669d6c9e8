// Vector sprites read from builder-made data and drawn on the offscreen
// device: the stored forms of each layout version, gradients, embedded
// bitmaps and run-length masks; vertex colours through the colour
// transform; frame wrapping; stencil clip masks; the point limit and the
// batch requests.
#include "gfx/GfxFixture.h"

#include "builder/VectorWriter.h"
#include "core/MemoryManager.h"
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "support/CaptureFd.h"
#include "support/StencilProbe.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace vector_sprite_test {

namespace {

// Describes small vector sprites, writes them as bytes in one of the two layouts, reads them
// straight into a CSprite without a game file, then checks the parsed data or draws the sprite and
// reads pixels back. First-layout coordinates are twentieths of a pixel and second-layout ones
// whole pixels; colour words hold red in the low byte and alpha in the high one. Render state, the
// anti-aliasing settings and the target are shared, so SetUp puts the first two in a known state
// and tests that draw repeatedly clear the target in between.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// A rectangle shape in the layout's units.
VecItem Rect(uint32_t id, float l, float t, float r, float b, VecFill fill)
{
    VecItem item;
    item.id = id;
    // The arguments go left, top, right, bottom, but the stored bounds put both x values before
    // both y values.
    const float bounds[4] = {l, r, t, b};
    std::copy(bounds, bounds + 4, item.bounds);
    item.subshapes = {Vector_FilledRectangle(l, t, r, b, fill)};
    return item;
}

// A first-layout rectangle given in pixels.
VecItem PixelRect(uint32_t id, float l, float t, float r, float b, uint32_t colour)
{
    // Four pixels become 80 units; the reader scales by 0.05 to get back.
    return Rect(id, l * 20, t * 20, r * 20, b * 20, Vector_Solid(colour));
}

// A clipDepth of 0 places an ordinary object. Any other value here makes it a mask for the objects
// above it, up to and including that depth.
VecObject Place(int32_t item, int32_t depth, int32_t clipDepth = 0)
{
    VecObject o;
    o.item = item;
    o.depth = depth;
    o.clipDepth = clipDepth;
    return o;
}

// One frame placing every item in order.
VectorDesc OneFrame(std::vector<VecItem> items, std::vector<VecObject> objects = {})
{
    VectorDesc d;
    d.items = std::move(items);
    // Depths start at 1 and rise with the item index. A test has to pass its own objects when an
    // item is not to be placed, such as a bitmap that only serves a fill, or when one is a mask.
    if (objects.empty())
        for (int32_t i = 0; i < static_cast<int32_t>(d.items.size()); ++i) objects.push_back(Place(i, i + 1));
    d.frames = {VecFrame{{}, std::move(objects)}};
    const float bounds[4] = {0, 64 * 20, 0, 64 * 20};
    std::copy(bounds, bounds + 4, d.bounds);
    return d;
}

// The written bytes are gone when this returns, so the sprite must not depend on them afterwards.
// A failed load is recorded but the sprite is still returned, since a helper with a return value
// can't use ASSERT.
std::unique_ptr<CSprite> First(const VectorDesc& d)
{
    auto s = std::make_unique<CSprite>();
    const std::vector<uint8_t> bytes = Vector_WriteFirst(d);
    std::string failure;
    EXPECT_TRUE(s->LoadVector(bytes.data(), bytes.size(), 0, 0, &failure)) << failure;
    // Set by hand, because these tests skip the sprite entry that would give the kind.
    s->kind = SPRITE_VECTOR;
    return s;
}

// The second layout's data does not state its version (in version 4 its first word is already the
// frame count), so the version is handed over beside the bytes.
std::unique_ptr<CSprite> Second(const VectorDesc& d)
{
    auto s = std::make_unique<CSprite>();
    const std::vector<uint8_t> bytes = Vector_WriteSecond(d);
    std::string failure;
    EXPECT_TRUE(s->LoadVectorShapes(bytes.data(), bytes.size(), 0, 0, static_cast<uint32_t>(d.version), &failure))
        << failure;
    s->kind = SPRITE_VECTOR2;
    return s;
}

class VectorSpriteTest : public GfxTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, since the render state below is set on top of what it
        // prepares.
        GfxTest::SetUp();
        // Written colours are the vertex colours themselves.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        // Global, and changed by the anti-aliasing test, so it goes back to its defaults before
        // each test.
        g_VectorAA = VectorAASettings();
    }
    // Red, green, blue, alpha as one value, so that a mismatch prints all four channels.
    static std::vector<uint8_t> Pixel(const PixelImage& image, int32_t x, int32_t y)
    {
        const uint8_t* p = image.At(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

// --- Data -------------------------------------------------------------------------------------

TEST_F(VectorSpriteTest, HeaderFormsAndGeometryRecordsOfEachVersion)
{
    // Header 0 is version 4 with the item count in the second word;
    // 0x80000010 then 9 is version 9 with 16 table bytes.
    VectorDesc bare = OneFrame({PixelRect(0, 0, 0, 4, 4, kRed)});
    bare.version = 4;
    bare.versionWord = false;
    std::vector<uint8_t> bytes = Vector_WriteFirst(bare);
    ASSERT_EQ(0u, bytes[0] | bytes[1] | bytes[2] | bytes[3]);
    ASSERT_EQ(1u, bytes[4]);
    auto s = First(bare);
    EXPECT_EQ(4, s->vector->version);
    EXPECT_EQ(1u, s->vector->items.size());

    VectorDesc tables = bare;
    tables.versionWord = true;
    tables.version = 9;
    tables.tables.assign(16, 0xAB);
    bytes = Vector_WriteFirst(tables);
    // The high bit marks a header that is followed by a version word; the low bits give the table
    // length, 0x10 for 16 bytes. The top byte is widened before the shift because 0x80 << 24 does
    // not fit an int.
    ASSERT_EQ(0x80000010u, bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    s = First(tables);
    EXPECT_EQ(9, s->vector->version);
    ASSERT_EQ(1u, s->vector->items.size());
    // A type that reads correctly shows that the 16 table bytes were stepped over exactly.
    EXPECT_EQ(VECTOR_ITEM_SHAPE, s->vector->items[0].type);

    // Version 4 stores no fringe counts (9 words), 5 the fill fringe (11),
    // 6 and later the line fringe as well (13).
    for (int32_t version : {4, 5, 6}) {
        SCOPED_TRACE(version);
        VectorDesc d = OneFrame({PixelRect(0, 0, 0, 4, 4, kRed)});
        d.version = version;
        d.items[0].subshapes[0].geometry[0].lineFringeEdges = {0, 1};
        d.items[0].subshapes[0].geometry[0].lineFringeOffsets = {0, 0, 0, 0};
        d.items[0].subshapes[0].geometry[0].linePoints = {0, 0, 1, 1};
        const size_t size = Vector_WriteFirst(d).size();
        d.version = 4;
        const size_t base = Vector_WriteFirst(d).size();
        // Version 5 adds two counts and 16 words of fill fringe, 72 bytes. Version 6 adds four
        // counts, the same 16 words, four line offsets and two line edges: 16 + 64 + 16 + 8 = 104
        // bytes. The line points are in the version 4 size as well and cancel out.
        const size_t extra = version == 4 ? 0 : version == 5 ? 2 * 4 + 16 * 4 : 4 * 4 + 16 * 4 + 4 * 4 + 2 * 4;
        EXPECT_EQ(base + extra, size);
        // The size comparison left the version at 4, so it is put back before the data is read.
        d.version = version;
        auto v = First(d);
        const VectorGeometry& g = v->vector->items[0].subshapes[0].geometry[0];
        EXPECT_EQ(6u, g.fillTriangles.size());
        EXPECT_EQ(version >= 5 ? 8u : 0u, g.fillFringeEdges.size());
        EXPECT_EQ(version >= 6 ? 2u : 0u, g.lineFringeEdges.size());
        EXPECT_FALSE(g.damaged);
    }
}

TEST_F(VectorSpriteTest, EmbeddedBitmapsDecodeBeforeVersionEightAndNameAPageFromIt)
{
    VecItem bitmap;
    bitmap.type = 2;
    bitmap.id = 7;
    bitmap.bitmap.format = 6;
    bitmap.bitmap.width = 2;
    bitmap.bitmap.height = 1;
    bitmap.bitmap.blocks[0] = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80};  // blue, green, red, alpha
    bitmap.bitmap.pageEntry = 3;
    VecFill fill;
    fill.type = 3;
    fill.bitmapId = 7;
    // The bitmap is item 0 but is not placed; it is reached through the fill alone.
    VectorDesc d = OneFrame({bitmap, Rect(1, 0, 0, 40, 20, fill)}, {Place(1, 1)});
    d.version = 7;
    auto s = First(d);
    const VectorItem& decoded = s->vector->items[0];
    EXPECT_GE(decoded.textureId, 0);
    EXPECT_EQ(2, decoded.width);
    // The fill names the bitmap by its id, 7, and loading turns that into the item's index, 0.
    EXPECT_EQ(0, s->vector->items[1].subshapes[0].fills[0].bitmapItem);

    d.version = 8;
    s = First(d);
    // From version 8 the item holds a page entry in place of pixels, so there is nothing to decode
    // and no texture of its own.
    EXPECT_EQ(-1, s->vector->items[0].textureId);
    EXPECT_EQ(3, s->vector->items[0].pageEntry);
}

// A file that can't be opened gives an empty vector, so a caller has to check the size if that
// matters.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(VectorSpriteTest, JpegBitmapsWithSharedTablesAndZlibAlpha)
{
    // Format 0: the abbreviated stream after the shared tables; 1: the whole
    // stream; 2: the whole stream with its alpha inflated from block 2.
    const std::string dir = testing::TempDir() + "vectorjpeg-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // The script writes the inputs and the expected pixels. Without them nothing below means
    // anything, so a failed run ends the test.
    ASSERT_EQ(0, std::system(("/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tools/images/vectorjpeg.py " + dir).c_str()));
    const std::vector<uint8_t> expected = ReadBytes(dir + "/expected.rgba");
    // The pixels start at byte 8, so a file of 8 bytes or fewer holds none.
    ASSERT_GT(expected.size(), 8u);
    VectorDesc d;
    d.version = 7;
    d.tables = ReadBytes(dir + "/tables.bin");
    for (uint32_t format : {0u, 1u, 2u}) {
        VecItem bitmap;
        bitmap.type = 2;
        // The id and the position in the list both equal the format, which lets the checks below
        // index items by format.
        bitmap.id = format;
        bitmap.bitmap.format = format;
        bitmap.bitmap.blocks[0] = ReadBytes(dir + (format == 0 ? "/abbrev.bin" : "/full.jpg"));
        if (format == 2) bitmap.bitmap.blocks[1] = ReadBytes(dir + "/alpha.z");
        d.items.push_back(bitmap);
    }
    auto s = First(d);
    for (uint32_t format : {0u, 1u, 2u}) {
        SCOPED_TRACE(format);
        const VectorItem& item = s->vector->items[format];
        ASSERT_GE(item.textureId, 0);
        EXPECT_EQ(24, item.width);
        NativeTexture* texture = GR_Texture_Get(item.textureId, false, false, false, true)->native;
        uint8_t* pixels = Graphics::ReadTexturePixels(texture, 0, 0, 24, 16);
        ASSERT_NE(nullptr, pixels);
        int off = 0;
        for (size_t i = 0; i < 24 * 16 * 4; ++i) {
            // Formats 0 and 1 carry no alpha, so they must come out opaque whatever the expected
            // file says.
            const int want = i % 4 == 3 && format != 2 ? 255 : expected[8 + i];
            // One level of difference is allowed, because JPEG decoders may round differently.
            // Mismatches are counted so that a bad image gives one failure instead of up to 1536.
            off += std::abs(pixels[i] - want) > 1;
        }
        // The pixels read back belong to the caller and go back to the same memory manager.
        MemoryManager::Free(pixels);
        EXPECT_EQ(0, off);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(VectorSpriteTest, GradientColours)
{
    VectorFill one;
    // With a single stop there is nothing to blend, so ratios on both sides of 40 give its colour.
    one.entries = {{40, 0x80112233u}};
    for (int32_t ratio : {0, 40, 128, 255}) EXPECT_EQ(0x80112233u, VectorGradient_ColourAt(one, ratio)) << ratio;

    VectorFill ramp;
    // The two products are truncated separately: at t = 128 an alpha of 255 at both ends gives 127
    // + 127 = 254, the 0xFE in the result.
    ramp.entries = {{0, kRed}, {255, kBlue}};
    // t = 128 * 256 / 255 = 128: each channel (128 * blue) / 256 + (128 * red) / 256.
    EXPECT_EQ(0xFE7F007Fu, VectorGradient_ColourAt(ramp, 128));
    // Ratios outside the stops are held to the ends and not blended, so the end colours keep their
    // full 255.
    EXPECT_EQ(kRed, VectorGradient_ColourAt(ramp, -5));
    EXPECT_EQ(kBlue, VectorGradient_ColourAt(ramp, 999));
    // A fill without stops gives 0, which is transparent black.
    EXPECT_EQ(0u, VectorGradient_ColourAt(VectorFill(), 10));
}

TEST_F(VectorSpriteTest, RunLengthMasksCoverTheTimelineBoxAndStopAtTheirBlock)
{
    // 16 x 2 pixels; 0x85 is six set bits, 0x00 one clear bit; the block
    // ends early, so the rest of the mask stays clear.
    VectorDesc d = OneFrame({PixelRect(0, 0, 0, 15, 1, kRed)});
    const float bounds[4] = {0, 15 * 20, 0, 1 * 20};
    std::copy(bounds, bounds + 4, d.bounds);
    d.maskWidth = 16;
    d.maskHeight = 2;
    // These runs make 13 bits, 11111101 11111000 once padded, so the first row is 0xFD, 0xF8 and
    // the second row stays 0.
    d.masks = {{0x85, 0x00, 0x85}};
    auto s = First(d);
    ASSERT_TRUE(s->masksBuilt);
    ASSERT_EQ(1u, s->builtMasks.size());
    EXPECT_EQ((std::vector<uint8_t>{0xFD, 0xF8, 0, 0}), s->builtMasks[0]);
    EXPECT_EQ(16, s->width);
    // Having masks switches the collisions from rectangle (0) to 1, as the sprite without masks
    // below shows.
    EXPECT_EQ(1, s->collisionKind);

    // Without masks: the width is the timeline's max x, truncated; rectangle collisions.
    VectorDesc plain = OneFrame({PixelRect(0, 0, 0, 15, 1, kRed)});
    const float wide[4] = {-200, 417, 0, 100};
    std::copy(wide, wide + 4, plain.bounds);
    s = First(plain);
    EXPECT_EQ(20, s->width);  // (int)(417 x 0.05)
    EXPECT_EQ(0, s->collisionKind);
    EXPECT_EQ(0, s->bboxMode);
    // The left edge keeps its sign: -200 twentieths is -10 pixels.
    EXPECT_FLOAT_EQ(-10.0f, s->bboxLeft);
}

TEST_F(VectorSpriteTest, SecondLayoutBelowVersionFourShowsShapeZero)
{
    VectorDesc d;
    d.version = 3;
    d.items = {Rect(0, 0, 0, 10, 10, Vector_Solid(kRed)), Rect(1, 0, 0, 30, 5, Vector_Solid(kGreen))};
    // The writer stores every shape; the reader of version 3 takes one.
    auto s = Second(d);
    EXPECT_EQ(1, s->frameCount);
    EXPECT_EQ(std::vector<int32_t>{0}, s->vector->frameShapes);
    // Shape 0 is 10 wide and shape 1 is 30, so the width shows that the size comes from the shape
    // that was taken.
    EXPECT_EQ(10, s->width);
}

TEST(VectorFile, QzsFilesLoadFromTheSaveAreaFirstThenTheBundle)
{
    // An array and not a string literal, because mkdtemp writes the chosen name into it.
    char name[] = "/tmp/ravlin-qzs-XXXXXX";
    const std::string root = mkdtemp(name);
    setenv("XDG_DATA_HOME", (root + "/save").c_str(), 1);
    g_GameHeader.projectName = "Proj";
    g_GameOptions.noSandbox = false;
    g_ProgramOptions.gameFile = root + "/bundle/game.win";
    // Paths worked out by an earlier test may be held, so they are dropped after the new settings
    // are in place and before the first load.
    Game_FreePaths();
    std::filesystem::create_directories(root + "/bundle");
    std::filesystem::create_directories(root + "/save/Proj");

    // In the bundle: masks decoded over the box the timeline gives.
    VectorDesc d = OneFrame({PixelRect(0, 0, 0, 7, 0, kRed)});
    const float bounds[4] = {0, 7 * 20, 0, 0};
    std::copy(bounds, bounds + 4, d.bounds);
    d.maskWidth = 8;
    d.maskHeight = 1;
    // 0x82 is three set bits and 0x04 five clear ones: 11100000, or 0xE0, which fills the 8 x 1
    // mask exactly.
    d.masks = {{0x82, 0x04}};
    ASSERT_TRUE(Vector_WriteFile(root + "/bundle/v.qzs", d));
    CSprite s;
    EXPECT_TRUE(s.LoadVectorFile("v.qzs", 3, 4));
    EXPECT_EQ(SPRITE_VECTOR, s.kind);
    EXPECT_EQ(3, s.originX);
    ASSERT_EQ(1u, s.builtMasks.size());
    EXPECT_EQ(std::vector<uint8_t>{0xE0}, s.builtMasks[0]);

    // A copy in the save area comes first.
    d.frames.push_back(d.frames[0]);
    ASSERT_TRUE(Vector_WriteFile(root + "/save/Proj/v.qzs", d));
    CSprite saved;
    EXPECT_TRUE(saved.LoadVectorFile("v.qzs", 0, 0));
    EXPECT_EQ(2, saved.frameCount);

    CSprite missing;
    EXPECT_FALSE(missing.LoadVectorFile("none.qzs", 0, 0));
    // A failed load leaves the sprite as it was created, with no half-made vector data.
    EXPECT_EQ(SPRITE_BITMAP, missing.kind);
    EXPECT_EQ(nullptr, missing.vector);
    std::filesystem::remove_all(root);
}

// --- Drawing ----------------------------------------------------------------------------------

TEST_F(VectorSpriteTest, VertexColoursThroughTheColourTransform)
{
    struct Case {
        const char* what;
        // Multiply counts in 256ths, so 256 leaves a channel unscaled and -256 negates it; add is
        // in colour levels.
        int32_t multiply, add;
        uint32_t colour;   // the fill
        bool second;       // second layout (neutral transform)
        uint8_t expect[4];
    };
    // In the first layout a channel loses a little before the transform: 255 becomes 254 and 0x60
    // becomes 0x5F. Inverting then gives 255 - 0x5F for red, and 255 - 254 = 1 for alpha.
    // Second-layout frames have no object transform, and their colours arrive unchanged.
    const Case cases[] = {
        {"white, first layout", 256, 0, kRed, false, {254, 0, 0, 254}},
        {"white, second layout", 256, 0, kRed, true, {255, 0, 0, 255}},
        {"add 255 over multiply 0", 0, 255, 0xFF204060u, false, {255, 255, 255, 255}},
        {"multiply -256, add 255 inverts", -256, 255, 0xFF204060u, false, {255 - 0x5F, 255 - 0x3F, 255 - 0x1F, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases read the same pixel, so without a clear a draw that did nothing could pass on
        // the colour of the case before.
        Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
        std::unique_ptr<CSprite> s;
        if (c.second) {
            VectorDesc d;
            d.version = 4;
            d.frameShapes = {0};
            d.items = {Rect(0, 0, 0, 16, 16, Vector_Solid(c.colour))};
            s = Second(d);
        } else {
            VecObject o = Place(0, 1);
            std::fill(o.multiply, o.multiply + 4, c.multiply);
            std::fill(o.add, o.add + 4, c.add);
            s = First(OneFrame({PixelRect(0, 0, 0, 16, 16, c.colour)}, {o}));
        }
        s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(std::vector<uint8_t>(c.expect, c.expect + 4), Pixel(Frame(), 8, 8));
    }
    // A textured fill takes the product unsigned: a negative multiply gives
    // 255, so the gradient's own colour shows.
    VecFill gradient;
    gradient.type = 2;
    gradient.entries = {{0, 0xFF306090u}};
    VecObject o = Place(0, 1);
    std::fill(o.multiply, o.multiply + 4, -256);
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
    auto s = First(OneFrame({Rect(0, 0, 0, 320, 320, gradient)}, {o}));
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ((std::vector<uint8_t>{0x90, 0x60, 0x30, 0xFF}), Pixel(Frame(), 8, 8));
}

TEST_F(VectorSpriteTest, BitmapFillsMapTheirTexelsThroughTheFillTransform)
{
    // A 2 x 2 bitmap (blue, green, red, alpha bytes) over a 2-pixel square
    // drawn at scale 4: each texel covers 4 x 4 screen pixels.
    VecItem bitmap;
    bitmap.type = 2;
    bitmap.id = 5;
    bitmap.bitmap.width = bitmap.bitmap.height = 2;
    bitmap.bitmap.blocks[0] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    VecFill fill;
    fill.type = 3;
    fill.bitmapId = 5;
    fill.transform = {0.05f, 0, 0, 0, 0.05f, 0};  // twentieths to bitmap pixels
    // The checks below want exact texel colours. The centre of pixel 2 is 2.5 / 4 = 0.625 of the
    // way into its texel, where a filter that blends would mix in the neighbour.
    g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, 0);
    VectorDesc d = OneFrame({bitmap, Rect(1, 0, 0, 40, 40, fill)}, {Place(1, 1)});
    d.version = 7;
    auto s = First(d);
    s->Draw(0, 0, 0, 4, 4, 0, 0xFFFFFF, 1);
    const PixelImage image = Frame();
    const std::pair<int, std::vector<uint8_t>> texels[] = {
        {0, {255, 0, 0, 255}}, {1, {0, 255, 0, 255}}, {2, {0, 0, 255, 255}}, {3, {255, 255, 255, 255}}};
    // Texel t is in column t % 2 and row t / 2, so the samples fall at pixels 2 and 6 on both
    // axes.
    for (const auto& [t, colour] : texels) EXPECT_EQ(colour, Pixel(image, 2 + 4 * (t % 2), 2 + 4 * (t / 2))) << t;
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), Pixel(image, 10, 2));  // the square ends at 8
}

TEST_F(VectorSpriteTest, FrameMinusOneOfFourIsTheLast)
{
    const uint32_t colours[4] = {kRed, kGreen, kBlue, 0xFFFFFF00u};
    VectorDesc first, second;
    second.version = 4;
    for (int32_t f = 0; f < 4; ++f) {
        first.items.push_back(PixelRect(f, 0, 0, 16, 16, colours[f]));
        first.frames.push_back(VecFrame{{}, {Place(f, 1)}});
        second.items.push_back(Rect(f, 0, 0, 16, 16, Vector_Solid(colours[f])));
        second.frameShapes.push_back(f);
    }
    // The elements of a braced list are const and a unique_ptr can't be moved out of it, so raw
    // pointers go through the list and are owned again inside the loop.
    for (auto s : {First(first).release(), Second(second).release()}) {
        std::unique_ptr<CSprite> owned(s);
        EXPECT_EQ(4, s->frameCount);
        Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
        s->Draw(-1, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint8_t> p = Pixel(Frame(), 8, 8);
        EXPECT_EQ(0, p[0]);
        // Frame 3 has no red and full green and blue, which none of the other three share. The
        // first layout gives 254 and the second 255, hence the lower bound.
        EXPECT_GE(p[1], 254);
        EXPECT_GE(p[2], 254);
    }
}

TEST_F(VectorSpriteTest, AntiAliasedEdgesFadeOverOnePixel)
{
    // A white square from 8 to 24 at scale 1: the fringe reaches one screen
    // pixel out, fading from the fill's alpha to 0; at level 0 it has no area.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    // Loaded once and drawn at both levels, so the level has to take effect at draw time, not at
    // load.
    auto s = First(OneFrame({PixelRect(0, 8, 8, 24, 24, 0xFFFFFFFFu)}));
    for (float level : {1.0f, 0.0f}) {
        SCOPED_TRACE(level);
        g_VectorAA.firstEnabled = true;
        g_VectorAA.firstLevel = level;
        Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
        s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const PixelImage image = Frame();
        EXPECT_EQ(253, Pixel(image, 23, 16)[0]);  // 254 at alpha 254
        const int outside = Pixel(image, 24, 16)[0];
        if (level > 0) {
            EXPECT_NEAR(127, outside, 8);  // half the alpha at the pixel's centre, half a pixel out
        } else {
            EXPECT_EQ(0, outside);
        }
        EXPECT_EQ(0, Pixel(image, 25, 16)[0]);
    }
}

TEST_F(VectorSpriteTest, TiledDrawsRepeatTheFrameOverTheRegion)
{
    // An 8 x 8 second-layout square with a 6 x 6 solid part, tiled from
    // (3, 2) over a 32 x 32 region; a gradient fill of this layout without
    // a page entry is not drawn.
    VecFill gradient;
    gradient.type = 2;
    gradient.entries = {{0, kBlue}};
    VectorDesc d;
    d.version = 4;
    d.frameShapes = {0};
    VecItem square = Rect(0, 0, 0, 8, 8, Vector_Solid(kRed));
    // The shape keeps its 8 x 8 bounds while its points shrink to 6 x 6. The two-pixel gap shows
    // that tiles are spaced by the bounds and not by what is drawn.
    square.subshapes[0].geometry[0].points = {0, 0, 6, 0, 6, 6, 0, 6};
    square.subshapes.push_back(Vector_FilledRectangle(6, 0, 8, 8, gradient));
    d.items = {square};
    auto s = Second(d);
    ASSERT_EQ(8, s->width);
    s->DrawTiled(0, 3, 2, 1, 1, true, true, 0, 0, 32, 32, 0xFFFFFF, 1);
    const PixelImage image = Frame();
    for (int32_t x : {0, 4, 12, 27, 34})
        for (int32_t y : {3, 11, 27}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            // At x = 27, 32 % 8 = 0 is solid; at x = 34, 39 % 8 = 7 falls in the gap. Rows start
            // at 2 - 8 = -6, which puts y = 3, 11 and 27 one pixel into a tile.
            const bool solid = (x + 5) % 8 < 6;  // tiles start at 3 - 8 = -5
            EXPECT_EQ(solid ? 255 : 0, Pixel(image, x, y)[0]);
            EXPECT_EQ(0, Pixel(image, x, y)[2]);
        }
    // A sixth column would start at 35 and paint this pixel.
    EXPECT_EQ(0, Pixel(image, 36, 3)[0]);  // five columns from -5: the last ends at 35
}

class VectorMaskTest : public VectorSpriteTest {
protected:
    // Masks are counted in the stencil buffer from 0, so a value left behind by one draw would
    // upset the clipping of the next.
    static bool StencilClear() { return StencilReadsZero(kSide, g_BackBufferTarget); }
};

TEST_F(VectorMaskTest, AMaskClipsTheObjectsUpToItsDepth)
{
    // Object 1 masks (clip depth 2) the left half; object 2 covers all and is
    // clipped to it; object 3 (a stripe) is drawn everywhere.
    auto s = First(OneFrame({PixelRect(0, 0, 0, 32, 64, kRed), PixelRect(1, 0, 0, 64, 64, kGreen),
                          PixelRect(2, 0, 40, 64, 48, kBlue)},
                         {Place(0, 1, 2), Place(1, 2), Place(2, 3)}));
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const PixelImage image = Frame();
    EXPECT_EQ(254, Pixel(image, 10, 10)[1]);             // inside the mask
    EXPECT_EQ(0, Pixel(image, 50, 10)[1]);               // outside it
    EXPECT_EQ(254, Pixel(image, 50, 44)[2]);             // the stripe everywhere
    for (int32_t x : {10, 50}) EXPECT_EQ(0, Pixel(image, x, 10)[0]);  // the mask's colour never
    // Masks are drawn with colour writes off and the stencil on. Both must be put back, or
    // whatever is drawn next would be clipped or invisible.
    EXPECT_EQ(0u, g_RenderStateManager.GetRenderState(RS_STENCILENABLE));
    EXPECT_EQ(15u, g_RenderStateManager.GetRenderState(RS_COLORWRITEENABLE));
    EXPECT_TRUE(StencilClear());
}

TEST_F(VectorMaskTest, NestedMasksAndAMaskThatIsNotDrawn)
{
    // Two open masks (left half, top half): the object inside both shows
    // only in the top-left quarter, where the stencil is 2.
    auto s = First(OneFrame({PixelRect(0, 0, 0, 32, 64, kRed), PixelRect(1, 0, 0, 64, 32, kRed),
                          PixelRect(2, 0, 0, 64, 64, kGreen)},
                         {Place(0, 1, 5), Place(1, 2, 5), Place(2, 3)}));
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    PixelImage image = Frame();
    EXPECT_EQ(254, Pixel(image, 10, 10)[1]);
    // The first two points lie in one mask each and the last in neither, so a test for any open
    // mask, rather than for both, would fail here.
    for (auto [x, y] : {std::pair{50, 10}, std::pair{10, 50}, std::pair{50, 50}}) EXPECT_EQ(0, Pixel(image, x, y)[1]);
    EXPECT_TRUE(StencilClear());

    // A mask with drawn flag 0 writes no stencil: what it clips is hidden.
    VecObject hidden = Place(0, 1, 2);
    hidden.drawn = 0;
    // The nested draw left green at the pixel read below.
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
    s = First(OneFrame({PixelRect(0, 0, 0, 64, 64, kRed), PixelRect(1, 0, 0, 64, 64, kGreen)}, {hidden, Place(1, 2)}));
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    image = Frame();
    EXPECT_EQ(0, Pixel(image, 10, 10)[1]);
    EXPECT_TRUE(StencilClear());
}

TEST_F(VectorMaskTest, MasksClipInSurfacesWithAndWithoutDepth)
{
    auto s = First(OneFrame({PixelRect(0, 0, 0, 8, 16, kRed), PixelRect(1, 0, 0, 16, 16, kGreen)},
                            {Place(0, 1, 2), Place(1, 2)}));
    for (bool depth : {true, false}) {
        SCOPED_TRACE(depth);
        // The setting matters when the surface is created. It goes back straight after, before an
        // assertion can leave the test with it off.
        g_Surfaces.depthBuffers = depth;
        const int32_t id = GR_Surface_Create(16, 16, -1, TEXFORMAT_RGBA8);
        g_Surfaces.depthBuffers = true;
        ASSERT_GE(id, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
        Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR | CLEAR_STENCIL);
        s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        // Batched vertices have to be sent while the surface is still the target; after the reset
        // they would land on the back buffer.
        Graphics::Flush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        const PixelImage image = ReadTexturePixels(GR_Surface_GetNative(id));
        EXPECT_EQ(254, Pixel(image, 4, 8)[1]);
        EXPECT_EQ(0, Pixel(image, 12, 8)[1]);
        GR_Surface_Destroy(id);
    }
}

TEST_F(VectorSpriteTest, ThePointLimitAndTheBatchRequests)
{
    // A fan of `points` points around (8, 8) in pixels (second layout).
    auto fan = [](uint32_t points, uint32_t triangles) {
        VecGeometry g;
        for (uint32_t i = 0; i < points; ++i)
            g.points.insert(g.points.end(), {i % 2 ? 16.0f : 0.0f, i % 3 ? 16.0f : 0.0f});
        // The first three points are fixed to the corner triangle (0, 0), (16, 0), (0, 16), which
        // covers pixel (2, 2). The others only raise the count, so at least three points are
        // needed.
        g.points[0] = 0, g.points[1] = 0, g.points[2] = 16, g.points[3] = 0, g.points[4] = 0, g.points[5] = 16;
        for (uint32_t t = 0; t < triangles; ++t) g.fillTriangles.insert(g.fillTriangles.end(), {0, 1, 2});
        VectorDesc d;
        d.version = 4;
        d.frameShapes = {0};
        VecItem shape;
        VecSubshape sub;
        sub.fills = {Vector_Solid(kRed)};
        sub.geometry = {g};
        shape.subshapes = {sub};
        d.items = {shape};
        return Second(d);
    };
    {
        CaptureFd out;
        // 65536 points is the most that is drawn: the highest index is then 65535, the largest
        // 16-bit value.
        fan(65536, 1)->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(255, Pixel(Frame(), 2, 2)[0]);
        EXPECT_EQ("", out.Finish());
    }
    Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
    {
        CaptureFd out;
        fan(65537, 1)->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        // One point more and the whole subshape is skipped with a message, even though its
        // triangle uses just the first three points.
        EXPECT_EQ(0, Pixel(Frame(), 2, 2)[0]);
        EXPECT_EQ("SWF/Vector subshape has too many verts!!\n", out.Finish());
    }
    auto many = fan(3, 10000);
    // Sends off what earlier draws left in the batch, so that the differences below count this
    // draw alone.
    Graphics::Flush();
    const int64_t calls = g_BatchStats.allocCalls, vertices = g_BatchStats.frameVertices;
    many->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    Graphics::Flush();
    // 5461 triangles are 16383 vertices and 4539 are 13617, together 30000. The three shared
    // points are thus written out again for each triangle.
    EXPECT_EQ(2, g_BatchStats.allocCalls - calls);  // 5461 then 4539 triangles
    EXPECT_EQ(30000, g_BatchStats.frameVertices - vertices);
}

}  // namespace

}  // namespace vector_sprite_test
