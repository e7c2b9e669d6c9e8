// The event tables built at load: inheritance and collision spreading give,
// slot for slot, the tables of a walk over every ancestor of every type, on
// forests whose parents come before and after their children in map order;
// a chain of 99,999 types spreads without running out of stack.
#include "world/ObjectType.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace event_tables_test {

namespace {

constexpr int32_t kCollision = 4;

struct TypeDesc {
    int32_t parent = -1;
    std::vector<std::pair<int32_t, int32_t>> events;  // kind, number
};

// Every entry of every table: slot, key, defining type and code.
using Snapshot = std::vector<std::tuple<int32_t, size_t, uint64_t, int32_t, const void*>>;

CCodeObject* FakeCode(int32_t type, size_t event)
{
    return reinterpret_cast<CCodeObject*>(static_cast<uintptr_t>((type + 1) * 64 + event + 1) * 16);
}

void Make(const std::vector<TypeDesc>& types)
{
    for (size_t t = 0; t < types.size(); ++t) {
        auto* o = new CObjectType(static_cast<int32_t>(t));
        o->m_parentIndex = types[t].parent;
        for (size_t e = 0; e < types[t].events.size(); ++e)
            o->AddEvent(types[t].events[e].first, types[t].events[e].second, FakeCode(o->m_index, e));
        Object_AddOwned(o);
    }
}

Snapshot Take(size_t count)
{
    Snapshot s;
    for (size_t t = 0; t < count; ++t) {
        const CObjectType* o = Object_FindByIndex(static_cast<int32_t>(t));
        const auto& entries = o->m_events.Entries();
        for (size_t slot = 0; slot < entries.size(); ++slot) {
            const CEventMap::Entry& e = entries[slot];
            if (e.hash) s.emplace_back(o->m_index, slot, e.key, e.value->objectIndex, e.value->code);
        }
    }
    return s;
}

// The build as a walk over every ancestor of each type.
void BuildByFullWalks()
{
    Object_ForEach(
        [](CObjectType* o, void*) {
            CObjectType* parent = Object_FindByIndex(o->m_parentIndex);
            if (!parent || parent == o) return;
            o->m_parent = parent;
            parent->m_children.push_back(o);
        },
        nullptr);
    Object_ForEach([](CObjectType* o, void*) { o->InheritEvents(); }, nullptr);
    Object_ForEach([](CObjectType* o, void*) { o->SpreadCollisionEvents(); }, nullptr);
}

// A forest of n types: each parent is a random other type whose own parent
// chain does not lead back (a type picks only among those already placed
// in a random order, so parents come before or after in index order).
std::vector<TypeDesc> Forest(int32_t n, unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int32_t k) { return static_cast<int32_t>(random() % static_cast<unsigned>(k)); };
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<TypeDesc> types(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        TypeDesc& t = types[static_cast<size_t>(order[static_cast<size_t>(k)])];
        if (k > 0 && pick(8) != 0) t.parent = order[static_cast<size_t>(k - 1 - pick(std::min(k, 4)))];
        for (int32_t e = pick(4); e > 0; --e) {
            const int32_t kind = pick(3) == 0 ? kCollision : pick(9);
            t.events.emplace_back(kind, kind == kCollision ? pick(n) : pick(3));
        }
    }
    return types;
}

TEST(EventTablesTest, TablesMatchTheFullWalksSlotForSlot)
{
    // Past 512 types the map's buckets hold several, so the map order is
    // not the index order.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<TypeDesc> types = Forest(1300, seed);
        Make(types);
        Object_LinkAndBuildEvents();
        const Snapshot built = Take(types.size());
        Object_FreeAll();
        Make(types);
        BuildByFullWalks();
        EXPECT_EQ(built, Take(types.size()));
        Object_FreeAll();
    }
}

TEST(EventTablesTest, ADeepChainSpreadsWithoutRunningOutOfStack)
{
    // Type 0 collides with type 1, the top of a chain 1 <- 2 <- ... <- 99999.
    constexpr int32_t kTypes = 100000;
    std::vector<TypeDesc> types(kTypes);
    types[0].events = {{kCollision, 1}, {3, 0}};
    for (int32_t t = 2; t < kTypes; ++t) types[static_cast<size_t>(t)].parent = t - 1;
    types[1].events = {{kCollision, 0}};
    Make(types);
    // On a thread with a small stack, so that a recursion per chain type
    // could not pass in any build.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t builder;
    ASSERT_EQ(0, pthread_create(&builder, &attributes, [](void*) -> void* {
        Object_LinkAndBuildEvents();
        return nullptr;
    }, nullptr));
    pthread_join(builder, nullptr);
    pthread_attr_destroy(&attributes);
    const CObjectType* first = Object_FindByIndex(0);
    const CObjectType* last = Object_FindByIndex(kTypes - 1);
    EXPECT_EQ(first->m_events.Count(), kTypes);  // the step and one collision per chain type
    EXPECT_TRUE(first->HasEvent(kCollision, kTypes - 1));
    EXPECT_TRUE(last->HasEvent(kCollision, 0));
    EXPECT_EQ(last->m_events.Count(), 1);
    Object_FreeAll();
}

}  // namespace

}  // namespace event_tables_test
