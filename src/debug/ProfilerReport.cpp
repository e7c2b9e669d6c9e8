// The profiler's text report: a header with the frame figures, then one row
// per marker key (a key found under several parents sums into one row),
// the largest total first.
#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "debug/Profiler.h"
#include "startup/Options.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/ProfileMarker.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

// Set only while Profiler_DumpToFile is writing. Profiler_Printf does nothing while this is null.
FILE* g_report = nullptr;

// The size handed to vsnprintf, terminator included, so a line keeps at most 1021 characters
// before its newline.
constexpr size_t kPrintfBytes = 1022;

// Indexed by the id part of an engine-step key, so the order must follow the ENGINE_STEP values. A
// name left out at the end would leave a null pointer for Profiler_RowName to format.
const char* const kEngineStepNames[ENGINE_STEP_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

// Made at the first report and kept until the profiler is freed.
void BuildCodeNames()
{
    ProfilerState& p = Profiler_State();
    if (p.codeNames) return;
    const int32_t n = Code_ListCount();
    p.codeNameCount = n;
    // At least one slot is requested even when there is no code, because a non-null codeNames is
    // what marks the table as built.
    p.codeNames = static_cast<const char**>(
        MemoryManager::AllocOrRaise(size_t(std::max(n, 1)) * sizeof(const char*), __FILE__, __LINE__, true));
    for (const CCodeObject* code = Code_ListHead(); code; code = code->m_next) {
        // Stores the code object's own name pointer, not a copy of the text, so the names must
        // outlive the table. Indices outside 0 to n - 1 are skipped.
        if (code->m_codeIndex >= 0 && code->m_codeIndex < n) p.codeNames[code->m_codeIndex] = code->m_name;
    }
}

// Every node but the root, one row per key in the order keys first appear.
std::vector<ProfilerRow> GatherRows()
{
    const ProfilerState& p = Profiler_State();
    std::vector<ProfilerRow> rows;
    std::unordered_map<uint32_t, size_t> byKey;
    for (int32_t i = 1; i < p.nodeCount; ++i) {
        const ProfilerNode& n = p.nodes[i];
        // emplace leaves an existing entry alone, so at->second is the row the key was first
        // given. For a new key it equals rows.size(), the slot the push_back below fills. Keys A,
        // B, A give indices 0, 1, 0 and two rows.
        const auto [at, added] = byKey.emplace(n.key, rows.size());
        if (added) rows.push_back(ProfilerRow{n.key, 0, 0});
        rows[at->second].calls += n.calls;
        rows[at->second].total += n.total;
    }
    // Stable, so rows with equal totals stay in the order their keys first appeared and the report
    // does not shuffle ties.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProfilerRow& a, const ProfilerRow& b) { return Profiler_CompareNodes(a, b) < 0; });
    return rows;
}

// What a report with no frames, or a row with no closed call, divides by:
// those columns read 0.
double Per(double value, double count) { return count > 0 ? value / count : 0.0; }

// The stored times are divided by 1000 to give milliseconds: a totalFrameTime of 5000 over 2
// frames prints a total of 5 and an average of 2.50. With no frames the averages print as 0.
void WriteHeader()
{
    const ProfilerState& p = Profiler_State();
    const float frames = float(p.frameCount);
    const float totalMs = float(p.totalFrameTime) / 1000.0f;
    const float averageFrame = p.frameCount > 0 ? totalMs / frames : 0.0f;
    const float averageStep = p.frameCount > 0 ? (float(p.totalStepTime) / 1000.0f) / frames : 0.0f;
    Profiler_Printf("%s (%s)\n", g_ProgramOptions.gameFile.c_str(), "Win32");
    Profiler_Printf("%-30s %d", "Frame Count:", p.frameCount);
    Profiler_Printf("%-30s %d", "Frame total ms:", int(totalMs));
    Profiler_Printf("%-30s %.2f", "Average frame time(ms):", double(averageFrame));
    Profiler_Printf("%-30s %.2f", "Average step time(ms):", double(averageStep));
    Profiler_Printf("%s", "");
    // These column widths must match the ones in WriteRow, or the headings no longer stand over
    // their figures.
    Profiler_Printf("%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
}

// Each figure is the row's sum over frames or calls, scaled to milliseconds where it is a time. A
// total of 3000 with 6 calls over 2 frames prints 1.500 per frame, 0.500 per call and 3.000 calls
// per frame.
void WriteRow(const ProfilerRow& row)
{
    const double frames = double(Profiler_State().frameCount);
    const double factor = double(0.001f);
    const float perFrame = float(Per(double(row.total), frames) * factor);
    const float perCall = float(Per(double(row.total), double(row.calls)) * factor);
    const float callsPerFrame = float(Per(double(row.calls), frames));
    char name[256];
    Profiler_Printf("%-50s %-12.3f %-12.3f %.3f", Profiler_RowName(row.key, name, sizeof name), double(perFrame),
                    double(perCall), double(callsPerFrame));
}

}  // namespace

// Splits the key into a kind (high bits) and an id (low bits) and looks the id up in that kind's
// table. Only engine steps are written into buffer; other names are returned as pointers held
// elsewhere, so callers must use the return value and not the buffer. An id out of range or
// without a name gives "<?>".
const char* Profiler_RowName(uint32_t key, char* buffer, size_t size)
{
    const uint32_t kind = key >> kProfilerKindShift;
    const uint32_t id = key & kProfilerIdMask;
    const ProfilerState& p = Profiler_State();
    if (kind == PROFILER_KIND_ENGINE_STEP && id < uint32_t(ENGINE_STEP_COUNT)) {
        snprintf(buffer, size, "[%s]", kEngineStepNames[id]);
        return buffer;
    }
    // codeNames stays null until BuildCodeNames has run, and code rows are then nameless.
    if (kind == PROFILER_KIND_CODE && id < uint32_t(p.codeNameCount) && p.codeNames && p.codeNames[id]) {
        return p.codeNames[id];
    }
    if (kind == PROFILER_KIND_BUILTIN && id < uint32_t(Function_Count())) {
        const FunctionEntry* entry = Function_GetEntry(int32_t(id));
        if (entry && entry->name) return entry->name;
    }
    return "<?>";
}

// Positive when b has the larger total, which makes "less than 0" in GatherRows sort downwards.
// Comparing instead of subtracting keeps a large difference from being cut down to an int.
int Profiler_CompareNodes(const ProfilerRow& a, const ProfilerRow& b)
{
    if (b.total > a.total) return 1;
    if (b.total < a.total) return -1;
    return 0;
}

void Profiler_Printf(const char* format, ...)
{
    if (!g_report) return;
    char text[kPrintfBytes + 1];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, kPrintfBytes, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer, so
    // it is capped at what was stored. The newline then replaces the terminator, and fwrite goes
    // by length.
    size_t length = n < 0 ? 0 : std::min(size_t(n), kPrintfBytes - 1);
    text[length++] = '\n';
    fwrite(text, 1, length, g_report);
}

void Profiler_DumpToFile()
{
    const ProfilerState& p = Profiler_State();
    const char* name = p.dumpFile ? p.dumpFile : "";
    g_DebugConsole.Output("Dumping profile data to %s\n", name);
    g_report = *name ? fopen(name, "w") : nullptr;
    if (!g_report) {
        g_DebugConsole.Output("...FAILED to open file\n");
        return;
    }
    // Must come before the rows are written, since Profiler_RowName reads the code names from this
    // table.
    BuildCodeNames();
    WriteHeader();
    for (const ProfilerRow& row : GatherRows()) WriteRow(row);
    fclose(g_report);
    // Cleared so that a later Profiler_Printf returns early instead of writing to a closed stream.
    g_report = nullptr;
}
