// The draw colour built-ins without a device: what scripts read back after
// setting the colour and alpha, the colour makers and readers, and the
// argument rules of the clear family.
#include "DrawFixture.h"

namespace draw_colour_test {

namespace {

class DrawColourTest : public testing::Test, protected DrawCalls {
protected:
    // The draw colour is a global, so it is reset both before and after each test; otherwise one
    // test's alpha would show up in another's colour checks.
    void SetUp() override
    {
        Register();
        g_DrawColour = DrawColourState();
    }
    void TearDown() override
    {
        g_DrawColour = DrawColourState();
        Function_Shutdown();
    }
};

TEST_F(DrawColourTest, ColourAndAlphaReadBackAsStored)
{
    struct Case {
        const char* what;
        double alpha;
        double readBack;
    };
    // The alpha is stored as a byte: 0.5 * 255 = 127.5 is cut to 127. It is read back as the float
    // 127 / 255, so the expected value is computed as a float and then widened.
    const Case cases[] = {
        {"half truncates to 127", 0.5, static_cast<double>(127.0f / 255.0f)},
        {"above one clamps", 2.0, 1.0},
        {"below zero clamps", -1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RValue r = Call("draw_set_alpha", {Real(c.alpha)});
        EXPECT_DOUBLE_EQ(c.readBack, Number("draw_get_alpha"));
        RValue_Free(&r);
    }
    // The low 24 bits of -1 are all set, hence 16777215. The last alpha in the table above was -1,
    // clamped to 0, so the top byte must still be 0 here.
    RValue r = Call("draw_set_colour", {Real(-1)});
    EXPECT_EQ(16777215.0, Number("draw_get_colour"));
    EXPECT_EQ(0u, g_DrawColour.drawColour >> 24);  // the alpha set last stays
    r = Call("draw_set_color", {Real(0x123456)});
    EXPECT_EQ(0x123456, Number("draw_get_color"));
}

TEST_F(DrawColourTest, ColourMakersAndReadersNeitherMaskNorClampWhereTheyShouldNot)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double result;
    };
    // A red of 256 is not masked and spills into the green byte, while the reader of red looks at
    // the low byte alone and finds 0. With saturation clamped to 0 the hue has no effect, and
    // value 128 gives 0x80 in each channel. Merging halfway gives 127.5, which ends up as 0x80.
    const Case cases[] = {
        {"make_colour_rgb", {Real(255), Real(0), Real(0)}, 255},
        {"make_colour_rgb", {Real(256), Real(0), Real(0)}, 256},
        {"make_color_rgb", {Real(1), Real(2), Real(3)}, 0x030201},
        {"colour_get_red", {Real(256)}, 0},
        {"colour_get_green", {Real(0x123456)}, 0x34},
        {"color_get_blue", {Real(0x123456)}, 0x12},
        {"make_colour_hsv", {Real(300), Real(-5), Real(128)}, 0x808080},  // hue 255, saturation 0
        {"merge_colour", {Real(0), Real(0xFFFFFF), Real(0.5)}, 0x808080},
        {"colour_get_value", {Real(0x0000FF)}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, Number(c.name, c.args));
    }
}

TEST_F(DrawColourTest, ClearFamilyRefusesMismatchedArguments)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // Colour and alpha must be given together or not at all. The depth and stencil forms take
    // exactly one argument, so both two and none are refused.
    const Case cases[] = {
        {"draw_clear_ext", {Real(255)},
         "draw_clear_ext() - argument alpha must be specified if argument col is not undefined"},
        {"draw_clear_ext", {Undefined(), Real(1)},
         "draw_clear_ext() - argument col must be specified if argument alpha is not undefined"},
        {"draw_clear_depth", {Real(1), Real(2)}, "draw_clear_depth() - should be passed a single parameter"},
        {"draw_clear_stencil", {}, "draw_clear_stencil() - should be passed a single parameter"},
    };
    for (const Case& c : cases) {
        const std::string raised = Raised(c.name, c.args);
        // Looks for the message inside the raised text, so whatever surrounds it does not matter.
        EXPECT_NE(std::string::npos, raised.find(c.message)) << raised;
    }
}

}  // namespace

}  // namespace draw_colour_test
