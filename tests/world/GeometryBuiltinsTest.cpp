// The geometry built-ins through their registered handlers: the boundary
// cases one by one, then many random shapes kept clear of every boundary
// against shapely (and numpy's float32 for the circle distance).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/RValue.h"
#include "support/PythonCheck.h"
#include "world/GeometryBuiltins.h"

namespace geometry_builtins_test {

namespace {

// Finds the handler by name in the registered table and calls it with every value wrapped as a
// number, so a test covers the entry's name and argument count as well as its arithmetic.
double Call(const std::string& name, const std::vector<double>& values)
{
    for (const FunctionEntry& e : Geometry_Functions()) {
        if (name != e.name) continue;
        EXPECT_EQ(e.argc, static_cast<int32_t>(values.size())) << name;
        std::vector<RValue> args;
        for (double v : values) args.push_back(RValue{{v}, 0, RV_NUMBER});
        // Starts as undefined, so a handler that sets no result fails the kind check below.
        RValue result{{0.0}, 0, RV_UNDEFINED};
        e.handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        EXPECT_EQ(RV_NUMBER, result.kind) << name;
        return result.real;
    }
    ADD_FAILURE() << name << " is not in the group";
    return -1;
}

TEST(GeometryBuiltins, BoundaryCases)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Point tests answer 0 or 1. For rectangles, 1 means the first shape lies wholly inside the
    // second, 2 any other overlap, including the first enclosing the second, and 0 apart. On the
    // circle case, 3² + 4² = 25 = 5², so the distance equals the radius and counts as inside.
    const Case cases[] = {
        {"point_in_rectangle", {5, 5, 10, 0, 0, 10}, 0},  // corners are not reordered
        {"point_in_rectangle", {10, 0, 0, 0, 10, 10}, 1},  // edges count
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},  // p1 itself
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},  // p2: on the edge opposite p1
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},   // midway on that edge
        {"point_in_triangle", {1, 0, 0, 0, 10, 0, 20, 0}, 0},   // degenerate triangle
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},                // on the circle
        {"point_in_circle", {3, 4.001, 0, 0, 5}, 0},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},  // identical
        {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1},  // normalised first
        {"rectangle_in_rectangle", {-5, 2, 15, 8, 2, -5, 8, 15}, 2},  // a plus sign: no corner inside
        {"rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 4, 4}, 2},    // destination inside source
        {"rectangle_in_rectangle", {0, 0, 1, 1, 2, 2, 4, 4}, 0},
        {"rectangle_in_rectangle", {0, 0, 2, 2, 2, 0, 4, 2}, 2},  // a shared edge counts
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {-10, -10, 20, 20, 0, 0, 10, 0, 0, 10}, 2},  // encloses the triangle
        {"rectangle_in_triangle", {100, 100, 110, 110, 0, 0, 10, 0, 0, 10}, 0},
        {"rectangle_in_triangle", {10, 0, 12, 2, 0, 0, 10, 0, 0, 10}, 0},  // touching is apart
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {-10, -10, 10, 10, 0, 0, 5}, 2},  // encloses the circle
        {"rectangle_in_circle", {5, -1, 6, 1, 0, 0, 5}, 2},       // touching the circle
        {"rectangle_in_circle", {6, 6, 7, 7, 0, 0, 5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Call(c.name, c.args)) << c.name << " case " << &c - cases;
}

// Random shapes whose answers no rounding can change: every point stays
// at least kMargin from every boundary it could lie on.
class RandomShapes {
public:
    // Coordinates stay within about 130, where neighbouring floats are at most about 0.000015
    // apart, so this margin is far wider than a float's rounding.
    static constexpr double kMargin = 1e-3;

    // One case of the kind: its values, clear of the boundaries.
    std::vector<double> Next(const std::string& kind)
    {
        // Draws again until a case is clear. Rejected draws also advance the generator, so
        // changing a check changes the cases that follow.
        for (;;) {
            std::vector<double> v = Draw(kind);
            if (Clear(kind, v)) return v;
        }
    }

private:
    std::mt19937 random{4912};

    // Drawn as float and then widened, so a single-precision calculation starts from exactly the
    // same number as a double one.
    double Coordinate() { return std::uniform_real_distribution<float>(-60, 60)(random); }
    double Size() { return std::uniform_real_distribution<float>(0.5f, 70)(random); }
    std::vector<double> Points(int n)
    {
        std::vector<double> v;
        for (int i = 0; i < 2 * n; ++i) v.push_back(Coordinate());
        return v;
    }
    // An ordered rectangle of floats.
    void AddBox(std::vector<double>& v)
    {
        const double x = Coordinate(), y = Coordinate();
        // The far corner is rounded back to float like the other values. A size of at least 0.5
        // keeps left below right and top below bottom, which the clamp in Clear relies on.
        v.insert(v.end(), {x, y, static_cast<float>(x + Size()), static_cast<float>(y + Size())});
    }

    std::vector<double> Draw(const std::string& kind)
    {
        std::vector<double> v;
        if (kind == "pr" || kind == "pc") {
            v = Points(2);
            // Points(2) gives four values and the box four more; erasing indexes 2 and 3 leaves
            // the point followed by the box, the six arguments of the built-in.
            if (kind == "pr") AddBox(v), v.erase(v.begin() + 2, v.begin() + 4);
            else v.push_back(Size());
        } else if (kind == "pt") {
            v = Points(4);
        } else if (kind == "rr") {
            // Two rectangles as free corner pairs, in no particular order, so normalising is
            // exercised too.
            v = Points(4);
        } else if (kind == "rt") {
            AddBox(v);
            const std::vector<double> t = Points(3);
            v.insert(v.end(), t.begin(), t.end());
        } else {
            AddBox(v);
            v.insert(v.end(), {Coordinate(), Coordinate(), Size()});
        }
        return v;
    }

    static double LineDistance(double px, double py, double ax, double ay, double bx, double by)
    {
        // The cross product is the line's length times the point's height above it. For (0, 5) and
        // the line (0, 0) to (10, 0) it is 50, and 50 / 10 gives 5. The two line points must
        // differ, or this divides by zero.
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        return std::fabs(cross) / std::hypot(bx - ax, by - ay);
    }
    // The point is clear of the three edge lines of a triangle that has area.
    static bool ClearOfTriangle(double px, double py, const double* t)
    {
        // This is twice the area, so triangles below 0.5 are dropped. It has to come before the
        // loop: it rules out coinciding vertices, which LineDistance cannot take.
        if (std::fabs((t[2] - t[0]) * (t[5] - t[1]) - (t[3] - t[1]) * (t[4] - t[0])) < 1) return false;
        for (int e = 0; e < 3; ++e) {
            const double* a = t + 2 * e;
            // The modulo closes the triangle: edge 2 runs from the third vertex back to the first.
            const double* b = t + 2 * ((e + 1) % 3);
            if (LineDistance(px, py, a[0], a[1], b[0], b[1]) <= kMargin) return false;
        }
        return true;
    }
    static bool Apart(std::vector<double> values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            for (size_t j = i + 1; j < values.size(); ++j)
                if (std::fabs(values[i] - values[j]) <= kMargin) return false;
        return true;
    }
    static bool ClearOfCircle(double x, double y, double cx, double cy, double r)
    {
        return std::fabs(std::hypot(x - cx, y - cy) - r) > kMargin;
    }
    static bool CornersClear(const std::vector<double>& v, auto clear)
    {
        return clear(v[0], v[1]) && clear(v[2], v[1]) && clear(v[2], v[3]) && clear(v[0], v[3]);
    }

    static bool Clear(const std::string& kind, const std::vector<double>& v)
    {
        // The point is compared with each side separately; the box's own sides need no check, as
        // AddBox keeps them apart.
        if (kind == "pr") return Apart({v[0], v[2]}) && Apart({v[0], v[4]}) && Apart({v[1], v[3]}) && Apart({v[1], v[5]});
        if (kind == "pt") return ClearOfTriangle(v[0], v[1], &v[2]);
        if (kind == "pc") return ClearOfCircle(v[0], v[1], v[2], v[3], v[4]);
        // Comparing all four x values, and all four y values, also rules out a rectangle of almost
        // no width or height.
        if (kind == "rr") return Apart({v[0], v[2], v[4], v[6]}) && Apart({v[1], v[3], v[5], v[7]});
        if (kind == "rt") {
            // Keeps the triangle's vertices off the rectangle's side lines; the corner check after
            // it keeps the rectangle's corners off the triangle's edge lines.
            for (int p = 4; p < 10; p += 2)
                if (!Apart({v[p], v[0], v[2]}) || !Apart({v[p + 1], v[1], v[3]})) return false;
            return CornersClear(v, [&](double x, double y) { return ClearOfTriangle(x, y, &v[4]); });
        }
        // Clamping the centre into the box gives the box's nearest point to it. For the box (5,
        // -1) to (6, 1) and a circle of radius 5 at the origin that is (5, 0), at distance 5:
        // touching, so the case is rejected. The corners are checked as well because they decide
        // whether the box lies wholly inside.
        const double nx = std::clamp(v[4], v[0], v[2]), ny = std::clamp(v[5], v[1], v[3]);
        return ClearOfCircle(nx, ny, v[4], v[5], v[6]) &&
               CornersClear(v, [&](double x, double y) { return ClearOfCircle(x, y, v[4], v[5], v[6]); });
    }
};

TEST(GeometryBuiltins, RandomShapesAgreeWithShapely)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"pr", "point_in_rectangle"},     {"pt", "point_in_triangle"},     {"pc", "point_in_circle"},
        {"rr", "rectangle_in_rectangle"}, {"rt", "rectangle_in_triangle"}, {"rc", "rectangle_in_circle"},
    };
    constexpr int kPerKind = 17000;
    const std::string path = PythonCheckFile("geometry.txt");
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, out);
    RandomShapes shapes;
    // One counter for each possible answer, 0, 1 and 2, indexed by the result itself.
    int counts[3] = {};
    for (int n = 0; n < kPerKind; ++n) {
        for (const auto& [kind, name] : kinds) {
            const std::vector<double> v = shapes.Next(kind);
            const int result = static_cast<int>(Call(name, v));
            ++counts[result];
            std::fprintf(out, "%s %d", kind, result);
            // Seventeen significant digits are enough to read the same double back from the text.
            for (double d : v) std::fprintf(out, " %.17g", d);
            std::fputc('\n', out);
        }
    }
    // Closed before the script runs, so that buffered lines are in the file when it is read.
    std::fclose(out);
    // Every answer occurs often enough for the comparison to mean something.
    for (int count : counts) EXPECT_GT(count, 5000);
    // The 6 is the number of rows in kinds, giving 102,000 cases; a new kind must change both.
    EXPECT_TRUE(PythonCheckPasses("tests/world/geometry_shapely.py", path, kPerKind * 6));
    std::remove(path.c_str());
}

}  // namespace

}  // namespace geometry_builtins_test
