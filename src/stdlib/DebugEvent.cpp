// debug_event: a small command interpreter for memory and resource
// statistics and the engine's debug switches.
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "core/DebugEvents.h"
#include "stdlib/DebugOutput.h"
#include "stdlib/ResourceTables.h"
#include "vm/ArgGetters.h"
#include "vm/DebugSwitches.h"
#include "vm/FunctionTable.h"
#include "vm/VMState.h"
#include "world/Instance.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One debug_event command. Only the first significant characters are compared, so a shortened or
// lengthened text can still select it: with 6 for DumpMemory, both "DumpMe" and "DumpMemoryNow"
// match, while "DumpM" does not.
struct Command {
    const char* name;
    size_t significant;  // any text starting with this many characters of the name selects it
    void (*run)(CScriptObject* report, bool quiet);
};

// Adapter between MemoryManager::DumpMemory and the report: the context pointer must be the
// CScriptObject that DumpMemory below hands over, because the cast is unchecked.
int AddMemoryMember(void* context, const char* name, int64_t value)
{
    static_cast<CScriptObject*>(context)->AddInt64(name, value);
    return 0;
}

void DumpMemory(CScriptObject* report, bool quiet) { MemoryManager::DumpMemory(AddMemoryMember, report, quiet); }

// The crash path: the same fault handling and report as a real crash.
void CrashNow(CScriptObject*, bool) { raise(SIGSEGV); }

// Makes glDebug a known command without effect; the caller still gets its empty struct.
void Nothing(CScriptObject*, bool) {}
// This and the handlers down to BreakOnError set engine-wide switches that outlast the call. They
// add nothing to the report and ignore quiet.
void VMTraceOn(CScriptObject*, bool) { g_VMTrace = true; }
void VMTraceOff(CScriptObject*, bool) { g_VMTrace = false; }
void BadRefsIgnore(CScriptObject*, bool) { g_VMBadRefsIgnore = true; }
void BadRefsCrash(CScriptObject*, bool) { g_VMBadRefsIgnore = false; }
void GCThreadOn(CScriptObject*, bool) { GC_SetMultithreaded(true); }
void GCThreadOff(CScriptObject*, bool) { GC_SetMultithreaded(false); }
void OutputDebugOn(CScriptObject*, bool) { Console_SetOutputDebugString(true); }
void OutputDebugOff(CScriptObject*, bool) { Console_SetOutputDebugString(false); }
// Unlike the paired switches above, this one has no command in kCommands that turns it off again.
void BreakOnError(CScriptObject*, bool) { g_ErrorState.breakOnError = true; }

// One resource table that reports three figures: live entries, highest index and allocated size.
struct TableRow {
    ResourceTableId table;
    const char* prefix;  // of the three member names
    // Must hold exactly three %d, in the order live, maxIndex, allocated, since ReportTable passes
    // the values to a variadic call.
    const char* line;
};

// The row order is the order of the console lines and of the report's members.
// ResourceCountsCommand also looks for the vertex buffer and particle system rows to place the
// single counts, so removing either row drops its single count too.
const TableRow kTableRows[] = {
    {RESOURCE_DS_LIST, "list", "DS Lists: %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_DS_MAP, "map", "DS Maps: %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_DS_QUEUE, "queue", "DS Queues: %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_DS_GRID, "grid", "DS Grids: %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_DS_PRIORITY, "priority", "DS Priority: %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_DS_STACK, "stack", "DS Stacks: %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_MP_GRID, "mpGrid", "MPGrids : %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_BUFFER, "buffer", "Buffers : %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_VERTEX_BUFFER, "vertexBuffer", "VertexBuffers : %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_AUDIO_EMITTER, "audioEmitter", "Audio Emitters : %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_PARTICLE_SYSTEM, "partSystem", "Particle Systems : %d (Max Index %d Allocated Size %d)\n"},
    {RESOURCE_PARTICLE_TYPE, "partType", "Particle Types : %d (Max Index %d Allocated Size %d)\n"},
};

// A resource that reports one figure. The count is a plain function pointer, so rows can draw on
// different sources, and line takes exactly one %d.
struct CountRow {
    int32_t (*count)();
    const char* member;
    const char* line;
};

// Binds the table at compile time, which yields a function without parameters that fits
// CountRow::count.
template <ResourceTableId Table>
int32_t LiveIn()
{
    return Resource_Counts(Table).live;
}

// The same for asset tables, whose ids follow RESOURCE_ASSET_FIRST by asset kind: LiveAssets<0x4>
// reads table RESOURCE_ASSET_FIRST + 4.
template <int32_t AssetKind>
int32_t LiveAssets()
{
    return Resource_Counts(static_cast<ResourceTableId>(RESOURCE_ASSET_FIRST + AssetKind)).live;
}

const CountRow kCountRows[] = {
    {LiveIn<RESOURCE_TIME_SOURCE>, "timeSourceCount", "Time Sources: %d\n"},
    {LiveAssets<0x1>, "spriteCount", "Sprites: %d\n"},
    {LiveAssets<0x4>, "pathCount", "Paths: %d\n"},
    {LiveAssets<0x6>, "fontCount", "Fonts: %d\n"},
    {LiveAssets<0x3>, "roomCount", "Rooms: %d\n"},
    {LiveAssets<0x7>, "timelineCount", "Timelines: %d\n"},
};
// This row and the next stay out of kCountRows because they are reported in the middle of the
// table rows; listing them there as well would report them twice.
const CountRow kSurfaceRow = {LiveIn<RESOURCE_SURFACE>, "surfaceCount", "Surfaces: %d\n"};
const CountRow kEmitterRow = {LiveIn<RESOURCE_PARTICLE_EMITTER>, "partEmitterCount", "Particle Emitters: %d\n"};

// Builds the member names from the prefix: "list" gives listCount, listMaxIndex and
// listArrayAllocatedSize. Quiet silences the console line only; the members are added either way.
void ReportTable(CScriptObject* report, bool quiet, const TableRow& row)
{
    const ResourceCounts c = Resource_Counts(row.table);
    const std::string prefix = row.prefix;
    report->AddReal((prefix + "Count").c_str(), c.live);
    report->AddReal((prefix + "MaxIndex").c_str(), c.maxIndex);
    report->AddReal((prefix + "ArrayAllocatedSize").c_str(), c.allocated);
    if (!quiet) g_DebugConsole.Output(row.line, c.live, c.maxIndex, c.allocated);
}

void ReportCount(CScriptObject* report, bool quiet, const CountRow& row)
{
    const int32_t n = row.count();
    report->AddReal(row.member, n);
    if (!quiet) g_DebugConsole.Output(row.line, n);
}

// Counts by walking the room's active list, so the cost grows with the number of instances. The
// caller must have checked that g_World.room is set.
int32_t RoomInstanceCount()
{
    int32_t n = 0;
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) ++n;
    return n;
}

// The tables in their fixed order; the two single counts that sit between
// rows follow the row they belong after.
void ResourceCountsCommand(CScriptObject* report, bool quiet)
{
    if (!quiet) g_DebugConsole.Output("Resource Counts\n");
    for (const TableRow& row : kTableRows) {
        ReportTable(report, quiet, row);
        if (row.table == RESOURCE_VERTEX_BUFFER) ReportCount(report, quiet, kSurfaceRow);
        if (row.table == RESOURCE_PARTICLE_SYSTEM) ReportCount(report, quiet, kEmitterRow);
    }
    for (const CountRow& row : kCountRows) ReportCount(report, quiet, row);
    // Without a room the instanceCount member is missing from the report, rather than zero.
    if (!g_World.room) return;
    const int32_t instances = RoomInstanceCount();
    report->AddReal("instanceCount", instances);
    if (!quiet) g_DebugConsole.Output("Instances: %d\n", instances);
}

// Writes to the console only: the report stays empty and quiet has no effect.
void DumpInstances(CScriptObject*, bool)
{
    if (!g_World.room) return;
    int32_t n = 0;
    // The number printed is the position in the active list, not an instance id. It advances in
    // the loop step, so instances without an object are numbered too.
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom, ++n) {
        if (i->m_object) g_DebugConsole.Output("Instance %d of type %s\n", n, i->m_object->m_name.c_str());
        else g_DebugConsole.Output("Instance %d of unknown type \n", n);
    }
}

void GetUsedMem(CScriptObject* report, bool)
{
    std::string status;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char chunk[1024];
        // Reads in chunks until nothing more comes, so the text needs no size in advance. If the
        // file can't be opened, status stays empty and the parser answers -1.
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) status.append(chunk, n);
        fclose(f);
    }
    const int64_t bytes = DebugEvent_ParseRssAnon(status.c_str());
    // A measured size is stored as a 64-bit integer, the failure mark as the real -1.
    if (bytes >= 0) report->AddInt64("usedMem", bytes);
    else report->AddReal("usedMem", -1.0);
}

// Searched from the top, and the first match wins. A new entry's significant part must not be the
// start of a later command's name, or it would hide that command. The On and Off pairs need enough
// characters to differ: MultithreadGCOn and MultithreadGCOff part only at the 15th.
const Command kCommands[] = {
    {"DumpMemory", 6, DumpMemory},         {"CrashNow", 8, CrashNow},
    {"glDebug", 7, Nothing},               {"VMTraceOn", 9, VMTraceOn},
    {"VMTraceOff", 10, VMTraceOff},        {"VMBadRefsIgnore", 15, BadRefsIgnore},
    {"VMBadRefsCrash", 14, BadRefsCrash},  {"MultithreadGCOn", 15, GCThreadOn},
    {"MultithreadGCOff", 15, GCThreadOff}, {"OutputDebugOn", 13, OutputDebugOn},
    {"OutputDebugOff", 14, OutputDebugOff}, {"BreakOnError", 12, BreakOnError},
    {"ResourceCounts", 14, ResourceCountsCommand}, {"DumpInstances", 10, DumpInstances},
    {"GetUsedMem", 10, GetUsedMem},
};

void F_DebugEvent(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The struct becomes the result before the arguments are looked at, so a call without
    // arguments or with an unknown command still returns an empty struct.
    CScriptObject* report = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(report);
    RValue_SetObject(&result, report);
    // Without a command text there is nothing to run.
    if (argc < 1) return;
    const std::string command = QZGS(args, 0);
    // The second argument counts only when exactly two are given; otherwise the command prints.
    const bool quiet = argc == 2 && QZGB(args, 1);
    for (const Command& c : kCommands) {
        // The comparison is case-sensitive, and a command text shorter than the significant part
        // fails at its terminator.
        if (strncmp(command.c_str(), c.name, c.significant) != 0) continue;
        c.run(report, quiet);
        break;
    }
    // The text is posted even if no command matched. It goes through "%s" so that percent signs in
    // it are not taken as conversions.
    if (DebugOutput_PostsEvents()) Debug_AddEvent(DEBUG_EVENT_MESSAGE, "%s", command.c_str());
}

}  // namespace

int64_t DebugEvent_ParseRssAnon(const char* status)
{
    // Tests the key only at line starts. A null or empty text falls straight through to -1.
    for (const char* line = status; line && *line;) {
        if (strncmp(line, "RssAnon:", 8) == 0) {
            char* end = nullptr;
            const long long kb = strtoll(line + 8, &end, 10);
            // Rejects a line without digits, a negative number and a value whose product with 1024
            // would overflow. "RssAnon:  2048 kB" passes and gives 2097152.
            if (end == line + 8 || kb < 0 || kb > INT64_MAX / 1024) return -1;
            return static_cast<int64_t>(kb) * 1024;
        }
        line = strchr(line, '\n');
        if (line) ++line;
    }
    return -1;
}

void InitDebugEventFunctions() { Function_Add("debug_event", F_DebugEvent, -1); }
