// Points, lines and outlines drawn by a game run by the real program, at
// whole, half and quarter coordinates, captured with screen_save and
// compared pixel by pixel with what the drawing rules give:
// - every shape adds 1 to its coordinates (the rectangle to its second
//   corner, whole right and bottom edges then move on by 0.01);
// - a point lights the pixel whose centre lies in the one-pixel square
//   centred on it, a line the pixels whose centres lie in the one-pixel-wide
//   band from its first end to its second;
// - shapes are moved left by 1/16 and up by 5/128 pixel first, so that no
//   centre lies exactly on an edge: one on a top or left edge of a point or
//   an axis-aligned line is inside (as for filled triangles), and a line on
//   a pixel boundary lights the row below or the column right of it.
// Filled circles at precisions 8 and 24 are checked against their triangles
// (single-precision points on the circle tables), pixel centres inside.
// The game runs in windows (and rooms) of several sizes: the rules hold in
// each.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

namespace program_test {
namespace thin_shape_games_test {
namespace {

constexpr int kWidth = 160, kHeight = 120;  // where the shapes lie, captured
// Window and room sizes the game runs at.
constexpr std::pair<int, int> kSizes[] = {{160, 120}, {640, 480}, {800, 600}};
// How far left and up shapes move so that no pixel centre lies on an edge.
constexpr double kTieX = 1.0 / 16, kTieY = 5.0 / 128;

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

void PointModel(Pixels* out, float x, float y)
{
    const double px = double(x + 1.0f) - kTieX, py = double(y + 1.0f) - kTieY;
    for (int j = int(py) - 2; j <= int(py) + 2; ++j)
        for (int i = int(px) - 2; i <= int(px) + 2; ++i)
            if (std::fabs(i + 0.5 - px) < 0.5 && std::fabs(j + 0.5 - py) < 0.5) out->insert({i, j});
}

// A segment between positions that already carry the +1.
void SegmentModel(Pixels* out, float ax, float ay, float bx, float by)
{
    const double x1 = double(ax) - kTieX, y1 = double(ay) - kTieY, dx = double(bx) - ax, dy = double(by) - ay;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return;
    for (int j = 0; j < kHeight; ++j)
        for (int i = 0; i < kWidth; ++i) {
            const double cx = i + 0.5 - x1, cy = j + 0.5 - y1;
            const double along = (cx * dx + cy * dy) / length, across = (cy * dx - cx * dy) / length;
            if (along > 0 && along < length && std::fabs(across) < 0.5) out->insert({i, j});
        }
}

void LineModel(Pixels* out, float x1, float y1, float x2, float y2)
{
    SegmentModel(out, x1 + 1, y1 + 1, x2 + 1, y2 + 1);
}

float PastWhole(float v) { return v == std::floor(v) ? v + 0.01f : v; }

void OutlinedRectangleModel(Pixels* out, float x1, float y1, float x2, float y2)
{
    x2 += 1, y2 += 1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 = PastWhole(x2), y2 = PastWhole(y2);
    const float xs[5] = {x1, x2, x2, x1, x1}, ys[5] = {y1, y1, y2, y2, y1};
    for (int k = 0; k < 4; ++k) {
        SegmentModel(out, xs[k], ys[k], xs[k + 1], ys[k + 1]);
        PointModel(out, xs[k] - 1, ys[k] - 1);  // the corner points carry the +1 already
    }
}

void OutlinedTriangleModel(Pixels* out, float x1, float y1, float x2, float y2, float x3, float y3)
{
    LineModel(out, x1, y1, x2, y2);
    LineModel(out, x2, y2, x3, y3);
    LineModel(out, x3, y3, x1, y1);
}

struct CirclePoints {
    float cx, cy;
    std::vector<float> x, y;
};

// draw_circle(x, y, r): the ellipse of the box (x - r, y - r, x + r, y + r).
CirclePoints Circle(float x, float y, float r, int n)
{
    const float x1 = x - r + 1, y1 = y - r + 1, x2 = x + r + 1, y2 = y + r + 1;
    const float rx = std::fabs(x1 - x2) * 0.5f, ry = std::fabs(y1 - y2) * 0.5f;
    CirclePoints c{(x1 + x2) * 0.5f, (y1 + y2) * 0.5f, {}, {}};
    for (int i = 0; i <= n; ++i) {
        const float angle = float(2 * i) * 3.1415927f / float(n);
        c.x.push_back(rx * std::cos(angle) + c.cx);
        c.y.push_back(ry * std::sin(angle) + c.cy);
    }
    return c;
}

void OutlinedCircleModel(Pixels* out, float x, float y, float r)
{
    const CirclePoints c = Circle(x, y, r, 24);
    for (int i = 0; i < 24; ++i) SegmentModel(out, c.x[i], c.y[i], c.x[i + 1], c.y[i + 1]);
}

// Pixel centres inside a triangle; on an edge when it is a top or left one.
void TriangleFill(Pixels* out, double ax, double ay, double bx, double by, double cx, double cy)
{
    const double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0) return;
    if (area < 0) std::swap(bx, cx), std::swap(by, cy);
    const double xs[3] = {ax, bx, cx}, ys[3] = {ay, by, cy};
    for (int j = 0; j < kHeight; ++j)
        for (int i = 0; i < kWidth; ++i) {
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const double x0 = xs[k], y0 = ys[k], x1 = xs[(k + 1) % 3], y1 = ys[(k + 1) % 3];
                const double e = (x1 - x0) * (j + 0.5 - y0) - (y1 - y0) * (i + 0.5 - x0);
                const bool topLeft = (y0 == y1 && x1 > x0) || y1 < y0;
                inside = e > 0 || (e == 0 && topLeft);
            }
            if (inside) out->insert({i, j});
        }
}

void FilledCircleModel(Pixels* out, float x, float y, float r, int n)
{
    const CirclePoints c = Circle(x, y, r, n);
    for (int i = 0; i < n; ++i) TriangleFill(out, c.cx, c.cy, c.x[i], c.y[i], c.x[i + 1], c.y[i + 1]);
}

Pixels Span(int x1, int y1, int x2, int y2)
{
    Pixels p;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) p.insert({x, y});
    return p;
}

Pixels Border(int x1, int y1, int x2, int y2)
{
    Pixels p = Span(x1, y1, x2, y1);
    for (const Pixels& side : {Span(x1, y2, x2, y2), Span(x1, y1, x1, y2), Span(x2, y1, x2, y2)})
        p.insert(side.begin(), side.end());
    return p;
}

struct Case {
    const char* what;
    std::string script;  // drawn in white
    std::function<void(Pixels*)> model;
    Pixels spelled;  // the same pixels written out, where that is short
};

std::string Draw(const char* builtin, std::vector<std::string> args) { return Call(builtin, args); }
std::string Precision(int n) { return Call("draw_set_circle_precision", {std::to_string(n)}); }

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"point at a half", Draw("draw_point", {"4.5", "4.5"}), [](Pixels* p) { PointModel(p, 4.5f, 4.5f); },
         {{5, 5}}},
        {"point at quarters", Draw("draw_point", {"7.25", "4.75"}), [](Pixels* p) { PointModel(p, 7.25f, 4.75f); },
         {{8, 5}}},
        {"point at a whole", Draw("draw_point", {"11", "5"}), [](Pixels* p) { PointModel(p, 11, 5); }, {{11, 5}}},
        {"vertical line at a half", Draw("draw_line", {"30.5", "2.25", "30.5", "20.25"}),
         [](Pixels* p) { LineModel(p, 30.5f, 2.25f, 30.5f, 20.25f); }, Span(31, 3, 31, 20)},
        {"vertical line upwards", Draw("draw_line", {"34.5", "20.25", "34.5", "2.25"}),
         [](Pixels* p) { LineModel(p, 34.5f, 20.25f, 34.5f, 2.25f); }, Span(35, 3, 35, 20)},
        {"vertical line at wholes", Draw("draw_line", {"38", "2", "38", "20"}),
         [](Pixels* p) { LineModel(p, 38, 2, 38, 20); }, Span(38, 3, 38, 20)},
        {"vertical line at quarters", Draw("draw_line", {"42.75", "2.25", "42.75", "20.25"}),
         [](Pixels* p) { LineModel(p, 42.75f, 2.25f, 42.75f, 20.25f); }, Span(43, 3, 43, 20)},
        {"horizontal line at a half", Draw("draw_line", {"2.25", "9.5", "20.25", "9.5"}),
         [](Pixels* p) { LineModel(p, 2.25f, 9.5f, 20.25f, 9.5f); }, Span(3, 10, 20, 10)},
        {"horizontal line at wholes", Draw("draw_line", {"2", "14", "20", "14"}),
         [](Pixels* p) { LineModel(p, 2, 14, 20, 14); }, Span(3, 14, 20, 14)},
        {"horizontal line leftwards at quarters", Draw("draw_line", {"20.25", "18.75", "2.25", "18.75"}),
         [](Pixels* p) { LineModel(p, 20.25f, 18.75f, 2.25f, 18.75f); }, Span(3, 19, 20, 19)},
        {"diagonal down-right", Draw("draw_line", {"50", "2", "60", "12"}),
         [](Pixels* p) { LineModel(p, 50, 2, 60, 12); }, {}},
        {"diagonal up-right at halves", Draw("draw_line", {"64.5", "12.5", "74.5", "2.5"}),
         [](Pixels* p) { LineModel(p, 64.5f, 12.5f, 74.5f, 2.5f); }, {}},
        {"shallow line leftwards at quarters", Draw("draw_line", {"100.25", "9.25", "80.25", "2.75"}),
         [](Pixels* p) { LineModel(p, 100.25f, 9.25f, 80.25f, 2.75f); }, {}},
        {"outlined rectangle at halves", Draw("draw_rectangle", {"10.5", "30.5", "19.5", "39.5", "1"}),
         [](Pixels* p) { OutlinedRectangleModel(p, 10.5f, 30.5f, 19.5f, 39.5f); }, Border(10, 30, 20, 40)},
        {"outlined rectangle at wholes", Draw("draw_rectangle", {"25", "30", "35", "40", "1"}),
         [](Pixels* p) { OutlinedRectangleModel(p, 25, 30, 35, 40); }, Border(24, 29, 35, 40)},
        {"outlined rectangle at quarters", Draw("draw_rectangle", {"40.25", "30.75", "50.25", "40.75", "1"}),
         [](Pixels* p) { OutlinedRectangleModel(p, 40.25f, 30.75f, 50.25f, 40.75f); }, {}},
        {"outlined rectangle from a point to itself", Draw("draw_rectangle", {"56.5", "30.5", "56.5", "30.5", "1"}),
         [](Pixels* p) { OutlinedRectangleModel(p, 56.5f, 30.5f, 56.5f, 30.5f); }, Span(56, 30, 57, 31)},
        {"outlined triangle at wholes", Draw("draw_triangle", {"62", "30", "77", "35", "64", "45", "1"}),
         [](Pixels* p) { OutlinedTriangleModel(p, 62, 30, 77, 35, 64, 45); }, {}},
        {"outlined triangle at halves", Draw("draw_triangle", {"82.5", "30.5", "97.5", "30.5", "82.5", "45.5", "1"}),
         [](Pixels* p) { OutlinedTriangleModel(p, 82.5f, 30.5f, 97.5f, 30.5f, 82.5f, 45.5f); }, {}},
        {"outlined circle at wholes", Draw("draw_circle", {"120", "16", "10", "1"}),
         [](Pixels* p) { OutlinedCircleModel(p, 120, 16, 10); }, {}},
        {"outlined circle at quarters", Draw("draw_circle", {"140.25", "40.75", "8", "1"}),
         [](Pixels* p) { OutlinedCircleModel(p, 140.25f, 40.75f, 8); }, {}},
        {"filled circle at precision 8", Precision(8) + Draw("draw_circle", {"20.3", "70.1", "12", "0"}),
         [](Pixels* p) { FilledCircleModel(p, 20.3f, 70.1f, 12, 8); }, {}},
        {"filled circle at precision 8, wholes", Precision(8) + Draw("draw_circle", {"50", "70", "12", "0"}),
         [](Pixels* p) { FilledCircleModel(p, 50, 70, 12, 8); }, {}},
        {"filled circle at precision 24", Precision(24) + Draw("draw_circle", {"80.3", "70.1", "12", "0"}),
         [](Pixels* p) { FilledCircleModel(p, 80.3f, 70.1f, 12, 24); }, {}},
        {"filled circle at precision 24, wholes", Precision(24) + Draw("draw_circle", {"110", "70", "12", "0"}),
         [](Pixels* p) { FilledCircleModel(p, 110, 70, 12, 24); }, {}},
        {"lines in a primitive batch", Call("draw_primitive_begin", {"2"}) + Call("draw_vertex", {"10", "100.5"}) +
                                           Call("draw_vertex", {"30", "100.5"}) + Call("draw_primitive_end", {}),
         [](Pixels* p) { SegmentModel(p, 10, 100.5f, 30, 100.5f); }, Span(10, 100, 29, 100)},
    };
    return cases;
}

class ThinShapeGamesTest : public ProgramTest {
protected:
    std::string Game(int w, int h)
    {
        std::string draw = Call("draw_clear", {"0"}) + Call("draw_set_colour", {"16777215"});
        for (const Case& c : Cases()) draw += c.script;
        const std::string size = std::to_string(w) + " " + std::to_string(h);
        return "project Test\nspeed 60\nwindow " + size + " 0\n" + Code("scene", draw) +
               Code("save", SaveInSecondStep("shot.png", kWidth, kHeight)) + Code("start", SetSelf("f", "0")) +
               "object o_draw\nevent 8 0 scene\nobject o_save\nevent 0 0 start\nevent 3 0 save\n"
               "room r0 width=" + std::to_string(w) + " height=" + std::to_string(h) +
               "\ninstance 0 100001\ninstance 1 100002\nroom-order 0\n";
    }
};

std::string Listed(const Pixels& pixels)
{
    std::string text;
    for (const auto& [x, y] : pixels) text += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    return text;
}

// The capture against the model: every lit pixel pure white, and each
// case's pixels exactly those near it.
void ExpectLit(const RgbaPicture& shot, const Pixels& expected, const std::vector<Pixels>& modelled)
{
    ASSERT_EQ(kWidth, shot.width);
    ASSERT_EQ(kHeight, shot.height);
    Pixels lit;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &shot.rgba[(size_t(y) * kWidth + x) * 4];
            if (!(p[0] | p[1] | p[2])) continue;
            lit.insert({x, y});
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "partly lit " << x << "," << y;
        }
    // Each case against the lit pixels near it.
    for (size_t k = 0; k < modelled.size(); ++k) {
        const Pixels& want = modelled[k];
        int x1 = kWidth, y1 = kHeight, x2 = -1, y2 = -1;
        for (const auto& [x, y] : want) x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        Pixels got;
        for (const auto& [x, y] : lit)
            if (x >= x1 - 1 && x <= x2 + 1 && y >= y1 - 1 && y <= y2 + 1) got.insert({x, y});
        Pixels near;
        for (const auto& [x, y] : expected)
            if (x >= x1 - 1 && x <= x2 + 1 && y >= y1 - 1 && y <= y2 + 1) near.insert({x, y});
        Pixels missing, extra;
        for (const auto& q : near)
            if (!got.count(q)) missing.insert(q);
        for (const auto& q : got)
            if (!near.count(q)) extra.insert(q);
        EXPECT_TRUE(missing.empty() && extra.empty())
            << Cases()[k].what << ": missing " << Listed(missing) << "; extra " << Listed(extra);
    }
    EXPECT_EQ(expected.size(), lit.size());
}

TEST_F(ThinShapeGamesTest, PointsLinesAndOutlinesLightThePixelsTheRulesGive)
{
    Pixels expected;
    std::vector<Pixels> modelled;
    for (const Case& c : Cases()) {
        Pixels p;
        c.model(&p);
        if (!c.spelled.empty()) {
            EXPECT_EQ(Listed(c.spelled), Listed(p)) << "the model of " << c.what;
        }
        EXPECT_FALSE(p.empty()) << c.what;
        expected.insert(p.begin(), p.end());
        modelled.push_back(std::move(p));
    }
    for (const auto& [w, h] : kSizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Write("g.win", Game(w, h));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        ExpectLit(LoadPngPicture(InSaveArea("shot.png")), expected, modelled);
        std::remove(InSaveArea("shot.png").c_str());
    }
}

}  // namespace
}  // namespace thin_shape_games_test
}  // namespace program_test
