#include "core/Colour.h"

#include <gtest/gtest.h>

namespace colour_test {

namespace {

TEST(Colour, ToHSVAgreesWithReferenceConversion)
{
    // python3: colorsys.rgb_to_hsv(r/255, g/255, b/255), each result x 255.
    struct Case {
        uint32_t colour;
        float hue, saturation, value;
    };
    const Case cases[] = {
        {0x0000FF, 0.0f, 255.0f, 255.0f},
        {0x00FF00, 85.0f, 255.0f, 255.0f},
        {0xFF0000, 170.0f, 255.0f, 255.0f},
        {0xFFFFFF, 0.0f, 0.0f, 255.0f},
        {0x000000, 0.0f, 0.0f, 0.0f},
        {0x808080, 0.0f, 0.0f, 128.0f},
        {0x00FFFF, 42.5f, 255.0f, 255.0f},
        {0xFF00FF, 212.5f, 255.0f, 255.0f},
        {0x123456, 21.25000f, 201.62791f, 86.00000f},
        {0xABCDEF, 21.25000f, 72.55230f, 239.00000f},
        {0x20C0FF, 30.49327f, 223.00000f, 255.00000f},
        {0x1F3F7F, 14.16667f, 192.75591f, 127.00000f},
        {0xFF0080, 191.33333f, 255.00000f, 255.00000f},
        {0xFF0000FF, 0.0f, 255.0f, 255.0f},  // bits 24-31 play no part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        ColourHSV hsv;
        Colour_ToHSV(&hsv, c.colour);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-3);
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-3);
        EXPECT_NEAR(hsv.value, c.value, 1e-3);
    }
}

TEST(Colour, FromHSVAgreesWithReferenceConversion)
{
    // python3: colorsys.hsv_to_rgb(h/255, s/255, v/255), each channel
    // int(x * 255 + 0.5) limited to 0..255.
    struct Case {
        ColourHSV hsv;
        uint32_t colour;
    };
    const Case cases[] = {
        {{0, 255, 255}, 0x0000FF},
        {{255, 255, 255}, 0x0000FF},  // hue 255 is 360 degrees, the same as 0
        {{85, 255, 255}, 0x00FF00},
        {{170, 255, 255}, 0xFF0000},
        {{42.5f, 255, 255}, 0x00FFFF},
        {{100, 0, 200}, 0xC8C8C8},
        {{30, 128, 200}, 0x64AAC8},
        {{128, 200, 100}, 0x646316},
        {{200, 50, 250}, 0xFAC9EC},
        {{230, 255, 128}, 0x4B0080},
        {{12.75f, 64, 255}, 0xBFD2FF},
        {{0, 0, 0}, 0x000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour_FromHSV(c.hsv), c.colour)
            << c.hsv.hue << " " << c.hsv.saturation << " " << c.hsv.value;
    }
    // Input far out of range still gives whole channels: they saturate, and
    // a hue beyond the six sectors takes the last one.
    EXPECT_EQ(Colour_FromHSV({100, 255, 1e30f}), 0xFFFF00u);
    EXPECT_EQ(Colour_FromHSV({100, 255, -50}), 0u);
    EXPECT_EQ(Colour_FromHSV({1e30f, 255, 255}), 0xFF00FFu);
}

TEST(Colour, Merge)
{
    struct Case {
        uint32_t a, b;
        float amount;
        uint32_t colour;
    };
    const Case cases[] = {
        {0x000000, 0x0000FF, 0.5f, 0x000080},    // 127.5 rounds to the even 128
        {0x000000, 0x050301, 0.5f, 0x020200},    // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2
        {0x102030, 0x302010, 0.25f, 0x182028},
        {0x123456, 0xABCDEF, 0.0f, 0x123456},
        {0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
        {0x000000, 0x0000FF, 2.0f, 0x0000FE},    // 510 keeps its low 8 bits
        {0x000000, 0x0000FF, -1.0f, 0x000001},   // -255 wraps the same way
        {0xFF000000, 0xFF000000, 0.5f, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.amount), c.colour) << std::hex << c.a << " " << c.b << " " << c.amount;
}

}  // namespace

}  // namespace colour_test
