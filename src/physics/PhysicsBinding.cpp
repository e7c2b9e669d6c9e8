// Binding fixture definitions to instances: the body made on first use, the
// engine fixture, and the collision categories that decide which object
// types collide.
#include "core/Error.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Contact.h"
#include "world/EventLists.h"
#include "world/Instance.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace physics;

namespace {


// Target of CollectPair, which receives no context argument of its own. It points at the local
// vector of CollisionPairs only while Collision_ForEachPair runs and is null otherwise, so
// CollectPair must not be called outside that span.
std::vector<std::pair<int32_t, int32_t>>* g_collected = nullptr;

void CollectPair(int32_t low, int32_t high) { g_collected->emplace_back(low, high); }

// The pairs of object types joined by a collision event.
std::vector<std::pair<int32_t, int32_t>> CollisionPairs()
{
    std::vector<std::pair<int32_t, int32_t>> pairs;
    g_collected = &pairs;
    Collision_ForEachPair(CollectPair);
    g_collected = nullptr;
    return pairs;
}

// Gives one entry per pair that a takes part in, on either side; -1 marks a pair without it. For a
// = 2 the pairs (1,2), (2,3), (2,2) and (4,5) give 1, 3 and 2.
std::vector<int32_t> PartnersOf(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t a)
{
    std::vector<int32_t> partners;
    for (const auto& [e, f] : pairs) {
        const int32_t partner = a == e ? f : a == f ? e : -1;
        if (partner != -1) partners.push_back(partner);
    }
    return partners;
}

// Child types whose collision pairs are all inherited share their
// ancestor's category.
int32_t FoldIntoParents(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t a, size_t partnerCount)
{
    // Climbs while the parent has as many partners as the starting type. With two partners for
    // type 7, two for its parent 3 and one for 3's parent 0, the result is 3.
    for (CObjectType* type = Object_FindByIndex(a); type && type->m_parentIndex >= 0;) {
        if (PartnersOf(pairs, type->m_parentIndex).size() != partnerCount) break;
        a = type->m_parentIndex;
        type = Object_FindByIndex(a);
    }
    return a;
}

b2Vec2 Rotated(b2Vec2 v, float angle)
{
    if (v.x == 0 && v.y == 0) return v;
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

b2BodyType BodyTypeFor(const CPhysicsFixture& definition)
{
    // A positive density wins over the kinematic flag, which counts only for a definition without
    // density.
    if (definition.definition.density > 0) return b2_dynamicBody;
    return definition.kinematic ? b2_kinematicBody : b2_staticBody;
}

// Writing to m_filter does not by itself reach contacts that already exist, so they are flagged to
// be tested again. Touching the proxies makes the broad phase look again for pairs that the old
// bits ruled out.
void Refilter(b2Fixture* fixture)
{
    b2Body* body = fixture->GetBody();
    for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        if (contact->GetFixtureA() == fixture || contact->GetFixtureB() == fixture) contact->FlagForFiltering();
    }
    b2BroadPhase& broadPhase = body->m_world->m_contactManager.m_broadPhase;
    for (int32_t i = 0; i < fixture->m_proxyCount; ++i) broadPhase.TouchProxy(fixture->m_proxies[i].proxyId);
}

}  // namespace

// Returns a slot index, or -1 when the type has no collision events or no slot is free. Links are
// made to partners that already hold a slot; a later partner completes the link from its side. If
// parentless types 4 and 9 collide and 4 takes slot 0 first, its mask stays 0; when 9 takes slot
// 1, slot 0 gains mask 2 and slot 1 gains mask 1.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    const auto pairs = CollisionPairs();
    const std::vector<int32_t> partners = PartnersOf(pairs, objectIndex);
    if (partners.empty()) return -1;
    const int32_t a = FoldIntoParents(pairs, objectIndex, partners.size());
    int32_t chosen = -1;
    for (int32_t s = 0; s < kCategorySlots && chosen < 0; ++s)
        if (categories[s].objectIndex == a) chosen = s;
    for (int32_t s = 0; s < kCategorySlots && chosen < 0; ++s) {
        if (categories[s].objectIndex != -1) continue;
        categories[s] = {a, 1u << s, 0};
        chosen = s;
    }
    if (chosen < 0) {
        Error_Raise("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                    "collision overheads where possible.",
                    Object_GetName(a));
        return -1;
    }
    for (int32_t p : partners) {
        for (CategorySlot& q : categories) {
            if (q.objectIndex != p) continue;
            categories[chosen].maskBits |= q.categoryBits;
            q.maskBits |= categories[chosen].categoryBits;
        }
    }
    return chosen;
}

void CPhysicsWorld::RefreshCollisionFilters()
{
    for (b2Body* b = m_engine->GetBodyList(); b; b = b->GetNext()) {
        auto* instance = static_cast<CInstance*>(b->m_userData);
        if (!instance || !instance->m_physicsObject || instance->m_physicsObject->categorySlot < 0) continue;
        const CategorySlot& slot = categories[instance->m_physicsObject->categorySlot];
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            // Fixtures whose bits are already right are skipped, which spares their contacts a
            // needless refilter.
            if (f->m_filter.categoryBits == slot.categoryBits && f->m_filter.maskBits == slot.maskBits) continue;
            f->m_filter.categoryBits = slot.categoryBits;
            f->m_filter.maskBits = slot.maskBits;
            Refilter(f);
        }
    }
}

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* definition, CInstance* instance, float ox, float oy,
                                   bool offsetMovesBody)
{
    const char* name = Object_GetName(instance->m_objectIndex);
    if (!definition->Shape()) {
        Error_Raise("No fixture shape data present for %s\n", name);
        return -1;
    }
    if (!definition->BuildShape(name)) return -1;
    const int32_t slot = AssignCollisionCategory(instance->m_objectIndex);
    b2Filter& filter = definition->definition.filter;
    filter.categoryBits = slot >= 0 ? categories[slot].categoryBits : 0;
    filter.maskBits = slot >= 0 ? categories[slot].maskBits : 0;
    const b2BodyType type = BodyTypeFor(*definition);
    if (CPhysicsObject* object = instance->m_physicsObject) {
        // The type may change only while the body has no fixtures; further fixtures join with
        // whatever type the first one set.
        if (!object->body->GetFixtureList()) object->body->SetType(type);
        const b2Vec2 shift = Rotated({ox * scale, oy * scale}, -instance->m_angle * kPhysicsPi / 180.0f);
        // The definition is shared between bindings. CreateFixture clones the shape, so the offset
        // is applied just for that call and then taken back.
        definition->Translate(shift);
        b2Fixture* fixture = object->body->CreateFixture(&definition->definition);
        definition->Translate({-shift.x, -shift.y});
        return object->AddFixture(fixture);
    }
    const float angle = -instance->m_angle * kPhysicsPi / 180.0f;
    // The offset goes either into the body's position here or into the shape below, never both. At
    // (100, 50), angle 0, offset (10, 0) and scale 0.1, a moved body sits at (9, 5).
    const b2Vec2 carried = offsetMovesBody ? Rotated({ox, oy}, angle) : b2Vec2{0, 0};
    b2BodyDef def;
    def.type = type;
    def.position = {(instance->m_x - carried.x) * scale, (instance->m_y - carried.y) * scale};
    def.angle = angle;
    def.linearDamping = definition->linearDamping;
    def.angularDamping = definition->angularDamping;
    def.awake = definition->awake;
    def.userData = instance;
    b2Body* body = m_engine->CreateBody(&def);
    // Leaves before the definition is translated, so there is no shift to undo.
    if (!body) return -1;
    const b2Vec2 shift = offsetMovesBody ? b2Vec2{0, 0} : Rotated({ox * scale, oy * scale}, angle);
    definition->Translate(shift);
    b2Fixture* fixture = body->CreateFixture(&definition->definition);
    auto* object = offsetMovesBody ? new CPhysicsObject(this, body, ox, oy, slot) : new CPhysicsObject(this, body, 0, 0, slot);
    AddObject(object);
    instance->m_physicsObject = object;
    const int32_t id = object->AddFixture(fixture);
    definition->Translate({-shift.x, -shift.y});
    // Runs after m_physicsObject is set, since bodies without it are skipped. Assigning this slot
    // may have widened the masks of types bound earlier, and their fixtures still carry the old
    // bits.
    RefreshCollisionFilters();
    return id;
}
