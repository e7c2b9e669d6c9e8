// The debug overlay's life over a running game: the real program runs a
// builder game in process, the test clicks through SDL events between
// frames, and reads the overlay's switches, the widget library's state and
// the device afterwards. A second group runs the real executable.
#include "input/CallBuiltin.h"
#include "input/GameInProcess.h"
#include "input/SdlEvents.h"
#include "program/ScriptText.h"

#include "core/DebugOverlayFlags.h"
#include "debug/DebugOverlay.h"
#include "debug/OverlayMenu.h"
#include "debug/OverlayWindow.h"
#include "gfx/Graphics.h"
#include "os/Clock.h"
#include "world/FrameSpans.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace input_test {
namespace overlay_life_cycle_test {
namespace {

using namespace sdl_events;

// A 320 x 240 game whose object notes the global left press (6/53).
std::string Game()
{
    return std::string("version 17\nproject Overlay\nwindow 320 240 0\nspeed 60\n") + kNoteEvent +
           "object o\n" + Events(6, {53}) + "room r0 width=320 height=240\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

// The widget library writes its layout into the working folder: the
// in-process runs keep theirs in a folder of their own.
class InTempFolder {
public:
    InTempFolder()
    {
        char name[] = "/tmp/ravlin-overlay-XXXXXX";
        m_dir = mkdtemp(name);
        m_saved = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    ~InTempFolder()
    {
        std::filesystem::current_path(m_saved);
        std::filesystem::remove_all(m_dir);
    }

private:
    std::filesystem::path m_dir, m_saved;
};

// The centre of the first item of the first open menu, in window pixels.
bool FirstMenuItem(int* x, int* y)
{
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    // The next widget frame has begun: the menu was active in the last one.
    if (!menu || !menu->WasActive) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    *x = static_cast<int>(menu->Pos.x + style.WindowPadding.x + 10);
    *y = static_cast<int>(menu->Pos.y + style.WindowPadding.y + ImGui::GetFontSize() / 2);
    return true;
}

std::vector<std::string> WindowList()
{
    std::vector<std::string> list;
    for (OverlayWindow* w = DebugOverlay_Windows(); w; w = w->next)
        list.push_back(std::string(w->name) + ":" + std::to_string(w->windowBit));
    return list;
}

bool IsIdentity(const Matrix& m)
{
    const Matrix identity = Matrix_Identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != identity.m[r][c]) return false;
    return true;
}

TEST(OverlayLifeCycle, MenuClicksCloseTheFpsWindowAndTheOverlayKeepsTheMouseFromTheGame)
{
    InTempFolder folder;
    DebugOverlay_Flags = DebugOverlayFlags();
    int itemX = -1, itemY = -1;
    uint32_t maskAfterClick = 0, maskReopened = 0;
    bool capturedOverMenu = false, createdAtOnce = false, identityAfter = false;
    Viewport scissor;
    std::vector<std::string> windows;
    OverlayTitle title{};
    // The menu is used once the FPS window has appeared (it shows from its
    // sixth frame, and a window appearing takes the focus from an open menu).
    const std::string seen = RunGame(Game(), 30, [&](int frame) {
        switch (frame) {
        case 1:
            Call("show_debug_overlay", {1});
            break;
        case 2:
            createdAtOnce = DebugOverlay_Created();
            windows = WindowList();
            DebugOverlay_Title(&title);
            break;
        case 10: Motion(20, 8); break;  // over "Debug" in the menu bar
        case 12: Button(true, SDL_BUTTON_LEFT, 20, 8); break;
        case 13: capturedOverMenu = DebugOverlay_WantsMouse(); break;
        case 14: Button(false, SDL_BUTTON_LEFT, 20, 8); break;
        case 16:
            if (FirstMenuItem(&itemX, &itemY)) Motion(itemX, itemY);
            break;
        case 18: Button(true, SDL_BUTTON_LEFT, itemX, itemY); break;
        case 20: Button(false, SDL_BUTTON_LEFT, itemX, itemY); break;
        case 23:
            maskAfterClick = DebugOverlay_Flags.windows;
            Call("show_debug_overlay", {1});
            maskReopened = DebugOverlay_Flags.windows;
            Motion(250, 200);  // over no window
            identityAfter = IsIdentity(g_Transforms.world);
            scissor = g_Scissor;
            break;
        case 25: Button(true, SDL_BUTTON_LEFT, 250, 200); break;
        case 27: Button(false, SDL_BUTTON_LEFT, 250, 200); break;
        }
    });
    EXPECT_TRUE(createdAtOnce);
    EXPECT_EQ((std::vector<std::string>{"FPS:2", "Log:4", "Audio:16", "Memory:512", "Texture Groups:128",
                                        "Texture:1024", "FlexPanel:4096", "DebugView:256"}),
              windows);
    EXPECT_STREQ("Vantorix v2024.1400.0.833", title.engine);
    EXPECT_EQ(0u, std::string(title.game).find(" - v")) << title.game;
    EXPECT_NE(std::string::npos, std::string(title.game).find(" Overlay")) << title.game;
    EXPECT_TRUE(capturedOverMenu);
    ASSERT_GE(itemX, 0) << "the Debug menu did not open";
    EXPECT_EQ(DEBUG_OVERLAY_OPEN, maskAfterClick & (DEBUG_OVERLAY_OPEN | 0x2u)) << std::hex << maskAfterClick;
    EXPECT_EQ(DEBUG_OVERLAY_OPEN | 0x2u, maskReopened & (DEBUG_OVERLAY_OPEN | 0x2u));
    // The clicks on the menu never reached the game; the one beside it did.
    const size_t press = seen.find("100001/6/53|");
    ASSERT_NE(std::string::npos, press) << seen;
    EXPECT_GT(press, seen.find("@25|")) << seen;
    EXPECT_TRUE(identityAfter);
    EXPECT_EQ(0, scissor.x);
    EXPECT_EQ(0, scissor.y);
    EXPECT_EQ(320, scissor.width);
    EXPECT_EQ(240, scissor.height);
}

TEST(OverlayLifeCycle, ScaleShrinksTheDisplayAndNoDrawEventKeepsTheOverlayUndrawn)
{
    InTempFolder folder;
    DebugOverlay_Flags = DebugOverlayFlags();
    float displayWidth = 0;
    int framesWhileDrawing = 0, framesWithoutDrawEvent = -1;
    RunGame(Game(), 12, [&](int frame) {
        if (frame == 1) Call("show_debug_overlay", {1, 0, 2});
        if (frame == 4) {
            displayWidth = ImGui::GetIO().DisplaySize.x;
            framesWhileDrawing = ImGui::GetFrameCount();
            Call("draw_enable_drawevent", {0});
        }
        if (frame == 6) framesWithoutDrawEvent = ImGui::GetFrameCount();
        if (frame == 11) framesWithoutDrawEvent = ImGui::GetFrameCount() - framesWithoutDrawEvent;
    });
    EXPECT_EQ(160.0f, displayWidth);
    EXPECT_GT(framesWhileDrawing, 0);
    // No widget frame is drawn, so none is begun either.
    EXPECT_EQ(0, framesWithoutDrawEvent);
}

// The spans of the frame the overlay draws, as "name/colour".
std::vector<std::string> g_spans;
void CaptureSpans()
{
    int32_t count = 0;
    const FrameSpan* spans = FrameSpans_Table(&count);
    g_spans.clear();
    for (int32_t i = 0; i < count; ++i) {
        char colour[16];
        snprintf(colour, sizeof colour, "%08X", spans[i].colour);
        g_spans.push_back(std::string(spans[i].name) + "/" + colour);
    }
}

TEST(OverlaySpans, TheFrameLoopTimesItsPhasesInOrder)
{
    InTempFolder folder;
    FrameSpanHooks saved;
    RunGame(Game(), 4, [&](int frame) {
        if (frame != 2) return;
        saved = FrameSpans_Hooks();
        FrameSpans_Hooks().drawFrame = CaptureSpans;
    });
    FrameSpans_Hooks() = saved;
    EXPECT_EQ((std::vector<std::string>{"Total/FF000080", "TimingWait/FF804040", "Garbage Collector/FFFF0000",
                                        "IO&Quza/FF00FF00", "Update/FF0000FF", "Draw/FF00FFFF",
                                        "Garbage Collector/FFFF0000"}),
              g_spans);
}

int64_t g_virtualNanos = 0;
int64_t VirtualNanos() { return g_virtualNanos; }
void AdvanceMicros(int64_t micros) { g_virtualNanos += micros * 1000; }

TEST(OverlaySpans, TheTableTakesWhatFitsAndTheRateComesFromTotal)
{
    os::ClockHooks saved = os::Clock_Hooks();
    os::Clock_Hooks().nanos = VirtualNanos;
    FrameSpanHooks savedSpans = FrameSpans_Hooks();
    FrameSpans_Hooks() = FrameSpanHooks();
    DebugOverlay_BeginFrame();
    DebugOverlay_PushTiming(0xFF0000FFu, "Update");
    AdvanceMicros(5000);
    for (int i = 0; i < 30; ++i) DebugOverlay_PushTiming(1, "deep");  // 18 fit under Total and Update
    for (int i = 0; i < 19; ++i) DebugOverlay_PopTiming();
    AdvanceMicros(11667);
    DebugOverlay_DrawFrame();
    int32_t count = 0;
    const FrameSpan* spans = FrameSpans_Table(&count);
    EXPECT_EQ(2 + 18, count);
    EXPECT_EQ(5000, spans[1].end - spans[1].start);  // "Update" closed by its own pop
    EXPECT_NEAR(59.998f, OverlayFrameFps, 0.001f);

    // Past 1024 spans nothing is recorded: the first unrecorded span's pop
    // closes the enclosing one.
    DebugOverlay_BeginFrame();
    DebugOverlay_PushTiming(2, "outer");
    for (int i = 0; i < 1100; ++i) {
        AdvanceMicros(1);
        DebugOverlay_PushTiming(3, "step");
        DebugOverlay_PopTiming();
    }
    spans = FrameSpans_Table(&count);
    EXPECT_EQ(1024, count);
    EXPECT_EQ(1023, spans[1].end - spans[1].start);
    os::Clock_Hooks() = saved;
    FrameSpans_Hooks() = savedSpans;
}

TEST(OverlayMenu, ScaleAndAlphaTicks)
{
    struct Case {
        float value;
        const char* scale;
        const char* alpha;
    };
    const Case cases[] = {{0.3f, "x0.5", "0.5"}, {0.5f, "x0.5", "0.5"}, {0.8f, nullptr, "0.8"}, {1.0f, "x1", "1.0"},
                          {1.5f, nullptr, nullptr},  {2.0f, "x2", nullptr},   {4.0f, "x4", nullptr}};
    for (const Case& c : cases) {
        const char* scale = OverlayMenu_TickedScale(c.value);
        const char* alpha = OverlayMenu_TickedAlpha(c.value);
        EXPECT_STREQ(c.scale ? c.scale : "(none)", scale ? scale : "(none)") << c.value;
        EXPECT_STREQ(c.alpha ? c.alpha : "(none)", alpha ? alpha : "(none)") << c.value;
    }
}

}  // namespace
}  // namespace overlay_life_cycle_test
}  // namespace input_test

namespace program_test {
namespace overlay_life_cycle_test {
namespace {

// A game that says whether the overlay is open at its third step and ends
// itself after ten frames.
std::string OpenGame()
{
    const std::string step = SetVar("t", Add(Var("t"), N(1))) +
                             When("t", 3, Say("open", {Call("is_debug_overlay_open")}));
    return "project Test\nspeed 60\ncode c\n" + SetVar("t", N(0)) + Do(Call("alarm_set", {N(0), N(10)})) +
           "end\ncode s\n" + step + "end\ncode a\n" + Do(Call("game_end")) +
           "end\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

class OverlayProgram : public ProgramTest {};

TEST_F(OverlayProgram, HiddenWithoutTheOptionShownWithItAndTheLayoutWrittenInTheSaveArea)
{
    Write("t.win", OpenGame());
    const ProgramRun plain = Run({"-game", Path("t.win")});
    EXPECT_EQ(0, plain.exitCode) << plain.err;
    EXPECT_NE(std::string::npos, plain.out.find("open 0\n")) << plain.out;
    EXPECT_FALSE(std::filesystem::exists(Path("imgui.ini")));

    const ProgramRun debug = Run({"-debug", "-game", Path("t.win")});
    EXPECT_EQ(0, debug.exitCode) << debug.err;
    EXPECT_NE(std::string::npos, debug.out.find("open 1\n")) << debug.out;
    // The layout goes to the save area: the run leaves nothing in its folder.
    EXPECT_NE(std::string::npos, ReadFile(Path("save/Test/imgui.ini")).find("[Window]"));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.insert(entry.path().filename());
    EXPECT_EQ((std::set<std::string>{".stderr", ".stdout", "save", "t.win"}), left);
}

// The game's tool windows keep the same names in the layout file from run to
// run: a second run adds no entry, and two views of one name stay apart.
TEST_F(OverlayProgram, ToolWindowsKeepTheirLayoutEntriesAcrossRuns)
{
    const std::string views = Do(Call("dbg_view", {S("Tools"), N(1)})) + Do(Call("dbg_view", {S("Tools"), N(1)}));
    Write("t.win", "project Test\nspeed 60\ncode c\n" + views + Do(Call("alarm_set", {N(0), N(5)})) +
                       "end\ncode a\n" + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 c\nevent 2 0 a\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n");
    for (int run = 0; run < 2; ++run) {
        const ProgramRun debug = Run({"-debug", "-game", Path("t.win")});
        ASSERT_EQ(0, debug.exitCode) << debug.err;
    }
    std::vector<std::string> entries;
    std::istringstream layout(ReadFile(Path("save/Test/imgui.ini")));
    for (std::string line; std::getline(layout, line);)
        if (line.rfind("[Window][Tools", 0) == 0) entries.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"[Window][Tools##0]", "[Window][Tools##1]"}), entries);
}

}  // namespace
}  // namespace overlay_life_cycle_test
}  // namespace program_test
