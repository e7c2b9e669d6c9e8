// What the faster id tables and maps must keep: a new structure takes the
// lowest free id whatever order the old ones were destroyed in, and a map
// walks its keys by bucket, then by insertion, whether it is small (no
// buckets yet), large (with its lookup index) or full of keys that share
// one CRC-32.
#include "BufferFixture.h"

#include "collide/CollidingKeys.h"
#include "ds/DSMap.h"
#include "ds/FreeSlots.h"

#include <zlib.h>

#include <map>
#include <random>
#include <set>

namespace buftest {
namespace dsslots_and_order_test {
namespace {

std::string Shown(const RValue& key)
{
    return RValue_GetKind(&key) == RV_STRING ? key.str->text : std::to_string(key.real);
}

class Slots : public BufferTest {
protected:
    // The keys in walk order, by find_first and find_next, and by find_last.
    static std::vector<std::string> Walk(const RValue& map, std::string* last)
    {
        std::vector<std::string> keys;
        RValue k = Call("ds_map_find_first", {map});
        while (RValue_GetKind(&k) != RV_UNDEFINED && keys.size() < 1000) {
            keys.push_back(Shown(k));
            RValue next = Call("ds_map_find_next", {map, k});
            k = next;
        }
        RValue_Free(&k);
        RValue l = Call("ds_map_find_last", {map});
        *last = RValue_GetKind(&l) == RV_UNDEFINED ? "" : Shown(l);
        RValue_Free(&l);
        return keys;
    }
};

struct Family {
    const char* create;
    const char* destroy;
    std::vector<RValue> (*args)();
};

std::vector<RValue> NoArgs() { return {}; }
std::vector<RValue> GridArgs() { return {Num(2), Num(2)}; }
std::vector<RValue> BufferArgs() { return {Num(4), Num(BUFFER_GROW), Num(1)}; }

// Freed slots far apart: past one word of the bitmap and past the 4,096
// slots one word of its summary covers, with a lower one freed between takes.
TEST(FreeSlotsOrder, TheLowestComesFirstAcrossWordsAndGroups)
{
    FreeSlots slots;
    for (int32_t slot : {9000, 3, 4096, 70, 64, 4095, 5000}) slots.Add(slot);
    std::vector<int32_t> taken{slots.TakeLowest(), slots.TakeLowest()};
    slots.Add(1);
    slots.Add(8191);
    while (!slots.Empty()) taken.push_back(slots.TakeLowest());
    EXPECT_EQ((std::vector<int32_t>{3, 64, 1, 70, 4095, 4096, 5000, 8191, 9000}), taken);
}

TEST_F(Slots, NewStructuresTakeTheLowestFreeIdAfterDestroysInAnyOrder)
{
    const Family families[] = {{"ds_list_create", "ds_list_destroy", NoArgs},
                               {"ds_map_create", "ds_map_destroy", NoArgs},
                               {"ds_grid_create", "ds_grid_destroy", GridArgs},
                               {"ds_stack_create", "ds_stack_destroy", NoArgs},
                               {"ds_queue_create", "ds_queue_destroy", NoArgs},
                               {"ds_priority_create", "ds_priority_destroy", NoArgs},
                               {"buffer_create", "buffer_delete", BufferArgs}};
    for (const Family& f : families) {
        SCOPED_TRACE(f.create);
        std::mt19937 random(3);
        std::set<int32_t> live;
        std::map<int32_t, RValue> refs;
        for (int step = 0; step < 3000; ++step) {
            // Mostly creations early, mostly destructions late, so the
            // table both grows past its first slots and empties in any order.
            const bool create = live.empty() || random() % 100 < (step < 1500 ? 65u : 35u);
            if (create) {
                int32_t lowest = 0;
                while (live.count(lowest)) ++lowest;
                RValue r = Call(f.create, f.args());
                ASSERT_EQ(lowest, RefKind_IndexOf(r.i64)) << "step " << step;
                live.insert(lowest);
                refs[lowest] = r;
            } else {
                auto it = live.begin();
                std::advance(it, random() % live.size());
                Call(f.destroy, {refs[*it]});
                live.erase(it);
            }
        }
    }
    DS_FreeAll();
    Buffer_FreeAll();
    EXPECT_EQ(0, RefKind_IndexOf(NewMap().i64)) << "after freeing all, ids start again at 0";
    EXPECT_EQ(0, RefKind_IndexOf(Create(1, BUFFER_FIXED, 1).i64));
}

// The bucket a key's CRC-32 register picks.
uint32_t BucketOf(const RValue& key, uint32_t mask)
{
    const bool text = RValue_GetKind(&key) == RV_STRING;
    const void* bytes = text ? static_cast<const void*>(key.str->text) : &key.real;
    const uInt n = text ? uInt(strlen(key.str->text)) : 8;
    return (uint32_t(crc32(0, static_cast<const Bytef*>(bytes), n)) ^ 0xFFFFFFFFu) & mask;
}

TEST_F(Slots, MapsOfEverySizeWalkByBucketThenInsertion)
{
    std::vector<RValue> pool;
    for (int i = 0; i < 60; ++i) pool.push_back(i % 3 ? Str(("key" + std::to_string(i)).c_str()) : Num(i * 1.5));
    std::mt19937 random(11);
    for (int32_t buckets : {256, 100, 4, 1}) {
        for (int trial = 0; trial < 30; ++trial) {
            SCOPED_TRACE(std::to_string(buckets) + " buckets, trial " + std::to_string(trial));
            RValue map = Call("ds_map_create", {Num(buckets)});
            // (bucket, insertion number) -> key: the walk order.
            std::map<std::pair<uint32_t, int>, std::string> expected;
            std::map<std::string, std::pair<uint32_t, int>> placed;
            const int ops = 10 + int(random() % 150);
            for (int op = 0; op < ops; ++op) {
                const RValue& key = pool[random() % pool.size()];
                RValue k = Undef();
                RValue_Copy(&k, &key);
                const std::string shown = Shown(key);
                if (random() % 4 == 0) {
                    Call("ds_map_delete", {map, k});
                    if (placed.count(shown)) expected.erase(placed[shown]), placed.erase(shown);
                } else {
                    Call("ds_map_set", {map, k, Num(op)});  // an existing key keeps its place
                    if (!placed.count(shown)) {
                        placed[shown] = {BucketOf(key, uint32_t(buckets - 1)), op};
                        expected[placed[shown]] = shown;
                    }
                }
            }
            std::vector<std::string> want;
            for (const auto& [place, key] : expected) want.push_back(key);
            std::string last;
            EXPECT_EQ(want, Walk(map, &last));
            EXPECT_EQ(want.empty() ? "" : want.back(), last);
            EXPECT_EQ(double(want.size()), Real("ds_map_size", {map}));
            Call("ds_map_destroy", {map});
            if (HasFailure()) return;
        }
    }
    for (RValue& v : pool) RValue_Free(&v);
}

TEST_F(Slots, KeysSharingOneCrcDecodeCompleteAndInDocumentOrder)
{
    std::vector<std::string> keys;
    std::string text = "{";
    for (int i = 0; i < 4096; ++i) {
        const std::string key = CollidingKey(i, 12);
        keys.push_back(key);
        text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
    }
    text += "}";
    RValue map = Call("json_decode", {Str(text.c_str())});
    ASSERT_EQ(4096.0, Real("ds_map_size", {map}));
    RValue names = Call("ds_map_keys_to_array", {map});
    ASSERT_EQ(4096, names.arr->length);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(keys[size_t(i)], names.arr->items[i].str->text) << i;  // one bucket: insertion order
        ASSERT_EQ(double(i), Real("ds_map_find_value", {map, Str(keys[size_t(i)].c_str())})) << i;
    }
    EXPECT_EQ(0.0, Real("ds_map_exists", {map, Str(CollidingKey(4096, 13).c_str())}));
    RValue_Free(&names);
}

}  // namespace
}  // namespace dsslots_and_order_test
}  // namespace buftest
