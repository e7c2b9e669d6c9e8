// The debug output built-ins and debug_event through their registration.
#include "LibraryFixture.h"
#include "support/CaptureFd.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "core/ValueCellPool.h"
#include "core/VariableMap.h"
#include "core/DebugEvents.h"
#include "core/DebugOverlayFlags.h"
#include "startup/GameHeader.h"
#include "stdlib/DebugOutput.h"
#include "stdlib/ResourceTables.h"
#include "vm/DebugSwitches.h"
#include "vm/VMState.h"

#include <cstring>

namespace debug_event_test {

namespace {

// The console hook is a plain function without a context argument, so it finds the running test's
// list through this pointer.
std::vector<std::string>* g_writes = nullptr;
// Does not check for null: g_writes must point to a list for as long as the hook is installed.
void Record(const char* text) { g_writes->push_back(text); }

class DebugOutput : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        g_GameHeader.debuggerDisabled = false;
        // Drops events left in the queue by earlier tests, because a test below counts what it
        // takes out.
        Debug_TakeEvents();
        // Set before the hook is installed, and cleared in TearDown only after the hook is
        // removed, so Record does not meet a null pointer.
        g_writes = &writes;
        Console_SetOutputHook(Record);
    }
    void TearDown() override
    {
        Console_SetOutputHook(nullptr);
        g_writes = nullptr;
        // Takes out counting functions such as ListCounts, which a test may have put in the shared
        // table.
        Resource_ResetLookups();
        LibraryTest::TearDown();
    }
    // The writes one call makes (standard output captured, the hook records).
    std::vector<std::string> Writes(const char* name, std::vector<RValue> args)
    {
        // Clearing first makes the returned list hold this call's writes alone. The result is
        // freed but the arguments are not, so they stay with the caller.
        writes.clear();
        CaptureFd out;
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
        out.Finish();
        return writes;
    }
    // debug_event's struct; its output in `writes`.
    CScriptObject* Event(std::vector<RValue> args)
    {
        writes.clear();
        CaptureFd out;
        // The result is not freed, because the caller goes on reading the struct through the
        // returned pointer.
        const RValue r = Call("debug_event", std::move(args));
        out.Finish();
        EXPECT_EQ(RV_OBJECT, r.kind);
        return r.obj;
    }
    // A struct without any members may have no variable map at all, which counts as 0.
    static int32_t Members(CScriptObject* o) { return o->m_variables ? o->m_variables->Count() : 0; }

    std::vector<std::string> writes;
};

using Strings = std::vector<std::string>;

TEST_F(DebugOutput, MessagesFormatOnlyWithValuesAndLongOnesGoInPieces)
{
    // A single argument is printed as it stands, braces included. With a further value the text
    // becomes a format, where {{0}} turns into a literal {0} and {0} into the value.
    StaticString brace("{0}"), escaped("{{0}} is {0}");
    EXPECT_EQ(Strings{"{0}\n"}, Writes("show_debug_message", {brace.Value()}));
    EXPECT_EQ(Strings{"{0} is 7\n"}, Writes("show_debug_message", {escaped.Value(), Real(7)}));
    EXPECT_EQ(Strings{"5\n"}, Writes("show_debug_message", {Real(5)}));
    EXPECT_EQ(Strings{"\n"}, Writes("show_debug_message", {}));

    const std::string text(3000, 'q');
    StaticString long3000(text.c_str());
    // 3000 characters go out as 1023, 1023 and the remaining 954 with the newline. The hook sees
    // these as three writes.
    const Strings pieces = Writes("show_debug_message", {long3000.Value()});
    ASSERT_EQ(3u, pieces.size());
    EXPECT_EQ(1023u, pieces[0].size());
    EXPECT_EQ(1023u, pieces[1].size());
    EXPECT_EQ(text.substr(2046) + "\n", pieces[2]);
    // 1024 characters are not yet split: text and newline arrive in one write.
    const std::string exact(1024, 'x');
    StaticString one(exact.c_str());
    EXPECT_EQ(Strings{exact + "\n"}, Writes("show_debug_message", {one.Value()}));
}

TEST_F(DebugOutput, MessagesReachTheDebuggerUnlessTheHeaderSaysNo)
{
    // The %d has to reach the debugger unchanged, which shows that the text is not used as a
    // printf format.
    StaticString hello("hello"), percent("50%d");
    Writes("show_debug_message", {hello.Value()});
    Event({percent.Value()});
    // Both calls queue an event, debug_event even for a text that is no command. The events carry
    // the text without the newline of the console output.
    const std::vector<DebugEvent> events = Debug_TakeEvents();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(DEBUG_EVENT_MESSAGE, events[0].category);
    EXPECT_EQ("hello", events[0].text);
    EXPECT_EQ("50%d", events[1].text);

    // Only the header flag changes here; the same two calls then queue nothing.
    g_GameHeader.debuggerDisabled = true;
    Writes("show_debug_message", {hello.Value()});
    Event({percent.Value()});
    EXPECT_TRUE(Debug_TakeEvents().empty());
}

TEST_F(DebugOutput, ExtFormatsAnArrayAndNamesItsBadArguments)
{
    // The indices pick array elements, so {1} takes 2.5 and comes first. A whole real prints
    // without decimals, another with two: "2.50-1".
    StaticString format("{1}-{0}");
    RValue array = Undefined();
    Array_CreateReals(&array, 2, 1.0, 2.5);
    EXPECT_EQ(Strings{"2.50-1\n"}, Writes("show_debug_message_ext", {format.Value(), array}));
    // The newlines around the message require it to be a whole line of the report, not part of a
    // longer one.
    EXPECT_NE(std::string::npos, Raised("show_debug_message_ext", {Real(1), array})
                                     .find("\nshow_debug_message_ext :: argument 0 is not a string\n"));
    EXPECT_NE(std::string::npos, Raised("show_debug_message_ext", {format.Value(), Real(1)})
                                     .find("\nshow_debug_message_ext :: argument 1 is not an array\n"));
    // Three calls share the array, so it is freed only after the last.
    RValue_Free(&array);
}

TEST_F(DebugOutput, OverlaySwitches)
{
    // The flags are global, so the test starts from cleared ones and clears them again at the end.
    DebugOverlay_Flags = {};
    // Scale and alpha are clamped: 10 becomes 4 and -1 becomes 0.
    Writes("show_debug_overlay", {Bool(1), Undefined(), Real(10), Real(-1)});
    EXPECT_EQ(4.0f, DebugOverlay_Flags.scale);
    EXPECT_EQ(0.0f, DebugOverlay_Flags.alpha);
    EXPECT_EQ(1.0, Number("is_debug_overlay_open"));
    // An undefined scale leaves the earlier 4 in place, while the given alpha of 0.5 is stored.
    Writes("show_debug_overlay", {Bool(1), Bool(0), Undefined(), Real(0.5)});
    EXPECT_EQ(4.0f, DebugOverlay_Flags.scale);
    EXPECT_EQ(0.5f, DebugOverlay_Flags.alpha);
    EXPECT_EQ(0u, DebugOverlay_Flags.collapsed & DEBUG_OVERLAY_MAIN_WINDOW);
    Writes("show_debug_log", {Bool(1)});
    EXPECT_NE(0u, DebugOverlay_Flags.windows & DEBUG_OVERLAY_LOG_WINDOW);
    // Closing the log also makes is_debug_overlay_open answer 0, although show_debug_overlay
    // opened the overlay before and was not called to close it.
    Writes("show_debug_log", {Bool(0)});
    EXPECT_EQ(0.0, Number("is_debug_overlay_open"));
    DebugOverlay_Flags = {};
}

TEST_F(DebugOutput, MemoryCommands)
{
    StaticString dumpMe("DumpMe"), used("GetUsedMem"), unknown("NoSuchCommand");
    // The report leaves out figures of 0: a value cell given back makes sure
    // there is free memory to report.
    ValueCellPool_Return(ValueCellPool_Alloc());
    CScriptObject* loud = Event({dumpMe.Value()});
    // Members may be missing, as zero figures are left out, but one that is present must be an
    // int64. totalUsed is required separately below.
    for (const char* member : {"totalUsed", "free", "peakUsage"}) {
        const RValue* v = loud->FindVariableByName(member);
        if (v) {
            EXPECT_EQ(RV_INT64, v->kind) << member;
        }
    }
    ASSERT_NE(nullptr, loud->FindVariableByName("totalUsed"));
    // An assertion, since the lines after it index into the list. rfind with position 0 matches
    // only at the start, so it tests the prefix and ignores the figures.
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(0u, writes[0].rfind("Total memory used = ", 0));
    EXPECT_EQ(0u, writes[2].rfind("Peak memory used = ", 0));
    // A true second argument keeps the console quiet; the command still runs.
    Event({dumpMe.Value(), Bool(1)});
    EXPECT_TRUE(writes.empty());

    const RValue* usedMem = Event({used.Value()})->FindVariableByName("usedMem");
    ASSERT_NE(nullptr, usedMem);
    EXPECT_EQ(RV_INT64, usedMem->kind);
    EXPECT_GT(usedMem->i64, 0);
    // An unknown command and a call without arguments both give an empty struct instead of
    // raising.
    EXPECT_EQ(0, Members(Event({unknown.Value()})));
    EXPECT_EQ(0, Members(Event({})));
}

// Stands in for the list count. ListCounts takes no context, so the test sets the number through
// this variable.
int32_t g_lists = 0;
// The order is count, highest index, allocated size, printed below as 4, 6 and 16.
void ListCounts(ResourceCounts* out) { *out = {g_lists, 6, 16}; }

TEST_F(DebugOutput, ResourceCountsFillTheStructAndPrintInOrder)
{
    StaticString counts("ResourceCounts");
    g_lists = 4;
    // Only the ds_list entry is given a counting function here; the kinds without figures report a
    // count of 0 and a highest index of -1.
    Resource_Lookup(RESOURCE_DS_LIST).counts = ListCounts;
    CScriptObject* quiet = Event({counts.Value(), Bool(1)});
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(4.0, quiet->FindVariableByName("listCount")->real);
    EXPECT_EQ(6.0, quiet->FindVariableByName("listMaxIndex")->real);
    EXPECT_EQ(-1.0, quiet->FindVariableByName("bufferMaxIndex")->real);
    EXPECT_EQ(0.0, quiet->FindVariableByName("timelineCount")->real);

    Event({counts.Value()});
    // The wording is compared exactly, including the uneven spaces before the colons. Some kinds
    // print a count only.
    const Strings expected = {"Resource Counts\n",
                              "DS Lists: 4 (Max Index 6 Allocated Size 16)\n",
                              "DS Maps: 0 (Max Index -1 Allocated Size 0)\n",
                              "DS Queues: 0 (Max Index -1 Allocated Size 0)\n",
                              "DS Grids: 0 (Max Index -1 Allocated Size 0)\n",
                              "DS Priority: 0 (Max Index -1 Allocated Size 0)\n",
                              "DS Stacks: 0 (Max Index -1 Allocated Size 0)\n",
                              "MPGrids : 0 (Max Index -1 Allocated Size 0)\n",
                              "Buffers : 0 (Max Index -1 Allocated Size 0)\n",
                              "VertexBuffers : 0 (Max Index -1 Allocated Size 0)\n",
                              "Surfaces: 0\n",
                              "Audio Emitters : 0 (Max Index -1 Allocated Size 0)\n",
                              "Particle Systems : 0 (Max Index -1 Allocated Size 0)\n",
                              "Particle Emitters: 0\n",
                              "Particle Types : 0 (Max Index -1 Allocated Size 0)\n",
                              "Time Sources: 0\n",
                              "Sprites: 0\n",
                              "Paths: 0\n",
                              "Fonts: 0\n",
                              "Rooms: 0\n",
                              "Timelines: 0\n"};
    EXPECT_EQ(expected, writes);
}

TEST_F(DebugOutput, SwitchCommandsMatchOnTheirLeadingCharacters)
{
    // The extra "Please" shows that characters after the command name are ignored.
    StaticString traceOn("VMTraceOnPlease"), traceOff("VMTraceOff"), ignore("VMBadRefsIgnore"), crash("VMBadRefsCrash"),
        outOn("OutputDebugOn"), outOff("OutputDebugOff"), breakOn("BreakOnError");
    Event({traceOn.Value()});
    EXPECT_TRUE(g_VMTrace);
    Event({traceOff.Value()});
    EXPECT_FALSE(g_VMTrace);
    Event({ignore.Value()});
    EXPECT_TRUE(g_VMBadRefsIgnore);
    Event({crash.Value()});
    EXPECT_FALSE(g_VMBadRefsIgnore);
    Event({outOn.Value()});
    EXPECT_TRUE(Console_OutputDebugString());
    Event({outOff.Value()});
    EXPECT_FALSE(Console_OutputDebugString());
    Event({breakOn.Value()});
    EXPECT_TRUE(g_ErrorState.breakOnError);
    // The other switches end in the off state through their own commands; this one has to be put
    // back by hand.
    g_ErrorState.breakOnError = false;
}

TEST(DebugEventParse, RssAnonLine)
{
    // The figure is in kB and the result in bytes: 2 kB gives 2048. A missing line or a line
    // without digits gives -1, which cannot be mistaken for a size.
    EXPECT_EQ(2048, DebugEvent_ParseRssAnon("Name:\tx\nRssAnon:\t       2 kB\nRssFile: 9 kB\n"));
    EXPECT_EQ(-1, DebugEvent_ParseRssAnon("Name:\tx\nRssFile: 9 kB\n"));
    EXPECT_EQ(-1, DebugEvent_ParseRssAnon("RssAnon: kB\n"));
    EXPECT_EQ(-1, DebugEvent_ParseRssAnon(""));
}

}  // namespace

}  // namespace debug_event_test
