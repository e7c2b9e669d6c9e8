// The discrete Voronoi diagram of particle groups: nearest generators per
// cell (against scipy), triangles of the node walk, tall grids.
#include "physics/engine/StackAllocator.h"
#include "physics/engine/VoronoiDiagram.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <vector>

namespace voronoi_test {

using namespace physics;

namespace {

// Writes one test line: the radius, the points, a colon, the grid's width and height, then one tag
// per cell, row by row. A tag is the index of the generator's point, and -1 marks a cell without
// one.
void Write(std::ostream& out, const std::vector<b2Vec2>& points, float radius)
{
    // Declared before the diagram that uses it, so it is destroyed after it.
    b2StackAllocator allocator;
    b2VoronoiDiagram diagram(&allocator, static_cast<int32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) diagram.AddGenerator(points[i], static_cast<int32_t>(i));
    diagram.Generate(radius);
    out << radius;
    for (b2Vec2 p : points) out << ' ' << p.x << ' ' << p.y;
    out << " : " << diagram.GetCountX() << ' ' << diagram.GetCountY();
    for (int32_t y = 0; y < diagram.GetCountY(); ++y)
        for (int32_t x = 0; x < diagram.GetCountX(); ++x) {
            const b2VoronoiDiagram::Generator* g = diagram.GetCell(x, y);
            out << ' ' << (g ? g->tag : -1);
        }
    out << '\n';
}

TEST(VoronoiDiagram, CellsMatchTheSweepModelAndNameANearGenerator)
{
    std::mt19937 random(74);
    std::uniform_real_distribution<float> coordinate(-6, 6);
    const std::string path = PythonCheckFile("physics-voronoi.txt");
    std::ofstream out(path);
    // Nine significant digits bring a float back exactly, so the script works with the same
    // coordinates as the diagram.
    out.precision(9);
    constexpr int kSets = 60;
    // The last two of the kSets lines are the hand-made layouts below, which keeps the total equal
    // to the count given to the script.
    for (int set = 0; set < kSets - 2; ++set) {
        std::vector<b2Vec2> points(2 + set % 40);
        for (b2Vec2& p : points) p = {coordinate(random), coordinate(random)};
        // Point counts run from 2 to 41 and radii from 0.375 to 0.575 in steps of 0.05.
        Write(out, points, 0.375f + 0.05f * static_cast<float>(set % 5));
    }
    // Two far apart; a grid 1 wide and 200 tall, which a queue sized by
    // the width alone would starve.
    Write(out, {{0, 0}, {30, 17}}, 0.5f);
    std::vector<b2Vec2> column;
    for (int i = 0; i < 5; ++i) column.push_back({0.0f, 199.0f * static_cast<float>(i) / 4.0f});
    // Lies close to the column's middle point at y = 99.5, so the two compete for the cells around
    // them.
    column.push_back({0.3f, 100.0f});
    Write(out, column, 1.0f);
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/physics/voronoi_scipy.py", path, kSets));
}

// Collects the index triples the node walk reports; each tag is the index of its point.
std::vector<std::vector<int32_t>> Triangles(const std::vector<b2Vec2>& points, float radius)
{
    b2StackAllocator allocator;
    b2VoronoiDiagram diagram(&allocator, static_cast<int32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) diagram.AddGenerator(points[i], static_cast<int32_t>(i));
    diagram.Generate(radius);
    std::vector<std::vector<int32_t>> triangles;
    diagram.GetNodes([&](int32_t a, int32_t b, int32_t c) { triangles.push_back({a, b, c}); });
    return triangles;
}

TEST(VoronoiDiagram, TheNodeWalkFindsTrianglesOfThreeDifferentCells)
{
    // One or two generators cannot supply three different cells, so the walk has nothing to
    // report.
    EXPECT_TRUE(Triangles({{1, 1}}, 0.5f).empty());
    EXPECT_TRUE(Triangles({{0, 0}, {4, 0}}, 0.5f).empty());
    // These three points are equally far from (1, 0.75), which lies inside their triangle, so
    // their cells meet within the grid. How many triples come out is left open.
    const auto triangles = Triangles({{0, 0}, {2, 0}, {1, 2}}, 0.25f);
    ASSERT_FALSE(triangles.empty());
    for (const auto& t : triangles) {
        EXPECT_NE(t[0], t[1]);
        EXPECT_NE(t[1], t[2]);
        EXPECT_NE(t[0], t[2]);
    }
}

TEST(VoronoiDiagram, FarApartGeneratorsGiveAnEmptyGridNotAHugeOne)
{
    b2StackAllocator allocator;
    b2VoronoiDiagram diagram(&allocator, 2);
    diagram.AddGenerator({-1e9f, -1e9f}, 0);
    diagram.AddGenerator({1e9f, 1e9f}, 1);
    // The span of 2e9 over a cell of 0.375 is about 5.3e9 cells a side, more than an int32_t can
    // count.
    diagram.Generate(0.375f);
    EXPECT_EQ(0, diagram.GetCountX() * diagram.GetCountY());
    int triangles = 0;
    // The walk must also cope with a grid that has no cells.
    diagram.GetNodes([&](int32_t, int32_t, int32_t) { ++triangles; });
    EXPECT_EQ(0, triangles);
}

}  // namespace

}  // namespace voronoi_test
