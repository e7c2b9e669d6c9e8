// Rotated-box tests: worked cases where the boxes' axis-aligned hulls would
// give the wrong answer, flat boxes, and random cases checked against
// shapely (and a numpy model of the ellipse test).
#include "world/OrientedBox.h"

#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace oriented_box_test {

namespace {

// A w x h box centred on (x, y), turned by degrees (counter-clockwise on
// screen, as instances turn).
OrientedBox Box(float x, float y, float w, float h, float degrees)
{
    // The angle is negated because y grows downwards on screen. With 90 degrees s is -1, so a
    // corner at u = 1, v = 0 lands at y - 1, which is up.
    const float r = -degrees * 3.1415927f / 180.0f, c = std::cos(r), s = std::sin(r);
    // The corners go round the outline, so neighbours in the arrays share an edge. A zero width or
    // height makes corners coincide and gives a segment or a point.
    const float u[4] = {-w / 2, w / 2, w / 2, -w / 2}, v[4] = {-h / 2, -h / 2, h / 2, h / 2};
    OrientedBox b;
    for (int i = 0; i < 4; ++i) b.x[i] = x + c * u[i] - s * v[i], b.y[i] = y + c * v[i] + s * u[i];
    return b;
}

TEST(OrientedBox, WorkedCases)
{
    // Its inside is |x| + |y| up to 7.07. The 6 x 6 box at (7, 7) comes nearest with its corner
    // (4, 4), whose sum is 8, so it misses although the hulls overlap.
    const OrientedBox diamond = Box(0, 0, 10, 10, 45);  // corners 7.07 out along the axes
    const OrientedBox flat = Box(0, 0, 0, 10, 30);       // a zero x scale: a segment
    const OrientedBox dot = Box(3, 4, 0, 0, 0);
    // Each actual is computed while the table is built. For the circles against the diamond, the
    // centre (5, 5) lies 7.07 out along the face's normal; less the radius 1.5 that is 5.57,
    // beyond the half side 5, while (4, 4) gives 4.16 and touches. The circle off the corner
    // reaches 4.7 on both axes, within 5, though the corner itself is about 1.70 away.
    struct Case {
        const char* what;
        bool expected, actual;
    } cases[] = {
        {"hulls overlap, boxes do not", false, diamond.Overlaps(Box(7, 7, 6, 6, 0))},
        {"corner into a face", true, diamond.Overlaps(Box(10, 0, 6, 6, 0))},
        {"touching faces overlap", true, Box(0, 0, 10, 10, 0).Overlaps(Box(10, 0, 10, 10, 0))},
        {"order does not matter", false, Box(7, 7, 6, 6, 0).Overlaps(diamond)},
        {"point in the hull's corner", false, diamond.ContainsPoint(6, 6)},
        {"point on the diagonal", true, diamond.ContainsPoint(3.5f, 3.5f)},
        {"point on an edge", true, Box(0, 0, 10, 10, 0).ContainsPoint(5, 0)},
        {"segment past the corner", false, diamond.OverlapsSegment(5, 10, 10, 5)},
        {"segment through", true, diamond.OverlapsSegment(-20, 1, 20, 2)},
        {"segment of no length inside", true, diamond.OverlapsSegment(1, 1, 1, 1)},
        {"flat box against a box it crosses", true, flat.Overlaps(Box(0, 0, 2, 2, 0))},
        {"flat box beside a box", false, flat.Overlaps(Box(4, 0, 2, 2, 0))},
        {"flat box holds its middle", true, flat.ContainsPoint(0, 0)},
        {"flat box off its line", false, flat.ContainsPoint(2.5f, 3.5f)},
        {"point box", true, dot.ContainsPoint(3, 4)},
        {"point box elsewhere", false, dot.ContainsPoint(3, 4.5f)},
        {"NaN point", false, diamond.ContainsPoint(NAN, 0)},
        {"circle beside a face", false, diamond.OverlapsEllipse(5, 5, 1.5f, 1.5f)},
        {"circle reaching a face", true, diamond.OverlapsEllipse(4, 4, 1.5f, 1.5f)},
        {"wide ellipse reaching a face", true, Box(0, 0, 10, 10, 0).OverlapsEllipse(12, 0, 8, 1)},
        {"tall ellipse short of it", false, Box(0, 0, 10, 10, 0).OverlapsEllipse(12, 0, 1, 8)},
        {"flat ellipse is a segment", true, Box(0, 0, 10, 10, 0).OverlapsEllipse(0, 9, 0, 5)},
        {"flat ellipse short of it", false, Box(0, 0, 10, 10, 0).OverlapsEllipse(0, 11, 5, 0)},
        // Only the box's axes are tried: a circle just off a corner counts.
        {"circle off a corner", true, Box(0, 0, 10, 10, 0).OverlapsEllipse(6.2f, 6.2f, 1.5f, 1.5f)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
}

std::string RunChecker(const std::string& path)
{
    // Error output is merged into the pipe, so a Python traceback ends up in the test's failure
    // message.
    const std::string command =
        "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/world/oriented_box_shapely.py " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot start the checker";
    std::string printed;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) printed += buffer;
    // Closing the pipe waits for the checker and yields its exit status.
    if (pclose(pipe) != 0) printed += "(checker failed)";
    return printed;
}

TEST(OrientedBox, RandomCasesAgreeWithShapely)
{
    // The seed is fixed so that a failing run can be repeated with the same build.
    std::mt19937 random(45);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    // Sides start at 1, so flat boxes are left to the worked cases.
    auto box = [&] { return Box(uniform(-40, 40), uniform(-40, 40), uniform(1, 50), uniform(1, 50), uniform(0, 360)); };
    const std::string path = PythonCheckFile("ravlin-oriented-boxes.txt");
    std::ofstream out(path);
    // Nine significant digits bring a float back exactly, so the checker works on the same values
    // as the code under test.
    out.precision(9);
    // A line holds the kind, our verdict as 0 or 1, the box's four corners and the arguments; a
    // point case thus has 12 fields.
    auto write = [&](char kind, bool ours, const OrientedBox& b, std::initializer_list<float> args) {
        out << kind << ' ' << ours;
        for (int i = 0; i < 4; ++i) out << ' ' << b.x[i] << ' ' << b.y[i];
        for (float v : args) out << ' ' << v;
        out << '\n';
    };
    // A few more cases than needed: the checker drops those near touching.
    for (int n = 0; n < 104000; ++n) {
        const OrientedBox a = box(), b = box();
        // The second box goes out as corners too, so the checker need not repeat the turning done
        // in Box.
        write('b', a.Overlaps(b), a, {b.x[0], b.y[0], b.x[1], b.y[1], b.x[2], b.y[2], b.x[3], b.y[3]});
        const float px = uniform(-60, 60), py = uniform(-60, 60);
        write('p', a.ContainsPoint(px, py), a, {px, py});
        const float x1 = uniform(-70, 70), y1 = uniform(-70, 70), x2 = uniform(-70, 70), y2 = uniform(-70, 70);
        write('s', a.OverlapsSegment(x1, y1, x2, y2), a, {x1, y1, x2, y2});
        const float cx = uniform(-60, 60), cy = uniform(-60, 60), rx = uniform(0.5f, 30), ry = uniform(0.5f, 30);
        write('e', a.OverlapsEllipse(cx, cy, rx, ry), a, {cx, cy, rx, ry});
    }
    // Closing flushes the file; without it the checker, a separate process, could read a cut-off
    // last line.
    out.close();
    const std::string printed = RunChecker(path);
    int counts[4] = {0, 0, 0, 0};
    // Anything but the full ok line, such as a reported mismatch, converts fewer than four numbers
    // and fails with the checker's text.
    ASSERT_EQ(4, std::sscanf(printed.c_str(), "ok b=%d p=%d s=%d e=%d", &counts[0], &counts[1], &counts[2], &counts[3]))
        << printed;
    // Each kind was written 104000 times, so at most 4000 of a kind may be dropped as too close to
    // call.
    for (int count : counts) EXPECT_GE(count, 100000) << printed;
}

}  // namespace

}  // namespace oriented_box_test
