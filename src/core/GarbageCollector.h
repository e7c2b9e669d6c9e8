// The generational collector of script objects: what other parts use.
//
// Objects live in five generations (0 youngest, 4 the objects made while the
// data file loads). A pass collects generations 0..P; the write barrier keeps
// one remembered set per generation so that a pass needs no scan of older
// objects: the set of generation P holds every object through which older
// objects reach into 0..P. A pass marks, runs the dead objects'
// "@@Dispose@@" methods, sweeps and packs its slots in steps, each frame's
// under a time budget and paced by allocation; the dead objects are freed
// either by the sweep or by the freeing worker. Main thread only.
//
// The collector's own tables, lists and pass state are in core/GCInternal.h;
// what objects need of it is in core/GCObjects.h, what values need in
// core/GCOwnerStack.h.
#pragma once

#include <cstdint>

class CScriptObject;
class CThread;
struct ScriptArray;

constexpr int32_t kGCGenerationCount = 5;
// Objects created while the data file loads live here; only full collections
// look at them.
constexpr int32_t kGCLoadGeneration = 4;
// Automatic passes collect at most generations 0..3.
constexpr int32_t kGCMaxAutoGeneration = 3;
constexpr int64_t kGCDefaultBudgetMicros = 100;

// --- Passes ---------------------------------------------------------------

// The per-frame step: -1 automatic, 0..4 collect generations 0..count now
// (forced).
void GC_Collect(int32_t count);
// A full collection; nothing in headless mode.
void GC_CollectAll();
// Empties every generation (game change, shutdown).
void GC_Reset();
// Forgets the global object, the root holder and the shared prototypes
// before they are destroyed.
void GC_ClearGlobalObjects();
// Objects in the slot table: the live ones and the dead ones no pass has
// reached yet.
int32_t GC_ObjectCount();
// Calls visit with every object in the slot table (live, or dead and not
// yet swept). Main thread.
void GC_VisitObjects(void (*visit)(CScriptObject* object, void* context), void* context);

// --- Objects and roots ------------------------------------------------------

// The generation new objects start in: kGCLoadGeneration while the data
// file loads (what it makes lives for the whole game), 0 otherwise.
void GC_SetAllocationGeneration(int32_t generation);
// Enters the global object (made while loading) in generation 4's
// remembered set: every full collection starts marking from it.
void GC_RememberGlobalObject(CScriptObject* global);
// Destroys an instance's physics representation (through the physics hook)
// and takes the object out of the root set.
void GC_DisposeObject(CScriptObject* object);
// Before code moves an array's items past the write barrier (a delete, an
// insert, a shuffle in place): marking that has read part of the array
// reads the rest now.
void GC_ArrayItemsMoving(const ScriptArray* array);

// The root holder, made by the data-file loader; null before that.
extern CScriptObject* g_GCRootHolder;
// Creates the root holder (once) and returns it.
CScriptObject* GC_CreateRootHolder();
// Root set membership; nothing without a root holder.
void GC_AddRoot(CScriptObject* object);
void GC_RemoveRoot(CScriptObject* object);
bool GC_IsRoot(const CScriptObject* object);
// Makes room for `more` new roots at once (a room's instances coming in),
// so that the root set does not grow step by step on the way.
void GC_ReserveRoots(int32_t more);
// Fetches the memory that GC_AddRoot of the object will write, for a caller
// with other work to do first (the root set's entries lie far apart).
void GC_PrefetchRoot(const CScriptObject* object);
// While one is open, roots leave without the root set shrinking; it shrinks
// once, as removing them one by one would have left it mostly empty, when
// the last one closes (a room's instances going out together).
class GCRootRelease {
public:
    GCRootRelease();
    ~GCRootRelease();
    GCRootRelease(const GCRootRelease&) = delete;
    GCRootRelease& operator=(const GCRootRelease&) = delete;
};

// --- The freeing worker -------------------------------------------------------

// Starts the worker thread once (before the display starts). The body is the
// collector's own unless a test wraps it. False when the thread did not start.
bool GC_StartWorker(int64_t (*body)(CThread* thread) = nullptr);
// Lets the worker finish what it has, stops and frees its thread.
void GC_StopWorker();

// --- Settings (the gc_* built-ins and the command line) --------------------

void GC_Enable(bool enabled);
bool GC_IsEnabled();
// gc_collect: the next step runs a forced pass over generations 0..3, even
// while collection is disabled.
void GC_RequestCollection();
// Marking budget per frame in microseconds; negative values store 0.
void GC_SetTargetFrameTime(int64_t micros);
int64_t GC_GetTargetFrameTime();
// -headless: no collection runs at all.
void GC_SetHeadless(bool headless);
bool GC_IsHeadless();
// Debug events "MultithreadGCOn" / "MultithreadGCOff": whether dead objects
// are freed by the worker. Takes effect at the next pass.
void GC_SetMultithreaded(bool on);

// --- Statistics (gc_get_stats) ----------------------------------------------

struct GCStats {
    int32_t objectsTouched = 0;    // marked in the last pass
    int32_t objectsCollected = 0;  // freed in the last pass
    int64_t traversalTime = 0;     // microseconds spent in the last pass's steps
    int64_t collectionTime = 0;    // microseconds from its first step to its end
    int64_t gcFrame = 0;           // collector step that completed it
    int32_t generationCollected = -1;
    int32_t numGenerations = kGCGenerationCount;
    int32_t objectsInGeneration[kGCGenerationCount] = {};
};

void GC_GetStats(GCStats* out);

// --- What the collector asks of the layers above it --------------------------
//
// Filled in by those layers as they start, before the worker starts (it reads
// the game speed). Each entry left null has the default written beside it.
struct GCHooks {
    // Room code: false when there is no current room; otherwise fills the
    // (up to two) objects it holds outside script values, null for none.
    // Null: there is no room, so neither it nor the debugger adds roots.
    bool (*roomHeldObjects)(CScriptObject* out[2]) = nullptr;
    // Debugger link: the object being watched, or null; asked only while a
    // room exists. Null: nothing is watched.
    CScriptObject* (*debuggerWatchObject)() = nullptr;
    // Physics: destroys and clears an instance's physics representation
    // when it has one. Null: instances have none; disposing only unroots.
    void (*disposePhysics)(CScriptObject* instance) = nullptr;
    // Game speed in frames per second; read by the worker, which paces
    // itself to the frame. Null: 60.
    double (*gameSpeed)() = nullptr;
};

GCHooks& GC_Hooks();
