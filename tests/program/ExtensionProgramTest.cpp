// Native extensions through the real program: the fixture library (built
// beside the tests) is copied into the game's folder and named by the
// game's EXTN chunk; scripts call its exports and read what it did.
#include "RunProgram.h"
#include "support/PythonPeer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace program_test {
namespace extension_program_test {
namespace {

// The text goes into the assembler line unescaped, so a quote or line break in it would cut the
// string short. conv.s.v turns it into the value type that calls take.
std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
// std::to_string writes six decimals: 1.25 becomes 1.250000 without loss, but a much smaller
// fraction, say 0.0000001, would reach the game as 0.
std::string PushReal(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
// Each argument is assembler text that leaves one value on the stack, so calls can be nested as
// arguments. They are emitted last to first, which puts the first argument on top: arguments A and
// B give B, A, then the call with argc=2. The result stays on the stack, so a caller has to print
// it, store it or drop it with popz.v.
std::string CallWith(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
// show_debug_message(label + " " + string(value)).
std::string Print(const std::string& label, const std::string& pushValue)
{
    // The label is pushed before the value because add.v.v joins the two in push order. The last
    // popz.v drops the result of show_debug_message, so the text leaves the stack as it found it.
    return PushText(label + " ") + pushValue + "call.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

// A game whose instance runs `create`, then `async` for Async event 70, and
// ends in its second step.
std::string Game(const std::string& extensions, const std::string& create, const std::string& async = "")
{
    // Each body is pasted between its code line and end, so it has to finish with a line break.
    // The extensions text stands before all code blocks, which also lets a test pass in other
    // top-level entries such as scripts.
    return "project Test\nspeed 60\n" + extensions + "code c\n" + create + "end\ncode a\n" + async +
           "end\ncode s\n" + CallWith("game_end", {}) +
           "popz.v\nend\nobject o\nevent 0 0 c\nevent 7 70 a\nevent 3 2 s\nroom r0\ninstance 0 100001 x=0 y=0\n"
           "room-order 0\n";
}

// One argument per position of a signature: reals and texts the fixture
// weighs differently by position.
double RealArg(size_t i) { return static_cast<double>(i) + 1.25; }
// Position 0 gives "x" and position 2 gives "xxx". Expected relies on this length when it weighs a
// text.
std::string TextArg(size_t i) { return std::string(i + 1, 'x'); }

struct Signature {
    // Serves as the game's function name, the library's export name and the tag of the printed
    // line.
    std::string name;
    // The extension-function lines use the opposite numbers, 1 for text and 2 for real, so these
    // digits can't be copied into args= or returns= unchanged.
    std::vector<int> kinds;  // 1 real, 2 text (the code's digits)
    bool textResult;
};

std::vector<Signature> Signatures()
{
    // The nested loops give every mix of real and text for zero to four arguments, with both
    // result types: 2 * (1 + 2 + 4 + 8 + 16) = 62 entries. The reals_ functions add 12, so the
    // list holds 74.
    std::vector<Signature> all;
    for (int n = 0; n <= 4; ++n)
        for (int mask = 0; mask < (1 << n); ++mask)
            for (int result = 1; result <= 2; ++result) {
                Signature s{"", {}, result == 2};
                // The name's digits are read from the right: result kind, first argument, second
                // argument and so on. With n = 2, mask = 1 and result = 2 the kinds are text then
                // real, and the code is 2 + 2 * 10 + 1 * 100 = 122, so the export is sig_122.
                int code = result, place = 10;
                for (int i = 0; i < n; ++i, place *= 10) {
                    s.kinds.push_back((mask >> i) & 1 ? 2 : 1);
                    code += s.kinds.back() * place;
                }
                s.name = "sig_" + std::to_string(code);
                all.push_back(s);
            }
    for (int n = 5; n <= 16; ++n) all.push_back({"reals_" + std::to_string(n), std::vector<int>(n, 1), false});
    return all;
}

// What the fixture computes for the arguments above, as string() shows it.
std::string Expected(const Signature& s)
{
    // A text result is "t" followed by a bar and the argument for each position, so sig_122 gives
    // "t|x|2.25". %g leaves out trailing zeros.
    if (s.textResult) {
        std::string text = "t";
        for (size_t i = 0; i < s.kinds.size(); ++i) {
            char real[32];
            snprintf(real, sizeof real, "%g", RealArg(i));
            text += "|" + (s.kinds[i] == 2 ? TextArg(i) : std::string(real));
        }
        return text;
    }
    // Each argument is multiplied by its position counted from 1, so swapped or shifted arguments
    // change the sum. A text counts as 100 times its length plus 120, the code of 'x'. For
    // sig_121, text then real, this is 0.5 + 1 * 220 + 2 * 2.25 = 225. The 0.5 gives even a call
    // without arguments a result other than 0.
    double sum = 0.5;
    for (size_t i = 0; i < s.kinds.size(); ++i)
        sum += static_cast<double>(i + 1) * (s.kinds[i] == 2 ? 100.0 * (i + 1) + 'x' : RealArg(i));
    char text[64];
    snprintf(text, sizeof text, "%.2f", sum);
    std::string shown = text;
    // A whole number is shown without decimals and others with two: 225.00 becomes 225, while 0.50
    // stays as it is.
    return shown.ends_with(".00") ? shown.substr(0, shown.size() - 3) : shown;
}

// Extension() names the copied library in the game text, and Lines() reads back what Print()
// wrote, so the tags are the link between a test's game code and its checks.
class ExtensionGame : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Without an overwrite option or an error code, copy_file throws when the library is
        // missing or already in place, and the test fails here.
        std::filesystem::copy_file(RAVLIN_EXT_FIXTURE_DIR "/extfixture.so", Path("extfixture.so"));
    }

    // The fixture file with the given function lines, in an extension.
    static std::string Extension(const std::string& name, const std::string& folder, const std::string& file,
                                 const std::string& functions, const std::string& more = "")
    {
        // `more` continues the extension-file line, so it must start with a space, as " init=Setup
        // final=Teardown" does, while `functions` follows as whole lines. The fixed version 1.2.3
        // is what a test reads back through extension_get_version.
        return "extension " + name + " " + folder + " 1.2.3\nextension-file " + file + more + "\n" + functions;
    }

    std::vector<std::string> Lines(const ProgramRun& run, const std::string& tag)
    {
        std::vector<std::string> found;
        // The space belongs to the match: without it, sig_1 would also collect the lines of sig_11
        // and sig_12. If nothing matches, the list is empty, and a caller's at(0) throws and fails
        // the test instead of reading past the end.
        const std::string start = tag + " ";
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(start, 0) == 0) found.push_back(line.substr(start.size()));
        return found;
    }
};

TEST_F(ExtensionGame, EverySignatureReturnsWhatTheLibraryComputes)
{
    // All functions are declared in one extension and called in a single Create event, each with
    // its own id from 1 up, so one run of the program covers every signature.
    std::string functions, create;
    int id = 1;
    for (const Signature& s : Signatures()) {
        std::string types, args;
        std::vector<std::string> pushes;
        for (size_t i = 0; i < s.kinds.size(); ++i) {
            // Here the two numberings meet: kind 2 becomes type 1 and kind 1 becomes type 2. For
            // sig_122 the line ends in returns=1 args=1,2.
            types += (i ? "," : "") + std::to_string(s.kinds[i] == 2 ? 1 : 2);
            pushes.push_back(s.kinds[i] == 2 ? PushText(TextArg(i)) : PushReal(RealArg(i)));
        }
        functions += "extension-function " + s.name + " " + s.name + " " + std::to_string(id++) +
                     " returns=" + (s.textResult ? "1" : "2") + (types.empty() ? "" : " args=" + types) + "\n";
        create += Print(s.name, CallWith(s.name, pushes));
    }
    Write("data.win", Game(Extension("Fix", "fix", "extfixture.so", functions), create));
    const ProgramRun run = Run({"-game", "data.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (const Signature& s : Signatures()) {
        const std::vector<std::string> lines = Lines(run, s.name);
        // The count is asserted before lines[0] is read, and it also catches a function that
        // printed twice.
        ASSERT_EQ(1u, lines.size()) << s.name << "\n" << run.out;
        EXPECT_EQ(Expected(s), lines[0]) << s.name;
    }
    // Switched off, native calls answer 0 without running.
    const ProgramRun off = Run({"-game", "data.win", "-ext"});
    // With native calls on, reals_5 gives 0.5 + 1.25 + 4.5 + 9.75 + 17 + 26.25 = 59.25, so the 0
    // can't be mistaken for its result.
    EXPECT_EQ("0", Lines(off, "reals_5").at(0));
}

TEST_F(ExtensionGame, LibrariesLoadOnceAndGetTheirTableOncePerFile)
{
    // Three extensions name the same file, so a counter inside the library shows how often it was
    // set up. Some function lines probe one case each, such as a missing export or an id far too
    // large. The option lines stand after Maker's entry and are read back under its name.
    const std::string shared = Extension("A", "a", "extfixture.so",
                                         "extension-function init_calls init_calls 1\n"
                                         "extension-function registered registered 2\n"
                                         "extension-function RegisterCallbacks RegisterCallbacks 3 args=2,2,2,2\n"
                                         "extension-function missing nothere 4 args=2,1\n"
                                         "extension-function option_real option_real 5 args=1,1\n"
                                         "extension-function pre pre_graphics_argument 6 returns=1\n"
                                         "extension-function huge init_calls 2000000000\n") +
                               Extension("B", "b", "extfixture.so", "") +
                               Extension("Maker", "QuzaGames", "extfixture.so",
                                         "extension-function maker_calls init_calls 7\n") +
                               "extension-option yes 0 True\nextension-option lower 0 true\n"
                               "extension-option tenth 1 0.1\nextension-option half 1 3.5\n";
    std::string create = Print("calls", CallWith("init_calls", {})) + Print("registered", CallWith("registered", {}));
    create += Print("maker", CallWith("maker_calls", {}));
    create += Print("yes", CallWith("extension_get_option_value", {PushText("Maker"), PushText("yes")}));
    create += Print("lower", CallWith("extension_get_option_value", {PushText("Maker"), PushText("lower")}));
    create += Print("tenth", CallWith("option_real", {PushText("Maker"), PushText("tenth")}));
    // The line before shows the option with string(), which rounds to two decimals, so
    // string_format with 15 decimals is needed to see which value really arrived.
    create += Print("exact", CallWith("string_format", {CallWith("option_real", {PushText("Maker"), PushText("tenth")}),
                                                        PushReal(1), PushReal(15)}));
    create += Print("half", CallWith("extension_get_option_value", {PushText("Maker"), PushText("half")}));
    create += Print("pre", CallWith("pre", {}));
    create += Print("huge", CallWith("huge", {}));
    create += Print("version", CallWith("extension_get_version", {PushText("B")}));
    // The bars enclose a list of candidate files. In the first section nope.so doesn't exist, so
    // the next entry is used and gets the argument "early"; in the second no entry exists, which
    // brings out the failure message. The temporary stream closes at the end of this statement, so
    // the file is complete before the program starts.
    std::ofstream(Path("options.ini")) << "[Windows]\nPreGraphicsInitFile=|nope.so||extfixture.so|\n"
                                          "PreGraphicsInitArg=early\n[Other]\nPreGraphicsInitFile=|a||b.so|\n";
    Write("data.win", Game(shared, create));
    const ProgramRun run = Run({"-game", "data.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("2", Lines(run, "calls").at(0)) << run.out;
    EXPECT_EQ("1", Lines(run, "registered").at(0));
    // Maker's function answers undefined although it points at the same export that A calls with
    // success, while Maker's options below stay readable.
    EXPECT_EQ("undefined", Lines(run, "maker").at(0));
    EXPECT_EQ("1", Lines(run, "yes").at(0));
    // The text of a yes/no option is compared with regard to case: "True" gives 1, "true" gives 0.
    EXPECT_EQ("0", Lines(run, "lower").at(0));
    // The value has passed through a 32-bit float, whose nearest value to 0.1 prints like this; a
    // double would show 0.100000000000000.
    EXPECT_EQ("0.100000001490116", Lines(run, "exact").at(0));
    EXPECT_EQ("3.50", Lines(run, "half").at(0));
    EXPECT_EQ("early", Lines(run, "pre").at(0)) << run.out;
    EXPECT_EQ("1.2.3", Lines(run, "version").at(0));
    // An id no data file of this size could declare stays unbound.
    EXPECT_EQ("undefined", Lines(run, "huge").at(0));
    EXPECT_NE(std::string::npos, run.out.find("Extension function huge has id 2000000000, above")) << run.out;
    // The message uses yet another numbering: the declared args=2,1, a real and a text, appear as
    // [0, 1].
    EXPECT_NE(std::string::npos, run.out.find("Could not find function \"nothere\" in \"" + Path("extfixture.so") +
                                              "\" with argument types [0, 1].\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Failed to initialized extension, tried files: |a||b.so|.\n"));
}

TEST_F(ExtensionGame, TheLibraryUsesTheCallbackTable)
{
    const std::string functions =
        "extension-function post_event post_event 1 args=2,1\n"
        "extension-function encode encode 2 args=2,2\n"
        "extension-function path_lists path_lists 3 args=1\n"
        "extension-function add_to_missing_map add_to_missing_map 4\n"
        "extension-function counts counts 5\n";
    // Create posts event 70 with a text, and the `async` code prints what that event's map holds.
    // If the event didn't arrive before the game ended, its line would be missing and at(0) would
    // fail the test.
    std::string create = CallWith("post_event", {PushReal(70), PushText("hello")}) + "popz.v\n";
    create += Print("fits", CallWith("encode", {PushReal(3), PushReal(8)}));
    // The pair pins a limit from both sides: with 3 as the first argument, 8 is enough and 7 is
    // not, so a bound that is off by one changes one of the two results.
    create += Print("short", CallWith("encode", {PushReal(3), PushReal(7)}));
    create += Print("lists", CallWith("path_lists", {PushText("/tmp/ravlin-ext-list")}));
    create += Print("missing", CallWith("add_to_missing_map", {}));
    // This is call text, not a value: pasted in as an argument, it makes the array on the stack
    // just before counts runs.
    const std::string array = CallWith("array_create", {PushReal(3)});
    create += Print("array", CallWith("counts", {array}));
    create += Print("real", CallWith("counts", {PushReal(1)}));
    const std::string async = Print("async", CallWith("ds_map_find_value", {"push.v $async_load$ {builtin}\n", PushText("text")})) +
                              Print("number", CallWith("ds_map_find_value", {"push.v $async_load$ {builtin}\n", PushText("number")}));
    Write("data.win", Game(Extension("Fix", "fix", "extfixture.so", functions), create, async));
    const ProgramRun run = Run({"-game", "data.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("hello", Lines(run, "async").at(0)) << run.out;
    EXPECT_EQ("42.50", Lines(run, "number").at(0));
    EXPECT_EQ("1", Lines(run, "fits").at(0));
    EXPECT_EQ("0", Lines(run, "short").at(0));
    EXPECT_EQ("1", Lines(run, "lists").at(0));
    EXPECT_EQ("0", Lines(run, "missing").at(0));
    EXPECT_EQ("302", Lines(run, "array").at(0));
    EXPECT_EQ("-98", Lines(run, "real").at(0));
}

// The table's download entries against a local HTTP server: a GET, a POST
// and a PUT with a header from a ds_map complete on the main thread with the
// library's map (event 70) and are cleaned up; a sprite made with entries
// 37-39 arrives with event 60 and the image's size.
TEST_F(ExtensionGame, TheLibrarysDownloadsAndSpritesArriveAsEvents)
{
    const std::string root = Path("www");
    std::filesystem::create_directories(root);
    // Needs ImageMagick's convert on the path. The picture's width of 5 is what sprite_get_width
    // has to report at the end.
    ASSERT_EQ(0, std::system(("convert -size 5x3 xc:red PNG32:" + root + "/pic.png").c_str()));
    // The server object lives until the end of the test, so it still answers while Run waits for
    // the game.
    PythonPeer server("--root " + root, "httpd.py");
    ASSERT_GT(server.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
    const std::string functions =
        "extension-function lib_http_get lib_http_get 1 args=1\n"
        "extension-function lib_http_post lib_http_post 2 args=1,1\n"
        "extension-function lib_http_request lib_http_request 3 args=1\n"
        "extension-function lib_sprite lib_sprite 4 args=1\n"
        "extension-function lib_cleanups lib_cleanups 5\n";
    const std::string loaded = "push.v $async_load$ {builtin}\n";
    auto key = [&](const char* name) { return CallWith("ds_map_find_value", {loaded, PushText(name)}); };
    // Wraps an event's body so that the global `left` drops by one after the body has printed.
    // Once it is 0, all four events have written their lines.
    auto count = [](const std::string& code) {
        return code + "push.v $left$ {global}\npush.d 1\nconv.d.v\nsub.v.v\npop.v.v $left$ {global}\n";
    };
    // `left` starts at 4, for three requests and one sprite, and is set before any of them starts
    // so that each event finds a number to count down. Alarm 0 at 900 frames, 15 seconds at speed
    // 60, ends the game if an event stays away. The sprite's index is kept in a global for the
    // image event to print.
    std::string create = "push.d 4\nconv.d.v\npop.v.v $left$ {global}\n" +
                         CallWith("lib_http_get", {PushText(url + "/echo/get")}) + "popz.v\n" +
                         CallWith("lib_http_post", {PushText(url + "/echo/post"), PushText("posted")}) + "popz.v\n" +
                         CallWith("lib_http_request", {PushText(url + "/echo/req")}) + "popz.v\n" +
                         CallWith("lib_sprite", {PushText(url + "/file/pic.png")}) + "pop.v.v $sprite$ {global}\n" +
                         CallWith("alarm_set", {PushReal(0), PushReal(900)}) + "popz.v\n";
    std::string library;
    for (const char* name : {"kind", "status", "line", "header", "main"}) library += Print(name, key(name));
    const std::string image = Print("image", key("status")) + Print("http", key("http_status")) +
                              Print("id", key("id")) + Print("sprite", "push.v $sprite$ {global}\n") +
                              Print("width", CallWith("sprite_get_width", {"push.v $sprite$ {global}\n"}));
    // Each step: once every event came, the clean-ups are counted and the game ends.
    const std::string step = "push.v $left$ {global}\npush.d 0\nconv.d.v\nset.v.v {eq}\nbf wait\n" +
                             Print("cleanups", CallWith("lib_cleanups", {})) + CallWith("game_end", {}) +
                             "popz.v\nwait: push.d 0\nconv.d.v\npopz.v\n";
    // The exit code is the same for a game that ran out of time, so this line is what tells such a
    // run from a finished one.
    const std::string timeout = Print("timeout", PushReal(1)) + CallWith("game_end", {}) + "popz.v\n";
    // Game() has no place for event 60 or an alarm and would end the game without waiting for the
    // downloads, so the text is put together here. The Step code jumps to its wait label while
    // `left` isn't 0, and reads the clean-up count outside the async events, whose maps are still
    // in use while they run.
    Write("data.win", "project Test\nspeed 60\n" + Extension("Fix", "fix", "extfixture.so", functions) + "code c\n" +
                          create + "end\ncode lib\n" + count(library) + "end\ncode img\n" + count(image) +
                          "end\ncode s\n" + step + "end\ncode q\n" + timeout +
                          "end\nobject o\nevent 0 0 c\nevent 7 70 lib\nevent 7 60 img\nevent 3 0 s\nevent 2 0 q\n"
                          "room r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "data.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(Lines(run, "timeout").empty()) << run.out;
    std::vector<std::string> kinds = Lines(run, "kind"), lines = Lines(run, "line");
    // The requests may finish in any order, so the lists are sorted before they are compared. The
    // status and main lists need no sorting, as their three values are equal.
    std::sort(kinds.begin(), kinds.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{"get", "post", "request"}), kinds) << run.out;
    EXPECT_EQ((std::vector<std::string>{"GET /echo/get", "POST /echo/post", "PUT /echo/req"}), lines) << run.out;
    EXPECT_EQ((std::vector<std::string>{"200", "200", "200"}), Lines(run, "status"));
    EXPECT_EQ((std::vector<std::string>{"1", "1", "1"}), Lines(run, "main"));
    std::vector<std::string> headers = Lines(run, "header");
    std::sort(headers.begin(), headers.end());
    EXPECT_EQ((std::vector<std::string>{"0", "0", "1"}), headers);
    EXPECT_EQ((std::vector<std::string>{"0"}), Lines(run, "image")) << run.out;
    EXPECT_EQ((std::vector<std::string>{"200"}), Lines(run, "http"));
    ASSERT_EQ(1u, Lines(run, "sprite").size());
    // The index that lib_sprite returned when the request started must be the id the event reports
    // later.
    EXPECT_EQ(Lines(run, "sprite"), Lines(run, "id"));
    EXPECT_EQ((std::vector<std::string>{"5"}), Lines(run, "width"));
    EXPECT_EQ((std::vector<std::string>{"3"}), Lines(run, "cleanups"));
}

// Initialisation runs before the first room's instances, finalisation at
// game end after the instances' Game End events; a script of the name comes
// before a library function of it.
TEST_F(ExtensionGame, InitialisationAndFinalisationRunAroundTheGame)
{
    auto say = [](const char* text) { return PushText(text) + "call.i show_debug_message {argc=1}\npopz.v\n"; };
    // The scripts travel in through Game()'s first argument. Setup exists twice, as a script and
    // as a library function bound to init_calls, and the line "setup ran" shows that the script
    // was taken.
    const std::string scripts = "script Setup\n" + say("setup ran") + "end\nscript Teardown\n" + say("teardown ran") +
                                "end\ncode ge\n" + say("game end ran") + "end\n";
    std::string game = Game(scripts + Extension("Fix", "fix", "extfixture.so", "extension-function Setup init_calls 1\n",
                                                " init=Setup final=Teardown"),
                            say("create ran"));
    // The object's events stand directly before "room r0", so a line inserted there becomes
    // another event of o.
    game.insert(game.find("room r0"), "event 7 3 ge\n");  // o's Game End event
    Write("data.win", game);
    const ProgramRun run = Run({"-game", "data.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const size_t setup = run.out.find("setup ran\n"), create = run.out.find("create ran\n");
    const size_t gameEnd = run.out.find("game end ran\n"), teardown = run.out.find("teardown ran\n");
    // find returns npos, the largest size_t, for a missing text. A missing teardown line would
    // therefore pass the last comparison, which is why its presence is checked on its own.
    ASSERT_NE(std::string::npos, setup) << run.out;
    EXPECT_LT(setup, create);
    ASSERT_NE(std::string::npos, gameEnd) << run.out;
    EXPECT_NE(std::string::npos, teardown) << run.out;
    EXPECT_LT(create, gameEnd);
    EXPECT_LT(gameEnd, teardown);

    // Neither a script nor a function is called Nowhere. This stops the start-up, unlike a missing
    // ordinary function, which is reported while the game runs on.
    Write("missing.win", Game(Extension("Fix", "fix", "extfixture.so", "", " init=Nowhere"), say("create ran")));
    const ProgramRun missing = Run({"-game", "missing.win"});
    EXPECT_NE(std::string::npos, missing.out.find("Could not locate initialization function Nowhere")) << missing.out;
    EXPECT_EQ(std::string::npos, missing.out.find("create ran")) << "the game does not start";
}

TEST_F(ExtensionGame, ForeignAndDamagedLibrariesAreExplained)
{
    std::filesystem::copy_file(RAVLIN_EXT_FIXTURE_DIR "/foreign_x86.dll", Path("foreign_x86.dll"));
    Write("data.win", Game(Extension("W", "w", "foreign_x86.dll", "extension-function foreign foreign 1 args=2\n"),
                           Print("foreign", CallWith("foreign", {PushReal(2)}))));
    const ProgramRun run = Run({"-game", "data.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The numbers are the machine fields of Windows executable headers, 0x14C and 0x8664. The
    // mismatch doesn't stop the game: it exits with 0 and the call answers 0.
    EXPECT_NE(std::string::npos, run.out.find(". Machine type mismatch - DLL is type 332 (x86/I386), game is type "
                                              "34404 (x64/AMD64).\n"))
        << run.out;
    EXPECT_EQ("0", Lines(run, "foreign").at(0));
}

// Offsets and counts that leave the file refuse the game with a message
// naming the damage instead of reading outside the file.
TEST_F(ExtensionGame, DamagedChunksAreRefused)
{
    // Building the game in memory gives its bytes together with the offsets of the extension
    // records, so each damage can be aimed at a single field.
    GameDescription game;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(Game(Extension("Fix", "fix", "extfixture.so",
                                                     "extension-function f init_calls 1 args=2\n"),
                                           ""),
                                      &game, &error))
        << error;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    const uint32_t file = built.extensionFileAt.at(0);
    const uint32_t function = built.extensionFunctionAt.at(0);
    // 0x7FFFFFF0 is still positive as a signed number, 0x80000000 is negative as one, and
    // 0xFFFFFFF0 wraps round to 0 when 16 is added in 32 bits, so the bounds checks meet each of
    // these cases.
    const struct {
        uint32_t at;
        uint32_t value;
    } kDamage[] = {
        {built.extensionAt.at(0) + 16, 0x7FFFFFF0u},  // file list past the end
        {file + 16, 0x80000000u},                      // function count 2^31
        {function, 0xFFFFFFF0u},                       // name past the end
        {file + 20, 0x7FFFFFF0u},                      // function record past the end
    };
    for (const auto& d : kDamage) {
        // Every case starts from a fresh copy, so one run sees one damage.
        std::vector<uint8_t> bytes = built.bytes;
        // Writes the value lowest byte first: 0x7FFFFFF0 becomes F0 FF FF 7F.
        for (int i = 0; i < 4; ++i) bytes[d.at + i] = static_cast<uint8_t>(d.value >> (8 * i));
        std::ofstream(Path("bad.win"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
        const ProgramRun run = Run({"-game", "bad.win"});
        EXPECT_NE(0, run.exitCode) << d.at;
        // The message is checked as well, because a crash would also give an exit code other than
        // 0.
        EXPECT_NE(std::string::npos, run.out.find("Damaged game file: the extension chunk's")) << run.out;
    }
}

}  // namespace
}  // namespace extension_program_test
}  // namespace program_test
