/*
 * Times nested markers on the engine clock and adds them up in a call tree. The frame loop's hooks
 * bracket each frame and step; Profiler_Begin descends to a child node and pushes a marker,
 * Profiler_End pops it and charges the time. Both work on one shared state whose links are array
 * indices, and on a corrected clock that leaves out the time spent in Profiler_Begin. Figures pile
 * up over frames until a debugger reply carries them off. Profiler_Init must run before markers,
 * since it allocates both arrays and the root node.
 */
#include "debug/Profiler.h"

#include "core/MemoryManager.h"
#include "debug/DebugLink.h"
#include "debug/DebugWire.h"
#include "platform/Files.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/ProfileMarker.h"
#include "world/FrameLoop.h"

#include <cstring>
#include <string>

namespace {

ProfilerState g_profiler;


bool& Requested() { return Debug_Link().profilerRequested; }
bool& Active() { return Debug_Link().vm.profilerActive; }
bool Suspended() { return Debug_Link().vm.profilerSuspended; }

uint64_t Now() { return static_cast<uint64_t>(Timing_Time()); }
uint64_t CorrectedNow() { return Now() - g_profiler.overhead; }

// No constructors run, so the entries' default values are not applied; AppendNode and PushMarker
// write each entry whole before it is read.
template <class T>
T* AllocArray(int32_t count)
{
    return static_cast<T*>(MemoryManager::AllocOrRaise(size_t(count) * sizeof(T), __FILE__, __LINE__, true));
}

// A new array of the capacity with the first count entries copied over.
template <class T>
void GrowArray(T*& items, int32_t count, int32_t capacity)
{
    // The block moves, so pointers and references into the old array die here; callers hold
    // indices across a growth. T must be copyable as plain bytes.
    T* grown = AllocArray<T>(capacity);
    if (count > 0) std::memcpy(grown, items, size_t(count) * sizeof(T));
    MemoryManager::Free(items);
    items = grown;
}

// One slot always stays free.
int32_t AppendNode(uint32_t key)
{
    ProfilerState& p = g_profiler;
    if (p.nodeCount >= p.nodeCapacity - 1) {
        p.nodeCapacity *= 2;
        GrowArray(p.nodes, p.nodeCount, p.nodeCapacity);
    }
    // The node starts with no links; Profiler_FindOrAddNode attaches it to its parent or last
    // sibling.
    p.nodes[p.nodeCount] = ProfilerNode{key, 0, 0, -1, -1};
    return p.nodeCount++;
}

void PushMarker(int32_t node)
{
    ProfilerState& p = g_profiler;
    if (p.markerCount == p.markerCapacity) {
        p.markerCapacity += kProfilerMarkerStep;
        GrowArray(p.markers, p.markerCount, p.markerCapacity);
    }
    p.markers[p.markerCount++] = ProfilerMarker{node, 0};
}

// Figures back to nothing: no frames, no markers, a lone root.
void ResetFigures()
{
    ProfilerState& p = g_profiler;
    p.frameCount = 0;
    p.totalFrameTime = 0;
    p.totalStepTime = 0;
    p.totalFrameInterval = 0;
    p.markerCount = 0;
    p.nodeCount = 0;
    // With nodeCount at 0 this lands at index 0, which is why 0 stands for the root elsewhere.
    AppendNode(0);
    p.currentNode = 0;
}

char* CopyText(const std::string& text)
{
    char* copy = static_cast<char*>(MemoryManager::AllocOrRaise(text.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A bare name lands in the save area (its folder made if missing); a name
// with a directory part is kept as it is.
std::string DumpPath(const char* fileName)
{
    if (std::strpbrk(fileName, "\\/")) return fileName;
    std::string path;
    File_ResolveSavePath(path, fileName);
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty()) File_CreateDirectoryChain(folder);
    return path;
}

void WriteNodes(DebugReply& reply)
{
    const ProfilerState& p = g_profiler;
    for (int32_t i = 0; i < p.nodeCount; ++i) {
        const ProfilerNode& n = p.nodes[i];
        // The wire packs kind and id in decimal: kind 2 with id 37, key 0x20000025, goes out as
        // 200037. Records go in array order, so the link fields sent after it are positions in
        // this same sequence.
        reply.U32((n.key >> kProfilerKindShift) * 100000u + (n.key & kProfilerIdMask));
        reply.U32(uint32_t(n.calls));
        reply.U32(uint32_t(n.total));
        reply.S32(n.firstChild);
        reply.S32(n.nextSibling);
    }
}

// --- The program's steps --------------------------------------------------------------

void InitForGame()
{
    if (g_GameHeader.debuggerDisabled) return;
    const ProgramOptions& o = g_ProgramOptions;
    Profiler_Init(o.profileDumpFile.empty() ? nullptr : o.profileDumpFile.c_str(), o.profileDumpNumber);
}

void DumpAtExit()
{
    const ProfilerState& p = g_profiler;
    if (p.initialised && p.dumpEnabled && p.dumpFile) Profiler_DumpToFile();
}

}  // namespace

ProfilerState& Profiler_State() { return g_profiler; }

void Profiler_Init(const char* fileName, int32_t intervalSeconds)
{
    // Releases an earlier run's arrays and clears its clocks and totals, which ResetFigures alone
    // would not do.
    Profiler_Free();
    ProfilerState& p = g_profiler;
    p.initialised = true;
    Requested() = false;
    Debug_Link().vm.profilerSuspended = false;
    Active() = false;
    p.dumpEnabled = fileName != nullptr;
    p.dumpInterval = intervalSeconds;
    p.markerCapacity = kProfilerMarkerStep;
    p.markers = AllocArray<ProfilerMarker>(p.markerCapacity);
    p.nodeCapacity = kProfilerNodeStart;
    p.nodes = AllocArray<ProfilerNode>(p.nodeCapacity);
    ResetFigures();
    if (!fileName) return;
    // A dump file starts profiling by itself; without one the flag stays false until something
    // else sets it.
    Requested() = true;
    p.dumpFile = CopyText(DumpPath(fileName));
}

void Profiler_Free()
{
    ProfilerState& p = g_profiler;
    if (!p.initialised) return;
    Requested() = false;
    Active() = false;
    MemoryManager::Free(p.markers);
    MemoryManager::Free(p.nodes);
    MemoryManager::Free(p.codeNames);
    MemoryManager::Free(p.dumpFile);
    p = ProfilerState{};
}

int32_t Profiler_FindOrAddNode(int32_t kind, int32_t id)
{
    ProfilerState& p = g_profiler;
    // Only the low 28 bits of the id survive: id -1 of kind 2 gives 0x2FFFFFFF.
    const uint32_t key = uint32_t(kind) << kProfilerKindShift | (uint32_t(id) & kProfilerIdMask);
    int32_t last = -1;
    // Only the current node's children are searched, so the same kind and id under another parent,
    // or one recursion level deeper, gets a node of its own. last ends on the tail, which keeps
    // siblings in the order they were first seen.
    for (int32_t child = p.nodes[p.currentNode].firstChild; child != -1; child = p.nodes[child].nextSibling) {
        if (p.nodes[child].key == key) return child;
        last = child;
    }
    const int32_t parent = p.currentNode;
    const int32_t added = AppendNode(key);
    if (last == -1) {
        p.nodes[parent].firstChild = added;
    } else {
        p.nodes[last].nextSibling = added;
    }
    return added;
}

void Profiler_Begin(int32_t kind, int32_t id)
{
    ProfilerState& p = g_profiler;
    const uint64_t t0 = Now();
    p.currentNode = Profiler_FindOrAddNode(kind, id);
    PushMarker(p.currentNode);
    const uint64_t t1 = Now();
    // The lookup and any array growth count as overhead. With t0 1000, t1 1003 and no earlier
    // overhead, start becomes 1000; an end at 1050 reads 1047 corrected and charges 47.
    p.overhead += t1 - t0;
    p.markers[p.markerCount - 1].start = t1 - p.overhead;
}

void Profiler_End()
{
    ProfilerState& p = g_profiler;
    if (p.markerCount == 0) return;  // nothing open: nothing to close
    const uint64_t now = CorrectedNow();
    const ProfilerMarker top = p.markers[--p.markerCount];
    ProfilerNode& node = p.nodes[top.node];
    ++node.calls;
    node.total += uint32_t(now - top.start);
    // Back to the enclosing marker's node, or to the root when none is left, so the next marker
    // nests at the right level.
    p.currentNode = p.markerCount > 0 ? p.markers[p.markerCount - 1].node : 0;
}

void Profiler_BeginFrame()
{
    ProfilerState& p = g_profiler;
    if (!p.initialised || !Requested() || Suspended()) {
        Active() = false;
        // Zero marks the gap, so the next profiled frame does not count the idle time as a frame
        // interval.
        p.frameStart = 0;
        return;
    }
    Active() = true;
    p.frameOpen = true;
    p.previousOverhead = p.overhead;
    p.overhead = 0;
    // Markers left open by the last frame are dropped uncounted; their starts were taken against
    // the overhead just zeroed.
    p.markerCount = 0;
    p.currentNode = 0;
    const uint64_t now = Now();
    if (p.frameStart != 0) p.totalFrameInterval += now - p.frameStart;
    p.frameStart = now;
}

void Profiler_BeginStep()
{
    ProfilerState& p = g_profiler;
    p.stepStart = CorrectedNow();
    p.lastStepTime = 0;
    Profiler_Begin(PROFILER_KIND_ENGINE_STEP, ENGINE_STEP_DO_A_STEP);
}

void Profiler_EndStep()
{
    ProfilerState& p = g_profiler;
    // The marker closes first, while lastStepTime is read on the same corrected clock, so time
    // spent in nested Profiler_Begin calls is left out of the step as well.
    Profiler_End();
    p.lastStepTime = CorrectedNow() - p.stepStart;
    p.totalStepTime += p.lastStepTime;
}

void Profiler_EndFrame()
{
    ProfilerState& p = g_profiler;
    // Cleared before the active test, because Profiler_SendToDebugger sends no figures while it is
    // set.
    p.frameOpen = false;
    if (!Active()) return;
    ++p.frameCount;
    const uint64_t now = Now();
    p.totalFrameTime += now - p.overhead - p.frameStart;
    // With an interval of 0 or less no periodic report is written, but DumpAtExit still writes
    // one.
    if (!p.dumpEnabled || p.dumpInterval <= 0) return;
    // The first profiled frame to end only starts the interval. At 5 seconds, a report follows at
    // the first frame end more than 5000000 microseconds later.
    if (p.lastDump == 0) p.lastDump = now;
    if (now - p.lastDump > uint64_t(p.dumpInterval) * 1000000u) {
        Profiler_DumpToFile();
        p.lastDump = now;
    }
}

int64_t Profiler_PacingOverhead() { return int64_t(g_profiler.previousOverhead); }

void Profiler_SendToDebugger(DebugReply& reply)
{
    ProfilerState& p = g_profiler;
    if (p.frameOpen || p.frameCount == 0) {
        reply.S32(0);
        return;
    }
    reply.S32(p.frameCount);
    reply.F32(float(p.totalFrameTime) / 1000.0f);
    reply.F32(float(p.totalStepTime) / 1000.0f);
    reply.F32(float(p.totalFrameInterval) / 1000.0f);
    reply.S32(p.nodeCount);
    // A lone root is announced by its count of 1 but no record follows.
    if (p.nodeCount >= 2) WriteNodes(reply);
    reply.U32(0);  // no per-frame detail
    // Empties the tree and the marker stack, which is why an open frame is turned away above.
    ResetFigures();
}

void Profiler_Install()
{
    VMDebugHooks& vm = VM_DebugHooks();
    // The hook gets the flag's address, so changes made by Profiler_BeginFrame show through it
    // without another call.
    vm.profilerActive = &Active();
    vm.profilerBegin = Profiler_Begin;
    vm.profilerEnd = Profiler_End;
    FrameLoopHooks& frames = FrameLoop_Hooks();
    frames.profilerBeginFrame = Profiler_BeginFrame;
    frames.profilerBeginStep = Profiler_BeginStep;
    frames.profilerEndStep = Profiler_EndStep;
    frames.profilerEndFrame = Profiler_EndFrame;
    frames.profilerPacingOverhead = Profiler_PacingOverhead;
    ProgramSteps& steps = Program_Steps();
    steps.profilerInit = InitForGame;
    steps.exitCleanup.Add(DumpAtExit);
    steps.freeGame.Add(Profiler_Free);
}
