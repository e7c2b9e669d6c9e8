// The convex hull of a frame's opaque pixels: the worked cases, the merge
// down to a maximum, and random masks checked against scipy.
#include "draw/PixelBuffer.h"
#include "draw/SpriteHull.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace sprite_hull_test {

namespace {

// Builds a w by h frame in which the listed (x, y) pixels are opaque and the rest are clear. A
// pair must lie inside the frame, because y * w + x is used as an index unchecked.
CPixelBuffer Frame(int32_t w, int32_t h, const std::vector<std::pair<int32_t, int32_t>>& opaque)
{
    CPixelBuffer f;
    f.InitBlank(w, h);
    // Clear pixels keep their colour bits set, so a scan that tested the whole word instead of the
    // top byte would take the background for opaque.
    for (uint32_t& p : f.pixels) p = 0x00FFFFFFu;
    // A top byte of 1 is the faintest pixel that can still count as opaque.
    for (auto [x, y] : opaque) f.pixels[static_cast<size_t>(y * w + x)] = 0x01000000u;
    return f;
}

TEST(SpriteHull, WorkedCases)
{
    // The edges measure 5, 5.66 and 7. A maximum of 2 replaces the ends of the shortest, (8, 6)
    // and (5, 2), by their midpoint (6.5, 4); a maximum of 1 then merges that with (1, 6) into
    // (3.75, 5).
    const CPixelBuffer three = Frame(10, 10, {{5, 2}, {1, 6}, {8, 6}});
    struct Case {
        const char* what;
        CPixelBuffer frame;
        float box[4];
        int32_t maximum;
        std::vector<float> hull;
    } cases[] = {
        {"one pixel", Frame(4, 4, {{2, 1}}), {0, 0, 3, 3}, -1, {2, 1}},
        {"three pixels", three, {1, 2, 8, 6}, -1, {8, 6, 5, 2, 1, 6}},
        {"maximum 0 keeps all", three, {1, 2, 8, 6}, 0, {8, 6, 5, 2, 1, 6}},
        {"maximum 2 merges the shortest edge", three, {1, 2, 8, 6}, 2, {6.5f, 4, 1, 6}},
        {"maximum 1", three, {1, 2, 8, 6}, 1, {3.75f, 5}},
        {"box leaves a pixel out", three, {1, 3, 8, 6}, -1, {8, 6, 1, 6}},
        {"transparent", Frame(4, 4, {}), {0, 0, 3, 3}, -1, {}},
        {"box outside the frame", three, {-1e30f, -1e30f, 1e30f, 1e30f}, -1, {8, 6, 5, 2, 1, 6}},
        // A straight run pointing at the reference keeps its far end.
        {"rectangle", Frame(5, 5, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}), {0, 0, 4, 4}, -1,
         {3, 3, 3, 1, 1, 1, 1, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hull, Sprite_ConvexHull(c.frame, c.box[0], c.box[1], c.box[2], c.box[3], c.maximum)) << c.what;
}

TEST(SpriteHull, RandomMasksMatchScipy)
{
    std::mt19937 random(24);
    const std::string path = PythonCheckFile("hulls.txt");
    std::ofstream out(path);
    for (int32_t n = 0; n < 200; ++n) {
        const int32_t w = 4 + static_cast<int32_t>(random() % 40), h = 4 + static_cast<int32_t>(random() % 40);
        const double density = 0.05 + 0.5 * (random() % 100) / 100.0;
        CPixelBuffer f = Frame(w, h, {});
        std::string bits;
        for (uint32_t& p : f.pixels) {
            const bool on = std::uniform_real_distribution<double>(0, 1)(random) < density;
            if (on) p = 0xFF000000u;
            bits += on ? '1' : '0';
        }
        // scipy needs a two-dimensional set: three corners of a triangle.
        for (int32_t i : {0, w - 1, (h - 1) * w}) {
            // The indices are the top left, top right and bottom left corners. Pixels and text
            // must change together, or the script would judge a different mask from the one the
            // hull came from.
            f.pixels[static_cast<size_t>(i)] = 0xFF000000u;
            bits[static_cast<size_t>(i)] = '1';
        }
        out << w << ' ' << h << ' ' << bits << " :";
        for (float v : Sprite_ConvexHull(f, 0, 0, static_cast<float>(w - 1), static_cast<float>(h - 1), -1)) out << ' ' << v;
        out << '\n';
    }
    // Closing flushes the stream; without it the script could read a file that lacks its last
    // lines.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/draw/hull_scipy.py", path, 200));
}

}  // namespace

}  // namespace sprite_hull_test
