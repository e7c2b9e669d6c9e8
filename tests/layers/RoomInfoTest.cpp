// room_get_info through its registered handler: which parts the options
// include, follow targets as references, and tile data decoded from the
// packed stream without reading past the data's end.
#include "world/WorldFixture.h"

#include "../vm/Values.h"
#include "core/ScriptArray.h"
#include "layers/Layer.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

#include <sstream>
#include <string>
#include <vector>

namespace room_info_test {

namespace {

RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }
RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, RV_BOOL}; }

// Packed cells as the data file holds them: a run of eight 5s, then a
// literal run of two words cut short by the end of the data.
const uint8_t kPacked[] = {0x87, 5, 0, 0, 0, 0x02, 9, 0, 0, 0};

// Fixture with one template room whose tilemaps point into a small packed image. That image stands
// in for the loaded data file, so decoding is bounded by its end.
class RoomInfoTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Layers_Install();
        RoomInfo_RegisterFunctions();
        saved = g_WadFile;
        image.assign(kPacked, kPacked + sizeof kPacked);
        g_WadFile.image = image.data();
        g_WadFile.size = static_cast<uint32_t>(image.size());
        g_WadFile.end = image.data() + image.size();
        // Comes last because the tilemaps keep pointers into `image`, which must not be resized
        // afterwards.
        MakeRoom();
    }
    void TearDown() override
    {
        // The kept results and the rooms are released while `image` is still the data file; only
        // then is the saved one put back.
        kept.FreeAll();
        Room_FreeAll();
        g_WadFile = saved;
        Layer_Hooks() = LayerHooks();
        WorldTest::TearDown();
    }

    void MakeRoom()
    {
        CRoom* room = g_Rooms.templates[static_cast<size_t>(Room_Add())];
        // A small number here is reported as an object reference and 100005 as an instance
        // reference. The third view is left untouched and is expected to give object -1.
        room->views[0].object = 3;
        room->views[1].object = 100005;
        room->AddInstanceRecord(1, 2, kLoner);
        CLayer* layer = Layer_Create(room, 100, "tiles", LAYER_KIND_ROOM);
        AddTilemap(room, layer, 4, 2, 0);
        // Has no cells, so its tile array comes out empty although it points at the last byte of
        // the data.
        AddTilemap(room, layer, 0, 0, sizeof kPacked - 1);
        // Starts at the literal run. Its first word, 9, is complete, but the data ends before the
        // second, so that cell reads as 0.
        AddTilemap(room, layer, 2, 1, 5);
    }
    void AddTilemap(CRoom* room, CLayer* layer, int32_t w, int32_t h, size_t at)
    {
        CLayerTilemapElement* t = LayerPool_AllocTilemapElement();
        t->width = w, t->height = h;
        t->cells = reinterpret_cast<uint32_t*>(image.data() + at);
        Layer_AddElement(room, layer, t, true);
    }

    // Calls the function by its registered name, as a script would. `kept` holds on to the result
    // until TearDown, so a test can walk into it without freeing it.
    RValue Info(std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find("room_get_info", &id));
        RValue result{{0.0}, 0, RV_UNDEFINED};
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return kept.Keep(result);
    }

    std::vector<uint8_t> image;
    WadFile saved;
    KeptValues kept;
};

// The member at a dotted path ("layers.0.name"), or null.
const RValue* At(const RValue* v, const std::string& path)
{
    std::istringstream parts(path);
    // Stops at the first part that cannot be found. Parts under an array must be numbers, as they
    // go through stoi, and anything that is neither array nor object has no members and gives
    // null.
    for (std::string part; v && std::getline(parts, part, '.');) {
        if (RValue_GetKind(v) == RV_ARRAY) {
            const int32_t i = std::stoi(part);
            v = i < v->arr->length ? &v->arr->items[i] : nullptr;
        } else {
            v = RValue_GetKind(v) == RV_OBJECT ? v->obj->FindVariableByName(part.c_str()) : nullptr;
        }
    }
    return v;
}

std::string Show(const RValue* v)
{
    if (!v) return "absent";
    if (RValue_GetKind(v) == RV_REF)
        return "ref " + std::to_string(RefKind_CodeOf(v->i64)) + " " + std::to_string(RefKind_IndexOf(v->i64));
    if (RValue_GetKind(v) != RV_ARRAY) return ShowValue(*v);
    std::string s = "array";
    // Tile cells are expected as 64-bit integers and printed by value; an item of another kind
    // shows as x, so a wrong kind fails the comparison.
    for (int32_t i = 0; i < v->arr->length; ++i)
        s += " " + (RValue_GetKind(&v->arr->items[i]) == RV_INT64 ? std::to_string(v->arr->items[i].i64) : "x");
    return s;
}

TEST_F(RoomInfoTest, OptionsReferencesAndTiles)
{
    // Only the room is given here, and each part is then included. The flags after it are
    // positional: the first two cover views and instances, the third layers, the fourth their
    // elements and the fifth the tile data.
    const std::vector<RValue> all = {Num(0)};
    const std::vector<RValue> layersOnly = {Num(0), Bool(false), Bool(false), Bool(true), Bool(false)};
    // With only the last flag off, a tilemap still reports its width but has no "tiles" member.
    const std::vector<RValue> noTiles = {Num(0), Bool(true), Bool(true), Bool(true), Bool(true), Bool(false)};
    const std::string object = std::to_string(REFKIND_OBJECT), instance = std::to_string(REFKIND_INSTANCE);
    struct Case {
        const std::vector<RValue>* args;
        const char* path;
        std::string expected;
    };
    // Paths index elements in the order MakeRoom added them: 0 is the 4 by 2 map filled by the run
    // of eight 5s, 1 the empty one, 2 the one cut short.
    const Case cases[] = {
        {&all, "views.0.object", "ref " + object + " 3"},
        {&all, "views.1.object", "ref " + instance + " 100005"},
        {&all, "views.2.object", "ref " + object + " -1"},
        {&all, "layers.0.elements.0.tiles", "array 5 5 5 5 5 5 5 5"},
        {&all, "layers.0.elements.1.tiles", "array"},
        {&all, "layers.0.elements.2.tiles", "array 9 0"},
        {&all, "instances.0.object_index", "string " + std::string(Object_GetName(kLoner))},
        {&layersOnly, "views", "absent"},
        {&layersOnly, "instances", "absent"},
        {&layersOnly, "layers.0.name", "string tiles"},
        {&layersOnly, "layers.0.elements", "absent"},
        {&noTiles, "layers.0.elements.0.width", "real 4"},
        {&noTiles, "layers.0.elements.0.tiles", "absent"},
    };
    for (const Case& c : cases) {
        const RValue info = Info(*c.args);
        EXPECT_EQ(c.expected, Show(At(&info, c.path))) << c.path;
    }
}

}  // namespace

}  // namespace room_info_test
