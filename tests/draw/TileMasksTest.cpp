// The tile geometry against the numpy model in tools/tilemodel.py: the
// turned image corners of random cell words, the image pixel a point in
// the cell shows, and room points mapped through a tile's two quads.
#include "draw/TileMasks.h"

#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace tile_masks_test {

namespace {

TEST(TileMasks, CornersPixelsAndMappingMatchTheModel)
{
    std::mt19937 random(47);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(random); };
    const std::string path = PythonCheckFile("tile-model.txt");
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    constexpr int kRecords = 3000;
    for (int k = 0; k < kRecords; ++k) {
        // Any mix of the mirror, flip and rotate bits over a tile index.
        const uint32_t cell = static_cast<uint32_t>(pick(0, 7)) << 28 | static_cast<uint32_t>(pick(0, 0x7FFFF));
        const int32_t columns = pick(1, 9), tile = pick(0, 60), tw = pick(1, 33), th = pick(1, 33);
        double x[4], y[4];
        Tilemap_TileCorners(cell, tile, columns, tw, th, x, y);
        if (k % 3 == 0) {
            fprintf(out, "corners %u %d %d %d %d :", cell, tile, columns, tw, th);
            for (int c = 0; c < 4; ++c) fprintf(out, " %.17g %.17g", x[c], y[c]);
        } else if (k % 3 == 1) {
            // Halves and quarters land on pixel edges, where rounding ties.
            const double fx = k % 2 ? unit() : pick(0, 3) / 4.0, fy = k % 2 ? unit() : pick(0, 3) / 4.0;
            double px, py;
            Tilemap_TilePixel(cell, tile, columns, tw, th, fx, fy, &px, &py);
            fprintf(out, "pixel %u %d %d %d %d %.17g %.17g : %.17g %.17g", cell, tile, columns, tw, th, fx, fy, px, py);
        } else {
            TileQuad q;
            TileQuad_SetRoom(&q, pick(-500, 500), pick(-500, 500), tw, th);
            std::copy(x, x + 4, q.maskX);
            std::copy(y, y + 4, q.maskY);
            const double px = q.roomX[0] + unit() * tw, py = q.roomY[0] + unit() * th;
            double tx, ty;
            TileQuad_Map(q, px, py, &tx, &ty);
            fprintf(out, "map %.17g %.17g %d %d", q.roomX[0], q.roomY[0], tw, th);
            for (int c = 0; c < 4; ++c) fprintf(out, " %.17g %.17g", x[c], y[c]);
            fprintf(out, " %.17g %.17g : %.17g %.17g", px, py, tx, ty);
        }
        fprintf(out, "\n");
    }
    fclose(out);
    EXPECT_TRUE(PythonCheckPasses("tools/tilemodel.py", path, kRecords));
    std::remove(path.c_str());
}

}  // namespace

}  // namespace tile_masks_test
