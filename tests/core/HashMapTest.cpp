/*
 * Checks the integer-keyed, pointer-keyed and variable maps through their public calls: growth,
 * versions, replacement, removal, hash values and home slots. The small tests build a fresh map,
 * put a few chosen keys in known places and compare results with values worked out by hand. The
 * randomised test at the end runs the same mix of inserts and removals on the map and on a
 * std::unordered_map, and compares the two at intervals. Values are mostly made-up pointers that
 * serve as labels and are compared, not read.
 */
#include "core/HashMap.h"
#include "core/VariableMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace hash_map_test {

namespace {

// Makes a distinct fake address that is a multiple of 16: Cell(2) is 32. Pass 1 or more, because
// Cell(0) would equal the nullptr that Find returns for a missing id.
RValue* Cell(uintptr_t n) { return reinterpret_cast<RValue*>(n * 16); }

// Growth is decided before an insert, by the count already held. With threshold 4, the fifth
// insert still sees 4 entries and keeps capacity 8; the sixth sees 5 and doubles it to 16.
TEST(VariableMap, DoublesOnTheInsertAfterFiveEntries)
{
    VariableMap map(VariableMap::kInitialCapacity);
    map.Init();
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.GrowThreshold(), 4);
    for (int id = 0; id < 5; ++id) map.Insert(id * 100, Cell(id + 1));
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert(9999, Cell(99));
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    EXPECT_EQ(map.Count(), 6);
    for (int id = 0; id < 5; ++id) EXPECT_EQ(map.Find(id * 100), Cell(id + 1));
    EXPECT_EQ(map.Find(9999), Cell(99));
}

// A reader keeps a cell with the map's version: each change of the table
// gives a version the map never had.
TEST(VariableMap, EveryChangeOfTheTableGivesANewVersion)
{
    // The lambdas capture nothing, so they convert to plain function pointers and fit in one
    // table.
    const std::pair<const char*, void (*)(VariableMap&)> changes[] = {
        {"insert", [](VariableMap& m) { m.Insert(7, Cell(7)); }},
        {"insert over an id", [](VariableMap& m) { m.Insert(1, Cell(9)); }},
        {"remove", [](VariableMap& m) { m.Remove(1); }},
        {"init", [](VariableMap& m) { m.Init(); }},
        {"reset", [](VariableMap& m) { m.Reset(); }},
        {"rehash", [](VariableMap& m) { m.Rehash(64); }},
        {"reserve", [](VariableMap& m) { m.Reserve(40); }},
        {"clear", [](VariableMap& m) { m.Clear([](RValue*) {}); }},
    };
    for (const auto& [name, change] : changes) {
        VariableMap map;
        map.Init();
        map.Insert(1, Cell(1));
        std::vector<uint64_t> seen = {map.Version()};
        // Repeating the change covers calls with nothing left to do: the second Remove(1) finds no
        // entry, yet it too must give a new version.
        for (int k = 0; k < 3; ++k) {
            change(map);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), map.Version()), 0) << name;
            seen.push_back(map.Version());
        }
    }
}

// The next map may have the address of one deleted: it starts above every
// version that one had, however many changes it counted.
TEST(VariableMap, AMapStartsAboveEveryVersionOfTheMapsDeletedBefore)
{
    auto* map = new VariableMap(VariableMap::kInitialCapacity);
    map->Init();
    for (int id = 0; id < 100; ++id) map->Insert(id, Cell(id + 1));
    // Read before the delete, since the counter goes with the map.
    const uint64_t last = map->Version();
    delete map;
    VariableMap next;
    // The new map has had no Init or Insert, so its starting version alone must exceed the old
    // one.
    EXPECT_GT(next.Version(), last);
}

TEST(VariableMap, InsertOfPresentIdReplacesTheCell)
{
    VariableMap map;
    map.Init();
    map.Insert(100001, Cell(1));
    map.Insert(100001, Cell(2));
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Find(100001), Cell(2));
}

TEST(VariableMap, RemovalFromAClusterKeepsTheRestFindable)
{
    // In a table of 8, ids 7, 15 and 23 have home index 0 and push id 0
    // (home 1) along to index 3; id 3 sits at its home, index 4, right after
    // the cluster and must not be shifted back.
    const std::vector<int> ids = {7, 15, 0, 23, 3};
    // Each id takes a turn as victim, so the gap opens at the start, middle and end of the cluster
    // and at the entry after it. Five entries do not trigger growth, so the layout for 8 slots
    // holds.
    for (int victim : ids) {
        VariableMap map;
        map.Init();
        for (int id : ids) map.Insert(id, Cell(id + 1));
        ASSERT_TRUE(map.Remove(victim));
        // A second removal must fail and leave the count at 4.
        EXPECT_FALSE(map.Remove(victim));
        EXPECT_EQ(map.Count(), 4);
        EXPECT_EQ(map.Find(victim), nullptr);
        for (int id : ids) {
            if (id == victim) continue;
            EXPECT_EQ(map.Find(id), Cell(id + 1)) << "victim " << victim << " id " << id;
        }
    }
}

TEST(VariableMap, IdsWhoseHashWouldBeZeroAreKeptApart)
{
    // (id + 1) without bit 31 is 0 for -1 and 0x7FFFFFFF; 1 is id 0's hash.
    VariableMap map;
    map.Init();
    map.Insert(-1, Cell(1));
    map.Insert(0x7FFFFFFF, Cell(2));
    map.Insert(0, Cell(3));
    // Ids -1 and 0x7FFFFFFF get the same hash, so a count of 3 shows that entries are told apart
    // by id and not by hash alone.
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Find(-1), Cell(1));
    EXPECT_EQ(map.Find(0x7FFFFFFF), Cell(2));
    EXPECT_EQ(map.Find(0), Cell(3));
}

TEST(VariableMap, UninitialisedMapFindsNothingAndInitsOnInsert)
{
    VariableMap map;
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_FALSE(map.Remove(3));
    map.Insert(3, Cell(1));
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Find(3), Cell(1));
}

TEST(IntHashMap, HashAndHomeIndex)
{
    struct Case {
        int32_t key;
        int32_t hash;
    };
    const Case cases[] = {
        {0, 1},
        {1, static_cast<int32_t>((0x1E3779B1u + 1u) & 0x7FFFFFFFu)},
        {-1, static_cast<int32_t>((0xFFFFFFFFu * 0x1E3779B1u + 1u) & 0x7FFFFFFFu)},
        {123456, static_cast<int32_t>((123456u * 0x1E3779B1u + 1u) & 0x7FFFFFFFu)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntHashOps<void>::Hash(c.key), c.hash) << c.key;
        IntHashMap<> map;
        map.Init();
        map.Insert(c.key, &map);
        // A lone entry sits at its home, the low three bits of the hash in a table of 8. For key 1
        // the hash is 0x1E3779B2, giving index 2.
        EXPECT_EQ(map.FindIndex(c.key), c.hash & 7) << c.key;
    }
}

template <class Map, class Key>
void ExpectReleaseCalledOnceWithOldEntry(Key key)
{
    // The callback captures nothing, so it reports through statics. They outlive a single call,
    // which is why the counter is reset below.
    static Key s_key;
    static void* s_value;
    static int s_calls;
    s_calls = 0;
    int a = 0, b = 0;
    Map map;
    map.Init();
    map.release = [](Key* k, void** v) {
        ++s_calls;
        s_key = *k;
        s_value = *v;
    };
    map.Insert(key, &a);
    EXPECT_EQ(s_calls, 0);
    map.Insert(key, &b);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_key, key);
    EXPECT_EQ(s_value, &a);
    EXPECT_EQ(map.Find(key), &b);
    EXPECT_EQ(map.Count(), 1);
}

TEST(KeyedMaps, ReleaseCallbackSeesTheReplacedEntryOnce)
{
    ExpectReleaseCalledOnceWithOldEntry<IntHashMap<>, int32_t>(42);
    static int target;
    ExpectReleaseCalledOnceWithOldEntry<PtrHashMap<>, const void*>(&target);
}

TEST(PtrHashMap, FindIndexAndHash)
{
    // With 64-byte alignment and size, the addresses shifted right by 6 are consecutive integers.
    // An object at 0x1000 would give 64 and hash 64 * 7 + 1 = 449.
    alignas(64) static char objects[4][64];
    PtrHashMap<> map;
    map.Init();
    for (auto& o : objects) map.Insert(o, o);
    for (auto& o : objects) {
        const int32_t i = map.FindIndex(o);
        ASSERT_GE(i, 0);
        EXPECT_EQ(map.Entries()[i].key, o);
        const int64_t k = reinterpret_cast<intptr_t>(o) >> 6;
        EXPECT_EQ(map.Entries()[i].hash, static_cast<int32_t>((static_cast<uint32_t>(k) * 7u + 1u) & 0x7FFFFFFFu));
    }
    EXPECT_EQ(map.FindIndex(&map), -1);
}

// The inverse of an odd number modulo 2^32 (Newton's iteration).
uint32_t Inverse(uint32_t a)
{
    // An odd number is its own inverse modulo 8, so the start has 3 correct bits and each round
    // doubles them: 6, 12, 24, 48. For a = 3 the first round gives -21, and 3 * -21 = -63 is 1
    // modulo 64. An even number has no inverse.
    uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2u - a * x;
    return x;
}

// Random inserts, replacements and removals against a reference map; every
// key must stay findable and absent keys must stay absent.
template <class Map, class MakeKey>
void RunModel(MakeKey makeKey, const std::vector<int32_t>& specialKeys, uint32_t seed)
{
    std::mt19937 rng(seed);
    Map map;
    map.Init();
    std::unordered_map<int32_t, uintptr_t> model;
    std::uniform_int_distribution<int> op(0, 9);
    std::uniform_int_distribution<int32_t> small(0, 3000);
    std::vector<int32_t> keys = specialKeys;
    for (int step = 0; step < 60000; ++step) {
        // Every 97th step takes a special key, in rotation, as the random range 0 to 3000 would
        // miss most of them. The empty check also prevents a modulo by zero.
        int32_t k = (step % 97 == 0 && !keys.empty()) ? keys[step % keys.size()] : small(rng);
        // Each step has its own non-zero value, so a stale entry left by a failed replacement
        // shows up.
        const uintptr_t v = static_cast<uintptr_t>(step + 1) * 16;
        if (op(rng) < 6) {
            map.Insert(makeKey(k), reinterpret_cast<decltype(map.Find(makeKey(k)))>(v));
            model[k] = v;
        } else {
            // The return value must agree with the model, also when the key is absent.
            EXPECT_EQ(map.Remove(makeKey(k)), model.erase(k) == 1);
        }
        if (step % 5000 == 0 || step == 59999) {
            ASSERT_EQ(map.Count(), static_cast<int32_t>(model.size()));
            for (const auto& [key, value] : model) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(map.Find(makeKey(key))), value) << key;
            }
            for (int32_t absent = -50; absent < 0; ++absent) {
                // A special key such as -1 can lie in this range and be present.
                if (model.count(absent)) continue;
                ASSERT_EQ(map.FindIndex(makeKey(absent)), -1);
            }
        }
    }
}

TEST(HashMapModel, RandomisedAgainstUnorderedMap)
{
    // Keys whose hash would come out as 0 (the two int keys with
    // key * 0x1E3779B1 + 1 == 0 modulo 2^31) and their neighbours in hash 1.
    const uint32_t inv = Inverse(0x1E3779B1u);
    // Multiplying by the inverse cancels the hash factor: the products are 0xFFFFFFFF and
    // 0x7FFFFFFF, and adding 1 leaves 0 once bit 31 is dropped.
    const std::vector<int32_t> intSpecial = {static_cast<int32_t>(0xFFFFFFFFu * inv),
                                             static_cast<int32_t>(0x7FFFFFFFu * inv), 0};
    ASSERT_EQ(IntHashOps<void>::Hash(intSpecial[0]), 1);
    ASSERT_EQ(IntHashOps<void>::Hash(intSpecial[1]), 1);
    RunModel<IntHashMap<>>([](int32_t k) { return k; }, intSpecial, 1);
    RunModel<VariableMap>([](int32_t k) { return k; }, {-1, 0x7FFFFFFF, 0, 100000}, 2);
    // Pointer keys 64 bytes apart, as objects are.
    static char base[64];
    RunModel<PtrHashMap<>>([](int32_t k) { return static_cast<const void*>(base + static_cast<intptr_t>(k) * 64); },
                           {}, 3);
}

}  // namespace

}  // namespace hash_map_test
