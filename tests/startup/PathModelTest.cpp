// Smooth polylines of random paths against the float32 model in tools/.
#include "startup/Path.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace path_model_test {

namespace {

// Each path becomes one line: its inputs, a colon, then the computed points for the script to
// compare.
TEST(PathModel, RandomSmoothPathsEqualTheFloat32Model)
{
    // The fixed seed repeats the same paths on each run with the same standard library.
    std::mt19937 random(22);
    std::uniform_real_distribution<float> coordinate(-300, 300), speed(0, 200);
    const std::string file = PythonCheckFile("paths.txt");
    std::ofstream out(file);
    char text[32];
    auto put = [&](float v) {
        // Nine significant digits are enough to restore a float exactly, so the text loses
        // nothing.
        snprintf(text, sizeof text, " %.9g", static_cast<double>(v));
        out << text;
    };
    for (int32_t n = 0; n < 300; ++n) {
        CPath path;
        path.kind = 1;
        path.closed = n % 2 == 0;
        // Precision and point count both range from 0 to 8, so empty paths occur too.
        path.precision = static_cast<int32_t>(random() % 9);
        const int32_t points = static_cast<int32_t>(random() % 9);
        // Some paths close in on themselves so that short legs stop the subdivision.
        const float scale = n % 3 == 0 ? 0.02f : 1.0f;
        out << path.closed << ' ' << path.precision;
        for (int32_t i = 0; i < points; ++i) {
            // Separate declarators fix the order of the draws; as function arguments their order
            // would be unspecified.
            const float x = coordinate(random) * scale, y = coordinate(random) * scale, s = speed(random);
            path.InsertPoint(i, x, y, s);
            put(x), put(y), put(s);
        }
        out << " :";
        for (int32_t i = 0; i < path.computedCount; ++i) {
            const PathComputedPoint& p = path.computed[i];
            put(p.x), put(p.y), put(p.speed), put(p.length);
        }
        out << '\n';
    }
    // Closing flushes the text before the script reads it.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tools/pathmodel.py", file, 300));
}

}  // namespace

}  // namespace path_model_test
