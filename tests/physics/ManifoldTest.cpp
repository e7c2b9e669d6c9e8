// Contact manifolds of every colliding shape pair, the contact kinds and
// the default filter.
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/Collision.h"
#include "physics/engine/Fixture.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/WorldCallbacks.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace physics {
#include "physics/peer/ManifoldRunner.inc"
}  // namespace physics

namespace manifold_test {
using namespace physics;

namespace {

b2CircleShape Circle(float radius, b2Vec2 centre = {})
{
    b2CircleShape circle;
    circle.m_radius = radius;
    circle.m_p = centre;
    return circle;
}

b2PolygonShape Box(float hx, float hy)
{
    b2PolygonShape box;
    box.SetAsBox(hx, hy);
    return box;
}

b2Transform At(float x, float y, float angle = 0) { return {{x, y}, b2Rot(angle)}; }

TEST(Manifolds, CirclesAndPolygons)
{
    const b2CircleShape unit = Circle(1);
    const b2CircleShape half = Circle(0.5f);
    const b2PolygonShape box = Box(1, 1);
    b2Manifold m;

    // The radii add up to 1 + 0.5 = 1.5, which float holds exactly, so this pair sits right on the
    // boundary, and the boundary counts as touching.
    b2CollideCircles(&m, &unit, At(0, 0), &half, At(1.5f, 0));
    EXPECT_EQ(m.pointCount, 1) << "exactly the radius sum apart";
    EXPECT_EQ(m.type, b2Manifold::e_circles);
    EXPECT_EQ(m.points[0].id.key, 0u);
    b2CollideCircles(&m, &unit, At(0, 0), &half, At(1.5001f, 0));
    EXPECT_EQ(m.pointCount, 0) << "a hair further";

    // Centre inside: the face of largest separation (+x), its midpoint.
    b2CollidePolygonAndCircle(&m, &box, At(0, 0), &half, At(0.8f, 0.1f));
    ASSERT_EQ(m.pointCount, 1);
    EXPECT_EQ(m.type, b2Manifold::e_faceA);
    // The centre lies 0.8 - 1 = -0.2 from the +x face and 0.1 - 1 = -0.9 from the +y face; the
    // larger value picks +x, whose midpoint is (1, 0).
    EXPECT_EQ(m.localNormal, b2Vec2(1, 0));
    EXPECT_EQ(m.localPoint, b2Vec2(1, 0));

    // Near the corner: the corner and the corner-to-centre direction.
    b2CollidePolygonAndCircle(&m, &box, At(0, 0), &half, At(1.3f, 1.3f));
    ASSERT_EQ(m.pointCount, 1);
    EXPECT_EQ(m.localPoint, b2Vec2(1, 1));
    EXPECT_NEAR(m.localNormal.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(m.localNormal.y, std::sqrt(0.5f), 1e-6f);
    // The centre is now 0.4 * sqrt(2) = 0.566 from the corner, more than the radius of 0.5 and the
    // box's thin skin together; at 1.3 it was 0.424.
    b2CollidePolygonAndCircle(&m, &box, At(0, 0), &half, At(1.4f, 1.4f));
    EXPECT_EQ(m.pointCount, 0) << "beyond the corner's reach";
}

TEST(Manifolds, BoxesFaceToFaceAndApart)
{
    const b2PolygonShape box = Box(0.5f, 0.5f);
    b2Manifold m;
    // B resting on A, nearly touching through the skins.
    b2CollidePolygons(&m, &box, At(0, 0), &box, At(0.2f, 1.01f));
    ASSERT_EQ(m.pointCount, 2);
    EXPECT_EQ(m.type, b2Manifold::e_faceA);
    EXPECT_EQ(m.localNormal, b2Vec2(0, 1));
    // The keys are copied out because the next call overwrites the manifold.
    const uint32_t keys[2] = {m.points[0].id.key, m.points[1].id.key};
    // Features stay the same as B settles, so warm starting finds them.
    b2CollidePolygons(&m, &box, At(0, 0), &box, At(0.2f, 1.005f));
    ASSERT_EQ(m.pointCount, 2);
    EXPECT_EQ(m.points[0].id.key, keys[0]);
    EXPECT_EQ(m.points[1].id.key, keys[1]);

    // B's face wins only when clearly better than A's: a slightly tilted
    // B touches A's top with its face.
    b2CollidePolygons(&m, &box, At(0, 0), &box, At(0.0f, 1.0f, 0.3f));
    EXPECT_GT(m.pointCount, 0);
    // A's raised corner reaches 0.5 * (cos 0.4 + sin 0.4) = 0.655 and B's underside lies at 0.6,
    // so they overlap by only 0.055 along B's normal. Along A's own normals the wide box cuts in
    // far deeper, which makes B's face the clear choice.
    const b2PolygonShape wide = Box(2, 0.5f);
    b2CollidePolygons(&m, &box, At(0, 0, 0.4f), &wide, At(0, 1.1f));
    ASSERT_GT(m.pointCount, 0);
    EXPECT_EQ(m.type, b2Manifold::e_faceB);
    EXPECT_EQ(m.points[0].id.cf.typeA, b2ContactFeature::e_vertex) << "features exchanged for face B";

    // The faces are 0.0201 apart, just over the two skins of 0.01 each.
    b2CollidePolygons(&m, &box, At(0, 0), &box, At(0, 1.0201f));
    EXPECT_EQ(m.pointCount, 0) << "more than both skins apart";
}

TEST(Manifolds, WorldManifoldPointsLieBetweenTheSurfaces)
{
    const b2CircleShape a = Circle(1), b = Circle(0.5f);
    b2Manifold m;
    b2CollideCircles(&m, &a, At(0, 0), &b, At(0, 1.4f));
    b2WorldManifold wm;
    wm.Initialize(&m, At(0, 0), 1, At(0, 1.4f), 0.5f);
    EXPECT_EQ(wm.normal, b2Vec2(0, 1));
    // A's surface is at y = 1 and B's at 1.4 - 0.5 = 0.9, so the point lies halfway between, at
    // 0.95.
    EXPECT_FLOAT_EQ(wm.points[0].y, 0.5f * (1.0f + 0.9f));

    const b2PolygonShape box = Box(0.5f, 0.5f);
    b2CollidePolygons(&m, &box, At(0, 0, 0.4f), &box, At(0.1f, 1.0f));
    ASSERT_GT(m.pointCount, 0);
    wm.Initialize(&m, At(0, 0, 0.4f), box.m_radius, At(0.1f, 1.0f), box.m_radius);
    // A face B manifold stores its normal from B's side, so Initialize has to turn it round for
    // this to hold.
    EXPECT_GT(wm.normal.y, 0.0f) << "the normal points from A to B in either face type";
}

TEST(Manifolds, EdgesAndChains)
{
    const b2CircleShape ball = Circle(0.5f);
    b2Manifold m;
    b2EdgeShape edge;
    edge.Set({0, 0}, {2, 0});

    // Past vertex1 of an edge without a neighbour: the vertex.
    b2CollideEdgeAndCircle(&m, &edge, At(0, 0), &ball, At(-0.3f, 0.2f));
    ASSERT_EQ(m.pointCount, 1);
    // Contact with a bare vertex is reported as a circle pair, with the vertex as the local point.
    EXPECT_EQ(m.type, b2Manifold::e_circles);
    EXPECT_EQ(m.localPoint, b2Vec2(0, 0));

    // Two collinear chain links: past the shared vertex along the second,
    // the first link defers and the second gives a face contact.
    b2ChainShape chain;
    const b2Vec2 points[] = {{-2, 0}, {0, 0}, {2, 0}};
    chain.CreateChain(points, 3);
    b2EdgeShape link0, link1;
    // Child edges carry the chain's neighbouring vertices. These let the first link see that the
    // ball at x = 0.1 belongs to the second; a lone edge would answer with its end vertex, as
    // above, and the ball would get two contacts.
    chain.GetChildEdge(&link0, 0);
    chain.GetChildEdge(&link1, 1);
    b2CollideEdgeAndCircle(&m, &link0, At(0, 0), &ball, At(0.1f, 0.45f));
    EXPECT_EQ(m.pointCount, 0);
    b2CollideEdgeAndCircle(&m, &link1, At(0, 0), &ball, At(0.1f, 0.45f));
    ASSERT_EQ(m.pointCount, 1);
    EXPECT_EQ(m.type, b2Manifold::e_faceA);
    EXPECT_EQ(m.localNormal, b2Vec2(0, 1));

    // A box behind a one-sided edge with both neighbours convex gets -N1.
    b2EdgeShape ghost;
    ghost.Set({-1, 0}, {1, 0});
    // A neighbour vertex counts only while its flag is set, so each is set together with its flag.
    ghost.m_vertex0.Set(-2, 1), ghost.m_hasVertex0 = true;
    ghost.m_vertex3.Set(2, 1), ghost.m_hasVertex3 = true;
    const b2PolygonShape box = Box(0.5f, 0.5f);
    b2CollideEdgeAndPolygon(&m, &ghost, At(0, 0), &box, At(0, -0.51f));
    ASSERT_GT(m.pointCount, 0);
    EXPECT_EQ(m.type, b2Manifold::e_faceA);
    EXPECT_EQ(m.localNormal, b2Vec2(0, -1));
    // In front it rests on the face with +N1.
    b2CollideEdgeAndPolygon(&m, &ghost, At(0, 0), &box, At(0, 0.51f));
    ASSERT_EQ(m.pointCount, 2);
    EXPECT_EQ(m.localNormal, b2Vec2(0, 1));
}

// Reading stops at the first token that is not a number, and an empty line gives an empty vector.
std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> values;
    std::istringstream in(line);
    for (double v; in >> v;) values.push_back(v);
    return values;
}

// Circles against circles and boxes placed near touching: the reference
// library finds the same points and normals. (Box pairs are left out: the
// reference picks its reference face by another tolerance.)
TEST(Manifolds, CirclesAndBoxesAgreeWithTheReference)
{
    // The fixed seed gives the same table on every run, so a failing query can be repeated.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> size(0.2f, 1.5f), angle(-3.1f, 3.1f), unit(-1, 1);
    std::vector<std::string> table;
    char line[256];
    for (int i = 0; i < 3000; ++i) {
        // Appends one shape to the line and returns its length, so the caller knows where the next
        // one starts. Nine significant digits bring a float back exactly, so both sides compute on
        // the same values.
        auto shape = [&](char* out, size_t room, float x, float y, bool circle) {
            if (circle)
                return std::snprintf(out, room, " c %.9g %.9g %.9g %.9g", size(random), x, y, angle(random));
            return std::snprintf(out, room, " b %.9g %.9g %.9g %.9g %.9g", size(random), size(random), x, y,
                                 angle(random));
        };
        int n = std::snprintf(line, sizeof line, "m");
        n += shape(line + n, sizeof line - n, 0, 0, random() % 2 == 0);
        // The second shape is always a circle, which keeps box pairs out. Its centre lies within 2
        // of the origin on each axis, near enough for many pairs to touch.
        shape(line + n, sizeof line - n, 2.0f * unit(random), 2.0f * unit(random), true);
        table.push_back(line);
    }
    const std::string path = PythonCheckFile("manifold-table.txt");
    {
        // The enclosing block closes the stream, so the whole table is written out before the peer
        // reads it.
        std::ofstream out(path);
        for (const std::string& l : table) out << l << '\n';
    }
    FILE* pipe = popen((std::string(RAVLIN_PHYSICS_PEER) + " --collide < " + path).c_str(), "r");
    std::string peer;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) peer.append(buffer, got);
    pclose(pipe);
    std::istringstream peerLines(peer);
    int touching = 0;
    // The peer answers one line per query in the same order. If it ends early, getline fails and
    // the test stops there instead of comparing less.
    for (const std::string& query : table) {
        std::string expected;
        ASSERT_TRUE(std::getline(peerLines, expected));
        const std::vector<double> a = Numbers(CollideLine(query)), b = Numbers(expected);
        ASSERT_EQ(a.size(), b.size()) << query;
        touching += a[0] > 0 ? 1 : 0;
        for (size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], 1e-5) << query;
    }
    // Without this, the two could agree merely because hardly a pair touched.
    EXPECT_GT(touching, 500);
}

// Each filter is written as category bits, mask bits and group index.
struct FilterCase {
    const char* name;
    b2Filter a, b;
    bool collide;
};

TEST(ContactFilter, GroupsAndBits)
{
    // Where the bits decide, each category must pass the other's mask. In the group 0 case 2 &
    // 0xFFFF passes but 1 & 0xFFFE is 0, so the pair is refused. The last two cases need more than
    // 16 bits: 0x10000 & 0xFFFF is 0, while 0x80000000 & 0x80000001 keeps bit 31.
    const FilterCase cases[] = {
        {"same positive group beats masks", {1, 0, 3}, {1, 0, 3}, true},
        {"same negative group never", {1, 0xFFFF, -3}, {1, 0xFFFF, -3}, false},
        {"3 and -3 fall back to bits", {1, 0xFFFF, 3}, {1, 0xFFFF, -3}, true},
        {"3 and -3 with excluding masks", {1, 2, 3}, {1, 2, -3}, false},
        {"group 0 uses the bits", {1, 0xFFFF, 0}, {2, 0xFFFE, 0}, false},
        {"category above the default mask", {0x10000, 0xFFFFFFFF, 0}, {1, 0xFFFF, 0}, false},
        {"bit 31", {0x80000000u, 0xFFFFFFFF, 0}, {1, 0x80000001u, 0}, true},
    };
    b2ContactFilter filter;
    for (const FilterCase& c : cases) {
        // The fixtures belong to no body or world; only their filters are filled in, as the
        // default filter decides from these alone.
        b2Fixture fa{}, fb{};
        fa.m_filter = c.a;
        fb.m_filter = c.b;
        EXPECT_EQ(filter.ShouldCollide(&fa, &fb), c.collide) << c.name;
    }
}

}  // namespace
}  // namespace manifold_test
