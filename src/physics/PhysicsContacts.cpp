// The contact pairs of a frame: what the listener records during the
// engine steps, and the collision points and normals that the collision
// events read from the current pair.
#include "core/DebugConsole.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Contact.h"
#include "world/Instance.h"

using namespace physics;

// Sensor contacts are never solved and so never reach PostSolve, which is why they are recorded
// when they begin. Other contacts wait for PostSolve, so each pair is recorded by one route.
void PhysicsContactListener::BeginContact(b2Contact* contact)
{
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->AddContact(contact);
}

void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { m_world->AddContact(contact); }

// Copies the contact's manifold into the entry for its fixture pair, making the entry if needed.
// Copies are required because the engine rewrites a contact's manifold in later steps.
void CPhysicsWorld::AddContact(b2Contact* contact)
{
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    b2WorldManifold world{};
    const b2Manifold* manifold = contact->GetManifold();
    // A sensor contact has no points, so its world manifold stays zeroed and adds nothing to the
    // point count.
    if (manifold->pointCount > 0)
        world.Initialize(manifold, fa->GetBody()->GetTransform(), fa->GetShape()->m_radius,
                         fb->GetBody()->GetTransform(), fb->GetShape()->m_radius);
    const auto found = m_pairIndex.find(KeyOf(fa, fb));
    if (found != m_pairIndex.end()) {
        PhysicsContactPair& pair = m_pairs[static_cast<size_t>(found->second)];
        // A full pair keeps its earliest manifolds; later ones are dropped with a warning.
        if (pair.manifoldCount >= kPairManifolds) {
            g_DebugConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        pair.manifolds[pair.manifoldCount] = *manifold;
        pair.worldManifolds[pair.manifoldCount] = world;
        ++pair.manifoldCount;
        return;
    }
    // Growth comes before the reference below is taken, since resize may move the entries.
    // m_pairIndex holds positions rather than pointers and so stays valid.
    if (static_cast<size_t>(m_pairCount) == m_pairs.size()) m_pairs.resize(m_pairs.size() + 10);
    m_pairIndex.emplace(KeyOf(fa, fb), m_pairCount);
    PhysicsContactPair& pair = m_pairs[static_cast<size_t>(m_pairCount++)];
    pair.manifoldCount = 1;
    pair.fixtureA = fa;
    pair.fixtureB = fb;
    pair.manifolds[0] = *manifold;
    pair.worldManifolds[0] = world;
}

// A pair has one entry whichever order its fixtures come in.
CPhysicsWorld::PairKey CPhysicsWorld::KeyOf(const b2Fixture* a, const b2Fixture* b)
{
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    // Fixtures at addresses 0x20 and 0x10 give the key {0x10, 0x20} in either order.
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

void CPhysicsWorld::IndexPairs()
{
    m_pairIndex.clear();
    for (int32_t i = 0; i < m_pairCount; ++i) {
        const PhysicsContactPair& pair = m_pairs[static_cast<size_t>(i)];
        // Entries that lost a fixture are left out, so no new contact can be added to them through
        // the index.
        if (pair.fixtureA && pair.fixtureB) m_pairIndex.emplace(KeyOf(pair.fixtureA, pair.fixtureB), i);
    }
}

// Clears the pointer but keeps the entry, so the positions of the other pairs do not shift.
// Readers of a pair must therefore accept a null fixture.
void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture)
{
    for (int32_t i = 0; i < m_pairCount; ++i) {
        PhysicsContactPair& pair = m_pairs[static_cast<size_t>(i)];
        if (pair.fixtureA == fixture) pair.fixtureA = nullptr;
        if (pair.fixtureB == fixture) pair.fixtureB = nullptr;
    }
}

void CPhysicsWorld::ForgetBody(b2Body* body)
{
    for (int32_t i = 0; i < m_pairCount; ++i) {
        PhysicsContactPair& pair = m_pairs[static_cast<size_t>(i)];
        // Reads the body through the stored fixture, so this must run while the body's fixtures
        // still exist.
        if (pair.fixtureA && pair.fixtureA->GetBody() == body) pair.fixtureA = nullptr;
        if (pair.fixtureB && pair.fixtureB->GetBody() == body) pair.fixtureB = nullptr;
    }
}

namespace {

// Matches through the body's m_userData, which BindFixture sets to the instance. With no current
// pair the answer is false, so the queries below fail quietly outside a collision.
bool InPair(const PhysicsContactPair* pair, const CInstance* instance)
{
    if (!pair) return false;
    for (b2Fixture* f : {pair->fixtureA, pair->fixtureB})
        if (f && f->GetBody() && f->GetBody()->m_userData == instance) return true;
    return false;
}

}  // namespace

int32_t CPhysicsWorld::CollisionPointCount(const CInstance* instance) const
{
    if (!InPair(currentPair, instance)) return 0;
    int32_t total = 0;
    for (int32_t m = 0; m < currentPair->manifoldCount; ++m) total += currentPair->manifolds[m].pointCount;
    return total;
}

// Point n counted over all the current pair's manifolds in order.
bool CPhysicsWorld::FindPoint(const CInstance* instance, int32_t n, int32_t* manifold, int32_t* point) const
{
    if (!InPair(currentPair, instance) || n < 0) return false;
    int32_t before = 0;
    for (int32_t m = 0; m < currentPair->manifoldCount; ++m) {
        const int32_t count = currentPair->manifolds[m].pointCount;
        // With manifolds of 2 and 1 points, n = 2 fails 0 + 2 > 2, then passes 2 + 1 > 2 and gives
        // point 0 of manifold 1.
        if (before + count > n) {
            *manifold = m;
            *point = n - before;
            return true;
        }
        before += count;
    }
    return false;
}

// Converts the point from metres to room units: (5, 2) at scale 0.1 becomes (50, 20). On failure x
// and y are left unwritten.
bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t m, p;
    if (!FindPoint(instance, n, &m, &p)) return false;
    const b2Vec2 at = currentPair->worldManifolds[m].points[p];
    *x = at.x / scale;
    *y = at.y / scale;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t m, p;
    if (!FindPoint(instance, n, &m, &p)) return false;
    b2Vec2 normal = currentPair->worldManifolds[m].normal;
    // Each instance sees the normal pointing away from itself.
    const b2Fixture* b = currentPair->fixtureB;
    // Box2D's normal runs from fixture A to fixture B, so it is already right for A's instance and
    // is reversed for B's. As a direction it is not divided by scale.
    if (b && b->m_body && b->m_body->m_userData == instance) normal = {-normal.x, -normal.y};
    *x = normal.x;
    *y = normal.y;
    return true;
}
