// Shapes and primitive batches as scripts draw them on the offscreen
// device: the vertices each shape hands to the batch, the circle
// precision, what reaches the pixels (rectangle spans, health bars, cut
// arrow heads and corners), the primitive store's counts and texture
// mapping, and the failures.
#include "gfx/GfxFixture.h"

#include "DrawFixture.h"
#include "draw/PrimitiveBatch.h"
#include "gfx/TextureTable.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>

namespace shape_test {

namespace {

// Calls the script drawing functions by name and checks what comes of it: the counters in
// g_BatchStats, the pixels of a frame, the vertices held in g_PrimitiveBatch, or the error raised.
// Draw turns plain numbers into script values, Count measures what a call adds to the counters,
// and Lit reads a pixel back. The checks rest on the state SetUp leaves, white at full alpha with
// blending on. PrimitiveTest adds texture pages and page entries, which its TearDown releases
// before the base fixtures shut down.
class ShapeTest : public GfxTest, protected DrawCalls {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Register();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        // Lit takes anything near black as undrawn, so shapes without a colour of their own must
        // be drawn in a bright one.
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1);
    }
    void TearDown() override
    {
        Function_Shutdown();
        GfxTest::TearDown();
    }

    struct Drawn {
        int64_t vertices = 0, allocations = 0;
    };
    static Drawn Count(const std::function<void()>& draw)
    {
        // Flushing before the snapshot keeps vertices still pending from earlier calls out of the
        // difference; the flush after draw() brings its own in.
        Graphics::Flush();
        const VertexBatchStats before = g_BatchStats;
        draw();
        Graphics::Flush();
        return {g_BatchStats.frameVertices - before.frameVertices, g_BatchStats.allocCalls - before.allocCalls};
    }
    static std::vector<RValue> Reals(std::initializer_list<double> values)
    {
        std::vector<RValue> args;
        for (double v : values) args.push_back(Real(v));
        return args;
    }
    static void Draw(const char* name, std::initializer_list<double> values)
    {
        // The caller owns the returned value, so it is freed here even though no test using Draw
        // looks at it.
        RValue r = Call(name, Reals(values));
        RValue_Free(&r);
    }
    static bool Lit(const PixelImage& image, int32_t x, int32_t y) { return !image.Near(x, y, 0, 0, 0); }
};

TEST_F(ShapeTest, EachShapeHandsItsVerticesToTheBatchInOneAllocation)
{
    struct Row {
        const char* name;
        std::initializer_list<double> args;
        int64_t vertices, allocations;
    };
    // At a circle precision of 24, a filled circle is 24 triangles (72 vertices) and an outline 24
    // points plus one to close it (25). The rounded rectangle has 28 edge points, giving 28 + 1 or
    // 28 * 3. A health bar's bordered box costs 6 + 9 = 15 vertices in 3 allocations; amount 0
    // draws the back alone, and 150 adds the bar for 30 in 6. Lines and arrows of no length hand
    // over nothing.
    const Row rows[] = {
        {"draw_circle", {32, 32, 10, 0}, 72, 1},
        {"draw_circle", {32, 32, 10, 1}, 25, 1},
        {"draw_ellipse", {10, 10, 40, 20, 0}, 72, 1},
        {"draw_rectangle", {10, 10, 20, 20, 0}, 6, 1},
        {"draw_rectangle", {10, 10, 20, 20, 1}, 9, 2},  // a strip of 5, then 4 corner points
        {"draw_roundrect_ext", {10, 10, 20, 20, 100, 100, 1}, 29, 1},  // outline from the seventh argument
        {"draw_roundrect_ext", {10, 10, 20, 20, 100, 100, 0}, 84, 1},
        {"draw_triangle", {0, 0, 10, 0, 0, 10, 1}, 4, 1},
        {"draw_triangle", {0, 0, 10, 0, 0, 10, 0}, 3, 1},
        {"draw_line_width", {5, 5, 5, 5, 3}, 0, 0},
        {"draw_arrow", {5, 5, 5, 5, 4}, 0, 0},
        {"draw_arrow", {0, 0, 10, 0, 4}, 5, 2},
        {"draw_button", {0, 0, 20, 20, 1}, 12, 3},
        {"draw_healthbar", {0, 0, 20, 5, 0, 0xFF, 0xFF, 0xFF00, 0, 1, 1}, 15, 3},
        {"draw_healthbar", {0, 0, 20, 5, 150, 0xFF, 0xFF, 0xFF00, 0, 1, 1}, 30, 6},
        {"draw_point", {3, 3}, 1, 1},
    };
    for (const Row& row : rows) {
        const Drawn d = Count([&] { Draw(row.name, row.args); });
        // The last argument tells the filled and outlined rows of one shape apart in a failure
        // message.
        EXPECT_EQ(row.vertices, d.vertices) << row.name << " " << *(row.args.end() - 1);
        EXPECT_EQ(row.allocations, d.allocations) << row.name;
    }
}

TEST_F(ShapeTest, CirclePrecisionIsAMultipleOfFourFrom4To64)
{
    // Values are held within 4 to 64 and rounded down to a multiple of 4, so 30 becomes 28 and not
    // 32.
    for (const auto& [asked, kept] : std::vector<std::pair<double, double>>{{2, 4}, {30, 28}, {100, 64}, {24, 24}}) {
        Draw("draw_set_circle_precision", {asked});
        EXPECT_EQ(kept, Number("draw_get_circle_precision")) << asked;
    }
    Draw("draw_set_circle_precision", {8});
    // Eight segments of three vertices each.
    EXPECT_EQ(24, Count([] { Draw("draw_circle", {32, 32, 10, 0}); }).vertices);
    // Back to 24, the precision the counts in the first test are worked out for.
    Draw("draw_set_circle_precision", {24});
}

TEST_F(ShapeTest, RectanglesCoverTheirCornersPixelsWhicheverWayRound)
{
    Draw("draw_rectangle", {10, 10, 20, 20, 0});
    Draw("draw_rectangle", {50, 20, 40, 10, 0});  // the +1 lands on 50 before the swap
    const PixelImage image = Frame();
    // Both end pixels belong to the rectangle: 10 to 20 lights 11 columns. The loop starts and
    // stops two pixels outside to catch a span that is too wide.
    for (int32_t x = 8; x <= 22; ++x) EXPECT_EQ(x >= 10 && x <= 20, Lit(image, x, 15)) << x;
    for (int32_t y = 8; y <= 22; ++y) EXPECT_EQ(y >= 10 && y <= 20, Lit(image, 15, y)) << y;
    // Nine columns are lit here, not eleven: 1 added to the second x, 40, gives a span from 41 up
    // to but not including 50. The rows behave the same way.
    for (int32_t x = 38; x <= 52; ++x) EXPECT_EQ(x >= 41 && x <= 49, Lit(image, x, 15)) << x;
    for (int32_t y = 8; y <= 22; ++y) EXPECT_EQ(y >= 11 && y <= 19, Lit(image, 45, y)) << y;
}

TEST_F(ShapeTest, HeadsAndCornersLargerThanTheirShapeAreCutToIt)
{
    // The line is 10 long, so a head of 100 is cut to 10 and starts at x = 10. Uncut, it would
    // reach back past x = 5, where the checks below expect black.
    Draw("draw_arrow", {10, 30, 20, 30, 100});
    Draw("draw_roundrect_ext", {40, 10, 50, 40, 100, 4, 0});
    const PixelImage image = Frame();
    EXPECT_TRUE(Lit(image, 15, 31)) << "the head spans the line";
    EXPECT_FALSE(Lit(image, 5, 31)) << "and no further back";
    EXPECT_FALSE(Lit(image, 5, 27));
    EXPECT_TRUE(Lit(image, 45, 25));
    EXPECT_FALSE(Lit(image, 60, 25)) << "a corner as wide as the rectangle, not 100";
    EXPECT_FALSE(Lit(image, 30, 25));
}

TEST_F(ShapeTest, HealthBarsBlendFromMinThroughMidToMax)
{
    const double red = 0x0000FF, blue = 0xFF0000, green = 0x00FF00;
    struct Row {
        double amount;
        int32_t x;  // a pixel inside the bar
        int r, g, b;
    };
    // Mid is red and blue merged half and half (128, 0, 128); 25 is red and
    // mid merged half and half; 150 is held at 100.
    const Row rows[] = {{25, 5, 192, 0, 64}, {150, 35, 0, 0, 255}, {75, 20, 64, 0, 192}};
    for (const Row& row : rows) {
        // No back is drawn in these rows, so the full bar of the 150 row would otherwise still
        // light column 39 when 75 is checked.
        Graphics::Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        // Colours carry red in the low byte. At 75 the bar is mid and blue merged half and half:
        // (64, 0, 192).
        Draw("draw_healthbar", {0, 0, 39, 9, row.amount, green, red, blue, 0, 0, 0});
        const PixelImage image = Frame();
        EXPECT_TRUE(image.Near(row.x, 5, row.r, row.g, row.b)) << row.amount;
        EXPECT_EQ(row.amount < 100, !Lit(image, 39, 5)) << row.amount;
    }
    Graphics::Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    Draw("draw_healthbar", {0, 0, 39, 9, 0, green, red, blue, 0, 1, 1});
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(5, 5, 0, 255, 0)) << "amount 0: the back alone";
}

TEST_F(ShapeTest, DrawingAMissingPathRaises)
{
    for (double index : {0.0, -1.0, 5.0})
        EXPECT_THAT(Raised("draw_path", Reals({index, 0, 0, 0})),
                    testing::HasSubstr("Trying to drawn non-existing path."));
}

// --- Primitive batches -------------------------------------------------------------------------

class PrimitiveTest : public ShapeTest {
protected:
    void TearDown() override
    {
        // Entries name a page by its id, so they are unregistered before the pages are freed, and
        // while m_entries still owns their memory.
        for (auto& e : m_entries) TPE_Unregister(e.get());
        for (int32_t id : m_pages) GR_Texture_Free(id);
        ShapeTest::TearDown();
    }
    int32_t Page(int32_t side)
    {
        const std::vector<uint32_t> pixels(static_cast<size_t>(side * side), 0xFFFFFFFFu);
        m_pages.push_back(GR_Texture_CreateFromMemory(side, side, pixels.data(), side * side * 4, TEXFORMAT_RGBA8, 0));
        return m_pages.back();
    }
    TPE* Entry(int32_t page, int16_t x, int16_t y, int16_t side)
    {
        // Each entry has its own allocation because its address is both registered and passed to
        // scripts as a handle; growing the vector must not move it.
        m_entries.push_back(std::make_unique<TPE>(TPE{x, y, side, side, 0, 0, side, side, side, side,
                                                      static_cast<int16_t>(page)}));
        TPE_Register(m_entries.back().get());
        return m_entries.back().get();
    }
    static RValue Handle(const void* entry) { return Int64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(entry))); }
    static void Vertices(int32_t n)
    {
        // The positions just cycle through a small area; the tests using this look at the number
        // of vertices.
        for (int32_t i = 0; i < n; ++i) Draw("draw_vertex", {static_cast<double>(i % 50), static_cast<double>(i % 7)});
    }

    std::vector<int32_t> m_pages;
    std::vector<std::unique_ptr<TPE>> m_entries;
};

TEST_F(PrimitiveTest, TheEndSubmitsEveryStoredVertexOnceThereIsAWholePrimitive)
{
    struct Row {
        int32_t kind, added;
        int64_t submitted;
    };
    // The store keeps 1001 vertices, so the 1002nd is not submitted. Kind 4 needs three vertices
    // before anything goes out, but a spare fourth is sent too. A fan of 4 is two triangles, hence
    // 6. Kinds 0 and 7 submit nothing however many are added.
    const Row rows[] = {{1, 1002, 1001}, {4, 4, 4}, {4, 2, 0}, {3, 1, 0}, {3, 2, 2},
                        {6, 4, 6},  // a fan goes to the device as a list
                        {0, 5, 0}, {7, 5, 0}};
    for (const Row& row : rows) {
        // Beginning also empties the store; otherwise each row would add to the vertices of the
        // one before.
        Draw("draw_primitive_begin", {static_cast<double>(row.kind)});
        Vertices(row.added);
        EXPECT_EQ(row.submitted, Count([] { Draw("draw_primitive_end", {}); }).vertices)
            << "kind " << row.kind << ", " << row.added << " vertices";
    }
    Draw("draw_primitive_begin", {4});
    Vertices(3);
    EXPECT_EQ(6, Count([] { Draw("draw_primitive_end", {}), Draw("draw_primitive_end", {}); }).vertices)
        << "the store outlives the end";
}

TEST_F(PrimitiveTest, TextureCoordinatesSpanAPageEntrysImage)
{
    // The image covers 64 to 80 across and 32 to 48 down on a 256 page. Coordinates 0 to 1 run
    // over that area, so v = 0.5 lands at 32 + 8 = 40, stored as 40 / 256.
    const TPE* entry = Entry(Page(256), 64, 32, 16);
    RValue r = Call("draw_primitive_begin_texture", {Real(4), Handle(entry)});
    RValue_Free(&r);
    EXPECT_EQ(entry->texturePage, g_PrimitiveBatch.texture);
    Draw("draw_vertex_texture", {0, 0, 1, 1});
    Draw("draw_vertex_texture_colour", {0, 0, 0, 0.5, 0x123456, 2});
    // Read straight from the store, with no draw_primitive_end, so these are the values as mapped
    // when each vertex was added.
    const Vertex24* v = g_PrimitiveBatch.vertices;
    EXPECT_FLOAT_EQ(80.0f / 256, v[0].u);
    EXPECT_FLOAT_EQ(48.0f / 256, v[0].v);
    EXPECT_FLOAT_EQ(64.0f / 256, v[1].u);
    EXPECT_FLOAT_EQ(40.0f / 256, v[1].v);
    EXPECT_EQ(0xFF123456u, v[1].colour) << "alpha held to 1";

    const int32_t id = Page(4);
    Draw("draw_primitive_begin_texture", {4, static_cast<double>(id)});
    Draw("draw_vertex_texture", {0, 0, 1, 1});
    EXPECT_EQ(id, g_PrimitiveBatch.texture);
    EXPECT_FLOAT_EQ(1.0f, g_PrimitiveBatch.vertices[0].u) << "a texture id maps nothing";
}

TEST_F(PrimitiveTest, OnlyReadyTexturesMinusOneAndLivePageEntriesAreTextures)
{
    EXPECT_EQ("", Raised("draw_primitive_begin_texture", Reals({4, -1})));
    Draw("draw_primitive_begin_texture", {4, -1});
    EXPECT_EQ(-1, g_PrimitiveBatch.texture);
    EXPECT_EQ(nullptr, g_PrimitiveBatch.entry);
    TPE* dead = Entry(Page(8), 0, 0, 8);
    // The memory stays valid in m_entries, so the handle is refused for not being registered, not
    // for pointing nowhere.
    TPE_Unregister(dead);
    const TPE made{};
    // The last value has its low 32 bits all zero, so cutting it to 32 bits would turn it into id
    // 0.
    for (const RValue& handle : {Handle(dead), Handle(&made), Real(0x5000), Real(12345), Int64(int64_t{1} << 32)}) {
        EXPECT_THAT(Raised("draw_primitive_begin_texture", {Real(4), handle}),
                    testing::HasSubstr("Illegal texture supplied."));
    }
}

}  // namespace

}  // namespace shape_test
