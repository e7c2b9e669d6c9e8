// Texture groups and the texture load manager in process: the TGIN chunk
// and its damaged forms, the group table's indices and growth, the status
// codes, and page requests read, decoded (held by the test until released),
// cancelled and failed.
#include "GfxFixture.h"

#include "builder/GameBuilder.h"
#include "builder/TexturePacker.h"
#include "core/JobManager.h"
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoad.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"
#include "support/WaitFor.h"
#include "vm/Values.h"

#include "core/ScriptString.h"
#include "gfx/TextureBuiltins.h"
#include "startup/BuiltinRegistry.h"
#include "vm/FunctionTable.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncPost.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace texture_group_test {
namespace texture_group_test {
namespace {

// Checks texture groups from the data file to the loaded page: games built in memory are loaded
// for the group table, raw chunk bytes go straight to TGIN_Load, and pages backed by files on disk
// go through TextureLoadManager. Requests advance when a test calls Update, while workers do the
// reading and decoding, so tests step until the request counts reach zero. The group table,
// texture table and manager are global; each fixture clears them around a test, and the derived
// fixtures add a job manager with a scratch directory or the script built-ins.
class TextureGroupTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Image_InstallDecoders();
        Textures_Install();
        GR_TextureGroup_Clear();
        // Tests change switches such as `asynchronous` and `debugMessages`, so each starts from
        // default settings.
        TextureLoadManager::Config() = TextureLoadManager::Settings();
    }
    void TearDown() override
    {
        // Held decodes are let go before the wait below, since a request held in decoding does not
        // end however often Update runs.
        TextureLoadManager::HoldDecodes(false);
        TextureLoadManager::Clear();
        // Cancelled records end within a few steps once their workers reported.
        WaitFor([] {
            TextureLoadManager::Update();
            return TextureLoadManager::TextureRequestCount() == 0 && TextureLoadManager::GroupRequestCount() == 0;
        });
        GfxTest::TearDown();
        GR_TextureGroup_Clear();
        GR_Texture_ClearTable();
        WadFile_Free();
    }

    // Builds the described game in memory and loads its bytes; `out`, when given, receives what
    // the load printed.
    static bool Load(const GameDescription& game, std::string* out = nullptr)
    {
        BuiltGame built;
        std::string error;
        EXPECT_TRUE(Game_Build(game, &built, &error)) << error;
        return LoadBytes(built.bytes, out);
    }

    // Both tables are emptied first, so the loaded game's groups and pages are numbered from 0
    // whatever the test loaded before.
    static bool LoadBytes(const std::vector<uint8_t>& bytes, std::string* out = nullptr)
    {
        GR_Texture_ClearTable();
        GR_TextureGroup_Clear();
        WadFile_SetImage(bytes.data(), bytes.size());
        CaptureFd capture;
        // LoadGameData runs only if Code_Load succeeded, and the capture spans both, so `out`
        // holds the lines of either.
        const bool ok = Code_Load() && LoadGameData();
        if (out) *out = capture.Finish();
        return ok;
    }

    // A game with two in-file pages and the groups given.
    static GameDescription TwoPages(std::vector<GameTextureGroupDesc> groups)
    {
        GameDescription game;
        for (int i = 0; i < 2; ++i) {
            GameTexturePageDesc page;
            page.width = page.height = 4;
            PNG_EncodeRGBA(std::vector<uint32_t>(16, 0xFF0000FFu).data(), 4, 4, &page.data, nullptr);
            game.texturePages.push_back(page);
        }
        game.textureGroups = std::move(groups);
        return game;
    }
};

GameTextureGroupDesc Group(const std::string& name, int32_t type, std::vector<int32_t> pages)
{
    GameTextureGroupDesc g;
    g.name = name;
    g.loadType = type;
    g.pages = std::move(pages);
    return g;
}

TEST_F(TextureGroupTest, TheChunkGivesGroupsWithTheirPagesAndStatus)
{
    // Page 1 is listed by "first" and again by "__QZ__own", while page 0 is listed by "first"
    // alone.
    ASSERT_TRUE(Load(TwoPages({Group("first", 0, {1, 0}), Group("empty", 0, {}), Group("__QZ__own", 0, {1})})));
    ASSERT_EQ(3, GR_TextureGroup_Count());
    const TextureGroup* g = GR_TextureGroup_Get(0);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(2u, g->textures.size());
    // textures[1] is page 0, which no later group claims, so it leads back to "first"; textures[0]
    // is page 1 and belongs to group 2.
    EXPECT_EQ(g, GR_TextureGroup_FindByTexture(g->textures[1]));
    // Names are matched without regard to case.
    EXPECT_EQ(0, GR_TextureGroup_Find("FIRST"));
    EXPECT_EQ(-1, GR_TextureGroup_Find("nothing"));
    // A page belongs to the last group that lists it; __QZ__ pages load on demand.
    EXPECT_EQ(2, GR_Texture_Entry(g->textures[0])->group);
    EXPECT_EQ(1, GR_Texture_Entry(g->textures[0])->onDemand);
    // Group 1 has no pages to wait for, so updating its status takes it directly to 3; index 7 is
    // past the three groups and gives -1.
    GR_TextureGroup_UpdateStatus(1);
    EXPECT_EQ(3, GR_TextureGroup_GetStatus(1));
    EXPECT_EQ(-1, GR_TextureGroup_GetStatus(7));
}

TEST_F(TextureGroupTest, RunTimeGroupsGrowTheTableByFiveAndReuseFreedIndices)
{
    ASSERT_TRUE(Load(TwoPages({Group("a", 0, {0}), Group("b", 1, {1})})));
    EXPECT_FALSE(GR_TextureGroup_Delete(0));  // a data-file group
    int32_t index = -1;
    GR_TextureGroup_Add(&index);
    EXPECT_EQ(2, index);
    // The two data-file groups fill the table, so the first added group takes index 2 and the
    // table grows from 2 to 7.
    EXPECT_EQ(7, GR_TextureGroup_Count());
    // These five take indices 3 to 7. Index 7 no longer fits in a table of 7, so the last one
    // grows it to 12.
    for (int i = 0; i < 5; ++i) GR_TextureGroup_Add(&index)->loadType = TEXGROUP_RUNTIME;
    EXPECT_EQ(7, index);
    EXPECT_EQ(12, GR_TextureGroup_Count());
    // Index 4 was marked as a run-time group in the loop, so it can be deleted once; the second
    // call finds it empty. The next group added fills that gap rather than taking index 8.
    EXPECT_TRUE(GR_TextureGroup_Delete(4));
    EXPECT_FALSE(GR_TextureGroup_Delete(4));
    EXPECT_EQ(nullptr, GR_TextureGroup_Get(4));
    GR_TextureGroup_Add(&index);
    EXPECT_EQ(4, index);
}

TEST_F(TextureGroupTest, FreedTextureSlotsAreHandedOutAgainLowestFirst)
{
    int32_t ids[4];
    for (int32_t& id : ids) {
        id = GR_Texture_AllocSlot();
        GR_Texture_Entry(id)->inUse = 1;
    }
    // Freed in the order 2, 1, to show that reuse follows the slot number and not the order of
    // release.
    GR_Texture_Free(ids[2]);
    GR_Texture_Free(ids[1]);
    // A deleted run-time group's page slots are free too.
    int32_t group = -1;
    TextureGroup* g = GR_TextureGroup_Add(&group);
    g->loadType = TEXGROUP_RUNTIME;
    g->textures = {ids[0]};
    GR_Texture_Entry(ids[0])->fileIndex = -2;
    ASSERT_TRUE(GR_TextureGroup_Delete(group));
    // The group's deletion freed ids[0], so the three gaps come back in ascending order, and the
    // fourth request gets a fresh slot after ids[3].
    for (int32_t expected : {ids[0], ids[1], ids[2], ids[3] + 1}) {
        const int32_t id = GR_Texture_AllocSlot();
        EXPECT_EQ(expected, id);
        GR_Texture_Entry(id)->inUse = 1;
    }
}

// A slot released twice is still handed out once; entries keep their
// address while the table grows past a block of pages.
TEST_F(TextureGroupTest, ReleasedSlotsAreHandedOutOnceAndEntriesStayPut)
{
    const int32_t first = GR_Texture_AllocSlot();
    TexturePage* entry = GR_Texture_Entry(first);
    entry->inUse = 1;
    std::vector<int32_t> more;
    for (int i = 0; i < 600; ++i) {
        more.push_back(GR_Texture_AllocSlot());
        GR_Texture_Entry(more.back())->inUse = 1;
    }
    EXPECT_EQ(entry, GR_Texture_Entry(first));
    GR_Texture_ReleaseSlot(more[7]);
    GR_Texture_ReleaseSlot(more[7]);
    EXPECT_EQ(more[7], GR_Texture_AllocSlot());
    GR_Texture_Entry(more[7])->inUse = 1;
    // With the one released slot in use again, the next is a new one past the end; a second entry
    // for more[7] would have come out here instead.
    EXPECT_EQ(more.back() + 1, GR_Texture_AllocSlot());
}

TEST_F(TextureGroupTest, DamagedChunksAreRefusedWithTheirReason)
{
    // The body is read from offset 16 of a 64-byte file filled with 0xAB; the
    // group entry at 32 is the body's words 4 to 11.
    struct Case {
        const char* what;
        std::vector<uint32_t> body;  // from offset 16
        bool loads;
        // Looked for as a part of the message; an empty text matches any message.
        const char* reason;
    };
    // Words 0 to 2 are the version, the group count and the first entry's file offset. 0x40000000
    // offsets of 4 bytes make 2^32, which wraps to 0 in 32 bits. An entry at 60 runs past byte 64.
    // The unterminated name starts at 60, where the eleven words stop and the 0xAB filling has no
    // zero byte. A list of one word at 62 would end at 66, and the huge count is itself the word
    // at 60. Offsets of 0 mean the part is absent, which loads.
    const Case cases[] = {
        {"newer version", {2, 1, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, ""},
        {"too many groups", {1, 0x40000000}, false, "do not fit"},
        {"entry outside", {1, 1, 60}, false, "lies outside"},
        {"name outside", {1, 1, 32, 0, 5000, 0, 0, 0, 0, 0, 0, 0}, false, "name of texture group 0"},
        {"name unterminated", {1, 1, 32, 0, 60, 0, 0, 0, 0, 0, 0}, false, "name of texture group 0"},
        {"list outside", {1, 1, 32, 0, 0, 0, 0, 1, 62, 0, 0, 0}, false, "texture list"},
        {"list count huge", {1, 1, 32, 0, 0, 0, 0, 1, 60, 0, 0, 0x7FFFFFFF}, false, "texture list"},
        {"absent everything", {1, 1, 32, 0, 0, 0, 0, 1, 0, 0, 0, 0}, true, ""},
    };
    for (const Case& c : cases) {
        GR_TextureGroup_Clear();
        std::vector<uint8_t> file(64, 0xAB);
        // Stores each word lowest byte first and stops at the end of the 64-byte file.
        for (size_t i = 0; i < c.body.size() && 16 + 4 * i + 4 <= file.size(); ++i)
            for (int b = 0; b < 4; ++b) file[16 + 4 * i + b] = static_cast<uint8_t>(c.body[i] >> (8 * b));
        std::string why;
        const bool ok = TGIN_Load(file.data(), file.size(), file.data() + 16, 48, &why);
        EXPECT_EQ(c.loads, ok) << c.what;
        EXPECT_NE(std::string::npos, why.find(c.reason)) << c.what << ": " << why;
        // A refused chunk leaves no group behind, not even a partly read one.
        EXPECT_EQ(c.loads ? 1 : 0, GR_TextureGroup_Count()) << c.what;
    }
}

TEST_F(TextureGroupTest, PageIndicesOutsideTheTableAreDroppedWithALine)
{
    std::string out;
    ASSERT_TRUE(Load(TwoPages({Group("g", 0, {0, 9, -3, 1})}), &out));
    // The game has pages 0 and 1, so 9 and -3 are dropped and the group keeps the other two.
    EXPECT_EQ(2u, GR_TextureGroup_Get(0)->textures.size());
    EXPECT_NE(std::string::npos, out.find("Texture group \"g\" lists texture 9, which the game does not have")) << out;
    EXPECT_NE(std::string::npos, out.find("lists texture -3")) << out;
}

// A run-time group of one page read from `file`.
struct FilePage {
    int32_t group = -1, id = -1;
    TexturePage* page = nullptr;

    // Sets up the group and page by hand, as a page not yet read: in use, without a native
    // texture, and 1 x 1 until the file gives the real size. `textures` and `fileNames` run in
    // parallel, so the page's file is found at its own position in the group.
    explicit FilePage(const std::string& file)
    {
        TextureGroup* g = GR_TextureGroup_Add(&group);
        g->name = "files";
        g->loadType = TEXGROUP_RUNTIME;
        id = GR_Texture_AllocSlot();
        page = GR_Texture_Entry(id);
        page->inUse = 1;
        page->fileIndex = -2;
        page->group = group;
        page->width = page->height = page->actualWidth = page->actualHeight = 1;
        g->textures = {id};
        g->fileNames = {file};
    }
};

// Adds what file-backed requests need: a job manager with two workers put in place of the global
// one, and a scratch directory for the files they read.
class TextureRequestTest : public TextureGroupTest {
protected:
    void SetUp() override
    {
        TextureGroupTest::SetUp();
        m_saved = g_pJobManager;
        m_jobs.Init(2);
        g_pJobManager = &m_jobs;
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a string literal.
        char name[] = "/tmp/ravlin-texgroup-XXXXXX";
        m_dir = mkdtemp(name);
    }
    void TearDown() override
    {
        // The base class goes first because it waits for outstanding requests, whose jobs run on
        // m_jobs and read files in m_dir. Restoring the old manager or removing the directory
        // earlier would pull them from under running workers.
        TextureGroupTest::TearDown();
        g_pJobManager = m_saved;
        std::filesystem::remove_all(m_dir);
    }

    std::string Png(const std::string& name, int32_t w, int32_t h, uint32_t colour)
    {
        std::vector<uint8_t> png;
        PNG_EncodeRGBA(std::vector<uint32_t>(static_cast<size_t>(w) * h, colour).data(), w, h, &png, nullptr);
        return Bytes(name, png);
    }
    std::string Bytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    // Frames until the page's requests are gone (or truly stuck).
    static int Settle()
    {
        int frames = 0;
        WaitFor([&] {
            TextureLoadManager::Update();
            ++frames;
            return TextureLoadManager::TextureRequestCount() == 0 && TextureLoadManager::GroupRequestCount() == 0;
        });
        return frames;
    }

    JobManager m_jobs;
    JobManager* m_saved = nullptr;
    std::string m_dir;
};

TEST_F(TextureRequestTest, WithTheAsynchronousSwitchClearAPageLoadsBeforeGetReturns)
{
    // With the switch clear, GR_Texture_Get does the whole load itself, so the test needs no
    // Update before it looks at the page.
    TextureLoadManager::Config().asynchronous = false;
    TextureLoadManager::Config().debugMessages = 1;
    const FilePage f(Png("a.png", 100, 50, 0xFF00FF00u));
    CaptureFd capture;
    const TexturePage* page = GR_Texture_Get(f.id, false, false, false, true);
    const std::string out = capture.Finish();
    ASSERT_EQ(f.page, page);
    ASSERT_NE(nullptr, page->native);
    EXPECT_FALSE(page->borrowed);
    EXPECT_EQ(100, page->width);
    // The page began as 1 x 1; its texel size must be worked out again from the decoded 100 x 50
    // image, giving 1/50.
    EXPECT_FLOAT_EQ(1.0f / 50, page->texelHeight);
    EXPECT_NE(std::string::npos, out.find("Loaded texture - " + m_dir + "/a.png - ")) << out;
    EXPECT_GE(GR_TextureGroup_GetStatus(f.group), 2);
}

TEST_F(TextureRequestTest, UnloadingWhileADecodeIsHeldCancelsThePage)
{
    const FilePage f(Png("a.png", 8, 8, 0xFF0000FFu));
    TextureLoadManager::HoldDecodes(true);
    // The first check finds no texture, starts the request and returns false; later Updates carry
    // it on.
    EXPECT_FALSE(GR_Texture_CheckReady(f.id, false, false, false, true));
    int frames = 0;
    WaitFor([&] {
        TextureLoadManager::Update();
        ++frames;
        return TextureLoadManager::HeldDecodeCount() == 1;
    });
    // Held: the request waits however many frames pass.
    for (int i = 0; i < 5; ++i) TextureLoadManager::Update();
    EXPECT_EQ(1, TextureLoadManager::TextureRequestCount());
    EXPECT_EQ(TEXREQ_DECODING, TextureLoadManager::FindTextureRequestFor(f.id, true)->state.load());
    // Unloading is accepted at once, but the record has to stay until the worker has reported, so
    // the request is still found below.
    EXPECT_TRUE(TextureLoadManager::UnloadGroup(f.group));
    TextureLoadManager::HoldDecodes(false);
    const TextureRequest* r = TextureLoadManager::FindTextureRequestFor(f.id, true);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(TEXREQ_DECODED, r->state.load());
    // The finished decode is seen by this Update, which cancels the request instead of making a
    // texture from the pixels. `r` is last read before Settle, which runs until no request is
    // left.
    TextureLoadManager::Update();
    EXPECT_EQ(TEXREQ_CANCELLED, r->state.load());
    Settle();
    EXPECT_EQ(nullptr, f.page->native);
    EXPECT_EQ(0, GR_TextureGroup_GetStatus(f.group));
}

TEST_F(TextureRequestTest, MissingAndCorruptFilesFailTheirGroup)
{
    // A whole PNG signature and an IHDR header announcing 13 bytes, of which two follow, so the
    // file looks like a PNG but ends inside its first chunk.
    std::vector<uint8_t> corrupt = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2};
    const std::string files[] = {m_dir + "/missing.png", Bytes("corrupt.png", corrupt), Bytes("short.bin", {1, 2})};
    for (const std::string& file : files) {
        // Each file gets a new group and page, so a failure marked for one file cannot carry over
        // to the next.
        const FilePage f(file);
        EXPECT_FALSE(GR_Texture_CheckReady(f.id, false, false, false, true)) << file;
        Settle();
        EXPECT_EQ(-1, f.page->loadFailed) << file;
        EXPECT_EQ(nullptr, f.page->native) << file;
        EXPECT_TRUE(GR_TextureGroup_Get(f.group)->failed) << file;
        // A failed page is not read again on every use.
        EXPECT_FALSE(GR_Texture_CheckReady(f.id, false, false, false, true));
        EXPECT_EQ(0, TextureLoadManager::TextureRequestCount());
    }
}


// The texture built-ins called by name, as scripts reach them.
class TextureBuiltinsTest : public TextureGroupTest {
protected:
    void SetUp() override
    {
        TextureGroupTest::SetUp();
        Function_Shutdown();
        TextureBuiltins_Install();
        InitVXLFunctions();
    }
    void TearDown() override
    {
        Function_Shutdown();
        TextureGroupTest::TearDown();
    }

    // Calls the built-in with one argument and reads the result as a number. The argument stays
    // the caller's to release, which matters for strings.
    static double Number(const char* name, RValue arg)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, nullptr, nullptr, 1, &arg);
        return result.real;
    }
    // Makes a new script string that the caller has to release with RValue_Free, as Named does
    // after its call.
    static RValue Text(const std::string& text)
    {
        ScriptString* s = ScriptString_Create(text.c_str());
        RValue v = MakeValue(RV_STRING, 0);
        v.str = s;
        return v;
    }
    static double Named(const char* name, const std::string& group)
    {
        RValue arg = Text(group);
        const double r = Number(name, arg);
        RValue_Free(&arg);
        return r;
    }

    // A page of `w` x `h` texels whose image takes `used` of its width.
    static int32_t Page(int32_t w, int32_t h, int32_t used)
    {
        const std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF0000FFu);
        // The byte size is w * h * 4 for RGBA8. The width is then overwritten with `used`, so the
        // page claims less than its texture holds.
        const int32_t id = GR_Texture_CreateFromMemory(w, h, pixels.data(), w * h * 4, TEXFORMAT_RGBA8, 0);
        GR_Texture_Entry(id)->width = static_cast<int16_t>(used);
        return id;
    }
    static void Group(const char* name, std::vector<int32_t> pages)
    {
        int32_t index = -1;
        TextureGroup* g = GR_TextureGroup_Add(&index);
        g->name = name;
        g->loadType = TEXGROUP_RUNTIME;
        // Membership is kept in both directions, in the page's `group` and the group's `textures`.
        // The pages are marked before the list is moved away.
        for (int32_t id : pages) GR_Texture_Entry(id)->group = index;
        g->textures = std::move(pages);
    }
};

TEST_F(TextureBuiltinsTest, APagesWidthIsTheShareOfItsTextureTheImageUses)
{
    // 100 of 128 texels are used, and 100 / 128 = 0.78125; the height was left at 64 of 64, which
    // gives 1.
    EXPECT_DOUBLE_EQ(0.78125, Number("texture_get_width", Real(Page(128, 64, 100))));
    EXPECT_DOUBLE_EQ(1.0, Number("texture_get_height", Real(Page(128, 64, 100))));
}

TEST_F(TextureBuiltinsTest, FlushingAGroupEvictsExactlyItsPages)
{
    const int32_t a0 = Page(8, 8, 8), a1 = Page(8, 8, 8), b = Page(8, 8, 8), loose = Page(8, 8, 8);
    Group("a", {a0, a1});
    Group("b", {b});
    // Every page is put on the device first, so a later 0 can come only from the flush.
    for (int32_t id : {a0, a1, b, loose}) ASSERT_TRUE(Graphics::PrepareTexture(GR_Texture_Entry(id)->native));
    for (int32_t id : {a0, a1, b, loose}) ASSERT_EQ(1, Number("texture_is_ready", Real(id))) << id;
    // The same built-ins take a group's name as a string or a single page's id as a number.
    Named("texture_flush", "a");
    EXPECT_EQ(0, Named("texture_is_ready", "a"));
    EXPECT_EQ(1, Named("texture_is_ready", "b"));
    for (int32_t id : {a0, a1}) EXPECT_EQ(0, Number("texture_is_ready", Real(id))) << id;
    for (int32_t id : {b, loose}) EXPECT_EQ(1, Number("texture_is_ready", Real(id))) << id;
    // The pages stay in the table and come back when used.
    EXPECT_NE(nullptr, GR_Texture_Entry(a0)->native);
    Named("texture_prefetch", "a");
    EXPECT_EQ(1, Named("texture_is_ready", "a"));
}

TEST_F(TextureRequestTest, APageWithoutAGroupIsReadFromItsNumberedFile)
{
    const FilePage f(m_dir + "/unused.png");
    f.page->fileIndex = 7;
    // Neither -1 nor an index far past the table names a group, so the file name is formed from
    // fileIndex 7 and not from the group's list.
    for (int32_t group : {-1, f.group + 40}) {
        f.page->group = group;
        TextureRequest* r = TextureLoadManager::NewTextureRequest(f.id, false);
        EXPECT_FALSE(TextureLoadManager::ProcessTextureRequest(r, false));
        EXPECT_EQ("texture_7.qztex", r->fileName) << group;
        // The request was processed directly here, so the test deletes it itself.
        delete r;
    }
}

int32_t g_lastLoadStatus = 0;
// Stands in for the hook that builds the async event's map: it keeps the "status" value and
// returns -1 without creating a map.
int32_t RecordStatus(int32_t count, const AsyncMapPair* pairs)
{
    for (int32_t i = 0; i < count; ++i)
        if (std::string(pairs[i].key) == "status") g_lastLoadStatus = static_cast<int32_t>(pairs[i].number);
    return -1;
}

TEST_F(TextureRequestTest, ASpriteLoadWhoseSpriteSlotIsEmptyEndsWithoutASprite)
{
    // The slot emptied without the deletion mark (no sprite code says it exists).
    const AsyncPayloadHooks saved = Async_PayloadHooks();
    Async_PayloadHooks().createMap = RecordStatus;
    g_lastLoadStatus = 0;
    auto* job = new SpriteLoadJob();
    // No sprite was loaded, so slot 3 is empty when the job comes to build its sprite.
    job->spriteIndex = 3;
    job->fileName = "s.png";
    TextureLoadManager::ProcessJob(job);
    {
        // The state is moved straight to the build step, under the manager's lock, so the outcome
        // does not depend on reading s.png.
        std::lock_guard<std::recursive_mutex> lock(TextureLoadManager::Lock());
        job->state = SPRITELOAD_BUILD;
    }
    TextureLoadManager::Update();
    // The first Update finds the slot empty and records that; the second reports status -3 through
    // the hook. `job` is read between the two and not after, since a finished job leaves the
    // manager.
    EXPECT_EQ(SPRITELOAD_NO_SPRITE, job->state.load());
    TextureLoadManager::Update();
    EXPECT_EQ(-3, g_lastLoadStatus);
    while (TextureLoadManager::JobCount() > 0) TextureLoadManager::Update();
    // The saved hooks go back before the queue is drained, so the events left over no longer reach
    // RecordStatus.
    Async_PayloadHooks() = saved;
    Async_DispatchAll();
}
}  // namespace
}  // namespace texture_group_test
}  // namespace texture_group_test
