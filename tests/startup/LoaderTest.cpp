// The data file loader end to end: games made with the builder load, read
// back as written, link their references and run; damaged files fail
// cleanly with the loader's messages.
#include "support/MainThread.h"
#include "LoaderSupport.h"

#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "startup/ChunkLoop.h"
#include "startup/CodeTable.h"
#include "startup/GameHeader.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace loader_test {

namespace {

using loader_test::g_recorded;
using loader_test::LoaderTest;

// Reads back what the header, options and languages were written with.
TEST_F(LoaderTest, HeaderOptionsAndLanguagesReadBack)
{
    GameDescription g = SmallGame();
    g.projectName = "Proj";
    g.displayName = "Shown Name";
    g.configName = "Release";
    g.gameId = 4242;
    g.windowWidth = 1024;
    g.windowHeight = 768;
    g.windowFlags = WINDOW_FLAG_FULLSCREEN | WINDOW_FLAG_RESIZABLE | WINDOW_FLAG_RESTRICTED;
    // Bits 57 and 2 are set, one in each half of the 64-bit value, so losing or swapping a half
    // would show.
    g.optionFlags = 0x0200000000000004ull;
    g.debuggerPort = 7000;
    // Deliberately unsorted: the order must come back as written.
    g.roomOrder = {3, 1, 2};
    g.gameSpeed = 50.0f;
    g.writeOptions = true;
    // The option numbers are bit positions in a 64-bit word, hence the 1ull. The two options act
    // in opposite directions: the first turns allFatal on, the second turns strict number parsing
    // off.
    g.options.flags = (1ull << OPTION_ALL_ERRORS_FATAL) | (1ull << OPTION_NUMBER_ALLOW_TRAILING);
    g.options.windowColour = 0x00FF8040;
    // Constants with the @@ names used here are settings: their text is parsed, decimal or
    // hexadecimal, into fields of the options. Only Speed is an ordinary constant, so it alone
    // must remain in the name and value lists checked below.
    g.options.constants = {{"@@SleepMargin", "4"}, {"@@DrawColour", "0xFF00"}, {"@@VersionMajor", "2"},
                           {"Speed", "fast"}};
    g.languageKeys = {"hello", "bye"};
    // Each language lists its texts in the order of the keys, so strings[0] is the text for hello
    // in both.
    g.languages = {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}};
    ASSERT_TRUE(Load(g)) << g_WadFile.error;

    const GameHeader& h = g_GameHeader;
    EXPECT_EQ(h.version, 17);
    EXPECT_TRUE(h.newerLayout);
    EXPECT_EQ(h.projectName, "Proj");
    EXPECT_EQ(h.displayName, "Shown Name");
    EXPECT_EQ(h.configName, "Release");
    EXPECT_EQ(h.gameId, 4242u);
    EXPECT_EQ(h.windowWidth, 1024u);
    // The description sets no surface size; the surface height follows the window height.
    EXPECT_EQ(h.surfaceHeight, 768u);
    EXPECT_TRUE(h.restricted);
    EXPECT_EQ(h.optionFlags, 0x0200000000000004ull);
    EXPECT_EQ(h.debuggerPort, 7000u);
    EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(h.gameSpeed, 50.0);

    const GameOptions& o = g_GameOptions;
    EXPECT_TRUE(g_ErrorState.allFatal);
    EXPECT_FALSE(g_StrictNumberParsing);
    // This and the cursor check cover options whose bits were left clear.
    EXPECT_FALSE(g_ArrayCopyOnWrite);
    EXPECT_FALSE(o.showCursor);
    EXPECT_EQ(o.windowColour, 0x00FF8040u);
    EXPECT_EQ(o.sleepMargin, 4);
    EXPECT_EQ(o.drawColour, 0xFF00u);
    EXPECT_EQ(o.version[0], 2);
    EXPECT_EQ(o.constantNames, std::vector<std::string>{"Speed"});
    EXPECT_EQ(o.constantValues, std::vector<std::string>{"fast"});

    const GameLanguages& l = g_GameLanguages;
    ASSERT_EQ(l.keys.size(), 2u);
    EXPECT_STREQ(l.keys[1], "bye");
    ASSERT_EQ(l.languages.size(), 2u);
    EXPECT_STREQ(l.languages[1].name, "Deutsch");
    EXPECT_STREQ(l.languages[1].region, "DE");
    EXPECT_STREQ(l.languages[1].strings[0], "Hallo");
    Options_Reset();
}

// Every case writes the same window flags, option flags and display name, so differences in the
// expected values come from the version or the switch alone.
TEST_F(LoaderTest, HeaderDefaultsByVersionAndSwitches)
{
    struct Case {
        const char* name;
        uint8_t version;
        bool inAWindow;
        uint32_t width;
        uint32_t flags;
        uint64_t optionFlags;
        const char* displayName;
    };
    // Version 7 has none of the window, option flag or display name fields, so the loader's own
    // defaults appear instead of the written 0x41, 0x5 and Game. In the last case the switch takes
    // bit 0 out of 0x41 and leaves 0x40. The room order is read in all three.
    const Case cases[] = {
        {"version 7: no window fields, all option flags", 7, false, 800, 0x2, ~0ull, "Made with Vantorix"},
        {"version 14", 14, false, 640, 0x41, 0x5, "Game"},
        {"-inawindow clears only full screen", 17, true, 640, 0x40, 0x5, "Game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDescription g = SmallGame(c.version);
        g.windowFlags = 0x41;
        g.optionFlags = 0x5;
        g.displayName = "Game";
        g.roomOrder = {5, 6};
        // The switch is global and is consulted while the header loads, so it must be set before
        // Load and cleared afterwards, or the following loads would see it too.
        g_HeaderSwitches.inAWindow = c.inAWindow;
        ASSERT_TRUE(Load(g)) << g_WadFile.error;
        g_HeaderSwitches.inAWindow = false;
        EXPECT_EQ(g_GameHeader.windowWidth, c.width);
        EXPECT_EQ(g_GameHeader.windowFlags, c.flags);
        EXPECT_EQ(g_GameHeader.optionFlags, c.optionFlags);
        EXPECT_EQ(g_GameHeader.displayName, c.displayName);
        EXPECT_EQ(g_GameHeader.roomOrder, (std::vector<int32_t>{5, 6}));
    }
}

TEST_F(LoaderTest, OptionsOfAnotherLayoutChangeNothing)
{
    // Neither value is the first word of the layout the loader knows. The load must still succeed:
    // a foreign options chunk is ignored, not treated as damage.
    for (const int32_t first : {0, 7}) {
        GameDescription g = SmallGame();
        g.extraChunks.push_back({"OPTN", loader_test::Words({static_cast<uint32_t>(first), 2, 1u << 21, 0})});
        ASSERT_TRUE(Load(g)) << g_WadFile.error;
        EXPECT_FALSE(g_ErrorState.allFatal);
    }
    GameDescription g = SmallGame();
    // This block differs from the ones above in both leading words, and it too must be ignored.
    g.extraChunks.push_back({"OPTN", loader_test::Words({0xFFFFFFFFu, 3, 1u << 21, 0})});
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    EXPECT_FALSE(g_ErrorState.allFatal);
}

// Strings by index, references linked into the code, scripts calling
// built-ins and each other, global scripts in file order.
TEST_F(LoaderTest, LoadedCodeRunsWithItsReferencesLinked)
{
    GameDescription g;
    g.strings = {"extra"};
    g.AddScript("sum", "push.i.e 2\nconv.i.v\npop.v.v $a$ {local}\npush.l.v $a$\npush.i.e 3\nconv.i.v\n"
                       "call.i t_add {argc=2}\nret.v");
    // Each call of sum returns 2 + 3 = 5, so the result is 10. This covers a call from script to
    // script, which needs its reference linked like that of a built-in.
    g.AddScript("twice", "call.i vxl_Script_sum {argc=0}\ncall.i vxl_Script_sum {argc=0}\ncall.i t_add {argc=2}\nret.v");
    g.AddScript("greet", "push.s \"hello\"\nconv.s.v\nret.v");
    g.AddScript("uses_globals", "push.g.v $score$\npush.g.v $lives$\npush.g.v $score$\nadd.v.v\nadd.v.v\nret.v");
    g.AddScript("set_globals", "push.i.e 4\nconv.i.v\npop.v.v $score$ {global}\npush.i.e 1\nconv.i.v\n"
                               "pop.v.v $lives$ {global}\npush.i.e 0\nconv.i.v\nret.v");
    g.code.push_back({"init_a", "push.i.e 1\nconv.i.v\ncall.i t_record {argc=1}\npopz.v", 0});
    g.code.push_back({"init_b", "push.i.e 2\nconv.i.v\ncall.i t_record {argc=1}\npopz.v", 0});
    // The reverse of the order in the code list, so the recorded 2, 1 proves that this list
    // decides the order of the runs.
    g.globalScripts = {"init_b", "init_a"};
    // Only score is declared. lives is known merely from its use in the code, yet it must receive
    // an id as well, while the count of declared globals stays 1.
    g.globals = {"score"};
    ASSERT_TRUE(Load(g)) << g_WadFile.error;

    EXPECT_EQ(g_recorded, (std::vector<double>{2, 1}));
    EXPECT_EQ(RunScript("vxl_Script_sum"), "real 5");
    EXPECT_EQ(RunScript("vxl_Script_twice"), "real 10");
    EXPECT_EQ(RunScript("vxl_Script_greet"), "string hello");
    // Must run before uses_globals, which reads what it stores: 4 + 1 + 4 = 9.
    EXPECT_EQ(RunScript("vxl_Script_set_globals"), "real 0");
    EXPECT_EQ(RunScript("vxl_Script_uses_globals"), "real 9");
    // The literal in greet takes index 0, ahead of the extra string given in the description.
    EXPECT_STREQ(Wad_String(0), "hello");
    EXPECT_STREQ(Wad_String(1), "extra");
    EXPECT_EQ(Wad_String(-1), nullptr);

    // Every use of a global carries its id; the scope bits stay.
    const int32_t score = Variable_GetId("score"), lives = Variable_GetId("lives");
    ASSERT_GE(score, 0);
    ASSERT_GE(lives, 0);
    const uint32_t at = built.codeAt.at("vxl_Script_uses_globals");
    // Each push.g.v is an instruction word followed by an operand word, 8 bytes in all, so the
    // operands of the three pushes lie at 4, 12 and 20. score comes first and last, which checks
    // that the whole chain was patched and not just its first link.
    for (const auto& [offset, id] : {std::pair{4u, score}, {12u, lives}, {20u, score}}) {
        const uint32_t operand = Wad_ReadU32(g_WadFile.image + at + offset);
        EXPECT_EQ(static_cast<int32_t>(operand & vm::kVarIdMask), id) << offset;
        // Linking may replace only the id bits; were the other bits disturbed, the VM would look
        // for the variable in the wrong scope.
        EXPECT_EQ(operand & ~vm::kVarIdMask, vm::kVarNoIndex | vm::kVarScopeImmediate) << offset;
    }
    EXPECT_EQ(g_VariableCounts.globals, 1u);
    EXPECT_EQ(g_VariableCounts.instances, 2u);  // 0 in the file means 2
}

TEST_F(LoaderTest, OlderLayoutRenumbersAndLinks)
{
    GameDescription g = SmallGame(14);
    // 2 < 3 holds, so the branch to yes is taken and the result is 1.5 + 2 = 3.5. A comparison or
    // branch renumbered wrongly could fall through and return 0.5 instead.
    g.AddScript("old", "push.d 2.0\npush.d 3.0\nset.d.d {lt}\nbt yes\n"
                       "push.d 0.5\nret.d\nyes: push.d 1.5\nconv.d.v\npush.d 2\nconv.d.v\ncall.i t_add {argc=2}\nret.v");
    // Not run: older code objects have no locals of their own.
    g.AddScript("old2", "push.d 4\nconv.d.v\npop.v.v $a$ {local}\npush.d 4\nconv.d.v\npop.v.v $a$ {local}\nret.e");
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    EXPECT_EQ(RunScript("vxl_Script_old"), "real 3.5");
    // Older names: both uses of a get the same user id.
    const uint32_t a1 = Wad_ReadU32(g_WadFile.image + built.codeAt.at("vxl_Script_old2") + 20) & vm::kVarIdMask;
    // push.d takes 12 bytes, a word and an 8-byte double, and conv.d.v takes 4, so the first pop
    // starts at 16 with its operand at 20. The same 24 bytes then repeat, which puts the second
    // operand at 44.
    const uint32_t a2 = Wad_ReadU32(g_WadFile.image + built.codeAt.at("vxl_Script_old2") + 44) & vm::kVarIdMask;
    EXPECT_EQ(a1, a2);
    EXPECT_GE(a1, static_cast<uint32_t>(kUserVariableBase));
}

// A code entry counts the locals its code may name (the local scopes, or a
// scope a target or the stack gives), not its arguments or other scopes' variables:
// code that names none runs without locals of its own.
TEST_F(LoaderTest, CodeEntriesCountOnlyTheLocalsTheCodeMayName)
{
    GameDescription g;
    // The count is of distinct names, not uses: own names a twice and b once, which makes 2, and
    // either reaches e through two scopes but counts it once. The hp of other in own adds nothing,
    // and neither do the argument, self and global variables in args.
    const struct {
        const char* name;
        const char* text;
        uint16_t locals;
    } cases[] = {
        {"args", "push.v $argument0$ {argument}\npush.v $hp$ {self}\nadd.v.v\npush.g.v $score$\nadd.v.v\nret.v", 0},
        {"own", "push.l.v $a$\npop.v.v $b$ {local}\npush.v $a$ {local}\npush.v $hp$ {other}\nadd.v.v\nret.v", 2},
        {"scoped", "push.i.e 1\nconv.i.v\npop.v.v $c$ {scope=-7}\npush.v $c$ {scope=-7}\nret.v", 1},
        {"stack", "push.i.e -7\npush.v $d$ {stack}\npush.v $f$ {stacktop}\nadd.v.v\nret.v", 2},
        {"either", "push.v $e$ {scope=-8}\npush.v $e$ {local}\nadd.v.v\nret.v", 1},
    };
    // The scripts are only loaded, never run, so they may name variables that do not exist.
    for (const auto& c : cases) g.AddScript(c.name, c.text);
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    for (const auto& c : cases) {
        // The entry's u16 locals lie 12 bytes before its bytecode.
        const uint32_t at = built.codeAt.at(std::string("vxl_Script_") + c.name);
        // The read covers four bytes and the count is just the low two, hence the mask.
        EXPECT_EQ(Wad_ReadU32(g_WadFile.image + at - 12) & 0xFFFF, c.locals) << c.name;
    }
}

// Start-up acts on the built-in families a game calls (gamepads started,
// the video decoder loaded ahead) before the main pass links the calls.
TEST_F(LoaderTest, TheFirstPassTellsWhichBuiltinFamiliesTheCodeCalls)
{
    // Both use the same handler as t_add, so nothing but the name can tell the families apart.
    Register("gamepad_t", Add, -1);
    Register("video_t", Add, -1);
    struct Case {
        uint8_t version;
        const char* calls;  // the built-ins a script calls
        uint32_t usage;
    };
    // The last case calls from both families in the older layout, so the bits must be combined and
    // the first pass must understand both instruction encodings.
    const Case cases[] = {
        {17, "t_add", 0},
        {17, "gamepad_t", BUILTIN_USAGE_GAMEPAD},
        {17, "video_t", BUILTIN_USAGE_VIDEO},
        {14, "video_t gamepad_t", BUILTIN_USAGE_GAMEPAD | BUILTIN_USAGE_VIDEO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + ": " + c.calls);
        GameDescription g = SmallGame(c.version);
        std::istringstream names(c.calls);
        std::string code, name;
        while (names >> name) code += "call.i " + name + " {argc=0}\npop.v.v $r$ {local}\n";
        // Each call's result is popped into r, so the stack is empty again when ret.e is reached,
        // however many names the case lists.
        g.AddScript("calls", code + "ret.e");
        built = Build(g);
        // The passes are called one by one instead of through Load, because the usage has to be
        // right after Code_Load, before LoadGameData has run.
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load()) << g_WadFile.error;
        EXPECT_EQ(c.usage, g_BuiltinUsage);
        ASSERT_TRUE(LoadGameData()) << g_WadFile.error;
        // The main pass must neither clear nor extend what the first pass found.
        EXPECT_EQ(c.usage, g_BuiltinUsage);
        Load_Reset();
    }
}

TEST_F(LoaderTest, ScriptTableLookups)
{
    GameDescription g;
    // Code indices and script indices differ here on purpose: code 0, 1 and 2 belong to scripts 0,
    // 2 and 3, because script 1 has no code. A lookup that confused the two would return the wrong
    // script.
    g.code = {{"first_a", "", 0}, {"first_b", "push.i.e 9\nconv.i.v\nret.v", 0}};
    g.scripts = {{"first", "first_a"}, {"gap", ""}, {"first", "first_b"}};  // the gap keeps its index
    g.code.push_back({"plain", "ret.e", 0});
    g.scripts.emplace_back("vxl_Script_raw", "plain");  // stored as vxl_Script_vxl_Script_raw
    ASSERT_TRUE(Load(g)) << g_WadFile.error;

    // The gap is counted, although Script_Get returns null for it. Callers that loop up to the
    // count have to expect null.
    EXPECT_EQ(Script_Count(), 4);
    EXPECT_EQ(Script_Get(1), nullptr);
    EXPECT_STREQ(Script_NameOf(2), "first");
    // A script can be named by its plain index or by its id, which is the index plus
    // kScriptIdBase.
    EXPECT_STREQ(Script_NameOf(vm::kScriptIdBase + 2), "first");
    EXPECT_STREQ(Script_NameOf(1), "<undefined>");
    EXPECT_STREQ(Script_NameOf(-1), "<undefined>");
    EXPECT_STREQ(Script_NameOf(4), "<undefined>");
    EXPECT_FALSE(Script_IndexValid(vm::kScriptIdBase + 1));
    EXPECT_TRUE(Script_IndexValid(vm::kScriptIdBase + 3));
    EXPECT_EQ(Script_FindByShortName("first"), vm::kScriptIdBase + 2);  // the higher index wins
    // The short-name lookup also accepts the full name, and returns an id rather than an index,
    // unlike Script_FindIndexByName below.
    EXPECT_EQ(Script_FindByShortName("vxl_Script_first"), vm::kScriptIdBase + 2);
    EXPECT_EQ(Script_FindByShortName("missing"), -1);
    EXPECT_EQ(Script_FindIndexByName("vxl_Script_first"), 0);  // the map keeps the first
    EXPECT_EQ(Script_FindByCodeIndex(1), Script_Get(2));
    EXPECT_EQ(Script_FindByCodeIndex(2), Script_Get(3));
    EXPECT_EQ(Script_FindByCodeIndex(2), Script_Get(3));  // cached
    EXPECT_EQ(Script_FindByCodeIndex(99), nullptr);
    // The test object's own address serves as a pointer that no script can have as its native
    // function.
    EXPECT_EQ(Script_FindByNativeFunc(this), nullptr);

    // Calls by id: an empty script leaves the result alone; a script consumes its arguments.
    RValue result = vm::MakeReal(-1), args[1] = {vm::MakeReal(1)};
    // The result was preset to -1, so a call that wrote anything to it would be noticed.
    EXPECT_TRUE(Function_CallByIndex(vm::kScriptIdBase + 0, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(result.real, -1);
    EXPECT_TRUE(Function_CallByIndex(vm::kScriptIdBase + 2, nullptr, nullptr, 1, &result, args));
    EXPECT_EQ(result.real, 9);
    // The argument was a real before the call. Its slot is undefined afterwards, so a caller must
    // not read its arguments again once a script has been called.
    EXPECT_EQ(RValue_GetKind(&args[0]), static_cast<uint32_t>(RV_UNDEFINED));
    // The gap and the first id past the table both make the call return false.
    EXPECT_FALSE(Function_CallByIndex(vm::kScriptIdBase + 1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Function_CallByIndex(vm::kScriptIdBase + 4, nullptr, nullptr, 0, &result, nullptr));
    int32_t add = -1;
    // Built-ins are called through the same function by their own ids, which Function_Find
    // supplies.
    ASSERT_TRUE(Function_Find("t_add", &add));
    RValue two[2] = {vm::MakeReal(2), vm::MakeReal(5)};
    EXPECT_TRUE(Function_CallByIndex(add, nullptr, nullptr, 2, &result, two));
    EXPECT_EQ(result.real, 7);
    EXPECT_FALSE(Function_CallByIndex(-1, nullptr, nullptr, 0, &result, nullptr));
}

TEST_F(LoaderTest, UnknownTagsAndEmptyChunksLeaveLaterChunksRead)
{
    GameDescription g = SmallGame();
    g.extraChunks.push_back({"ZZZZ", {1, 2, 3, 4}});
    g.extraChunks.push_back({"NINE", {}});
    g.extraChunks.push_back({"FEAT", {}});  // size 0: skipped
    g.extraChunks.push_back({"ROOM", {9, 9, 9}});  // owner not built: passed over
    BuiltGame game = Build(g);
    // The first word is the number of features, the second the offset of the text. That offset is
    // not known yet, so a 0 holds its place.
    std::vector<uint8_t> feat = loader_test::Words({1, 0});
    AppendChunk(&game.bytes, "FEAT", feat);
    // The feature names a text of the file: the project name.
    const uint32_t text = FindText(game.bytes, "Test");
    // The chunk was appended last, so its second word is the last four bytes of the file.
    Put32(&game.bytes, static_cast<uint32_t>(game.bytes.size() - 4), text);
    WadFile_SetImage(game.bytes.data(), game.bytes.size());
    ASSERT_TRUE(Code_Load()) << g_WadFile.error;
    // False with an empty error: the load did not complete, but the file was not found damaged.
    // Load would merge this with the other failures, so the passes are called separately here.
    EXPECT_FALSE(LoadGameData());
    EXPECT_EQ(g_WadFile.error, "");
    ASSERT_EQ(g_WadFile.features.size(), 1u);
    EXPECT_STREQ(g_WadFile.features[0], "Test");
}

}  // namespace

namespace {

// The text form that build-game reads, through to a run; and its errors.
TEST_F(LoaderTest, DescriptionTextBuildsALoadableGame)
{
    std::ifstream in(RAVLIN_SOURCE_DIR "/tools/builder/examples/hello.game");
    std::stringstream text;
    text << in.rdbuf();
    GameDescription g;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(text.str(), &g, &error)) << error;
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    EXPECT_EQ(g_GameHeader.displayName, "Hello Game");
    EXPECT_EQ(g_GameOptions.sleepMargin, 2);
    EXPECT_EQ(RunScript("vxl_Script_add_two"), "real 42");

    // Parsing stops with one message per description. The first two name the line; a script left
    // open is reported by its name instead.
    const std::pair<const char*, const char*> bad[] = {
        {"windowz 1 2 3", "line 1: unknown directive 'windowz'"},
        {"window 1 2", "line 1: 'window' needs 3 value(s)"},
        {"version 17\nscript s\nret.e", "'s' has no 'end'"},
    };
    for (const auto& [description, message] : bad) {
        EXPECT_FALSE(Game_ParseDescription(description, &g, &error));
        EXPECT_EQ(error, message);
    }
    // The parser keeps a script's body as text without looking at the instructions, so the unknown
    // one passes here and is refused only when Game_Build assembles it.
    ASSERT_TRUE(Game_ParseDescription("script s\nbogus.op\nend", &g, &error));
    BuiltGame game;
    EXPECT_FALSE(Game_Build(g, &game, &error));
    EXPECT_EQ(error.rfind("vxl_Script_s: line 1: unknown instruction", 0), 0u) << error;
}

}  // namespace

namespace {

int g_registrations = 0;
void CountRegistration() { ++g_registrations; }
// Asks for the end as soon as one value is recorded, so the list must be empty before the load
// begins.
bool EndAfterFirstRecord() { return g_recorded.size() >= 1; }

// Global scripts: a failing one is reported and the next still runs; one
// that ends the game stops the rest. The built-ins are registered once per
// pre-pass, after the header.
TEST_F(LoaderTest, GlobalScriptsAndTheLoadersHooks)
{
    GameDescription g;
    g.code.push_back({"fails", "call.i t_fail {argc=0}\npopz.v", 0});
    g.code.push_back({"one", "push.i.e 1\nconv.i.v\ncall.i t_record {argc=1}\npopz.v", 0});
    g.code.push_back({"two", "push.i.e 2\nconv.i.v\ncall.i t_record {argc=1}\npopz.v", 0});
    g.globalScripts = {"fails", "one", "two"};
    // The load succeeds even though the first global script raises an error.
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    EXPECT_EQ(g_recorded, (std::vector<double>{1, 2}));
    ASSERT_EQ(RValue_GetKind(&g_ErrorState.lastError), static_cast<uint32_t>(RV_STRING));
    EXPECT_NE(std::string(g_ErrorState.lastError.str->text).find("failing on purpose"), std::string::npos);
    EXPECT_EQ(Script_GlobalCount(), 3);

    // Without this the two values from the first load would make the hook ask for the end before
    // any script had run.
    g_recorded.clear();
    // Replacing the hook is harmless to the scripts, since SetUp has already registered the
    // built-ins they call.
    Load_Hooks().registerBuiltins = CountRegistration;
    Script_Hooks().gameEndRequested = EndAfterFirstRecord;
    // The result is kept and asserted only after the hooks are restored. A failing ASSERT_TRUE
    // returns at once and would leave these hooks in place for later tests.
    const bool loaded = Load(g);
    Load_Hooks() = LoadHooks();
    Script_Hooks() = ScriptHooks();
    ASSERT_TRUE(loaded) << g_WadFile.error;
    // fails records nothing, one records 1, and the hook then stops the run before two.
    EXPECT_EQ(g_recorded, (std::vector<double>{1}));
    EXPECT_EQ(g_registrations, 1);
}

}  // namespace

}  // namespace loader_test
