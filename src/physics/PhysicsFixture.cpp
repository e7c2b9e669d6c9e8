/*
 * Builds fixture definitions and keeps them in a registry that owns them by id. A shape setter
 * installs a new engine shape through Replace; circles, boxes and edges are complete at that
 * moment, while polygons and chains then collect points through AddPoint. BuildShape checks the
 * numbers and turns the points into engine geometry. Translate shifts that geometry, so on a
 * polygon or chain it has something to move only after BuildShape.
 */
#include "physics/PhysicsFixture.h"

#include "core/Error.h"
#include "physics/PhysicsArguments.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/EdgeShape.h"
#include "physics/engine/PolygonShape.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace physics;

namespace {

// Owns the definitions: a pointer from Create or Find stays good until its id is erased, whatever
// else is added.
std::map<int32_t, std::unique_ptr<CPhysicsFixture>> g_fixtures;
// Raised before use, so the first definition gets id 1.
int32_t g_lastFixtureId = 0;

// Twice the signed area of the polygon.
float DoubleArea(const b2PolygonShape& polygon)
{
    float area = 0;
    for (int32_t i = 0; i < polygon.m_count; ++i) {
        const b2Vec2 a = polygon.m_vertices[i];
        // The modulo joins the last vertex back to the first.
        const b2Vec2 b = polygon.m_vertices[(i + 1) % polygon.m_count];
        // Shoelace sum: the square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, twice its
        // area. The opposite order gives -2.
        area += a.x * b.y - a.y * b.x;
    }
    return area;
}

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId) {}

// Takes ownership of the shape and frees the one before it, along with any points gathered for
// that one.
void CPhysicsFixture::Replace(b2Shape* shape, bool keepsPoints)
{
    m_shape.reset(shape);
    // A plain pointer to what m_shape owns; the two must change together or the definition would
    // point at a freed shape.
    definition.shape = shape;
    hasPoints = keepsPoints;
    points.clear();
    if (!keepsPoints) points.shrink_to_fit();
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    auto* circle = new b2CircleShape();
    circle->m_radius = radius;
    Replace(circle, false);
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    auto* box = new b2PolygonShape();
    box->SetAsBox(halfWidth, halfHeight);
    Replace(box, false);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    auto* edge = new b2EdgeShape();
    edge->Set({x1, y1}, {x2, y2});
    Replace(edge, false);
    // Has to follow Replace, which empties the list. hasPoints stays false, so AddPoint refuses
    // more points and BuildShape leaves the edge as it is.
    points = {{x1, y1}, {x2, y2}};
}

void CPhysicsFixture::SetPolygonShape()
{
    Replace(new b2PolygonShape(), true);
    // Room for the whole limit at once, so adding points does not reallocate.
    points.reserve(kFixturePolygonPoints);
}

void CPhysicsFixture::SetChainShape(bool isClosed)
{
    // Only remembered here; BuildShape reads it to choose between a loop and an open chain.
    closed = isClosed;
    Replace(new b2ChainShape(), true);
    points.reserve(kFixturePolygonPoints);
}

// Tests each point against each edge it is not an end of; all must lie on the same side. Clockwise
// is meant with y pointing down.
bool CPhysicsFixture::PolygonIsConvexClockwise() const
{
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2 a = points[i], b = points[(i + 1) % n];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            // For the edge (0,0) to (1,0) and the point (1,1) this is 1, which passes. In the
            // order (0,0), (1,1), (1,0) the first edge gives -1, which fails.
            const float cross = (points[j].y - a.y) * (b.x - a.x) - (points[j].x - a.x) * (b.y - a.y);
            // The small tolerance lets collinear points through; BuildShape catches a polygon
            // without area.
            if (cross <= -0.00001f) return false;
        }
    }
    return true;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (!m_shape) {
        Error_Raise("physics_fixture_add_point called without shape having been set");
        return false;
    }
    // A point that is not finite would make a body that is not either.
    if (!hasPoints || !Physics_ShapeCoordinates({x, y})) return false;
    // A full list of 32 grows to 48. The size plus one matters at sizes 0 and 1, where adding half
    // rounds down to no growth.
    if (m_shape->GetType() == b2Shape::e_chain) {
        // Chains have no point limit: the list grows by half.
        if (points.size() == points.capacity()) points.reserve(std::max(points.size() * 3 / 2, points.size() + 1));
        points.push_back({x, y});
        return true;
    }
    if (points.size() >= static_cast<size_t>(kFixturePolygonPoints)) return false;
    points.push_back({x, y});
    // Two points have no turning direction yet, so the test starts with the third.
    if (points.size() >= 3 && !PolygonIsConvexClockwise()) {
        Error_Raise("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
        return false;
    }
    return true;
}

bool CPhysicsFixture::BuildShape(const char* objectName)
{
    // Nothing to build counts as success, and ShapeIsFinite needs a shape to look at.
    if (!m_shape) return true;
    if (!ShapeIsFinite()) {
        Error_Raise("Corrupt shape data for %s\n", objectName);
        return false;
    }
    if (!hasPoints) return true;
    const auto count = static_cast<int32_t>(points.size());
    if (m_shape->GetType() == b2Shape::e_polygon) {
        auto* polygon = static_cast<b2PolygonShape*>(m_shape.get());
        // A hull needs three points; with fewer, Set is skipped and the count test below reports
        // the failure.
        if (count > 2) polygon->Set(points.data(), count);
        // Collinear or repeated points make a hull without area, whose mass
        // would be NaN.
        if (count <= 2 || polygon->m_count < 3 || !(std::fabs(DoubleArea(*polygon)) > b2_epsilon)) {
            // The negated comparison above also leads here when the area is NaN, since NaN
            // compares false with everything.
            Error_Raise("Too few vertices in polygon shape fixture for %s", objectName);
            return false;
        }
        return true;
    }
    auto* chain = static_cast<b2ChainShape*>(m_shape.get());
    // A loop needs three points to enclose anything, an open chain two for one segment.
    if (count < (closed ? 3 : 2)) {
        Error_Raise("Too few vertices in polygon shape fixture for %s", objectName);
        return false;
    }
    if (closed) chain->CreateLoop(points.data(), count);
    else chain->CreateChain(points.data(), count);
    return true;
}

// Needs m_shape to be set. It looks at the engine shape, not at the point list.
bool CPhysicsFixture::ShapeIsFinite() const
{
    const auto finite = [](b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
    const b2Shape* shape = m_shape.get();
    if (!std::isfinite(shape->m_radius)) return false;
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        return finite(static_cast<const b2CircleShape*>(shape)->m_p);
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        return finite(edge->m_vertex1) && finite(edge->m_vertex2);
    }
    case b2Shape::e_polygon: {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        // A polygon still waiting for its points has a count of 0 and passes; a box has its
        // corners checked.
        for (int32_t i = 0; i < polygon->m_count; ++i)
            if (!finite(polygon->m_vertices[i])) return false;
        return true;
    }
    default:
        return true;  // chains are made from the points, which are finite
    }
}

// Leaves the point list alone, so building again from the points would start at the old position.
void CPhysicsFixture::Translate(b2Vec2 offset)
{
    b2Shape* shape = m_shape.get();
    if (!shape) return;
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        static_cast<b2CircleShape*>(shape)->m_p += offset;
        break;
    case b2Shape::e_edge: {
        auto* edge = static_cast<b2EdgeShape*>(shape);
        edge->m_vertex1 += offset;
        edge->m_vertex2 += offset;
        break;
    }
    case b2Shape::e_polygon: {
        auto* polygon = static_cast<b2PolygonShape*>(shape);
        for (int32_t i = 0; i < polygon->m_count; ++i) polygon->m_vertices[i] += offset;
        break;
    }
    case b2Shape::e_chain: {
        auto* chain = static_cast<b2ChainShape*>(shape);
        for (int32_t i = 0; i < chain->m_count; ++i) chain->m_vertices[i] += offset;
        break;
    }
    default:
        break;
    }
}

// The registry keeps ownership; callers only borrow the pointer until the id is deleted.
CPhysicsFixture* PhysicsFixture_Create()
{
    const int32_t id = ++g_lastFixtureId;
    auto& slot = g_fixtures[id];
    slot = std::make_unique<CPhysicsFixture>(id);
    return slot.get();
}

// Frees the definition with its shape; false when the id is unknown.
bool PhysicsFixture_Delete(int32_t id) { return g_fixtures.erase(id) != 0; }

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    const auto it = g_fixtures.find(id);
    return it == g_fixtures.end() ? nullptr : it->second.get();
}
