// Skeleton sprites loaded in the background: through the real program
// (texts from the save area and the bundle, pages decoded on workers or on
// first use, the load statuses) and, in process, a load cancelled while a
// page read is held back.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "skeleton/SkeletonGame.h"
#include "support/SandboxFixture.h"
#include "support/WaitFor.h"

#include "builder/SkeletonWriter.h"
#include "core/JobManager.h"
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/TextureLoadManager.h"
#include "platform/Files.h"
#include "startup/GameHeader.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonAsync.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace program_test {
namespace skeleton_async_test {
namespace {

using skeleton_game::Said;

// The page of the test skeleton's atlas, each region its flat colour.
std::vector<uint8_t> PagePng()
{
    std::vector<SkeletonAtlasPage> pages;
    const std::vector<std::vector<uint8_t>> pixels = SkeletonAtlas_DrawPages(skeleton_game::kAtlas, &pages);
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(reinterpret_cast<const uint32_t*>(pixels[0].data()), pages[0].width, pages[0].height, &png, nullptr);
    return png;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

uint32_t PixelAt(const std::string& png, int32_t x, int32_t y)
{
    int32_t w = 0, h = 0;
    const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, false);
    uint32_t v = 0;
    if (rgba && x < w && y < h) memcpy(&v, rgba + (static_cast<size_t>(y) * w + x) * 4, 4);
    Image_FreePNGReader();
    return v;
}

// Two pairs load, one decoded on workers (prefetch) and one on first use;
// the atlas of the first lies in the save area, everything else in the
// bundle. A JSON that does not read gives -4 and the reader's text, a
// JSON without its atlas -4, a name in neither place -1 at once.
TEST_F(ProgramTest, SkeletonSpritesLoadInTheBackground)
{
    std::filesystem::create_directories(Path("save/Test"));
    skeleton_game::WriteText(Path("save/Test/hero.atlas"), skeleton_game::kAtlas);
    skeleton_game::WriteText(Path("hero.json"), skeleton_game::kJson);
    skeleton_game::WriteText(Path("late.atlas"), skeleton_game::kAtlas);
    skeleton_game::WriteText(Path("late.json"), skeleton_game::kJson);
    WriteBytes(Path("hero.png"), PagePng());
    skeleton_game::WriteText(Path("bad.json"), "{\"bones\": [");
    skeleton_game::WriteText(Path("bad.atlas"), skeleton_game::kAtlas);
    skeleton_game::WriteText(Path("lonely.json"), skeleton_game::kJson);
    auto add = [](const char* name, int prefetch) {
        return Call("sprite_add_ext", {S(name), N(0), N(0), N(0), N(prefetch)});
    };
    const std::string shot = "shot.png";
    const std::string create = SetVar("h", add("hero.json", 1)) + SetVar("l", add("late.json", 0)) +
                               SetVar("b", add("bad.json", 0)) + SetVar("n", add("lonely.json", 0)) +
                               Say("missing", {add("nowhere.json", 0)});
    const std::string loaded = Say("event", {Loaded("filename"), Loaded("status")}) +
                               SetVar("ready", Add(Var("ready"), N(1)));
    // Drawn and captured in the step, as the other skeleton games do.
    const std::string step = SetVar("frames", Add(Var("frames"), N(1))) + When("frames", 600, Do(Call("game_end"))) +
        When("ready", 5,
             Do(Call("draw_clear", {N(0)})) + Do(Call("draw_sprite", {Var("h"), N(0), N(40), N(30)})) +
                 Do(Call("draw_sprite", {Var("l"), N(0), N(40), N(70)})) + Do(Call("screen_save", {S(shot)})) +
                 Say("kinds", {Call("sprite_get_number", {Var("h")}), Call("sprite_get_number", {Var("l")})}) +
                 Do(Call("game_end")));
    const std::string draw;
    Write("g.win", "project Test\nspeed 60\ncode e0\n" + SetVar("frames", N(0)) + SetVar("ready", N(0)) + create +
                       "end\ncode e60\n" + loaded + "end\ncode e3\n" + step + "end\ncode e8\n" + draw +
                       "end\nobject o\nevent 0 0 e0\nevent 7 60 e60\nevent 3 0 e3\nevent 8 0 e8\nroom r0\n"
                       "instance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    ASSERT_EQ(0, run.exitCode) << out;
    EXPECT_NE(std::string::npos, Said(out, "missing").find("-1")) << out;
    for (const char* line : {"event hero.json 0\n", "event late.json 0\n", "event bad.json -4\n",
                             "event lonely.json -4\n", "Error: "})
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
    const std::string kinds = Said(out, "kinds");
    EXPECT_EQ(kinds.substr(0, kinds.find(' ')), kinds.substr(kinds.find(' ') + 1)) << out;
    EXPECT_NE("1 1", kinds) << "skeleton sprites count their animation's frames";
    const std::string png = ReadFile(InSaveArea(shot));
    for (int32_t y : {30, 70}) {
        EXPECT_EQ(SkeletonAtlas_RegionColour(0), PixelAt(png, 40, y)) << y;
        EXPECT_EQ(SkeletonAtlas_RegionColour(1), PixelAt(png, 60, y)) << y;
    }
}

// In process: a load whose page read is held is cancelled; the job goes
// without waiting for the read, which then finds no job and frees its bytes.
// The files lie in the bundle (the current folder), so they are read on jobs.
class SkeletonAsyncCancel : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        SetCurrentDirectory(bundle);
        m_saved = g_pJobManager;
        m_jobs.Init(2);
        g_pJobManager = &m_jobs;
        SkeletonAsync_Install();
    }
    void TearDown() override
    {
        SkeletonAsync_HoldPageReads(false);
        g_pJobManager = m_saved;
        SandboxTest::TearDown();
    }

    JobManager m_jobs;
    JobManager* m_saved = nullptr;
};

TEST_F(SkeletonAsyncCancel, ACancelledLoadLeavesItsLatePageToBeFreed)
{
    skeleton_game::WriteText(bundle + "hero.atlas", skeleton_game::kAtlas);
    skeleton_game::WriteText(bundle + "hero.json", skeleton_game::kJson);
    WriteBytes(bundle + "hero.png", PagePng());
    auto* job = new SpriteLoadJob();
    job->fileName = "hero.json";
    const int32_t id = TextureLoadManager::ProcessJob(job);
    SkeletonAsync_HoldPageReads(true);
    auto* asset = new CSkeletonAsset;
    asset->LoadFromFile("hero.json", id);
    WaitFor([] {
        TextureLoadManager::Update();
        return SkeletonAsync_HeldPageReadCount() == 1;
    });
    for (int i = 0; i < 3; ++i) TextureLoadManager::Update();
    {
        std::lock_guard<std::recursive_mutex> lock(TextureLoadManager::Lock());
        ASSERT_EQ(job, TextureLoadManager::FindRequest(id));
        EXPECT_EQ(SPRITELOAD_PAGE_WAIT, job->state.load()) << "held: the job waits for its page";
        EXPECT_EQ(asset, job->skeleton);
        EXPECT_EQ(1u, job->pageNames.size());
    }
    TextureLoadManager::Clear();
    WaitFor([] {
        TextureLoadManager::Update();
        return TextureLoadManager::JobCount() == 0;
    });
    // The late page finds no job: its bytes are freed, nothing is written.
    SkeletonAsync_HoldPageReads(false);
    EXPECT_EQ(0, SkeletonAsync_HeldPageReadCount());
}

}  // namespace
}  // namespace skeleton_async_test
}  // namespace program_test
