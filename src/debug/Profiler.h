// The profiler: where the main thread's time goes, frame by frame. Markers
// (built-in calls, code runs, engine steps) nest into a call tree whose
// nodes count calls and sum microseconds; the profiler takes its own
// bookkeeping time off what it measures. The figures go to the debugger
// with each status reply that asks for them, and with -profiledump to a
// text report every given number of seconds and at exit.
//
// Its three flags are the debugger link's: requested (wanted by a dump file
// or the debugger), suspended (the game is held) and active (markers are
// recorded in this frame, set only by Profiler_BeginFrame). Main thread
// only, except Profiler_SendToDebugger from the dialog poll thread while the
// game is suspended.
#pragma once

#include <cstddef>
#include <cstdint>

class DebugReply;

// A node's key: the kind above kProfilerKindShift, the id under it.
constexpr uint32_t kProfilerKindShift = 28;
constexpr uint32_t kProfilerIdMask = 0x0FFFFFFFu;

struct ProfilerNode {
    uint32_t key = 0;  // kind << 28 | id; the root's is 0
    uint64_t calls = 0;
    uint64_t total = 0;  // microseconds, children included
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
};

struct ProfilerMarker {
    int32_t node = 0;
    uint64_t start = 0;  // on the corrected clock
};

struct ProfilerState {
    bool initialised = false;
    bool frameOpen = false;
    bool dumpEnabled = false;
    char* dumpFile = nullptr;  // owned
    int32_t dumpInterval = 0;  // seconds
    uint64_t lastDump = 0;
    const char** codeNames = nullptr;  // per code index, made at the first dump
    int32_t codeNameCount = 0;
    int32_t frameCount = 0;
    uint64_t totalFrameTime = 0;
    uint64_t totalStepTime = 0;
    uint64_t totalFrameInterval = 0;
    uint64_t frameStart = 0;  // engine clock; 0 when the previous frame was not profiled
    uint64_t stepStart = 0;   // corrected clock
    uint64_t lastStepTime = 0;
    uint64_t overhead = 0;  // bookkeeping since the frame began
    uint64_t previousOverhead = 0;
    int32_t currentNode = 0;
    ProfilerNode* nodes = nullptr;
    int32_t nodeCount = 0;
    int32_t nodeCapacity = 0;
    ProfilerMarker* markers = nullptr;
    int32_t markerCount = 0;
    int32_t markerCapacity = 0;
};
ProfilerState& Profiler_State();

constexpr int32_t kProfilerNodeStart = 128;
constexpr int32_t kProfilerMarkerStep = 10;

// Once per loaded game as the main loop is entered: a file name (or null)
// and the interval in seconds from -profiledump.
void Profiler_Init(const char* fileName, int32_t intervalSeconds);
void Profiler_Free();

void Profiler_Begin(int32_t kind, int32_t id);
void Profiler_End();
int32_t Profiler_FindOrAddNode(int32_t kind, int32_t id);

// The main loop's seams.
void Profiler_BeginFrame();
void Profiler_BeginStep();
void Profiler_EndStep();
void Profiler_EndFrame();
// The previous profiled frame's overhead, taken off the frame pacing.
int64_t Profiler_PacingOverhead();

// The figures since the last reply that carried them, then a reset; a
// single s32 0 while a profiled frame is open or none ended since.
void Profiler_SendToDebugger(DebugReply& reply);

// The text report (ProfilerReport.cpp).
void Profiler_DumpToFile();
void Profiler_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
struct ProfilerRow {
    uint32_t key = 0;
    uint64_t calls = 0;
    uint64_t total = 0;
};
// Larger total first: 1 when b's is larger, -1 when smaller, else 0.
int Profiler_CompareNodes(const ProfilerRow& a, const ProfilerRow& b);
// The report's name of a marker key: "[step]", the code's or built-in's
// name, or "<?>".
const char* Profiler_RowName(uint32_t key, char* buffer, size_t size);

// Fills the interpreter's marker entries, the frame loop's seams and the
// program's start, exit and shutdown steps.
void Profiler_Install();
