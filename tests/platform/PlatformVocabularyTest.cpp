// The platform vocabulary called in-process: stubs of other platforms,
// URLs handed to the desktop's opener, locale, network and analytics
// argument checks, and the monitor choice on synthetic screens.
#include "support/SandboxFixture.h"
#include "support/WaitFor.h"

#include "platform/Display.h"
#include "input/IOState.h"
#include "platform/OSServices.h"
#include "platform/Window.h"
#include "world/FrameLoop.h"

#include <sys/stat.h>

namespace platform_vocabulary_test {

namespace {

// Calls the registered script functions by name and checks the returned number or string, the
// printed text or the raised error. The fixture registers the platform vocabulary on top of the
// sandbox for each test. Several tests go around the script calls to the state behind them: the
// pause flag, the display reset request, the mouse lock and the antialias hook, which are shared
// by the process and so are set to a known value first or put back afterwards. The monitor tests
// need no fixture, as they pass plain rectangles to the choosing functions.
class PlatformVocabulary : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        Platform_RegisterVocabulary();
    }
    RValue Real(double v)
    {
        RValue r = Undefined();
        r.kind = RV_NUMBER;
        r.real = v;
        return r;
    }
};

TEST_F(PlatformVocabulary, StubsAnswerNeutrallyWhateverTheyAreGiven)
{
    const struct {
        const char* name;
        double answer;
    } kStubs[] = {
        {"push_local_notification", 0}, {"achievement_login_status", 0}, {"winphone_tile_title", 0},
        {"extension_stubfunc_real", 0}, {"kqc_file_sync", 0},            {"xboxone_get_user", -1},
        {"xboxlive_chat_add_user", -1}, {"psn_tick", -1},                {"matchmaking_start", -1},
        {"ps5_get_game_presets", -1},   {"switch_mask_profanity", -1},   {"uwp_check_privilege", -1},
        {"device_get_tilt_x", 0},       {"code_is_compiled", 0},         {"os_check_permission", 0},
    };
    // Each stub is called bare and then with three values of mixed kinds, so neither the count nor
    // the types of the arguments may change the answer.
    for (const auto& stub : kStubs) {
        EXPECT_EQ(stub.answer, Number(stub.name)) << stub.name;
        EXPECT_EQ(stub.answer, Number(stub.name, {Text("x"), Real(3), Undefined()})) << stub.name;
    }
    EXPECT_EQ("", String("extension_stubfunc_string", {Real(1)}));
    EXPECT_EQ("localhost", String("url_get_domain", {Text("http://example.org/")}));
    EXPECT_EQ("Windows8 functionality not supported\n", Printed([&] { Number("win8_share_url", {Text("u")}); }));
    EXPECT_EQ("Windows UWP functionality not supported\n", Printed([&] { Number("uwp_appbar_enable"); }));
}

// A stand-in opener first on PATH writes each URL it is given to a file.
TEST_F(PlatformVocabulary, UrlsReachTheOpenerAsOneNormalisedArgument)
{
    const std::string bin = root + "/bin/";
    const std::string log = root + "/opened.txt";
    WriteFile(bin + "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n");
    // Without the execute bit the search along PATH would pass over the script and reach a real
    // opener.
    chmod((bin + "xdg-open").c_str(), 0755);
    const std::string path = getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    WriteFile(bundle + "notes.txt", "n");
    SetCurrentDirectory(bundle);
    const struct {
        const char* given;
        std::string sent;
    } kUrls[] = {
        {"http://example.org\\a\\\\b", "http://example.org/a/b"},
        {"https:///x//y", "https://x/y"},
        {"mailto:me@example.org; rm -rf x", "mailto:me@example.org; rm -rf x"},
        {"notes.txt", "file://" + bundle + "notes.txt"},
    };
    // The openers run on their own: each is awaited before the next starts,
    // so the log keeps the order.
    std::string expected;
    for (const auto& url : kUrls) {
        EXPECT_EQ(0, Number("url_open", {Text(url.given)})) << url.given;
        expected += url.sent + "\n";
        // Only the length is awaited, so a wrong address of the same length or longer ends the
        // wait too; the comparison after the loop judges the text.
        WaitFor([&] { return ReadFile(log).size() >= expected.size(); });
    }
    EXPECT_EQ(expected, ReadFile(log));
    setenv("PATH", path.c_str(), 1);
    // The mixed capitals show that the protocol is matched whatever its case.
    for (const char* refused : {"file:/etc/passwd", "JavaScript:alert(1)", "FILE:/x"})
        EXPECT_EQ("Requested URI protocol is not supported.", Raised("url_open", {Text(refused)})) << refused;
    // Like notes.txt above it has no protocol, but no such file exists, so the call raises an
    // error instead of opening it.
    EXPECT_EQ("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
              "file.",
              Raised("url_open", {Text("missing.txt")}));
    EXPECT_EQ("Illegal argument type", Raised("url_open", {Real(1)}));
}

TEST_F(PlatformVocabulary, ArgumentChecksOfTheServices)
{
    EXPECT_EQ("os_is_network_connected called with unsupported attempt_connection parameter (4)",
              Raised("os_is_network_connected", {Real(4)}));
    EXPECT_EQ("", Raised("os_is_network_connected", {Real(3)}));
    EXPECT_EQ("malformed analytics parameter must be string, number pair",
              Raised("analytics_event_ext", {Text("e"), Real(3), Real(4)}));
    // Parameters are read in pairs after the event name: "k" with 1 is one pair, and the single
    // string left at the end raises nothing.
    EXPECT_EQ("", Raised("analytics_event_ext", {Text("e"), Text("k"), Real(1), Text("left over")}));
    EXPECT_EQ("Illegal argument count", Raised("cloud_string_save", {Text("a")}));
}

TEST_F(PlatformVocabulary, LanguageAndRegionComeFromTheLocale)
{
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG decides. Anything from the dot or
    // the @ on is dropped, so pt_BR@euro gives pt and BR, while C has neither part.
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        const char* region;
    } kLocales[] = {
        {"", "", "de_AT.UTF-8", "de", "AT"},
        {"", "pt_BR@euro", "de_AT.UTF-8", "pt", "BR"},
        {"fr_CA", "pt_BR", "de_AT", "fr", "CA"},
        {"", "", "C", "", ""},
    };
    for (const auto& l : kLocales) {
        setenv("LC_ALL", l.all, 1);
        setenv("LC_MESSAGES", l.messages, 1);
        setenv("LANG", l.lang, 1);
        EXPECT_EQ(l.language, String("os_get_language")) << l.lang;
        EXPECT_EQ(l.region, String("os_get_region")) << l.lang;
    }
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
}

// Losing the focus is a pause that os_is_paused reports for one frame.
TEST_F(PlatformVocabulary, APauseIsSeenInTheNextFrameOnly)
{
    // Uses up a pause that may have been noted before this test, so the first answer starts from
    // 0.
    OS_TakePauseForFrame();
    EXPECT_EQ(0, Number("os_is_paused"));
    OS_NotePause();
    EXPECT_EQ(0, Number("os_is_paused")) << "not before the frame takes it";
    OS_TakePauseForFrame();
    EXPECT_EQ(1, Number("os_is_paused"));
    // Nothing was noted since the last take, so this one clears the flag.
    OS_TakePauseForFrame();
    EXPECT_EQ(0, Number("os_is_paused"));
}

// Indexed by family, 0 for swf and 1 for svg. CountChange does not check the index, so the hook
// must pass one of these two.
int g_antialiasChanges[2];
void CountChange(int32_t family, const VectorAntialias&) { ++g_antialiasChanges[family]; }

TEST_F(PlatformVocabulary, DisplaySettingsKeepWhatTheyAreGiven)
{
    Display_VectorAntialiasHooks().changed = CountChange;
    Call("draw_set_swf_aa_level", {Real(1.5)});
    Call("draw_set_svg_aa_level", {Real(-0.5)});
    Call("draw_enable_svg_aa", {Real(1)});
    // The fraction is dropped: 1.5 reads back as 1, and -0.5 as 0 where rounding down would give
    // -1.
    EXPECT_EQ(1, Number("draw_get_swf_aa_level"));
    EXPECT_EQ(0, Number("draw_get_svg_aa_level"));
    EXPECT_TRUE(Display_VectorAntialias(1).enabled);
    EXPECT_EQ(1, g_antialiasChanges[0]);
    // Two changes for svg, its level and its enabling, against one for swf.
    EXPECT_EQ(2, g_antialiasChanges[1]);
    Display_VectorAntialiasHooks().changed = nullptr;

    // display_reset with one argument keeps vsync; the reset runs next frame.
    g_FrameTiming.vsyncSwitch = true;
    Call("display_reset", {Real(4)});
    EXPECT_TRUE(g_FrameTiming.vsyncSwitch);
    EXPECT_EQ(1, g_DisplayReset.countdown);
    Call("display_reset", {Real(0), Real(0)});
    EXPECT_FALSE(g_FrameTiming.vsyncSwitch);

    // Sizes of 0 or less are ignored; others are recorded even without a window.
    g_DisplayReset = DisplayResetRequest();
    Call("window_set_size", {Real(0), Real(50)});
    EXPECT_EQ(-1, g_DisplayReset.pendingWidth);
    Call("window_set_size", {Real(300), Real(200)});
    EXPECT_EQ(300, g_DisplayReset.pendingWidth);
    EXPECT_EQ(200, g_DisplayReset.pendingHeight);

    Call("window_set_cursor", {Real(-20)});
    EXPECT_EQ(-20, Number("window_get_cursor"));
    // Starts unlocked, so that the first call is a real change and sets the skip to 10. The 3
    // written afterwards is a marker that a repeated lock must not overwrite.
    g_IOState.mouseLocked = 0;
    Call("window_mouse_set_locked", {Real(1)});
    EXPECT_EQ(10, g_IOState.lockSkip);
    g_IOState.lockSkip = 3;
    Call("window_mouse_set_locked", {Real(1)});
    EXPECT_EQ(3, g_IOState.lockSkip) << "no change, no new skip";
    g_IOState.mouseLocked = 0;
}

// Takes edges, not sizes: Monitor(1920, 0, 3200, 1024) is 1280 wide.
MonitorRecord Monitor(double left, double top, double right, double bottom)
{
    MonitorRecord m;
    m.left = left, m.top = top, m.right = right, m.bottom = bottom;
    return m;
}

TEST(DisplayMonitors, TheLargestOverlapOrTheNearestMonitorIsChosen)
{
    // The monitors share the edge x = 1920. A rectangle 640 wide at 1800 has 120 columns on the
    // first and 520 on the second, so 1 is chosen. At 1600 it has 320 on each, and the tie goes to
    // the earlier monitor. With no overlap or contact the answer is -1, unless the nearest is
    // asked for.
    const std::vector<MonitorRecord> screens = {Monitor(0, 0, 1920, 1080), Monitor(1920, 0, 3200, 1024)};
    const struct {
        double x, y, w, h;
        bool nearest;
        int32_t chosen;
    } kCases[] = {
        {100, 100, 640, 480, false, 0},   {1800, 100, 640, 480, false, 1},  {1600, 100, 640, 480, false, 0},
        {3200, 0, 100, 100, false, 1},    // touching the edge: area 0 still wins
        {5000, 5000, 10, 10, false, -1}, {5000, 500, 10, 10, true, 1},    {-900, 500, 10, 10, true, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.chosen, Display_FindMonitorForRect(c.x, c.y, c.w, c.h, screens, c.nearest)) << c.x << "," << c.y;

    std::vector<MonitorRecord> records = screens;
    // The four numbers are edges as well: columns 1800 to 2000 are split at 1920 into 1800 to 1920
    // and 1920 to 2000.
    Display_FillVisibleRects(1800, 100, 2000, 200, &records);
    EXPECT_EQ(1800, records[0].visibleLeft);
    EXPECT_EQ(1920, records[0].visibleRight);
    EXPECT_EQ(1920, records[1].visibleLeft);
    EXPECT_EQ(2000, records[1].visibleRight);
    // The same records are filled again. This rectangle misses the second monitor, whose old right
    // edge of 2000 must go back to 0 and not linger.
    Display_FillVisibleRects(0, 0, 10, 10, &records);
    EXPECT_EQ(0, records[1].visibleRight);
}

}  // namespace

}  // namespace platform_vocabulary_test
