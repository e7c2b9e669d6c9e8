// The overlay's console: its log fed by the console channels (from any
// thread, cut to whole lines), its tokenizer, and its window typed into
// through the widget library's input record, in a context of the test's
// own, with commands run against a builder game running in process.
#include "input/GameInProcess.h"

#include "core/DebugConsole.h"
#include "core/DebugOverlayFlags.h"
#include "core/TextBuffer.h"
#include "debug/OverlayConsole.h"
#include "debug/OverlayConsoleInternal.h"
#include "debug/OverlayInput.h"
#include "debug/OverlayWindow.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace overlay_console_test {

namespace {

constexpr int kTab = 0x09, kEnter = 0x0D, kEscape = 0x1B, kUp = 0x26, kDown = 0x28;

// Forgets the history and every state of the window (the window is the
// process's one).
void ResetConsole()
{
    ConsoleWindow& w = DebugOverlay_Console();
    for (ConsoleHistoryEntry* e = w.historyFirst; e;) {
        auto* next = static_cast<ConsoleHistoryEntry*>(e->next);
        delete e;
        e = next;
    }
    // A fresh value also clears the history pointers, which would otherwise still point at the
    // entries just deleted.
    w = ConsoleWindow{};
}

// Draws the console window frame by frame in a widget context of its own,
// feeding typed characters and key presses.
class ConsoleDriver {
public:
    // Members are initialised in declaration order, so m_saved is read before CreateContext runs.
    // CreateContext makes its context current when there was none; saving afterwards would record
    // the test's own context, which the destructor destroys.
    ConsoleDriver() : m_saved(ImGui::GetCurrentContext()), m_context(ImGui::CreateContext())
    {
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // NewFrame needs a built font atlas, and asking for the pixel data builds it; the pixels
        // themselves go unused.
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        OverlayInput_SetKeyMap(io);
        m_record.open = true;
        m_record.windowBit = DEBUG_OVERLAY_LOG_WINDOW;
        ResetConsole();
        DebugOverlay_InstallConsoleLogHook();
        DebugOverlay_ConsoleClearLog();
        Frame();
        Frame();
    }
    ~ConsoleDriver()
    {
        // The test's context goes first, then the caller's becomes current again, so a driver can
        // live inside a running game's frame.
        ImGui::DestroyContext(m_context);
        ImGui::SetCurrentContext(m_saved);
        ResetConsole();
    }
    // A copy would destroy the same context a second time.
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    void Frame()
    {
        ImGui::NewFrame();
        DebugOverlay_ConsoleWindow(m_record);
        ImGui::Render();
    }
    void Type(const std::string& text)
    {
        // The cast keeps bytes above 0x7F from turning into huge code points where char is signed.
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        Frame();
    }
    // Holds the key for one frame and releases it for the next. Without the release, two kUp
    // presses in a row would look like one key held down.
    void Press(int key)
    {
        ImGui::GetIO().KeysDown[key] = true;
        Frame();
        ImGui::GetIO().KeysDown[key] = false;
        Frame();
    }
    // Types the line and presses Enter; gives what the log gained.
    std::string Run(const std::string& line)
    {
        const size_t before = DebugOverlay_ConsoleLogText().size();
        Type(line);
        Press(kEnter);
        const std::string log = DebugOverlay_ConsoleLogText();
        // The log is cut as it fills, so it can end up shorter than before; the old length then
        // marks no valid start and the whole log is returned.
        return log.size() >= before ? log.substr(before) : log;
    }
    static std::string Line() { return DebugOverlay_Console().commandLine; }
    static ConsoleWindow& State() { return DebugOverlay_Console(); }

private:
    ImGuiContext* m_saved;
    ImGuiContext* m_context;
    OverlayWindow m_record;
};

// --- The log -----------------------------------------------------------------

TEST(ConsoleLog, StaysUnder10240BytesCutOnLineBoundaries)
{
    struct Case {
        const char* name;
        std::string line;  // repeated until the log is full, then once more
    };
    const Case cases[] = {
        {"LF", std::string(99, 'a') + "\n"},
        {"CR LF", std::string(98, 'b') + "\r\n"},
        {"LF CR", std::string(98, 'c') + "\n\r"},
        {"CR", std::string(99, 'd') + "\r"},
        {"odd length", std::string(36, 'e') + "\r\n"},
    };
    DebugOverlay_InstallConsoleLogHook();
    for (const Case& c : cases) {
        DebugOverlay_ConsoleClearLog();
        CaptureFd quiet;
        // Writes just past the limit: a 100-byte line goes in 104 times, 10400 bytes, and the
        // 38-byte one 271 times, 10298 bytes, so every case forces a cut.
        for (size_t written = 0; written <= 10240 + c.line.size(); written += c.line.size())
            g_DebugConsole.Output("%s", c.line.c_str());
        quiet.Finish();
        const std::string log = DebugOverlay_ConsoleLogText();
        EXPECT_LT(log.size(), 10240u) << c.name;
        // Two lines of slack catch a cut that drops too much: with 100-byte lines, only logs of
        // 101 or 102 lines pass.
        EXPECT_GT(log.size(), 10240u - 2 * c.line.size()) << c.name;
        // Whole lines only: the text is a run of the line.
        EXPECT_EQ(0u, log.size() % c.line.size()) << c.name;
        EXPECT_EQ(c.line, log.substr(0, c.line.size())) << c.name;
    }
}

TEST(ConsoleLog, ALineLongerThanTheLogIsCutToo)
{
    DebugOverlay_InstallConsoleLogHook();
    DebugOverlay_ConsoleClearLog();
    CaptureFd quiet;
    g_DebugConsole.Output("first\n");
    const std::string piece(4000, 'x');
    // Five pieces add 20000 bytes without a line end, so there is no boundary left to cut on and
    // the line itself has to lose its front.
    for (int i = 0; i < 5; ++i) g_DebugConsole.Output("%s", piece.c_str());
    g_DebugConsole.Output("\xC3\xA9");  // a two-byte character at the end
    for (int i = 0; i < 3; ++i) g_DebugConsole.Output("%s", piece.c_str());
    quiet.Finish();
    const std::string log = DebugOverlay_ConsoleLogText();
    EXPECT_LT(log.size(), 10240u);
    EXPECT_EQ(std::string::npos, log.find("first"));
    EXPECT_EQ(piece, log.substr(log.size() - piece.size()));
    // Never starts inside a character.
    EXPECT_NE(0x80, static_cast<unsigned char>(log[0]) & 0xC0);
}

// Two threads write 40 lines each through two consoles that feed one log. At ten bytes a line at
// most, the 80 lines stay far below the limit, so none may be missing.
TEST(ConsoleLog, OutputFromAnotherThreadReachesTheLog)
{
    DebugOverlay_InstallConsoleLogHook();
    DebugOverlay_ConsoleClearLog();
    CaptureFd quiet;
    std::thread worker([] {
        for (int i = 0; i < 40; ++i) g_DebugConsole.Output("worker %d\n", i);
    });
    for (int i = 0; i < 40; ++i) g_OutputConsole.Output("main %d\n", i);
    worker.join();
    quiet.Finish();
    const std::string log = DebugOverlay_ConsoleLogText();
    for (int i = 0; i < 40; ++i) {
        // The line end in the searched text keeps "worker 1" from matching "worker 10" and shows
        // that nothing broke into the line.
        EXPECT_NE(std::string::npos, log.find("worker " + std::to_string(i) + "\n")) << i;
        EXPECT_NE(std::string::npos, log.find("main " + std::to_string(i) + "\n")) << i;
    }
}

// --- Tokens --------------------------------------------------------------------

TEST(ConsoleTokenize, CutsOnWhitespaceOutsideQuotes)
{
    // Quotes stay in the token, a quote inside a word keeps the blanks up to its partner, and one
    // left open runs to the end of the line.
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {" \t \r\n", {}},
        {"  two   words  ", {"two", "words"}},
        {"say \"two words\" x", {"say", "\"two words\"", "x"}},
        {"a\"b c\"d\te", {"a\"b c\"d", "e"}},
        {"x \"a b", {"x", "\"a b"}},
        {"\"", {"\""}},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        int32_t count = -1;
        char** tokens = nullptr;
        DebugOverlay_ConsoleTokenize(line.data(), &count, &tokens);
        std::vector<std::string> got;
        for (int32_t i = 0; i < count; ++i) got.emplace_back(tokens[i]);
        EXPECT_EQ(c.tokens, got) << '"' << c.line << '"';
        EXPECT_EQ(c.tokens.empty(), tokens == nullptr) << '"' << c.line << '"';
        Mem_Free(tokens);
    }
}

// --- The window without a game --------------------------------------------------

void Nothing(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetUndefined(&result); }

// The window over a function table of three names.
class ConsoleWindowTest : public testing::Test {
protected:
    // Runs after the fixture's members are built, so the driver has already drawn two frames by
    // now. Emptying the table first leaves just these three names to suggest, which the suggestion
    // test counts.
    void SetUp() override
    {
        Function_Shutdown();
        for (const char* name : {"tw_two", "tw_three", "tw_one"}) Function_Add(name, Nothing, 0);
    }
    void TearDown() override { Function_Shutdown(); }

    ConsoleDriver console;
    ConsoleWindow& w = ConsoleDriver::State();
};

TEST_F(ConsoleWindowTest, EnterEchoesTheLineAndABlankLineIsNotKept)
{
    // Read before the first command: the two kept lines, the failed one included, take this id and
    // the next, and the blank line uses none.
    const int32_t id = DbgItem_PeekNextId();
    EXPECT_EQ(">nothing_here 1\nERROR : unknown command \"nothing_here\"\n", console.Run("nothing_here 1"));
    EXPECT_EQ("", console.Line());
    EXPECT_EQ(">  tw_one  \nundefined\n", console.Run("  tw_one  "));
    EXPECT_EQ("", console.Run("   "));
    ASSERT_NE(nullptr, w.historyFirst);
    EXPECT_EQ(w.historyFirst->next, w.historyLast);
    EXPECT_STREQ("nothing_here 1", w.historyFirst->label);
    EXPECT_STREQ("  tw_one  ", w.historyLast->label);
    // The entries take their ids from the debug items' counter.
    EXPECT_EQ(id, w.historyFirst->id);
    EXPECT_EQ(id + 1, w.historyLast->id);
}

TEST_F(ConsoleWindowTest, HistoryWrapsBothWays)
{
    console.Press(kUp);
    EXPECT_EQ("", console.Line());  // nothing to browse yet
    console.Run("a");
    console.Run("b");
    // With a and b kept, Up starts at the newest, b, goes to a and wraps back to b; Down from
    // there wraps to a, then returns to b.
    const struct {
        int key;
        const char* line;
    } steps[] = {{kUp, "b"}, {kUp, "a"}, {kUp, "b"}, {kDown, "a"}, {kDown, "b"}};
    for (const auto& step : steps) {
        console.Press(step.key);
        EXPECT_EQ(step.line, console.Line());
    }
    // Running a line ends the browsing: Down starts at the newest line.
    console.Press(kEnter);
    console.Press(kDown);
    EXPECT_EQ("b", console.Line());
}

TEST_F(ConsoleWindowTest, UpAndDownMoveThroughTheSuggestionsWrapping)
{
    console.Type("tw");
    console.Press(kTab);
    ASSERT_TRUE(w.popupOpen);
    // Shorter names come first, the two of six letters before tw_three with eight, whatever order
    // SetUp added them in.
    const std::vector<const char*> order{"tw_one", "tw_two", "tw_three"};
    ASSERT_EQ(order.size(), w.suggestions.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_STREQ(order[i], w.suggestions[i]);
    const struct {
        int key;
        int selected;
    } steps[] = {{kUp, 2}, {kUp, 1}, {kDown, 2}, {kDown, 0}};
    for (const auto& step : steps) {
        console.Press(step.key);
        EXPECT_EQ(step.selected, w.selectedSuggestion);
    }
    // A longer word gathers again, and finds nothing: Up changes nothing.
    console.Type("x");
    ASSERT_TRUE(w.suggestions.empty());
    console.Press(kUp);
    EXPECT_EQ(0, w.selectedSuggestion);
    // Enter takes no suggestion then, and runs nothing.
    const std::string log = DebugOverlay_ConsoleLogText();
    console.Press(kEnter);
    EXPECT_FALSE(w.popupOpen);
    EXPECT_EQ("twx", console.Line());
    EXPECT_EQ(log, DebugOverlay_ConsoleLogText());
}

TEST_F(ConsoleWindowTest, EscapeEmptiesTheLineAndClosesThePopup)
{
    console.Type("tw");
    console.Press(kTab);
    console.Frame();  // the command line has the focus back
    ASSERT_TRUE(w.popupOpen);
    console.Press(kEscape);
    EXPECT_EQ("", console.Line());
    EXPECT_FALSE(w.popupOpen);
    EXPECT_EQ(-1, w.selectedSuggestion);
}

// --- Commands in a running game ------------------------------------------------

void ArgumentKinds(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Answers with one "kind:text|" per argument, so the result shows how the console converted
    // each word before the call.
    std::string text;
    for (int32_t i = 0; i < argc; ++i) {
        TextBuffer shown;
        shown.AppendValue(&args[i]);
        text += std::to_string(RValue_GetKind(&args[i])) + ":" + (shown.data ? shown.data : "") + "|";
    }
    RValue_InitString(&result, text.c_str());
}
void RegisterArgumentKinds() { Function_Add("t_kinds", ArgumentKinds, -1); }

// Supplies what the command tests look for. The event code of zq sets score to 7, boom calls
// array_get with two plain numbers so that it fails, and the zq names give Tab its candidates. zq
// is listed twice as a string and once as an object, yet is suggested once; zq@x is not suggested
// at all.
const char* kConsoleGame = R"(version 17
project Console
window 320 240 0
speed 60
global score
string x zq
string zq@x
string zqs
string bzq
string zq
script boom 0
push.i.e 1
conv.i.v
push.i.e 5
conv.i.v
call.i array_get {argc=2}
ret.v
end
code c
push.i.e 7
conv.i.v
pop.v.v $score$ {global}
end
object zq
event 0 0 c
object zq_long
object a_zq
room r0 width=320 height=240
instance 0 100001
room-order 0
)";

// Runs the game for two frames, driving the console in the first.
void WithConsole(const std::function<void(ConsoleDriver&)>& use)
{
    // The registrar has to be in place before RunGame, so that t_kinds is there when the game sets
    // up its functions.
    Builtins_AddRegistrar(BUILTINS_MISC, RegisterArgumentKinds);
    input_test::RunGame(kConsoleGame, 2, [&](int frame) {
        if (frame != 1) return;
        // The driver lives only inside this callback, so its destructor gives the previous widget
        // context back before the second frame.
        ConsoleDriver console;
        use(console);
    });
}

TEST(ConsoleCommands, RunCallablesReadVariablesAndReportFailures)
{
    std::vector<std::string> got;
    WithConsole([&](ConsoleDriver& console) {
        for (const char* line : {"show_debug_message hi", "room_speed", "x", "show_debug_message global",
                                 "frobnicate 1 2", "boom", "t_kinds \"two words\" global true 12.5 abc zq_long \"abc"})
            got.push_back(console.Run(line));
    });
    // The results were collected inside the frame; the indexing below relies on all seven being
    // there.
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ(">show_debug_message hi\nhi\nundefined\n", got[0]);
    EXPECT_EQ(">room_speed\n60\n", got[1]);
    // An instance variable: the global object stands in for self and has none.
    EXPECT_EQ(">x\nundefined\n", got[2]);
    EXPECT_EQ(">show_debug_message global\n{ score : 7 }\nundefined\n", got[3]);
    EXPECT_EQ(">frobnicate 1 2\nERROR : unknown command \"frobnicate\"\n", got[4]);
    EXPECT_EQ(0u, got[5].find(">boom\nERROR : array_get :: argument 0 is not an array")) << got[5];
    EXPECT_NE(std::string::npos, got[5].find("\nvxl_Script_boom")) << got[5];
    EXPECT_EQ("\n\n", got[5].substr(got[5].size() - 2)) << got[5];
    // Quoted and unknown words become strings, global a struct, 12.5 a number and zq_long an
    // object reference. A word that opens with a quote loses its last character as well as its
    // first, so the unclosed one arrives as ab.
    EXPECT_EQ(">t_kinds \"two words\" global true 12.5 abc zq_long \"abc\n"
              "1:two words|6:{ score : 7 }|13:1|0:12.50|1:abc|15:ref object zq_long|1:ab|\n",
              got[6]);
}

TEST(ConsoleCommands, TabSuggestsNamesStartingWithTheWordFirstThenShorterOnes)
{
    std::vector<std::string> suggestions;
    std::string completed;
    // Both flags begin true, so the test fails if the callback never runs.
    bool popupAfterSpace = true, popupSameLength = true;
    WithConsole([&](ConsoleDriver& console) {
        ConsoleWindow& w = ConsoleDriver::State();
        console.Type("zq");
        console.Press(kTab);
        // Copied as strings, because the window holds bare pointers and the game has ended by the
        // time the names are compared.
        suggestions.assign(w.suggestions.begin(), w.suggestions.end());
        console.Press(kEnter);  // takes the highlighted one
        console.Frame();
        completed = console.Line();

        // Another word of the length last gathered for gathers nothing.
        console.Press(kEscape);
        console.Type("dr");
        console.Press(kTab);
        popupSameLength = w.popupOpen;
        // A later word begins with its space: nothing contains it.
        console.Press(kEscape);
        console.Type("show_debug_message zq");
        console.Press(kTab);
        popupAfterSpace = w.popupOpen;
    });
    // Names starting with zq come first, by length 2, 3 and 7; those with it further in follow, by
    // length 3 and 4.
    EXPECT_EQ((std::vector<std::string>{"zq", "zqs", "zq_long", "bzq", "a_zq"}), suggestions);
    EXPECT_EQ("zq", completed);
    EXPECT_FALSE(popupAfterSpace);
    EXPECT_FALSE(popupSameLength);
}

}  // namespace

}  // namespace overlay_console_test
