// A map made in a shape is the map its keys and values would make one by
// one, whether it is new or a kept one filled again: the same walk, the
// same values, the lowest free id; a map that was changed in the table is
// destroyed as any other and never comes back changed.
#include "ds/DSFixture.h"

#include "ds/DSMap.h"
#include "vm/RefKind.h"

#include <cstdio>
#include <string>

namespace dstest {
namespace dsmap_shape_test {
namespace {

// Made keys live as long as the program, as the engine's do.
struct Keys {
    DSMapKey type{"type"}, id{"id"}, ip{"ip"}, port{"port"};
};
const Keys& TheKeys()
{
    static const Keys& keys = *new Keys;
    return keys;
}

class Shapes : public DS {
protected:
    const Keys& k = TheKeys();
    DSMapShape shape{&k.type, &k.id, &k.ip, &k.port};

    // The map's entries in walk order, "key=value;" each.
    static std::string Listed(int32_t index)
    {
        const CDSMap* map = DSMap_Get(index);
        if (!map) return "(none)";
        std::string out;
        map->ForEach([&](const DSMapEntry* e) {
            out += e->key.str->text;
            out += '=';
            if (RValue_GetKind(&e->value) == RV_STRING) {
                out += e->value.str->text;
            } else {
                char number[32];
                std::snprintf(number, sizeof number, "%g", e->value.real);
                out += number;
            }
            out += ';';
        });
        return out;
    }

    // The same keys and values added one by one to a new map.
    static std::string ListedFresh(const RValue* values)
    {
        const RValue map = NewMap();
        const char* keys[] = {"type", "id", "ip", "port"};
        for (int i = 0; i < 4; ++i) {
            RValue value = Undef();
            RValue_InitCopy(&value, &values[i]);
            Call("ds_map_add", {map, Str(keys[i]), value});
        }
        const int32_t index = RefKind_IndexOf(map.i64);
        std::string listed = Listed(index);
        DSMap_Destroy(index);
        return listed;
    }

    static void FreeValues(RValue* values)
    {
        for (int i = 0; i < 4; ++i) RValue_Free(&values[i]);
    }
};

TEST_F(Shapes, MapsFilledAgainMatchFreshOnesAndTakeTheLowestId)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        RValue values[] = {Num(3), Num(round), Str(round % 2 ? "10.0.0.1" : "127.0.0.1"), Num(6510 + round)};
        const std::string fresh = ListedFresh(values);
        const RValue held = NewMap();  // id 0 is taken while the shape's map is made
        const int32_t made = shape.Create(values);
        EXPECT_EQ(1, made);
        EXPECT_EQ(fresh, Listed(made));
        DSMap_Destroy(made);
        DSMap_Destroy(RefKind_IndexOf(held.i64));
        FreeValues(values);
    }
}

TEST_F(Shapes, ChangedMapsAreDestroyedAndTheNextMapIsAsMade)
{
    struct Change {
        const char* name;
        void (*apply)(const RValue& map);
    };
    static const Change changes[] = {
        {"key deleted and added again",
         [](const RValue& map) {
             Call("ds_map_delete", {map, Str("id")});
             Call("ds_map_add", {map, Str("id"), Num(99)});
         }},
        {"key added", [](const RValue& map) { Call("ds_map_add", {map, Str("extra"), Num(1)}); }},
        {"number replaced by a string", [](const RValue& map) { Call("ds_map_replace", {map, Str("port"), Str("x")}); }},
        {"string replaced by a number", [](const RValue& map) { Call("ds_map_replace", {map, Str("ip"), Num(5)}); }},
        {"cleared", [](const RValue& map) { Call("ds_map_clear", {map}); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        RValue before[] = {Num(3), Num(1), Str("127.0.0.1"), Num(6510)};
        const int32_t made = shape.Create(before);
        change.apply(Ref(REFKIND_DS_MAP, made));
        DSMap_Destroy(made);
        RValue after[] = {Num(3), Num(2), Str("192.168.1.9"), Num(6511)};
        const int32_t next = shape.Create(after);
        EXPECT_EQ(ListedFresh(after), Listed(next));
        DSMap_Destroy(next);
        FreeValues(before);
        FreeValues(after);
    }
}

TEST_F(Shapes, ANestedMapGoesWithItsMap)
{
    RValue values[] = {Num(3), Num(1), Str("127.0.0.1"), Num(6510)};
    const int32_t made = shape.Create(values);
    const RValue inner = NewMap();
    Call("ds_map_add_map", {Ref(REFKIND_DS_MAP, made), Str("nested"), inner});
    DSMap_Destroy(made);
    EXPECT_EQ(nullptr, DSMap_Get(RefKind_IndexOf(inner.i64)));
    const int32_t next = shape.Create(values);
    EXPECT_EQ(ListedFresh(values), Listed(next));
    DSMap_Destroy(next);
    FreeValues(values);
}

TEST_F(Shapes, AStringTheNextMapReplacesIsReleased)
{
    RValue first[] = {Num(3), Num(1), Str("10.0.0.1"), Num(6510)};
    RValue second[] = {Num(3), Num(1), Str("10.0.0.2"), Num(6510)};
    DSMap_Destroy(shape.Create(first));
    DSMap_Destroy(shape.Create(second));
    EXPECT_EQ(1, first[2].str->refCount.load());
    FreeValues(first);
    FreeValues(second);
}

}  // namespace
}  // namespace dsmap_shape_test
}  // namespace dstest
