// The debugger-aware loop: breakpoints written into assembled code with a
// line table, conditions, stepping, pauses and polling, with the debugger
// link's hook record filled by the test.
#include "support/MainThread.h"
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/Error.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/InterpreterDebug.h"
#include "vm/Listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace debug_loop_test {

namespace {

// Where the game stopped: code name, line, byte offset.
struct Stop {
    std::string code;
    int32_t line;
    int32_t at;
    bool operator==(const Stop&) const = default;
};

// Lets a failed comparison of stop lists print entries such as caller:2@12.
std::ostream& operator<<(std::ostream& out, const Stop& s) { return out << s.code << ":" << s.line << "@" << s.at; }

// The hooks are plain functions without a context argument, so they reach the fixture's link and
// their own records through globals that SetUp resets.
VMDebugLink* g_link;
std::vector<Stop> g_stops;
std::vector<int32_t> g_stepAfterStop;  // the step mode to ask for after stop i, else resume
int g_counted;
// The number of counted calls at the latest stop, which shows whether the instruction stopped at
// had already run.
int g_countedAtPause;
int64_t g_now;
int g_clockReads;
int g_updates;

// Maps the current instruction to a source line: the line table gives a text position, which is
// turned into a line number using the code's source key. Code without a table gives -1.
int32_t LineOf(const CExecContext* c)
{
    if (!c->positions) return -1;
    const CodePosition* p = Code_FindPosition(c->positions->Positions(), c->positions->PositionCount(), c->currentInstr);
    return Code_GetLineNumber(p, c->sourceKey, nullptr);
}

// The link's pause loop: notes the stop, then resumes or asks for a step
// from here, as the step command does.
int32_t WaitWhilePaused()
{
    const CExecContext* c = g_pCurrentExec;
    g_stops.push_back({c->name, LineOf(c), c->currentInstr});
    g_countedAtPause = g_counted;
    const size_t i = g_stops.size() - 1;
    // Stops beyond the end of the list resume with 0, so a list of one mode steps once and then
    // lets the code finish.
    if (i >= g_stepAfterStop.size()) return 0;
    VMStepState& step = g_link->step;
    // A step is judged against the place it started from, so the source, line, self and depth are
    // all recorded along with the mode.
    step.mode = g_stepAfterStop[i];
    step.sourceKey = c->sourceKey;
    step.line = LineOf(c);
    step.self = c->self;
    step.depth = 0;
    // Every execution context adds its call depth plus one for itself: an inner context at depth 2
    // inside an outer one at depth 0 gives 3 + 1 = 4.
    for (; c; c = c->outer) step.depth += c->callDepth + 1;
    return 1;
}

// A condition is an 8-byte number; NaN raises an error.
bool Evaluate(const uint8_t* bytes, int32_t length, RValue* result)
{
    double d = 0;
    if (length != 8) return false;
    std::memcpy(&d, bytes, 8);
    // The error is only flagged, and the call still returns true. The condition test expects the
    // flag to be clear again after the run.
    if (std::isnan(d)) g_ErrorState.happened = true;
    *result = vm::MakeReal(d);
    return true;
}

int64_t Now()
{
    // The clock moves before it answers, so the first read gives 300000 and the second 600000.
    ++g_clockReads;
    return g_now += 300000;
}

void UpdateServer()
{
    // Stamping the time restarts the half-second interval; the polling test counts on this to get
    // an update on every second read.
    ++g_updates;
    g_link->step.lastUpdateMicros = g_now;
}

void Count(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++g_counted; }
// Asks for the pause from inside a running call, so the request is already pending when the
// interpreter goes on to the next instruction.
void RequestPause(RValue&, CInstance*, CInstance*, int32_t, RValue*) { g_link->step.pauseRequested = true; }

// Each line a counted call: 12 bytes.
constexpr const char* kCountLine = "call.i t_count {argc=0}\npopz.v\n";

class DebugLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Function_Shutdown();
        Function_Add("t_count", Count, 0);
        Function_Add("t_request_pause", RequestPause, 0);
        link = VMDebugLink{};
        link.present = true;
        g_link = &link;
        g_stops.clear();
        g_stepAfterStop.clear();
        g_counted = g_countedAtPause = 0;
        g_now = g_clockReads = g_updates = 0;
        VMDebugHooks& h = VM_DebugHooks();
        h.link = &link;
        h.waitWhilePaused = WaitWhilePaused;
        h.evaluateCodeBuffer = Evaluate;
        h.nowMicros = Now;
        h.updateServer = UpdateServer;
    }
    void TearDown() override
    {
        // Breakpoints come out first, while the hook record still points at the link and the
        // harness still owns the code they were written into.
        Debug_DisarmBreakpoints();
        VM_ResetDebugHooks();
        Function_Shutdown();
    }

    // Gives the code a source of `lines` lines and a line table with one
    // line per `step` bytes of code.
    void AddLines(CCodeObject* code, int32_t lines, int32_t step)
    {
        std::string& source = sources.emplace_back();
        std::vector<CodePosition>& pairs = tables.emplace_back();
        for (int32_t i = 0; i < lines; ++i) {
            // Pairs a code offset with a text offset. Each line of text is 5 characters, so with a
            // step of 12 the table runs {0, 0}, {12, 5}, {24, 10}.
            pairs.push_back({i * step, static_cast<int32_t>(source.size())});
            source += "line\n";
        }
        positions.push_back(std::make_unique<CBytecode>(static_cast<int32_t>(pairs.size() * sizeof(CodePosition)), 0,
                                                        0, reinterpret_cast<const uint8_t*>(pairs.data())));
        code->m_positions = positions.back().get();
        code->m_source = source.c_str();
    }

    VMBreakpoint& SetBreakpoint(CCodeObject* code, int32_t at, const double* condition = nullptr)
    {
        // Takes the next unused slot, so a test that clears the link must set used back to 0 as
        // well. The slot keeps a pointer to the condition, and the double must outlive the run.
        VMBreakpoint& slot = link.breakpoints[used++];
        slot.address = reinterpret_cast<uintptr_t>(code->m_bytecode->m_words + at);
        slot.condition = reinterpret_cast<const uint8_t*>(condition);
        slot.conditionLength = condition ? 8 : 0;
        return slot;
    }

    VMDebugLink link;
    VMHarness vm;
    int32_t used = 0;
    std::vector<std::string> sources;  // reserved: code keeps pointers into them
    std::vector<std::vector<CodePosition>> tables;
    std::vector<std::unique_ptr<CBytecode>> positions;

public:
    DebugLoopTest()
    {
        // Short strings usually keep their text inside the string object, so a growing vector
        // would move it and leave m_source dangling. A test may therefore call AddLines at most 8
        // times.
        sources.reserve(8);
        tables.reserve(8);
    }
};

TEST_F(DebugLoopTest, ConditionsStopAboveHalfOrOnError)
{
    struct Case {
        double condition;
        size_t stops;
    };
    // The threshold is strict: 0.5 runs on and 0.6 stops. NaN stops through the error flag that
    // Evaluate sets.
    const Case kCases[] = {{0.5, 0}, {0.6, 1}, {std::nan(""), 1}, {-3, 0}};
    const std::string text = std::string(kCountLine) + kCountLine + "push.i.e 7\nconv.i.v\nret.v\n";
    CCodeObject* code = vm.Compile("cond", text);
    AddLines(code, 3, 12);
    // The first run prepares the code; breakpoints are written into live code only.
    vm.RunCode(code);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.condition);
        g_stops.clear();
        g_counted = 0;
        // The previous breakpoint is removed while its slot still names the address; wiping the
        // link first would lose it. The link is then reset in place, so the pointer held by the
        // hooks stays valid.
        Debug_DisarmBreakpoints();
        link = VMDebugLink{};
        link.present = true;
        used = 0;
        // One counted line takes 12 bytes, so this is the first instruction of the second line.
        SetBreakpoint(code, 12, &c.condition);
        Debug_ArmBreakpoints();
        const VMRun run = vm.RunCode(code);
        EXPECT_EQ(ShowValue(run.value), "real 7");
        EXPECT_EQ(g_counted, 2);  // the instruction under the breakpoint ran once
        EXPECT_EQ(g_stops.size(), c.stops);
        EXPECT_FALSE(g_ErrorState.happened);
    }
}

TEST_F(DebugLoopTest, SteppingAndPauses)
{
    // caller: line 1 calls callee, line 2 counts, line 3 returns.
    // callee: line 1 counts, line 2 returns.
    ASSERT_TRUE(vm.AddScript("callee", std::string(kCountLine) + "push.i.e 0\nconv.i.v\nret.v\n"));
    CCodeObject* callee = vm.Script(0);
    AddLines(callee, 2, 12);
    CCodeObject* caller =
        vm.Compile("caller", std::string("call.i callee {argc=0}\npopz.v\n") + kCountLine + "push.i.e 1\nconv.i.v\nret.v\n");
    AddLines(caller, 3, 12);
    vm.RunCode(caller);  // prepared: breakpoints are written into live code only

    struct Case {
        const char* name;
        bool inCallee;  // the breakpoint: line 1 of the callee, else of the caller
        int32_t mode;
        std::vector<Stop> stops;
    };
    const Case kCases[] = {
        {"over", false, VM_STEP_OVER, {{"caller", 1, 0}, {"caller", 2, 12}}},
        {"into", false, VM_STEP_INTO, {{"caller", 1, 0}, {"callee", 1, 0}}},
        {"out", true, VM_STEP_OUT, {{"callee", 1, 0}, {"caller", 1, 8}}},
        {"over at the end of a callee", true, VM_STEP_OVER, {{"callee", 1, 0}, {"callee", 2, 12}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Debug_DisarmBreakpoints();
        link = VMDebugLink{};
        link.present = true;
        used = 0;
        g_stops.clear();
        g_stepAfterStop = {c.mode};
        SetBreakpoint(c.inCallee ? callee : caller, 0);
        Debug_ArmBreakpoints();
        const VMRun run = vm.RunCode(caller);
        EXPECT_EQ(ShowValue(run.value), "real 1");
        EXPECT_EQ(g_stops, c.stops);
        // Reaching its target ends the step, and the mode must be cleared or the code would keep
        // stopping.
        EXPECT_EQ(link.step.mode, VM_STEP_NONE);
    }
}

TEST_F(DebugLoopTest, APauseStopsBeforeTheNextInstructionWhichRunsOnResume)
{
    CCodeObject* code = vm.Compile("pause", std::string("call.i t_request_pause {argc=0}\npopz.v\n") + kCountLine);
    AddLines(code, 2, 12);
    vm.RunCode(code);
    EXPECT_EQ(g_stops, (std::vector<Stop>{{"pause", 1, 8}}));
    EXPECT_EQ(g_countedAtPause, 0);
    EXPECT_EQ(g_counted, 1);
    EXPECT_FALSE(link.step.pauseRequested);
    EXPECT_TRUE(link.stoppedAtBreakpoint);
}

TEST_F(DebugLoopTest, ArmingWritesOnlyInstructionStartsOfLiveCodeAndDisarmingRestoresThem)
{
    CCodeObject* code = vm.Compile("arm", std::string(kCountLine) + kCountLine + "push.i.e 7\nconv.i.v\nret.v\n");
    vm.RunCode(code);  // prepared: live
    auto* words = const_cast<uint8_t*>(code->m_bytecode->m_words);
    const int32_t length = code->m_bytecode->m_length;
    const std::vector<uint8_t> before(words, words + length);
    // Stands for an address outside any code; arming must leave its value alone.
    uint32_t elsewhere = 0x12345678;

    SetBreakpoint(code, 0);
    SetBreakpoint(code, 12);
    SetBreakpoint(code, 4);  // the call's operand
    link.breakpoints[used++].address = reinterpret_cast<uintptr_t>(&elsewhere);
    // While the link is suspended, arming must write nothing, even for the valid slots.
    link.suspended = true;
    Debug_ArmBreakpoints();
    EXPECT_EQ(std::vector<uint8_t>(words, words + length), before);

    link.suspended = false;
    Debug_ArmBreakpoints();
    Debug_ArmBreakpoints();  // armed twice: still restores the code's own words
    uint32_t w0, w4, w12;
    std::memcpy(&w0, words, 4);
    std::memcpy(&w4, words + 4, 4);
    std::memcpy(&w12, words + 12, 4);
    EXPECT_EQ(w0, vm::kBreakpointWord);
    EXPECT_EQ(w12, vm::kBreakpointWord);
    uint32_t operand;
    std::memcpy(&operand, before.data() + 4, 4);
    EXPECT_EQ(w4, operand);
    EXPECT_EQ(elsewhere, 0x12345678u);

    // If the second arming had saved the words it found, the breakpoint word itself would be
    // written back here and the comparison would fail.
    Debug_DisarmBreakpoints();
    EXPECT_EQ(std::vector<uint8_t>(words, words + length), before);
}

TEST_F(DebugLoopTest, TheLinkIsPolledEveryTwentyThousandInstructionsAfterHalfASecond)
{
    // 3 + 100000 * 11 + 5 + 2 instructions.
    const VMRun run = vm.Run(
        "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i 100000\nconv.i.v\nset.v.v {lt}\nbf done\n"
        "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
        "done: push.l.v $i$\nret.v\n");
    EXPECT_EQ(ShowValue(run.value), "real 100000");
    // The loop runs 5 instructions of test and 6 of body per pass, 1100010 in all, which makes 55
    // clock reads and 27 updates.
    EXPECT_EQ(g_clockReads, 1100010 / 20000);
    // The clock moves 300,000 µs a read: every second read is past 500,000.
    EXPECT_EQ(g_updates, g_clockReads / 2);

    g_clockReads = 0;
    link.step.pollingEnabled = false;
    vm.Run("b a\na: b b\nb: b c\nc:");
    EXPECT_EQ(g_clockReads, 0);
}

TEST_F(DebugLoopTest, UnknownBreakSubOperationsAreFatal)
{
    for (bool present : {false, true}) {
        link.present = present;
        // The bytes are in little-endian order. The low half of the word, 1, is the sub-operation
        // named in the error, and the outcome must be the same with and without a debugger
        // present.
        const std::vector<uint8_t> bytes = {0x01, 0x00, 0x0F, 0xFF};  // 0xFF0F0001
        const VMRun run = vm.RunCode(vm.CompileBytes("sub1", bytes));
        EXPECT_EQ(run.error, "Unhandled break instruction 00000001");
    }
}

}  // namespace

}  // namespace debug_loop_test
