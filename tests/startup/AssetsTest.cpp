// The asset registry, paths and timelines: tables loaded from built games
// and driven through their built-ins.
#include "startup/LoaderSupport.h"
#include "vm/RaiseCapture.h"

#include "startup/AssetRegistry.h"
#include "startup/Path.h"
#include "startup/Timeline.h"
#include "vm/RefKind.h"
#include "world/Room.h"
#include "world/TimelineStep.h"

#include <cmath>

namespace assets_test {

using namespace loader_test;

namespace {

// Runs built-ins by name against tables that outlive a single test, so SetUp and TearDown both put
// the shared state back. Tests that go through Call, Num or Raised reach the code as a game would,
// while Path_Get and Timeline_Get look straight at the result.
class AssetsTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        int32_t id;
        // The function table may still hold the built-ins from an earlier test, so path_add serves
        // as the probe for the whole set and registration runs only when it is absent.
        if (!Function_Find("path_add", &id)) Assets_RegisterFunctions();
        Asset_ResetTables();
        Timeline_InstallHooks();  // moment events are the world's
    }
    void TearDown() override
    {
        // Kept results go first, while the tables and the loader are still up; the base TearDown
        // comes last because it undoes what the base SetUp began.
        s_kept.FreeAll();
        Path_FreeAll();
        Timeline_FreeAll();
        Asset_ResetTables();
        Timeline_Hooks() = TimelineHooks();
        LoaderTest::TearDown();
    }

    static inline KeptValues s_kept;  // call results, released in TearDown
    // The result starts out undefined, so a built-in that sets nothing yields undefined and not
    // stray data. Self and other are null, which limits this to built-ins that need no instance.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return s_kept.Keep(result);
    }
    // Reads the real field without looking at the kind, so use it only where the built-in answers
    // with a number.
    static double Num(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).real; }
    static std::string Raised(const char* name, std::vector<RValue> args)
    {
        return RaisedBy([&] { Call(name, args); });
    }
    // Makes a typed reference. Tests pass either this or a plain Real index, since the built-ins
    // accept both forms.
    static RValue PathRef(int32_t index)
    {
        RValue v;
        Asset_SetRef(&v, ASSET_PATH, index);
        return v;
    }
    // A straight square path of side 100.
    static int32_t Square(bool closed)
    {
        const int32_t p = Path_Add();
        CPath* path = Path_Get(p);
        path->closed = closed;
        // Inserting at the current count appends. The points run around the square, so an open
        // path has three sides and a closed one four.
        for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {100, 100}, {0, 100}}) path->InsertPoint(path->count, x, y, 100);
        return p;
    }
};

// A record with a fixed list of names, for kinds whose owners are elsewhere.
template <int Kind>
struct FakeTable {
    // One list per Kind, as each instantiation has its own static. The callbacks capture nothing
    // and read this list on each call, so a later edit to it shows at once without another
    // Install.
    static inline std::vector<const char*> names;
    static void Install(std::vector<const char*> list)
    {
        names = std::move(list);
        // The whole record is replaced, so no callback of the kind's real table stays behind next
        // to the two set here.
        AssetTable* t = Asset_Table(Kind);
        *t = AssetTable();
        t->count = [] { return static_cast<int32_t>(names.size()); };
        t->name = [](int32_t i) { return i >= 0 && i < static_cast<int32_t>(names.size()) ? names[i] : nullptr; };
    }
};

// Gives the same name to two kinds and checks which wins: "thing" is object 1 and sprite 0, and
// the object is found. Functions share one kind, with scripts numbered from 100000 and built-ins
// below that.
TEST_F(AssetsTest, LookupFollowsTheKindOrderAndReferenceRules)
{
    GameDescription g = SmallGame();
    g.AddScript("scr_go", "ret.e");
    ASSERT_TRUE(Load(g));
    Function_Add("t_builtin", Add, 0);
    FakeTable<ASSET_OBJECT>::Install({"obj_a", "thing"});
    FakeTable<ASSET_SPRITE>::Install({"thing"});
    FakeTable<ASSET_TILESET>::Install({"shared"});
    Path_Add();
    ASSERT_EQ(Path_Add(), 1);
    int32_t kind = -1;
    EXPECT_EQ(1, Asset_FindByName("thing", &kind));
    EXPECT_EQ(ASSET_OBJECT, kind);
    EXPECT_EQ(1, Asset_FindByName("__newpath1", &kind));
    EXPECT_EQ(ASSET_PATH, kind);
    // Both "shared" entries sit at index 0, so only the returned kind tells that the tile set won
    // over the path.
    FakeTable<ASSET_PATH>::Install({"shared"});
    EXPECT_EQ(0, Asset_FindByName("shared", &kind));
    EXPECT_EQ(ASSET_TILESET, kind);
    EXPECT_GE(Asset_FindByName("scr_go", &kind), 100000);
    EXPECT_EQ(ASSET_SCRIPT, kind);
    const int32_t builtin = Asset_FindByName("t_builtin", &kind);
    EXPECT_TRUE(builtin >= 0 && builtin < 100000 && kind == ASSET_SCRIPT);
    // 77 is a marker: a failed lookup returns -1 and must leave the caller's kind as it was.
    kind = 77;
    EXPECT_EQ(-1, Asset_FindByName("nothing", &kind));
    EXPECT_EQ(77, kind);

    // A reference to something other than an asset, here a list, gives -1 even though its index 3
    // is a plausible number.
    RValue list;
    list.kind = RV_REF;
    list.i64 = RefKind_MakeHandle(REFKIND_DS_LIST, 3);
    EXPECT_EQ(-1.0, Num("asset_get_index", {list}));
    RValue sprite;
    // Index 4 comes back although the sprite table has one entry: the index is taken from the
    // reference without asking whether the asset exists.
    Asset_SetRef(&sprite, ASSET_SPRITE, 4);
    EXPECT_EQ(4.0, Num("asset_get_index", {sprite}));
    EXPECT_EQ(1.0, Num("asset_get_type", {sprite}));
    EXPECT_EQ(-1, Asset_FromRef(&list, &kind));
    // Numbers that name no kind give an empty array and raise nothing. 12 is such a gap, just
    // below the tile sets at 13.
    for (int32_t k : {12, 99}) EXPECT_EQ(0, Call("asset_get_ids", {Real(k)}).arr->length);
    EXPECT_EQ(2, Call("asset_get_ids", {Real(ASSET_OBJECT)}).arr->length);
    EXPECT_STREQ("unknown", AssetKind_GetName(12));
    EXPECT_STREQ("tile set", AssetKind_GetName(13));
    EXPECT_EQ(nullptr, Asset_GetName(-1, ASSET_SCRIPT));
}

// Lookups after every kind of run-time change agree with a scan of the
// tables: the first asset of a name wins, and deleting it uncovers the next.
TEST_F(AssetsTest, LookupByNameFollowsRunTimeChanges)
{
    GameDescription g = SmallGame();
    for (const char* name : {"pth_twin", "pth_solo", "pth_twin"}) g.paths.push_back({false, name, 0, false, 4, {}});
    for (const char* name : {"tl_a", "tl_b"}) g.timelines.push_back({false, name, {}});
    ASSERT_TRUE(Load(g));
    // Folds a miss to (-1, -1) so that index and kind can be compared in one step.
    const auto find = [](const char* name) {
        int32_t kind = -1;
        const int32_t index = Asset_FindByName(name, &kind);
        return std::pair{index, index < 0 ? -1 : kind};
    };
    using Found = std::pair<int32_t, int32_t>;
    EXPECT_EQ(Found(0, ASSET_PATH), find("pth_twin"));
    // Deleting a path leaves its slot empty and moves nothing, so the second twin is still at 2.
    // Empty slots are not reused either: the next path gets 3 and the duplicate 4.
    Path_Delete(0);
    EXPECT_EQ(Found(2, ASSET_PATH), find("pth_twin"));
    Path_Delete(2);
    EXPECT_EQ(Found(-1, -1), find("pth_twin"));
    EXPECT_EQ(Found(3, ASSET_PATH), find(Path_GetName(Path_Add())));
    EXPECT_EQ(Found(4, ASSET_PATH), find(Path_GetName(Path_Duplicate(1))));
    EXPECT_EQ(Found(1, ASSET_PATH), find("pth_solo"));

    EXPECT_EQ(Found(1, ASSET_TIMELINE), find("tl_b"));
    Timeline_Delete(0);  // tl_b moves down a slot
    EXPECT_EQ(Found(0, ASSET_TIMELINE), find("tl_b"));
    EXPECT_EQ(Found(-1, -1), find("tl_a"));
    // The count stays at 2 after the delete, so the new timeline lands in slot 2 and not in the
    // slot 1 that tl_b left.
    EXPECT_EQ(Found(2, ASSET_TIMELINE), find(Timeline_GetName(Timeline_Add())));

    const int32_t room = Room_Add();
    EXPECT_EQ(Found(room, ASSET_ROOM), find(Room_GetName(room)));
    const int32_t copy = Room_Duplicate(room);
    EXPECT_EQ(Found(copy, ASSET_ROOM), find(Room_GetName(copy)));
    Room_FreeAll();
    EXPECT_EQ(Found(-1, -1), find("__newroom0"));

    // A table changed behind the registry's back is still not misread.
    FakeTable<ASSET_FONT>::Install({"fnt_a"});
    EXPECT_EQ(Found(0, ASSET_FONT), find("fnt_a"));
    // Renames the entry without touching the table record, so an answer remembered for fnt_a now
    // points at a slot with another name and must be rejected.
    FakeTable<ASSET_FONT>::names[0] = "fnt_b";
    EXPECT_EQ(Found(-1, -1), find("fnt_a"));
}

TEST_F(AssetsTest, ComputedPointsAndPositions)
{
    // Closing adds a computed point back at the start: 4 + 1 points and 4 * 100 of length, against
    // 4 points and 300 when open.
    const CPath& closed = *Path_Get(Square(true));
    EXPECT_EQ(5, closed.computedCount);
    EXPECT_FLOAT_EQ(400, closed.length);
    const CPath& open = *Path_Get(Square(false));
    EXPECT_EQ(4, open.computedCount);
    EXPECT_FLOAT_EQ(300, open.length);

    // At precision 0 a smooth open path is not subdivided: only its two ends remain, and the
    // middle point at (50, 80) leaves no computed point.
    CPath smooth;
    smooth.kind = 1;
    smooth.closed = false;
    smooth.precision = 0;
    for (auto [x, y] : {std::pair{0, 0}, {50, 80}, {100, 0}}) smooth.InsertPoint(smooth.count, x, y, 100);
    ASSERT_EQ(2, smooth.computedCount);
    EXPECT_EQ(100, smooth.computed[1].x);

    CPath empty;
    float x, y, speed;
    empty.GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ((std::vector<float>{0, 0, 100}), (std::vector<float>{x, y, speed}));
    // Positions past 1 stop at the last point. Half of 300 is 150: the whole first side and 50
    // along the second, hence (100, 50).
    open.GetPosition(2.0f, &x, &y, &speed);
    EXPECT_EQ((std::vector<float>{0, 100}), (std::vector<float>{x, y}));
    open.GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ((std::vector<float>{100, 50}), (std::vector<float>{x, y}));
}

TEST_F(AssetsTest, TableGrowthAndDeletedSlots)
{
    EXPECT_EQ(0, Path_Add());
    EXPECT_EQ(11, Path_Capacity());
    while (Path_Count() < 11) Path_Add();
    Path_Add();
    EXPECT_EQ(16, Path_Capacity());  // 11 * 3 / 2
    // A deleted slot is still in range, so reading it gives a neutral answer, while an index
    // outside the table raises. Deleting it again raises as well.
    EXPECT_EQ(1.0, Num("path_delete", {PathRef(3)}));
    EXPECT_EQ("string <undefined>", ShowValue(Call("path_get_name", {PathRef(3)})));
    EXPECT_EQ(-1.0, Num("path_get_length", {Real(3)}));
    EXPECT_NE(std::string::npos, Raised("path_get_length", {Real(-1)})
                                     .find("path_get_length argument 1 invalid reference to (path) - requested -1 max is 12"));
    EXPECT_NE(std::string::npos, Raised("path_delete", {Real(3)}).find("Trying to delete non-existing path."));
    EXPECT_EQ(12, RefKind_IndexOf(Call("path_add", {}).i64));
}

TEST_F(AssetsTest, EditsAndTransforms)
{
    const int32_t p = Square(false);
    // Precision is held to 0..8, so 20 becomes 8 and -3 becomes 0.
    Call("path_set_precision", {PathRef(p), Real(20)});
    EXPECT_EQ(8.0, Num("path_get_precision", {PathRef(p)}));
    Call("path_set_precision", {PathRef(p), Real(-3)});
    EXPECT_EQ(0.0, Num("path_get_precision", {PathRef(p)}));
    EXPECT_NE(std::string::npos, Raised("path_assign", {PathRef(p), PathRef(p)}).find("ERROR: Can not assign a path to itself!"));
    // Appending a path to itself must copy only the 4 points it had at the start, giving 8. Index
    // 8 is then one past the last, and its speed reads as 1, not 100.
    Call("path_append", {PathRef(p), PathRef(p)});
    EXPECT_EQ(8.0, Num("path_get_number", {PathRef(p)}));
    EXPECT_EQ(1.0, Num("path_get_point_speed", {PathRef(p), Real(8)}));

    const int32_t r = Path_Add();
    // The points are centred on (0, 0), so (1, 0) turned by 90 ends at (0, -1). The tolerance
    // absorbs what the sine and cosine leave over.
    for (auto [x, y] : {std::pair{-1, 0}, {1, 0}}) Path_Get(r)->InsertPoint(Path_Get(r)->count, x, y, 100);
    Call("path_rotate", {PathRef(r), Real(90)});
    EXPECT_NEAR(0.0, Num("path_get_point_x", {PathRef(r), Real(1)}), 1e-6);
    EXPECT_NEAR(-1.0, Num("path_get_point_y", {PathRef(r), Real(1)}), 1e-6);

    // Assigning into a deleted slot brings the path back at the same index.
    Path_Delete(r);
    Call("path_assign", {PathRef(r), PathRef(p)});
    EXPECT_EQ(8.0, Num("path_get_number", {PathRef(r)}));
}

TEST_F(AssetsTest, LoadedPathsClampTheirPrecision)
{
    GameDescription g = SmallGame();
    g.paths.push_back({false, "pth_a", 1, false, 30, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}});
    // An unused entry still takes up a slot, which keeps the indices of later paths as the file
    // numbered them.
    GamePathDesc unused;
    unused.unused = true;
    g.paths.push_back(unused);
    ASSERT_TRUE(Load(g));
    ASSERT_EQ(2, Path_Count());
    EXPECT_EQ(kPathMaxPrecision, Path_Get(0)->precision);
    EXPECT_STREQ("pth_a", Path_GetName(0));
    EXPECT_STREQ("<undefined>", Path_GetName(1));
    int32_t kind;
    EXPECT_EQ(0, Asset_FindByName("pth_a", &kind));
}

TEST_F(AssetsTest, DrawingEmitsOneStepShortOfTheEnd)
{
    // Static because the hook lambda captures nothing. The hook hands out the buffer that Draw
    // fills, so its size is the vertex count asked for.
    static std::vector<PathVertex> drawn;
    PathDrawHooks saved = Path_DrawHooks();
    Path_DrawHooks().reserveLineStrip = [](int32_t n) {
        drawn.assign(static_cast<size_t>(n), PathVertex{});
        return drawn.data();
    };
    const CPath& open = *Path_Get(Square(false));
    open.Draw(10, 20, false);
    ASSERT_EQ(75u, drawn.size());  // 300 / 4
    EXPECT_EQ(10, drawn[0].x);
    EXPECT_EQ(20, drawn[0].y);
    CPath huge;
    huge.length = 1e30f;
    drawn.clear();
    huge.Draw(0, 0, true);  // a count past the int range draws nothing
    EXPECT_TRUE(drawn.empty());
    Path_DrawHooks() = saved;
}

TEST_F(AssetsTest, TimelineMomentsStayOrdered)
{
    GameDescription g = SmallGame();
    g.AddScript("scr_m", "ret.e");
    for (const char* name : {"tl_a", "tl_b", "tl_c"}) g.timelines.push_back({false, name, {{0, "vxl_Script_scr_m"}, {5, ""}}});
    ASSERT_TRUE(Load(g));
    ASSERT_EQ(3, Timeline_Count());
    EXPECT_NE(0, Timeline_Get(0)->events[0]);
    EXPECT_EQ(0, Timeline_Get(0)->events[1]);
    const RValue added = Call("timeline_add", {});
    EXPECT_EQ(REFKIND_TIMELINE, RefKind_CodeOf(added.i64));
    EXPECT_EQ("string __newtimeline3", ShowValue(Call("timeline_get_name", {added})));
    // The script index equals the step, so each action shows which moment it belongs to. The steps
    // arrive unsorted and 20 comes twice, yet it ends up as a single moment.
    for (int32_t step : {30, 10, 20, 20}) Call("timeline_moment_add_script", {added, Real(step), Real(step)});
    const CTimeLine& t = *Timeline_Get(3);
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30}), t.times);
    EXPECT_EQ(Timeline_ScriptEntry(20), t.events[1]);
    // Clearing moves the later moments down but does not shrink the arrays: 30 is copied over 20,
    // and the last slot keeps its time 30 with action 0. The size therefore still reads 3.
    Call("timeline_moment_clear", {added, Real(20)});
    EXPECT_EQ((std::vector<int32_t>{10, 30, 30}), t.times);
    EXPECT_EQ((std::vector<TimelineAction>{Timeline_ScriptEntry(10), Timeline_ScriptEntry(30), 0}), t.events);
    EXPECT_EQ(3.0, Num("timeline_size", {added}));
    EXPECT_EQ(30.0, Num("timeline_max_moment", {added}));

    // Timelines after the deleted one move down, so tl_c goes from 2 to 1. The count stays at 4
    // with slot 3 empty, which is why deleting 3 raises.
    EXPECT_EQ(1.0, Num("timeline_delete", {Real(1)}));
    EXPECT_STREQ("tl_c", Timeline_GetName(1));
    EXPECT_EQ(0.0, Num("timeline_exists", {Real(3)}));
    EXPECT_EQ(4, Timeline_Count());
    EXPECT_NE(std::string::npos, Raised("timeline_delete", {Real(3)}).find("Trying to delete non-existing timeline."));
}

TEST_F(AssetsTest, DamagedEntriesFailTheLoadNamingTheField)
{
    GameDescription g = SmallGame();
    g.AddScript("scr_m", "ret.e");
    g.paths.push_back({false, "pth_a", 0, false, 4, {{0, 0, 100}}});
    g.timelines.push_back({false, "tl_a", {{0, "vxl_Script_scr_m"}}});
    const BuiltGame good = Build(g);
    const uint32_t path = good.assets.pathAt[0], timeline = good.assets.timelineAt[0];
    const uint32_t record = good.assets.momentRecordAt[0][0];
    struct Damage {
        uint32_t at, value;
        const char* message;
    };
    // Each case overwrites one 32-bit word of a good file. 0xFFFFFFFF, for example, reads as -1
    // when signed and is reported as a negative moment count.
    const Damage cases[] = {
        {good.chunks.at("PATH"), 0x10000000, "the slot list of chunk PATH"},
        {good.chunks.at("PATH") + 4, 0x7FFFFFF0, "chunk PATH, path 0: entry lies outside the chunk"},
        {path, static_cast<uint32_t>(good.bytes.size() + 16), "path 0: name is not terminated"},
        {path + 16, 0x15555556, "path 0 (pth_a): control point count does not fit"},
        {timeline + 4, 0xFFFFFFFF, "timeline 0 (tl_a): moment count is negative"},
        {timeline + 4, 0x10000000, "timeline 0 (tl_a): moments runs past the end"},
        {timeline + 12, 0x7FFFFFF0, "chunk TMLN, timeline 0, moment 0: event record lies outside the file"},
        {record + 8, 0x7FFFFFF0, "moment 0: event action lies outside the file"},
    };
    for (const Damage& d : cases) {
        // Every round damages a fresh copy, so the error can come only from this case's word.
        std::vector<uint8_t> bytes = good.bytes;
        Put32(&bytes, d.at, d.value);
        EXPECT_FALSE(LoadBytes(bytes)) << d.message;
        EXPECT_NE(std::string::npos, g_WadFile.error.find(d.message)) << g_WadFile.error;
        Load_Reset();
        WadFile_Free();
    }
}

}  // namespace

}  // namespace assets_test
