/*
 * Follows an error from the raise to its report, the dialog and the end of the game or process.
 * Hooks answer from one global world and record what is asked of it, and a scripted presenter
 * presses the dialog's buttons. While the variable tables exist a raise throws a struct carrying
 * the report; without them the report is shown as fatal. Switches in g_ErrorState change both
 * paths, so tests set them before raising. Cases that end the process run as death tests, and the
 * last tests cover the dialog's text and procedure and the report buffer on their own.
 */
#include "ObjectTestSupport.h"
#include "support/CaptureFd.h"

#include "core/ErrorTextBuffer.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "platform/ErrorDialog.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace error_test {

namespace {

// --- Doubles of the interpreter, the world and the dialog ---------------------------------

struct Context {
    // The place where this context's code stands. The frames after it are its callers, innermost
    // first.
    ErrorCodeSite site;
    std::vector<ErrorCodeSite> frames;
};

// Both the answers the hooks give and the record of what they were asked. SetUp replaces it, so
// nothing carries over between tests.
struct World {
    std::vector<Context> contexts;
    // Index 3 is the one that the object and time line names below know; another index gives a
    // null name.
    int32_t eventKind = 0, eventNumber = 0, objectIndex = 3;
    std::vector<std::string> calls;
    std::vector<int> buttons;  // what the scripted dialog presses, in order
    // A copy of the window for each time it was presented, so its size is the number of showings.
    std::vector<ErrorDialogWindow> shown;
    CExecContext* abandoned = nullptr;
};

World g_world;

// The lambdas capture nothing and read g_world when called, so a test can change contexts or the
// event after the hooks are set.
ErrorHooks WorldHooks()
{
    ErrorHooks h;
    h.contextCount = [] { return static_cast<int32_t>(g_world.contexts.size()); };
    h.frameCount = [](int32_t c) { return static_cast<int32_t>(g_world.contexts[c].frames.size()); };
    h.describeContext = [](int32_t c, ErrorCodeSite* out) { *out = g_world.contexts[c].site; };
    h.describeFrame = [](int32_t c, int32_t f, ErrorCodeSite* out) { *out = g_world.contexts[c].frames[f]; };
    h.abandonCode = [](CExecContext* c) { g_world.abandoned = c; };
    h.currentEvent = [](int32_t* kind, int32_t* number, int32_t* object) {
        *kind = g_world.eventKind;
        *number = g_world.eventNumber;
        *object = g_world.objectIndex;
    };
    h.eventName = [](int32_t, int32_t) -> const char* { return "Step Event"; };
    h.objectName = [](int32_t i) -> const char* { return i == 3 ? "obj_player" : nullptr; };
    h.roomName = []() -> const char* { return "rm_start"; };
    h.timelineName = [](int32_t i) -> const char* { return i == 3 ? "tl_intro" : nullptr; };
    // Event number 1 stands for the vertex shader, another number for the fragment shader.
    h.shaderInfo = [](const char** name, bool* vertex) {
        *name = "sh_glow";
        *vertex = g_world.eventNumber == 1;
    };
    h.clearInput = [] { g_world.calls.push_back("clearInput"); };
    h.requestGameEnd = [] { g_world.calls.push_back("requestGameEnd"); };
    h.shutdownAudio = [] { g_world.calls.push_back("shutdownAudio"); };
    h.postQuit = [] { g_world.calls.push_back("postQuit"); };
    return h;
}

// Takes one scripted button per showing. With none left it answers Abort, which ends the dialog,
// so a short script cannot keep Error_ShowDialog looping.
int ScriptedDialog(const ErrorDialogWindow& window)
{
    g_world.shown.push_back(window);
    if (g_world.buttons.empty()) return kErrorDialogAbort;
    const int button = g_world.buttons.front();
    g_world.buttons.erase(g_world.buttons.begin());
    return button;
}

class Errors : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        g_world = World{};
        Error_SetHooks(WorldHooks());
        ErrorDialog_InstallHooks();
        Error_SetDialogPresenter(ScriptedDialog);
    }
    // The plain ErrorDialog tests do not use this fixture, so the scripted presenter must not stay
    // installed for them.
    void TearDown() override
    {
        Error_SetDialogPresenter(nullptr);
        ObjectTest::TearDown();
    }

    // Raises and returns the thrown struct's value (undefined when nothing was thrown).
    static RValue RaiseAndCatch(const char* message)
    {
        try {
            // The message goes through %s so that a percent sign in it is not taken as a format.
            Error_Raise("%s", message);
        } catch (const ZAVOZIrorezedu& e) {
            return e.m_value;
        }
        return Undefined();
    }

    // Reads obj without looking at the kind, so callers first assert that the exception is
    // RV_OBJECT.
    static std::string Member(const RValue& exception, const char* name)
    {
        return Text(exception.obj->FindVariableByName(name));
    }
};

// A null file name makes a site without positions; its line and source are then left out of the
// long message.
ErrorCodeSite Site(const char* codeName, const char* fileName, int32_t line, const char* source)
{
    ErrorCodeSite s;
    s.codeName = codeName;
    s.hasPositions = fileName != nullptr;
    s.fileName = fileName;
    s.line = line;
    s.sourceLine = source;
    return s;
}

TEST_F(Errors, SuppressedRaiseFormatsNothingAndOnlySetsTheFlag)
{
    g_ErrorState.suppressed = true;
    // Formatting would read through this pointer.
    Error_Raise("%s", reinterpret_cast<const char*>(16));
    // happened is the trace a suppressed error leaves. occurred belongs to errors that were shown,
    // and stays false for a thrown one too.
    EXPECT_TRUE(g_ErrorState.happened);
    EXPECT_FALSE(g_ErrorState.occurred);
    EXPECT_TRUE(g_world.shown.empty());
}

TEST_F(Errors, ExceptionStructCarriesTheComposedReport)
{
    struct Case {
        const char* name;
        std::vector<Context> contexts;
        int32_t eventKind, eventNumber;
        const char* longMessage;
        const char* script;
        double line;
        std::vector<std::string> stack;
    };
    // The action number is the last number in the name of object code: Step_2 gives 2 and
    // Draw_0_31 gives 31. It is looked for in the innermost context and its frames, so Create_14
    // in an outer context leaves it at 1. In the stack, a context's own entry has its line but no
    // source, a frame adds the source, and a frame without positions is just its name.
    const Case cases[] = {
        {"no script running: the long message is the header",
         {}, 0, 0,
         "ERROR in action number 1\nof Step Event for object obj_player:\nboom",
         "unknown", 0, {}},
        {"object event code: the action number from the name",
         {{Site("vxl_Object_obj_player_Step_2", "vxl_Object_obj_player_Step_2", 7, "x = y;"), {}}}, 0, 0,
         "ERROR in action number 2\nof Step Event for object obj_player:\nboom\n"
         " at vxl_Object_obj_player_Step_2 (line 7) - x = y;\n",
         "vxl_Object_obj_player_Step_2", 7, {"vxl_Object_obj_player_Step_2 (line 7)"}},
        {"code without positions; frames with and without",
         {{Site("vxl_Script_a", nullptr, 0, nullptr),
           {Site("vxl_Script_b", "vxl_Script_b", 12, "b();"), Site("vxl_Script_c", nullptr, 0, nullptr)}},
          {Site("outer", "vxl_Object_obj_x_Create_14", 3, "a();"), {}}},
         0, 0,
         "ERROR in action number 1\nof Step Event for object obj_player:\nboom\nat vxl_Script_a\n",
         "vxl_Script_a", 0,
         {"vxl_Script_a (line 0)", "vxl_Script_b (line 12) - b();", "vxl_Script_c",
          "vxl_Object_obj_x_Create_14 (line 3)"}},
        {"a frame of object code sets the action number",
         {{Site("inner", "inner", 1, "i"), {Site("f", "vxl_Object_obj_y_Draw_0_31", 4, "d")}}}, 0, 0,
         "ERROR in action number 31\nof Step Event for object obj_player:\nboom\n at inner (line 1) - i\n",
         "inner", 1, {"inner (line 1)", "vxl_Object_obj_y_Draw_0_31 (line 4) - d"}},
        {"room creation code", {}, ERROR_EVENT_ROOM_CREATION, 0,
         "FATAL ERROR in Room Creation Code for room rm_start\n\n\nboom\n", "unknown", 0, {}},
        {"vertex shader", {}, ERROR_EVENT_SHADER, 1,
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n", "unknown", 0, {}},
        {"fragment shader", {}, ERROR_EVENT_SHADER, 0,
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n", "unknown", 0, {}},
        {"time line", {}, ERROR_EVENT_TIMELINE, 40,
         "ERROR in action number 1\nat time step40 of time line tl_intro:\nboom", "unknown", 0, {}},
    };
    for (const Case& c : cases) {
        g_world.contexts = c.contexts;
        g_world.eventKind = c.eventKind;
        g_world.eventNumber = c.eventNumber;
        const RValue e = RaiseAndCatch("boom");
        ASSERT_EQ(e.kind, RV_OBJECT) << c.name;
        EXPECT_EQ(Member(e, "message"), "boom") << c.name;
        EXPECT_EQ(Member(e, "longMessage"), c.longMessage) << c.name;
        EXPECT_EQ(Member(e, "script"), c.script) << c.name;
        // The line is stored as a number, so it is compared through real and not as text.
        EXPECT_EQ(e.obj->FindVariableByName("line")->real, c.line) << c.name;
        const RValue* stack = e.obj->FindVariableByName("stacktrace");
        ASSERT_EQ(RValue_GetKind(stack), RV_ARRAY) << c.name;
        std::vector<std::string> entries;
        for (int32_t i = 0; i < stack->arr->length; ++i) entries.push_back(Text(&stack->arr->items[i]));
        EXPECT_EQ(entries, c.stack) << c.name;
    }
    EXPECT_TRUE(g_world.shown.empty()) << "a thrown error shows nothing";
    EXPECT_FALSE(g_ErrorState.occurred);
}

// A stack thousands of frames deep (code that overflows it) lists its 100
// innermost entries and how many it left out; the outermost object code
// still names the action.
TEST_F(Errors, ADeepStackListsItsInnermostEntriesAndCountsTheRest)
{
    // Makes 5003 entries in all: the inner site, 5000 recursive frames, the object's frame and the
    // outer context. The first 100 are listed and one more entry counts the other 4903.
    Context deep{Site("inner", "inner", 1, "i"), {}};
    for (int i = 0; i < 5000; ++i) deep.frames.push_back(Site("f", "f", i, "r()"));
    deep.frames.push_back(Site("o", "vxl_Object_obj_y_Step_0_6", 2, "s"));
    g_world.contexts = {deep, {Site("outer", nullptr, 0, nullptr), {}}};
    const RValue e = RaiseAndCatch("deep");
    ASSERT_EQ(e.kind, RV_OBJECT);
    const RValue* stack = e.obj->FindVariableByName("stacktrace");
    ASSERT_EQ(RValue_GetKind(stack), RV_ARRAY);
    ASSERT_EQ(stack->arr->length, 101);
    EXPECT_EQ(Text(&stack->arr->items[0]), "inner (line 1)");
    // Entry 0 is the inner site, so entry 99 is the frame made with i = 98.
    EXPECT_EQ(Text(&stack->arr->items[99]), "f (line 98) - r()");
    EXPECT_EQ(Text(&stack->arr->items[100]), "... 4903 more");
    // The number 6 comes from a frame far behind the hundred listed, so the search for object code
    // must not stop where the list does. rfind from position 0 tests for a prefix.
    EXPECT_EQ(Member(e, "longMessage").rfind("ERROR in action number 6\n", 0), 0u) << Member(e, "longMessage");
}

TEST_F(Errors, ExceptionStructIsAnExtensibleObjectWithItsOwnPrototype)
{
    const RValue e = RaiseAndCatch("m");
    CScriptObject* s = e.obj;
    EXPECT_STREQ(s->m_className, "ZAVOZIrorezedu");
    EXPECT_EQ(s->m_objectKind, OBJECT_KIND_STRUCT);
    EXPECT_TRUE(s->IsExtensible());
    EXPECT_EQ(s->m_getOwnProperty, Object_DefaultGetOwnProperty);
    CScriptObject* p = s->m_prototype;
    ASSERT_NE(p, nullptr);
    // The prototype takes the class name in double brackets and has no prototype of its own, so a
    // lookup ends there.
    EXPECT_STREQ(p->m_className, "[[ZAVOZIrorezedu]]");
    EXPECT_EQ(p->m_objectKind, OBJECT_KIND_PROTOTYPE);
    EXPECT_EQ(p->m_prototype, nullptr);

    // Its toString is the default struct printer.
    RValue* toString = p->m_variables->Find(Id("toString"));
    ASSERT_NE(toString, nullptr);
    RValue text = Undefined();
    // The struct is passed as both self and other, and the printer lists its members starting with
    // the message.
    ScriptFunction_Invoke(s, s, &text, static_cast<CScriptMethod*>(toString->obj), 0, nullptr);
    EXPECT_EQ(Text(&text).rfind("{ message : m, longMessage : ", 0), 0u) << Text(&text);
    RValue_Free(&text);
    EXPECT_NE(RaiseAndCatch("again").obj->m_prototype, p) << "a fresh prototype each time";
}

TEST_F(Errors, BeforeTheVariablesExistAnErrorIsShownAsFatalAndNotThrown)
{
    // The exception struct needs variable names for its members. Without the tables there is
    // nothing to throw, and the error has to be shown instead.
    VARI_FreeTables();  // as before the data file is read
    CaptureFd out;
    EXPECT_NO_THROW(Error_Raise("bad %s", "file"));
    // The fatal report ends with a line feed, which the thrown report has not when no script runs.
    // The console line adds a second one, while the stored last error keeps just the report.
    const std::string text = "ERROR in action number 1\nof Step Event for object obj_player:\nbad file\n";
    EXPECT_EQ(out.Finish(), "ERROR!!! :: " + text + "\n");
    ASSERT_EQ(g_world.shown.size(), 1u);
    EXPECT_FALSE(g_world.shown[0].ignoreVisible) << "fatal: no Ignore";
    EXPECT_EQ(g_world.shown[0].shown, Error_BuildDialogText(text.c_str()));
    EXPECT_TRUE(g_ErrorState.gameEnding);
    EXPECT_TRUE(g_ErrorState.occurred);
    EXPECT_EQ(Text(&g_ErrorState.lastError), text);
    // Pins the order of the shutdown: input is cleared first and the quit message comes last.
    EXPECT_EQ(g_world.calls, (std::vector<std::string>{"clearInput", "requestGameEnd", "shutdownAudio", "postQuit"}));

    // Once the game is ending, later errors are ignored.
    CaptureFd again;
    Error_Raise("second");
    EXPECT_EQ(again.Finish(), "");
}

TEST_F(Errors, ShowChoosesDialogAndFatalityBySwitchesAndButtons)
{
    struct Case {
        const char* name;
        bool fatal, dialogs, headless, allFatal;
        int button;
        bool dialogShown, ignoreVisible, ending;
    };
    // The game ends when the error is fatal, when all errors are made fatal, or when Abort is
    // pressed. Ignore is offered just in the first two rows, where going on is possible. Turning
    // dialogs off does not make an error fatal: "-noerrors" alone goes on, and the same switch
    // with a fatal error ends the game.
    const Case cases[] = {
        {"non-fatal, Ignore", false, true, false, false, kErrorDialogIgnore, true, true, false},
        {"non-fatal, Abort", false, true, false, false, kErrorDialogAbort, true, true, true},
        {"fatal", true, true, false, false, kErrorDialogAbort, true, false, true},
        {"all errors fatal", false, true, false, true, kErrorDialogAbort, true, false, true},
        {"-noerrors", false, false, false, false, 0, false, false, false},
        {"-noerrors, fatal", true, false, false, false, 0, false, false, true},
        {"-headless", true, true, true, false, 0, false, false, true},
    };
    for (const Case& c : cases) {
        g_world = World{};
        g_world.buttons = {c.button};
        // An earlier row may have ended the game, and errors are ignored from then on, so the flag
        // is cleared for each row.
        g_ErrorState.gameEnding = false;
        g_ErrorState.dialogsEnabled = c.dialogs;
        g_ErrorState.headless = c.headless;
        g_ErrorState.allFatal = c.allFatal;
        CaptureFd out;
        Error_Show("text", c.fatal);
        EXPECT_EQ(out.Finish(), "ERROR!!! :: text\n") << c.name;
        EXPECT_EQ(!g_world.shown.empty(), c.dialogShown) << c.name;
        if (!g_world.shown.empty()) {
            EXPECT_EQ(g_world.shown[0].ignoreVisible, c.ignoreVisible) << c.name;
        }
        EXPECT_EQ(g_ErrorState.gameEnding, c.ending) << c.name;
    }
    g_ErrorState.gameEnding = false;
    // Suppression silences the console line, but the text is still kept as the last error.
    g_ErrorState.suppressed = true;
    CaptureFd quiet;
    Error_Show("hidden", false);
    EXPECT_EQ(quiet.Finish(), "") << "no console line under suppression";
    EXPECT_EQ(Text(&g_ErrorState.lastError), "hidden");
}

TEST_F(Errors, FatalVMUnderSuppressionAbandonsTheCode)
{
    g_ErrorState.suppressed = true;
    // An address to compare with; the abandonCode double stores it without reading through it.
    auto* context = reinterpret_cast<CExecContext*>(0x1000);
    Error_FatalVM(context, "%s", reinterpret_cast<const char*>(16));
    EXPECT_TRUE(g_ErrorState.happened);
    EXPECT_EQ(g_world.abandoned, context);

    // Clears the suppression, so the same call now throws. It also clears happened, which shows
    // that the second call sets it by itself.
    g_ErrorState = ErrorState{};
    EXPECT_THROW(Error_FatalVM(context, "op"), ZAVOZIrorezedu);
    EXPECT_TRUE(g_ErrorState.happened) << "set by every fatal VM error";
}

TEST_F(Errors, FatalVMBeforeTheVariablesExistEndsTheProcess)
{
    VARI_FreeTables();  // as before the data file is read
    // The statement runs in a child process, so its exit does not end the test program. Code 255
    // tells this end from the 1 of an uncaught exception.
    EXPECT_EXIT(Error_FatalVM(nullptr, "stack %d", 1), testing::ExitedWithCode(255),
                "");  // the report goes to standard output
}

TEST_F(Errors, QuietScopeRestoresTheSwitches)
{
    // Gives the scope an old value to put away. Inside, Failed starts as false and turns true with
    // the raise; afterwards the value from before is back.
    g_ErrorState.happened = true;
    {
        ErrorQuietScope quiet;
        EXPECT_FALSE(quiet.Failed());
        Error_Raise("ignored");
        EXPECT_TRUE(quiet.Failed());
    }
    EXPECT_FALSE(g_ErrorState.suppressed);
    EXPECT_TRUE(g_ErrorState.happened);
}

// --- Uncaught exceptions ------------------------------------------------------------------

void ReturnThree(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The handler sees the uncaught value.
    RValue_SetReal(&result, argc == 1 && args[0].real == 42 ? 3 : 99);
}

// Stands for a handler of the game that fails while it handles an error.
void RaiseAgain(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("handler broke"); }

// Death tests match standard error; the report goes to standard output.
void ReportToStderr()
{
    // Text still in the buffer must go to the old standard output before the descriptor changes,
    // or it would turn up in the matched report.
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST_F(Errors, UncaughtValuesEndTheProcessWithTheirReport)
{
    g_ErrorState.headless = true;
    const RValue number = Real(42);
    // The comma keeps the redirection inside the child process. A thrown value that is no
    // exception struct is reported as its plain text.
    EXPECT_EXIT((ReportToStderr(), Error_UnhandledException(&number)), testing::ExitedWithCode(1),
                "ERROR!!! :: 42\n");

    const RValue thrown = RaiseAndCatch("broken");
    // Set after the catch, so that the running code differs from what the struct holds. The report
    // shows no "outer" line, so it comes from the struct and not from the contexts at the time of
    // the report.
    g_world.contexts = {{Site("outer", "outer", 9, "o"), {}}};
    EXPECT_EXIT((ReportToStderr(), Error_UnhandledException(&thrown)), testing::ExitedWithCode(1),
                "ERROR!!! :: #{92}\n"
                "ERROR in action number 1\nof Step Event for object obj_player:\nbroken\n"
                "#{92}\n\n$");
}

TEST_F(Errors, UncaughtExceptionReportListsTheStack)
{
    g_ErrorState.headless = true;
    g_world.contexts = {{Site("inner", "inner", 2, "i"), {Site("f", nullptr, 0, nullptr)}}};
    const RValue thrown = RaiseAndCatch("deep");
    // After the second rule the stack follows with one entry per line. The parentheses are escaped
    // because the expected text is a regular expression.
    EXPECT_EXIT((ReportToStderr(), Error_UnhandledException(&thrown)), testing::ExitedWithCode(1),
                "deep\n at inner \\(line 2\\) - i\n#{92}\ninner \\(line 2\\)\nf\n");
}

TEST_F(Errors, TheGamesHandlerDecidesTheExitCode)
{
    g_ErrorState.headless = true;
    RValue_SetObject(&g_ErrorState.unhandledHandler, Function_MakeNative(ReturnThree, 1));
    const RValue number = Real(42);
    // The handler returns 3 just when its single argument is the 42 given here, so this exit code
    // proves both that the value arrives and that the result is used. A wrong argument would end
    // with 99.
    EXPECT_EXIT(Error_UnhandledException(&number), testing::ExitedWithCode(3), "");

    // A handler that fails has its own error reported.
    RValue_SetObject(&g_ErrorState.unhandledHandler, Function_MakeNative(RaiseAgain, 1));
    EXPECT_EXIT((ReportToStderr(), Error_UnhandledException(&number)), testing::ExitedWithCode(1),
                "ERROR!!! :: #{92}\nERROR in action number 1\nof Step Event for object obj_player:\nhandler broke");
}

// --- The dialog -----------------------------------------------------------------------------

TEST(ErrorDialog, TextHasARuleTabsAsSpacesAndOneLineEndPerPair)
{
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"", rule},
        {"a\tb", rule + "a       b"},
        {"one\r\ntwo\n\rthree", rule + "one\r\ntwo\r\nthree"},
        {"x\ny\n", rule + "x\r\ny\r\n"},
        {"\n\nz", rule + "\r\nz"},  // a pair of line ends ends one line
        {"\t\t\t\t\t\t\t\t\t\t", rule + std::string(70, ' ')},
    };
    // A tab becomes seven spaces wherever it stands: ten of them give 70, where stops at every
    // eighth column would give 80.
    for (const auto& c : cases) EXPECT_EQ(Error_BuildDialogText(c.in), c.out) << c.in;
}

TEST(ErrorDialog, ButtonsEndOrKeepTheDialog)
{
    // The clipboard calls below need the video subsystem.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const ErrorDialogParam param{"line one\r\nline two", true};
    ErrorDialogWindow w;
    Error_DialogProc(&w, ErrorDialogMessage::Init, 0, param);
    EXPECT_TRUE(w.ignoreVisible);
    EXPECT_EQ(w.shown, param.text);

    EXPECT_TRUE(Error_DialogProc(&w, ErrorDialogMessage::Command, kErrorDialogCopy, param));
    char* clip = SDL_GetClipboardText();
    // The window holds CR LF pairs, and the copy has single line feeds.
    EXPECT_STREQ(clip, "line one\nline two");
    SDL_free(clip);
    // The end code stays -1 while the dialog is open; Ignore sets 0 and Abort sets 1 further down.
    EXPECT_EQ(w.endCode, -1);

    EXPECT_TRUE(Error_DialogProc(&w, ErrorDialogMessage::Command, kErrorDialogClear, param));
    EXPECT_EQ(w.shown, " ");
    // A known text on the clipboard makes it visible that Copy after Clear leaves the clipboard
    // alone.
    SDL_SetClipboardText("kept");
    Error_DialogProc(&w, ErrorDialogMessage::Command, kErrorDialogCopy, param);
    clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "kept") << "nothing to copy after Clear";
    SDL_free(clip);

    // No button has this number, so the procedure answers false and the dialog stays as it is.
    EXPECT_FALSE(Error_DialogProc(&w, ErrorDialogMessage::Command, 2, param)) << "not handled";
    Error_DialogProc(&w, ErrorDialogMessage::Command, kErrorDialogIgnore, param);
    EXPECT_EQ(w.endCode, 0);
    Error_DialogProc(&w, ErrorDialogMessage::Command, kErrorDialogAbort, param);
    EXPECT_EQ(w.endCode, 1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Errors, ShowDialogRunsUntilAbortOrIgnore)
{
    struct Case {
        std::vector<int> buttons;
        bool aborted;
        size_t shows;
    };
    // Clear and 0 neither abort nor ignore, so the dialog is presented again: the third row needs
    // three showings. A presenter's -1 ends the loop at once and counts as not aborted.
    const Case cases[] = {
        {{kErrorDialogAbort}, true, 1},
        {{kErrorDialogIgnore}, false, 1},
        {{kErrorDialogClear, 0, kErrorDialogIgnore}, false, 3},
        {{-1}, false, 1},  // no dialog could be shown
    };
    for (const Case& c : cases) {
        g_world.shown.clear();
        g_world.buttons = c.buttons;
        EXPECT_EQ(Error_ShowDialog("t", true), c.aborted);
        EXPECT_EQ(g_world.shown.size(), c.shows);
    }
    EXPECT_EQ(g_world.shown.back().shown, Error_BuildDialogText("t"));
    // The text handed to the dialog can still be read after it closes, unlike after a debugger has
    // taken the error.
    EXPECT_STREQ(Error_DialogParam().text, Error_BuildDialogText("t").c_str());
}

TEST_F(Errors, ConnectedDebuggerTakesTheErrorInsteadOfTheDialog)
{
    ErrorHooks hooks = WorldHooks();
    hooks.debuggerPause = [](const char* text) {
        g_world.calls.push_back(text);
        // True says that the debugger took the error. The dialog is then skipped and the result is
        // "not aborted".
        return true;
    };
    Error_SetHooks(hooks);
    EXPECT_FALSE(Error_ShowDialog("paused", false));
    EXPECT_TRUE(g_world.shown.empty());
    ASSERT_EQ(g_world.calls.size(), 1u);
    EXPECT_EQ(g_world.calls[0], Error_BuildDialogText("paused"));
    EXPECT_EQ(Error_DialogParam().text, nullptr) << "the hand-over is cleared";
}

TEST(ErrorDialog, NoDialogWithoutAVisibleDisplay)
{
    // The test environment runs SDL's offscreen driver.
    EXPECT_FALSE(Error_DialogAvailable());
}

// --- The report buffer ----------------------------------------------------------------------

TEST(ErrorTextBufferTest, GrowsPastItsCapacityAndCutsLongPieces)
{
    ErrorTextBuffer buffer;
    EXPECT_STREQ(buffer.Text(), "");
    const std::string piece(20000, 'p');
    buffer.Printf("%s", piece.c_str());
    EXPECT_EQ(strlen(buffer.Text()), 16383u) << "one piece is cut to the scratch";
    std::string expected(16383, 'p');
    // Each piece is 10002 characters long, under the limit for one piece, so none is cut. The
    // total comes to 16383 + 10 * 10002 = 116403 characters, and earlier text has to survive as
    // the buffer grows.
    for (int i = 0; i < 10; ++i) {
        buffer.Printf("%d:%s", i, std::string(10000, 'x').c_str());
        expected += std::to_string(i) + ":" + std::string(10000, 'x');
    }
    EXPECT_EQ(buffer.Text(), expected);
    EXPECT_GT(buffer.Capacity(), ErrorTextBuffer::kInitialCapacity);
    // Code that knows just the console interface can write into the buffer too, and its text is
    // appended after the rest.
    IConsoleOutput& console = buffer;
    console.Output("%s", "!");
    EXPECT_EQ(buffer.Text()[expected.size()], '!');
}

}  // namespace

}  // namespace error_test
