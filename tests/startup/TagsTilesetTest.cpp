// Asset tags and tile sets: tables loaded from built games, driven through
// their registered built-ins; damaged TAGS and BGND records fail the start.
#include "startup/LoaderSupport.h"
#include "support/CaptureFd.h"
#include "vm/RaiseCapture.h"
#include "program/RunProgram.h"

#include "core/ScriptObject.h"
#include "vm/ValueMakers.h"
#include "startup/AssetRegistry.h"
#include "startup/Path.h"
#include "startup/Tags.h"
#include "startup/Tileset.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

namespace tags_tileset_test {

using namespace loader_test;

namespace {

// Loads small games built in memory and calls the built-ins through the function table. Asset
// tables and load hooks are shared by the process, so each test sets them up anew and puts the
// hooks back.
class TagsTilesetTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        // A whole program run earlier leaves its registration on the load.
        savedHooks = Load_Hooks();
        // With the hook cleared, a load registers nothing; the functions the tests call are added
        // just below.
        Load_Hooks().registerBuiltins = nullptr;
        int32_t id;
        // The function table may still be filled from an earlier test, so one name of each group
        // is looked up before the group is added.
        if (!Function_Find("asset_add_tags", &id)) Assets_RegisterFunctions();
        // The layers' registrar places the tile-set queries.
        if (!Function_Find("tileset_get_name", &id))
            for (const FunctionEntry& f : Tileset_InfoFunctions()) Function_Add(f.name, f.handler, f.argc);
        Asset_ResetTables();
        // Sprites belong to drawing: a record with one name stands in for its table.
        AssetTable* sprites = Asset_Table(ASSET_SPRITE);
        sprites->count = [] { return 1; };
        sprites->name = [](int32_t i) -> const char* { return i == 0 ? "spr_a" : nullptr; };
    }
    void TearDown() override
    {
        // Values are released while the loader's state is still up, and the base tear-down
        // follows, in the reverse order of SetUp.
        s_kept.FreeAll();
        Asset_ResetTables();
        LoaderTest::TearDown();
        Load_Hooks() = savedHooks;
    }
    LoadHooks savedHooks;
    // Static so that the static helpers can use it, which in turn lets the lambdas passed to
    // RaisedBy call them without a capture.
    static inline KeptValues s_kept;  // strings, lists and call results, released in TearDown

    // The returned value stays owned by s_kept, so a test must not free it. It remains valid until
    // TearDown.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return s_kept.Keep(result);
    }
    // Reads the number without looking at the kind, so it suits only built-ins that return a
    // number.
    static double Num(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).real; }
    // A string value that the test keeps for its whole run.
    static RValue String(const char* text)
    {
        RValue v = Undefined();
        RValue_InitString(&v, text);
        return s_kept.Keep(v);
    }
    static RValue Texts(std::initializer_list<const char*> texts)
    {
        RValue v = Undefined();
        v.arr = Array_Create();
        v.kind = RV_ARRAY;
        for (const char* t : texts) {
            RValue s = String(t);
            v.arr->Push(&s);
        }
        return s_kept.Keep(v);
    }
    // Expects an array whose items are all strings, since it reads the text of each without
    // checking.
    static std::vector<std::string> Strings(const RValue& array)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < array.arr->length; ++i) out.push_back(array.arr->items[i].str->text);
        return out;
    }

    // Sprite 0 tagged a, b, c; path 0 tagged enemy.
    static GameDescription TaggedGame(uint32_t version = 1)
    {
        GameDescription g = SmallGame();
        g.paths.push_back({false, "pth", 0, true, 4, {}});
        g.tags = {true, version, {"a", "b", "c", "enemy"},
                  {{Tags_AssetKey(ASSET_SPRITE, 0), {"a", "b", "c"}}, {Tags_AssetKey(ASSET_PATH, 0), {"enemy"}}}};
        return g;
    }
};

TEST_F(TagsTilesetTest, TagListsFromTheChunkAndTheirBuiltIns)
{
    ASSERT_TRUE(Load(TaggedGame())) << g_WadFile.error;
    const RValue spr = String("spr_a");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Strings(Call("asset_get_tags", {spr})));
    EXPECT_EQ(1.0, Num("asset_remove_tags", {spr, String("a")}));
    // Removal moves the last tag into the gap instead of shifting the rest: a, b, c without a
    // becomes c, b.
    EXPECT_EQ((std::vector<std::string>{"c", "b"}), Strings(Call("asset_get_tags", {spr})));
    // The result is 1 when the call added a tag; the repeat below gives 0 because enemy is already
    // there.
    EXPECT_EQ(1.0, Num("asset_add_tags", {spr, Texts({"enemy", ""})}));
    EXPECT_EQ(0.0, Num("asset_add_tags", {spr, String("enemy")}));
    // All listed tags must be present for asset_has_tags, so the unknown one makes it fail, while
    // one match is enough for asset_has_any_tag.
    EXPECT_EQ(0.0, Num("asset_has_tags", {spr, Texts({"b", "nosuchtag"})}));
    EXPECT_EQ(1.0, Num("asset_has_any_tag", {spr, Texts({"b", "nosuchtag"})}));
    // Tags are compared with regard to case.
    EXPECT_EQ(0.0, Num("asset_has_tags", {spr, String("Enemy")}));
    RValue numbersOnly = Texts({});
    RValue five = Real(5);
    numbersOnly.arr->Push(&five);
    // Items that are not strings are passed over, so a list holding only the number 5 asks for
    // nothing and the answer is 1.
    EXPECT_EQ(1.0, Num("asset_has_tags", {spr, numbersOnly}));

    // Type -1 searches all types. The sprite received enemy above and the path had it from the
    // file, which makes two.
    const RValue any = Call("tag_get_asset_ids", {String("enemy"), Real(-1)});
    ASSERT_EQ(2, any.arr->length);
    // Both references have index 0, so the kind tells them apart. A set is used because the order
    // of the results is not part of the check.
    std::set<int32_t> kinds;
    for (int32_t i = 0; i < 2; ++i) {
        int32_t kind = -1;
        EXPECT_EQ(0, static_cast<int32_t>(Asset_FromRef(&any.arr->items[i], &kind)));
        kinds.insert(kind);
    }
    EXPECT_EQ((std::set<int32_t>{ASSET_SPRITE, ASSET_PATH}), kinds);
    EXPECT_EQ(1, Call("tag_get_asset_ids", {String("enemy"), Real(ASSET_SPRITE)}).arr->length);
    std::vector<std::string> names = Strings(Call("tag_get_assets", {String("enemy")}));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"pth", "spr_a"}), names);

    // A numeric index does not say what type of asset it means, so the type goes with it. The next
    // check reaches the same path by name.
    EXPECT_EQ(1.0, Num("asset_clear_tags", {Real(0), Real(ASSET_PATH)}));
    EXPECT_EQ(0, Call("asset_get_tags", {String("pth")}).arr->length);
}

TEST_F(TagsTilesetTest, TagArgumentMistakes)
{
    ASSERT_TRUE(Load(TaggedGame())) << g_WadFile.error;
    using testing::EndsWith;
    // Only the end is compared, because the raised text has more ahead of the line break.
    EXPECT_THAT(RaisedBy([] { Call("asset_get_tags", {Real(0)}); }),
                EndsWith("\nasset_get_tags() - asset type argument is required for numeric asset indexes"));
    EXPECT_THAT(RaisedBy([] { Call("asset_add_tags", {String("spr_a"), String("x"), Real(ASSET_PATH)}); }),
                EndsWith("\nasset_add_tags() - asset 'spr_a' is a sprite, but optional asset type argument specified "
                         "a path"));
    EXPECT_THAT(RaisedBy([] { Call("asset_has_any_tag", {String("spr_a")}); }),
                EndsWith("\nasset_has_any_tag() - wrong number of arguments"));
    CaptureFd out;
    // A wrong tag argument is printed, not raised: the call returns 0 and the game could go on.
    EXPECT_EQ(0.0, Num("asset_add_tags", {String("spr_a"), Real(5)}));
    EXPECT_NE(std::string::npos, out.Finish().find("asset_add_tags: parameter 2 should be string or array of strings\n"));
}

TEST_F(TagsTilesetTest, WithoutTheChunkQueriesFindNothing)
{
    ASSERT_TRUE(Load(SmallGame()));
    EXPECT_EQ(0, Call("tag_get_assets", {String("a")}).arr->length);
    EXPECT_EQ(0.0, Num("asset_has_any_tag", {String("spr_a"), String("a")}));
    // Tags can be added at run time even if the game file brought none, and the next query finds
    // them.
    EXPECT_EQ(1.0, Num("asset_add_tags", {String("spr_a"), String("a")}));
    EXPECT_EQ(1, Call("tag_get_assets", {String("a")}).arr->length);
}

// Row 7, 8, 9 animates tile 7; 3, 0 and 2, 2 show only their own tile.
TEST_F(TagsTilesetTest, TileSetsAndTheirInfo)
{
    GameDescription g = SmallGame();
    TPE page;
    page.untrimmedWidth = 64;
    page.untrimmedHeight = 32;
    g.pageEntries = {page};
    // Version 1 here has a page entry but no tile fields; the checks below expect its tile width
    // to be 0.
    GameBackgroundDesc old;
    old.name = "bg_old";
    old.version = 1;
    old.pageEntry = 0;
    GameBackgroundDesc tiles;
    tiles.name = "ts_tiles";
    tiles.tileWidth = 16;
    tiles.frameCount = 3;
    tiles.tileCount = 8;
    tiles.frameLength = 100000;
    // The table is flat, with 3 frames for each of 8 tiles, so the row of tile t starts at 3 * t.
    // Tile 7 fills 21 to 23, tile 3 starts at 9 and tile 2 at 6.
    tiles.frames.assign(24, 0);
    for (uint32_t f : {0u, 1u, 2u}) tiles.frames[21 + f] = 7 + f;
    tiles.frames[9] = 3;
    tiles.frames[6] = tiles.frames[7] = 2;
    // Copied for its sizes, then given a table of zeros, so that none of its tiles is animated.
    GameBackgroundDesc still = tiles;
    still.name = "ts_still";
    still.frames.assign(24, 0);
    GameBackgroundDesc unused;
    unused.unused = true;
    // The unused record keeps its slot, so ts_tiles has index 2 and ts_still index 3.
    g.backgrounds = {old, unused, tiles, still};
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    // Sizes and textures are taken from the page entries in this separate step, which has to
    // follow the load.
    Tileset_InitTextures();

    const CBackground* b = Background_Get(0);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(64, b->width);
    EXPECT_EQ(32, b->height);
    EXPECT_EQ(0, b->tile_width);
    EXPECT_EQ(-1, b->spriteIndex);
    EXPECT_EQ(-1, b->texture);
    // This tile set names no page entry, so it has no size either.
    EXPECT_EQ(0, Background_Get(2)->width);
    // Index 1 is the unused slot and 4 is one past the end; both give the same text instead of an
    // error.
    for (double index : {1, 4}) EXPECT_STREQ("<undefined>", Call("tileset_get_name", {Real(index)}).str->text);
    EXPECT_STREQ("ts_tiles", Call("tileset_get_name", {Real(2)}).str->text);
    int32_t kind = -1;
    EXPECT_EQ(2, Asset_FindByName("ts_tiles", &kind));
    EXPECT_EQ(ASSET_TILESET, kind);

    RValue info = Call("tileset_get_info", {Real(2)});
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(&info));
    // The stored frame length of 100000 is reported divided by 1000, as 100 ms.
    EXPECT_EQ(100.0, info.obj->FindVariableByName("frame_length_ms")->real);
    EXPECT_EQ(16.0, info.obj->FindVariableByName("tile_width")->real);
    CScriptObject* frames = info.obj->FindVariableByName("frames")->obj;
    // The frames struct is keyed by the tile number written as text, and holds an entry only for
    // animated tiles.
    const RValue* seven = frames->FindVariableByName("7");
    ASSERT_NE(nullptr, seven);
    EXPECT_EQ("array [real 7] [real 8] [real 9]", ShowValue(*seven));
    EXPECT_EQ(nullptr, frames->FindVariableByName("3"));
    EXPECT_EQ(nullptr, frames->FindVariableByName("2"));
    RValue none = Call("tileset_get_info", {Real(3)});
    CScriptObject* noFrames = none.obj->FindVariableByName("frames")->obj;
    for (int32_t tile = 0; tile < 8; ++tile) EXPECT_EQ(nullptr, noFrames->FindVariableByName(std::to_string(tile).c_str()));
    // An unused slot yields undefined, not a struct with empty fields.
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&(info = Call("tileset_get_info", {Real(1)}))));

    EXPECT_EQ(1.0, Num("font_add_get_enable_aa", {}));
    Call("font_add_enable_aa", {Real(0)});
    EXPECT_EQ(0.0, Num("font_add_get_enable_aa", {}));
    // Turns the setting back on, because it is shared and was 1 at the start of these checks.
    Call("font_add_enable_aa", {Real(1)});
}

// Overwrites four bytes with the lowest byte first, so 0x40000000 is stored as 00 00 00 40. The
// caller must keep at + 3 inside the vector.
void Set(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(TagsTilesetTest, DamagedRecordsFailTheStartNamingChunkEntryAndField)
{
    GameDescription g = TaggedGame();
    GameBackgroundDesc tiles;
    tiles.name = "ts";
    tiles.frameCount = 1;
    tiles.tileCount = 2;
    tiles.frames = {1, 2};
    g.backgrounds = {tiles};
    const BuiltGame good = Build(g);
    // An offset 64 bytes past the end of the file, used wherever a reference has to point outside
    // it.
    const uint32_t far = static_cast<uint32_t>(good.bytes.size()) + 64;
    const uint32_t bgnd = good.chunks.at("BGND"), tags = good.chunks.at("TAGS");
    const uint32_t bg = good.assets.backgroundAt[0], entry = good.assets.tagAssetAt[0];
    struct Damage {
        uint32_t at, value;
        const char* message;
    };
    // Both large frame values are chosen to strain the size calculation: 0x40000000 frames for 2
    // tiles are 0x80000000 entries, more than a signed 32-bit number holds. 0xFFFFFFFF and
    // 0xFFFFFFFE read as -1 and -2. In tags + 8 + 16 + 4 the 16 skips four name offsets of 4 bytes
    // and the 4 skips the asset count, which leads to the first entry offset.
    const Damage cases[] = {
        {bgnd, 0x10000000, "chunk BGND"},
        {bgnd + 4, far, "chunk BGND, background 0: entry lies outside the chunk"},
        {bg, far, "background 0: name is not terminated inside the file"},
        {bg + 16, far, "background 0 (ts): texture page entry lies outside the file"},
        {bg + 48, 0xFFFFFFFFu, "background 0 (ts): tile count is negative"},
        {bg + 44, 0x40000000, "background 0 (ts): tile frames runs past the end of the chunk"},
        {bg + 48, 0x7FFFFFFF, "background 0 (ts): tile frames runs past the end of the chunk"},
        {tags + 4, 0x10000000, "chunk TAGS"},
        {good.assets.tagNamesAt, far, "chunk TAGS, tag name 0: text is not terminated"},
        {tags + 8 + 16 + 4, far, "chunk TAGS, asset entry 0: entry lies outside the chunk"},
        {entry + 4, 0xFFFFFFFEu, "asset entry 0: tag count is negative"},
        {entry + 4, 0x10000000, "asset entry 0: tag list runs past the end of the chunk"},
        {entry + 8, far, "asset entry 0: tag 0 is not a text inside the file"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.message);
        // Each case damages a new copy, so one wrong field alone must cause the message.
        std::vector<uint8_t> bytes = good.bytes;
        Set(bytes, d.at, d.value);
        EXPECT_FALSE(LoadBytes(bytes));
        EXPECT_NE(std::string::npos, g_WadFile.error.find(d.message)) << g_WadFile.error;
        // Clears what the failed load left before the next case starts.
        Load_Reset();
    }
    // The unchanged bytes still load, so the failures above come from the damage and not from the
    // game itself.
    EXPECT_TRUE(LoadBytes(good.bytes)) << g_WadFile.error;
}

// A page entry reference inside the file that TPAG does not hold leaves the
// tile set without a texture or size, reported once; the game still starts.
TEST_F(TagsTilesetTest, APageEntryTpagDoesNotHoldIsDropped)
{
    GameDescription g = SmallGame();
    TPE page;
    page.untrimmedWidth = 64;
    page.untrimmedHeight = 32;
    // A recognizable page number that the last check expects back as the texture id.
    page.texturePage = 5;
    g.pageEntries = {page};
    GameBackgroundDesc tiles;
    tiles.name = "ts";
    tiles.pageEntry = 0;
    g.backgrounds = {tiles};
    const BuiltGame good = Build(g);
    const uint32_t bg = good.assets.backgroundAt[0], tpe = good.tpeAt[0];
    struct Damage {
        uint32_t at, value, refersTo;
    };
    // The first three cases redirect the background's reference at bg + 16. The last leaves it
    // alone and sets the TPAG count to 0, so a formerly good offset is no longer held. refersTo is
    // the offset expected in the message.
    const Damage cases[] = {
        {bg + 16, tpe + 2, tpe + 2},             // inside an entry
        {bg + 16, tpe + 1, tpe + 1},             // odd
        {bg + 16, bg, bg},                       // the background's own record
        {good.chunks.at("TPAG"), 0, tpe},        // TPAG holds no entries
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.refersTo);
        std::vector<uint8_t> bytes = good.bytes;
        Set(bytes, d.at, d.value);
        ASSERT_TRUE(LoadBytes(bytes)) << g_WadFile.error;
        // Capturing starts after the load, so the message found below was printed by
        // Tileset_InitTextures.
        CaptureFd out;
        Tileset_InitTextures();
        const std::string message = "Tile set 0 (ts): offset " + std::to_string(d.refersTo) +
                                    " is not a texture page entry of TPAG; it has no texture\n";
        EXPECT_NE(std::string::npos, out.Finish().find(message));
        const CBackground* b = Background_Get(0);
        EXPECT_EQ((std::vector<int32_t>{0, 0, -1}), (std::vector<int32_t>{b->width, b->height, b->TextureId()}));
        const RValue info = Call("tileset_get_info", {Real(0)});
        EXPECT_EQ(RV_OBJECT, RValue_GetKind(&info));
        Load_Reset();
    }
    // With the reference intact the same game gets its texture, which shows that only the damaged
    // offset was refused.
    ASSERT_TRUE(LoadBytes(good.bytes));
    Tileset_InitTextures();
    EXPECT_EQ(5, Background_Get(0)->TextureId());
}

class TagsProgramTest : public program_test::ProgramTest {};

// An unknown version is reported and the game goes on without tags.
TEST_F(TagsProgramTest, AnUnknownTagsVersionIsReportedAndTheGameRuns)
{
    GameDescription g;
    g.AddScript("main", "ret.e");
    // The data does tag path 0 with a, but carries version 2, so a result of 0 below means that
    // the tags were ignored and not that none matched.
    g.tags = {true, 2, {"a"}, {{Tags_AssetKey(ASSET_PATH, 0), {"a"}}}};
    g.paths.push_back({false, "pth", 0, true, 4, {}});
    // Prints the number of assets tagged a, which makes the outcome visible in the program's
    // output.
    g.code.push_back({"init",
                      "push.s \"a\"\nconv.s.v\ncall.i tag_get_assets {argc=1}\n"
                      "call.i array_length {argc=1}\ncall.i show_debug_message {argc=1}\npopz.v",
                      0});
    g.globalScripts = {"init"};
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_Build(g, &built, &error)) << error;
    std::ofstream(Path("g.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    const program_test::ProgramRun run = Run({"-game", "g.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("unknown TAGS_VERSION:2 expected:1\n")) << run.out;
    // The line breaks on both sides require a line that is just 0, so a 0 inside another number or
    // message does not count.
    EXPECT_NE(std::string::npos, run.out.find("\n0\n")) << run.out;
}

}  // namespace

}  // namespace tags_tileset_test
