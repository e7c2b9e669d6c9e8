// The clipper's triangulation and convex pieces, triangle clipping with
// barycentric texture coordinates, and the bounds polygons' point and
// segment tests.
#include "skeleton/runtime/SkeletonBounds.h"
#include "skeleton/runtime/SkeletonClipping.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace clipping_bounds_test {

namespace {

// Takes x, y pairs and returns a new array that the caller must give back with
// SkeletonArray_Dispose.
FloatArray* Polygon(std::vector<float> points)
{
    FloatArray* a = SkeletonArray_Create<float>(static_cast<int32_t>(points.size()));
    for (float v : points) SkeletonArray_Add(a, v);
    return a;
}

// Copies the indices and widens them to int, so that they compare with a plain list and print as
// numbers when a check fails.
std::vector<int> Triangles(const ShortArray* t) { return {t->items, t->items + t->size}; }

std::vector<float> Points(const FloatArray* a) { return {a->items, a->items + a->size}; }

TEST(SkeletonClipping, SquareAndLTriangulateAndDecompose)
{
    Triangulator* t = Triangulator_Create();
    FloatArray* square = Polygon({0, 0, 0, 10, 10, 10, 10, 0});
    // These corners already run clockwise with Y up. Those of the L below run the other way, so
    // there the call reverses the order of the points.
    SkeletonClipping_MakeClockwise(square);
    const ShortArray* tri = Triangulator_Triangulate(t, square);
    // The indices count points, not floats, and refer to the order after MakeClockwise, so a
    // change of winding would change the expected list.
    EXPECT_EQ((std::vector<int>{3, 0, 1, 3, 1, 2}), Triangles(tri));
    FloatArrayList* pieces = Triangulator_Decompose(t, square, tri);
    // The two triangles share a diagonal and merge back into one convex piece of four corners,
    // which is eight floats.
    ASSERT_EQ(1, pieces->size);
    EXPECT_EQ(8, pieces->items[0]->size);

    FloatArray* l = Polygon({0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20});
    SkeletonClipping_MakeClockwise(l);
    EXPECT_EQ((std::vector<float>{0, 20, 10, 20, 10, 10, 20, 10, 20, 0, 0, 0}), Points(l)) << "reversed";
    const ShortArray* lt = Triangulator_Triangulate(t, l);
    // A simple polygon of n corners gives n - 2 triangles: six corners, four triangles, twelve
    // indices.
    EXPECT_EQ(12, lt->size);
    pieces = Triangulator_Decompose(t, l, lt);
    ASSERT_EQ(2, pieces->size);
    // Each piece is one of the two quadrilaterals, as a set of corners.
    auto corners = [](const FloatArray* p) {
        // Sorting the points makes the comparison independent of the corner a piece starts at and
        // of its winding.
        std::vector<std::pair<float, float>> c;
        for (int32_t i = 0; i + 1 < p->size; i += 2) c.emplace_back(p->items[i], p->items[i + 1]);
        std::sort(c.begin(), c.end());
        return c;
    };
    using C = std::vector<std::pair<float, float>>;
    const C a{{0, 0}, {0, 20}, {10, 10}, {10, 20}}, b{{0, 0}, {10, 10}, {20, 0}, {20, 10}};
    // The order of the two pieces is left open, so both pairings are accepted.
    EXPECT_TRUE((corners(pieces->items[0]) == a && corners(pieces->items[1]) == b) ||
                (corners(pieces->items[0]) == b && corners(pieces->items[1]) == a));
    // Only the polygons made here and the triangulator are disposed; the index and piece arrays
    // came from the triangulator and are not released separately.
    SkeletonArray_Dispose(square);
    SkeletonArray_Dispose(l);
    Triangulator_Dispose(t);
}

// A clipper over the square (0,0)-(10,10) without a slot: its piece is set directly.
struct SquareClip {
    SkeletonClipping* c = SkeletonClipping_Create();
    FloatArrayList* pieces = SkeletonArray_Create<FloatArray*>(1);
    SquareClip()
    {
        FloatArray* piece = Polygon({0, 0, 10, 0, 10, 10, 0, 10});
        SkeletonClipping_MakeClockwise(piece);
        // Repeating the first point closes the outline, so the edge from the last corner back to
        // the first can be read as one more pair of neighbouring points. The piece grows from 8 to
        // 10 floats.
        SkeletonArray_Add(piece, piece->items[0]);
        SkeletonArray_Add(piece, piece->items[1]);
        SkeletonArray_Add(pieces, piece);
        c->clippingPolygons = pieces;
    }
    ~SquareClip()
    {
        // The piece goes first, while it can still be reached through the list that holds it.
        SkeletonArray_Dispose(pieces->items[0]);
        SkeletonArray_Dispose(pieces);
        // The list is already gone at this point, so the clipper must not keep a pointer to it
        // while it is being disposed.
        c->clippingPolygons = nullptr;
        SkeletonClipping_Dispose(c);
    }
};

TEST(SkeletonClipping, TrianglesInsideOutsideAndCut)
{
    SquareClip s;
    const uint16_t tri[3] = {0, 1, 2};
    // The three corners carry (0,0), (1,0) and (0,1), so an interpolated UV is directly the weight
    // of the second and of the third corner.
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const float inside[6] = {1, 1, 5, 1, 1, 5};
    SkeletonClipping_ClipTriangles(s.c, inside, 6, tri, 3, uvs);
    // A triangle wholly inside comes through with its vertices and UVs unchanged and in the same
    // order.
    EXPECT_EQ((std::vector<float>(inside, inside + 6)), Points(s.c->clippedVertices));
    EXPECT_EQ((std::vector<float>(uvs, uvs + 6)), Points(s.c->clippedUVs));
    const float outside[6] = {20, 20, 30, 20, 20, 30};
    SkeletonClipping_ClipTriangles(s.c, outside, 6, tri, 3, uvs);
    EXPECT_EQ(0, s.c->clippedTriangles->size);
    // Half inside: the cut polygon's area is the intersection's, and every
    // output vertex's UV is its barycentric weight of the input's.
    const float half[6] = {5, 5, 15, 5, 5, 15};
    SkeletonClipping_ClipTriangles(s.c, half, 6, tri, 3, uvs);
    const std::vector<float> v = Points(s.c->clippedVertices), uv = Points(s.c->clippedUVs);
    double area = 0;
    const std::vector<uint16_t> t(s.c->clippedTriangles->items, s.c->clippedTriangles->items + s.c->clippedTriangles->size);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const float* a = &v[t[i] * 2u];
        const float* b = &v[t[i + 1] * 2u];
        const float* d = &v[t[i + 2] * 2u];
        // Half the cross product of two edges is a triangle's area; taking the absolute value
        // keeps the sum independent of the output's winding.
        area += std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    // The hypotenuse is the line x + y = 20, which touches the clip square just at its corner (10,
    // 10), so the intersection is the full 5 by 5 square.
    EXPECT_NEAR(25, area, 1e-3) << "the square [5, 10] x [5, 10] lies wholly under the hypotenuse";
    for (size_t i = 0; i < v.size(); i += 2) {
        // The input has its right angle at (5, 5) and legs of 10, so a cut vertex at (10, 5) must
        // have the UV (0.5, 0).
        EXPECT_NEAR((v[i] - 5) / 10, uv[i], 1e-5);
        EXPECT_NEAR((v[i + 1] - 5) / 10, uv[i + 1], 1e-5);
    }
}

// Clipping polygons (square, L, U, a star and random star-shaped ones)
// decomposed as a clipping slot does, and random triangles clipped by them,
// written for the shapely check.
void RecordClipping(std::ostream& out, std::vector<float> polygon, std::mt19937& random, int triangles)
{
    SkeletonClipping* c = SkeletonClipping_Create();
    for (float v : polygon) SkeletonArray_Add(c->clippingPolygon, v);
    SkeletonClipping_MakeClockwise(c->clippingPolygon);
    c->clippingPolygons = Triangulator_Decompose(c->triangulator, c->clippingPolygon,
                                                 Triangulator_Triangulate(c->triangulator, c->clippingPolygon));
    // Writes the corners as they were passed in, not the clipper's own copy, which may have been
    // reversed.
    out << "polygon";
    for (float v : polygon) out << ' ' << v;
    out << '\n';
    // Each piece is written while it is still an open outline, and only then turned clockwise and
    // closed by repeating its first point, the form the clipping calls below are given.
    for (int32_t i = 0; i < c->clippingPolygons->size; ++i) {
        FloatArray* piece = c->clippingPolygons->items[i];
        out << "piece";
        for (int32_t k = 0; k < piece->size; ++k) out << ' ' << piece->items[k];
        out << '\n';
        SkeletonClipping_MakeClockwise(piece);
        SkeletonArray_Add(piece, piece->items[0]);
        SkeletonArray_Add(piece, piece->items[1]);
    }
    // Marks the end of the pieces; the lines that follow are triangles.
    out << "pieces\n";
    std::uniform_real_distribution<float> at(-5, 35);
    const uint16_t tri[3] = {0, 1, 2};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    for (int t = 0; t < triangles; ++t) {
        float v[6];
        for (float& x : v) x = at(random);
        // The expression is twice the triangle's area, so slivers below an area of 0.5 are left
        // out. The number of recorded triangles can thus be lower than asked for, and the caller
        // counts the lines instead.
        if (std::fabs((v[2] - v[0]) * (v[5] - v[1]) - (v[4] - v[0]) * (v[3] - v[1])) < 1) continue;
        SkeletonClipping_ClipTriangles(c, v, 6, tri, 3, uvs);
        out << "tri";
        for (float x : v) out << ' ' << x;
        // The bars part the four fields of a line: input vertices, clipped vertices, clipped UVs
        // and triangle indices. A triangle that is clipped away leaves its fields empty but keeps
        // the bars.
        out << " |";
        for (float x : Points(c->clippedVertices)) out << ' ' << x;
        out << " |";
        for (float x : Points(c->clippedUVs)) out << ' ' << x;
        out << " |";
        for (int32_t i = 0; i < c->clippedTriangles->size; ++i) out << ' ' << c->clippedTriangles->items[i];
        out << '\n';
    }
    // The list came from the clipper's own triangulator, so it is detached rather than disposed
    // here.
    c->clippingPolygons = nullptr;
    SkeletonClipping_Dispose(c);
}

TEST(SkeletonClipping, PiecesAndClippedTrianglesAgreeWithShapely)
{
    // One generator with a fixed seed feeds both the shapes and the triangles, so an extra draw
    // anywhere changes everything drawn after it.
    std::mt19937 random(77);
    std::vector<std::vector<float>> polygons = {
        {0, 0, 30, 0, 30, 30, 0, 30},
        {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20},
        {0, 0, 30, 0, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30, 0, 30},
    };
    for (int shape = 0; shape < 6; ++shape) {
        // Star-shaped: corners at rising angles, each at its own radius.
        std::uniform_real_distribution<float> radius(shape == 0 ? 5 : 3, 15);
        // The six shapes have 5, 7, 9, 11, 13 and 15 corners.
        const int corners = 5 + shape * 2;
        std::vector<float> p;
        for (int k = 0; k < corners; ++k) {
            const double a = 2 * 3.14159265358979 * k / corners;
            const float r = shape == 0 ? (k % 2 ? 6.0f : 15.0f) : radius(random);
            // Radii of at most 15 around (15, 15) keep the corners between 0 and 30, while
            // triangle corners are drawn from -5 to 35 and so can fall outside on every side.
            p.push_back(15 + r * static_cast<float>(std::cos(a)));
            p.push_back(15 + r * static_cast<float>(std::sin(a)));
        }
        polygons.push_back(p);
    }
    const std::string path = PythonCheckFile("clipping.txt");
    std::ofstream out(path);
    // Nine significant digits are enough to write a float and read back the same value.
    out.precision(9);
    int triangles = 0;
    for (const auto& polygon : polygons) {
        std::ostringstream one;
        one.precision(9);
        RecordClipping(one, polygon, random, 40);
        const std::string text = one.str();
        // The trailing space belongs to the search: it matches the start of triangle lines and no
        // other word that is written.
        for (size_t at = text.find("tri "); at != std::string::npos; at = text.find("tri ", at + 1)) ++triangles;
        out << text;
    }
    // Closing flushes the text, which has to be on disk before the Python check opens it.
    out.close();
    // The count handed over is one for each of the nine polygons plus one for each recorded
    // triangle.
    EXPECT_TRUE(PythonCheckPasses("tests/skeleton/clipping_check.py", path,
                                  static_cast<int>(polygons.size()) + triangles));
}

// The result points into the vector's storage, so the vector must outlive it and must not grow. It
// serves for an outline of any shape, such as the U below.
BoundsPolygon Square(std::vector<float>& v) { return BoundsPolygon{v.data(), static_cast<int32_t>(v.size()), 0}; }

TEST(SkeletonBounds, PointsAndSegments)
{
    std::vector<float> square = {0, 0, 10, 0, 10, 10, 0, 10};
    std::vector<float> u = {0, 0, 30, 0, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30, 0, 30};
    const BoundsPolygon sq = Square(square), notch = Square(u);
    struct Case {
        const BoundsPolygon* p;
        float x, y;
        bool inside;
    };
    // Points on the edge tell the rule: the right and upper edges of the square count as inside,
    // the lower and left ones as outside. (15, 20) lies in the notch of the U, (5, 20) in its left
    // arm.
    const Case cases[] = {{&sq, 5, 10, true}, {&sq, 10, 5, true}, {&sq, 5, 0, false}, {&sq, 0, 5, false},
                          {&sq, 5, 5, true},  {&notch, 15, 20, false}, {&notch, 5, 20, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, BoundsPolygon_ContainsPoint(c.p, c.x, c.y)) << c.x << "," << c.y;

    BoundsPolygon* polygons[2] = {const_cast<BoundsPolygon*>(&sq), const_cast<BoundsPolygon*>(&notch)};
    // Made-up addresses that serve only as identities to compare with the returned pointer; they
    // must never be dereferenced.
    BoundingBoxAttachment* boxes[2] = {reinterpret_cast<BoundingBoxAttachment*>(1),
                                       reinterpret_cast<BoundingBoxAttachment*>(2)};
    SkeletonBounds b{2, boxes, polygons, 0, 0, 30, 30, 2};
    // The point lies in both polygons, so the result shows which index is tried first.
    EXPECT_EQ(boxes[0], SkeletonBounds_ContainsPoint(&b, 5, 5)) << "the lower slot first";
    EXPECT_EQ(boxes[0], SkeletonBounds_IntersectsSegment(&b, -5, 5, 0, 5)) << "ending on an edge counts";
    // A count of 1 hides the U, which shares the same arrays, so only the square's edges can be
    // hit.
    SkeletonBounds one{1, boxes, polygons, 0, 0, 10, 10, 1};
    EXPECT_EQ(nullptr, SkeletonBounds_IntersectsSegment(&one, 2, 2, 8, 8)) << "wholly inside touches no edge";
    SkeletonBounds none{0, boxes, polygons, 0, 0, 0, 0, 2};
    EXPECT_EQ(nullptr, SkeletonBounds_ContainsPoint(&none, 5, 5));
}

}  // namespace

}  // namespace clipping_bounds_test
