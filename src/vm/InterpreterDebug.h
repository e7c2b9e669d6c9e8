// The debugger-aware loop and breakpoints. What the loop reads of the
// debugger link (its breakpoint table and step state) and the three calls
// it makes into the link sit in one hook record, VM_DebugHooks(), that the
// debugger link fills when it starts (tests fill it themselves).
//
// Unfilled (no link record): there is no debugger. Code runs in the fast
// loop, a break word runs as nothing, arming writes nothing. An empty call
// entry gives the default written beside it. Main thread only.
#pragma once

#include <cstdint>

class CExecContext;
class CInstance;
struct RValue;

namespace vm {
constexpr int32_t kBreakpointSlots = 256;
constexpr uintptr_t kFreeBreakpoint = 0xFFFFFFFFu;  // the address of an unused slot
// The link is polled every this many instructions, when this long has
// passed since its last update.
constexpr int32_t kPollInstructions = 20000;
constexpr int64_t kPollMicros = 500000;
}  // namespace vm

enum VMStepMode : int32_t {
    VM_STEP_NONE = -1,
    VM_STEP_INTO = 0,
    VM_STEP_OVER = 1,
    VM_STEP_OUT = 2,
};

struct VMBreakpoint {
    uint32_t savedWord = 0;  // the code word under the break word
    uintptr_t address = vm::kFreeBreakpoint;  // of the code word
    int32_t conditionLength = 0;
    const uint8_t* condition = nullptr;  // compiled condition; null: unconditional
    bool armed = false;  // the break word is in the code now
};

struct VMStepState {
    int32_t mode = VM_STEP_NONE;
    bool pauseRequested = false;
    // Where the step began.
    const char* sourceKey = nullptr;
    const uint8_t* words = nullptr;  // the code's words: its identity when it has no source
    int32_t line = -1;
    CInstance* self = nullptr;
    int32_t depth = 0;  // the sum over the context chain of call depth + 1
    bool pollingEnabled = true;
    int32_t pollCount = 0;
    int64_t lastUpdateMicros = 0;
};

// The part of the debugger link the interpreter shares.
struct VMDebugLink {
    bool present = false;      // a debugger is connected
    bool suspended = false;    // breakpoints are not written while set
    bool stoppedAtBreakpoint = false;
    bool profilerActive = false;
    bool profilerSuspended = false;
    VMStepState step;
    VMBreakpoint breakpoints[vm::kBreakpointSlots];
};

// What an unfilled profiler flag points at.
extern const bool kVMProfilerOff;

struct VMDebugHooks {
    // The link's shared state. Default null: no debugger.
    VMDebugLink* link = nullptr;
    // One step of the link (sockets, commands). Default: nothing happens.
    void (*updateServer)() = nullptr;
    // Holds the game until the debugger resumes it; 1 when it asked for a
    // step. Default: returns 0 at once.
    int32_t (*waitWhilePaused)() = nullptr;
    // Evaluates a compiled breakpoint condition into *result; false when it
    // cannot be evaluated. Default: false (the condition stops the game).
    bool (*evaluateCodeBuffer)(const uint8_t* bytes, int32_t length, RValue* result) = nullptr;
    // Microseconds for the poll interval. Default: the monotonic clock.
    int64_t (*nowMicros)() = nullptr;
    // The profiler: its per-frame flag, which every marker site tests, and
    // the calls that open and close a marker, made only while the flag is
    // set. Default: the flag reads false and no marker is recorded.
    const bool* profilerActive = &kVMProfilerOff;
    void (*profilerBegin)(int32_t kind, int32_t id) = nullptr;
    void (*profilerEnd)() = nullptr;
};
// Read inline by the marker sites (vm/ProfileMarker.h); VM_DebugHooks()
// returns it.
extern VMDebugHooks g_VMDebugHooks;

VMDebugHooks& VM_DebugHooks();
// Empties every entry (shutdown, tests).
void VM_ResetDebugHooks();

// Whether code runs through VM_ExecLoopDebug.
bool VM_DebuggerPresent();

// The loop run while a debugger is connected: the fast loop's contract,
// with polling, stepping and breakpoints. With freeLocals, a locals object
// the caller handed the context is freed on leaving.
void VM_ExecLoopDebug(CExecContext* context, RValue* result, bool freeLocals);

// Writes the break word over the code word of every used slot, unless
// breakpoints are suspended; puts every written word back.
void Debug_ArmBreakpoints();
void Debug_DisarmBreakpoints();
// Breakpoints out of the code for a scope (what reads the code's own words,
// such as the verifier), armed again after it when they were armed before.
class BreakpointsOut {
public:
    BreakpointsOut();
    ~BreakpointsOut();
    BreakpointsOut(const BreakpointsOut&) = delete;
    BreakpointsOut& operator=(const BreakpointsOut&) = delete;

private:
    bool m_wereArmed;
};
// Whether a breakpoint may go at the address: the start of an instruction
// inside a code the game loaded.
bool Debug_IsBreakpointAddress(uintptr_t address);
// Records where a step begins: the current context's code, line, self and
// depth (no running script: line -1, no code, no self, depth 0).
void VM_RecordStepStart(VMStepState* step);
