// The generational collector of script objects.
//
// Objects live in five generations (0 youngest, 4 the objects made while the
// data file loads). A pass collects generations 0..P; the write barrier keeps
// one remembered set per generation so that a pass needs no scan of older
// objects: the set of generation P holds every object through which older
// objects reach into 0..P. Marking is incremental under a time budget per
// frame; dead objects may run "@@Dispose@@" first and are freed either at
// once or by the freeing worker (core/GCWorker.h). Main thread only, except
// where the worker is named.
#pragma once

#include "core/GCObjects.h"
#include "core/HashMap.h"

#include <cstdint>

struct RValue;

// Remembered sets: pointer-keyed Robin-Hood sets whose key and value are the
// object itself.
using GCObjectSet = PtrHashMap<CScriptObject>;

constexpr int32_t kGCSetInitialCapacity = 16;
// Automatic passes collect at most generations 0..3.
constexpr int32_t kGCMaxAutoGeneration = 3;
// The highest generation marking may enter when nothing restricts it.
constexpr int32_t kGCUnrestricted = 5;
constexpr float kGCInitialRatio = 4096.0f;
constexpr int64_t kGCDefaultBudgetMicros = 100;

struct GCGeneration {
    // What a pass over this generation treats as roots.
    GCObjectSet remembered{kGCSetInitialCapacity};
    // Engine-held objects queued at every step of a pass over this generation.
    CScriptObject** extraRoots = nullptr;
    int32_t extraRootCount = 0;
    int32_t extraRootCapacity = 0;
    int32_t index = 0;
    int32_t lastPass = -1;  // number of the last pass that collected it
    int32_t markedBaseline = 0;
    int32_t collectedAtFirstPass = 0;
    int32_t marked = 0;     // in its last pass
    int32_t collected = 0;  // in its last pass
    float ratio = kGCInitialRatio;  // collected per marked
    int64_t timeMicros = 0;  // of its passes; cleared when a new one starts
};

enum GCState : int32_t {
    GC_STATE_IDLE = 0,
    GC_STATE_MARKING = 1,
};

// An object to mark, or (isValue) a script value whose object or array is.
struct GCGrayEntry {
    void* pointer;
    uint8_t isValue;
    uint8_t forced;
};

struct GCGrayList {
    GCGrayEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t processed = 0;
};

// A growable list of object pointers (doubling from 1).
struct GCObjectList {
    CScriptObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Push(CScriptObject* object);
    void Free();
};

struct GCCollector {
    GCCollector()
    {
        for (int32_t i = 0; i < kGCGenerationCount; ++i) generations[i].index = i;
    }

    GCState state = GC_STATE_IDLE;
    int32_t targetGeneration = 0;  // P of the next automatic pass
    int32_t passGeneration = 0;    // P of the pass under way
    int32_t passCounter = 0;
    int32_t lastCollected = -1;
    bool collectedThisFrame = false;
    bool inPass = false;  // a dispose method must not start another pass

    // One bit per slot-table entry.
    uint32_t* bitmap = nullptr;
    int32_t bitmapWords = 0;
    int32_t bitCount = 0;

    GCGrayList gray;
    // The gray list or bitmap could not grow: this pass must not sweep.
    bool grayOverflow = false;
    float quota = 0.0f;
    int32_t previousLiveCount = -1;
    int64_t deadline = 0;

    GCGeneration generations[kGCGenerationCount];
    // Objects whose dispose method ran in this pass: they outlive it.
    GCObjectList finalised;
    // Dead objects of a sweep that the worker must not empty.
    GCObjectList mainThreadFrees;

    // Switches.
    bool enabled = true;
    bool requested = false;
    bool headless = false;
    bool multithreaded = true;
    int64_t budgetMicros = kGCDefaultBudgetMicros;

    // Statistics of the last completed pass.
    int64_t frame = 0;  // GC_Collect calls
    int64_t passStartMicros = 0;
    int64_t lastPassMicros = 0;
    int64_t lastPassFrame = 0;
};

extern GCCollector g_GC;

// --- Passes ---------------------------------------------------------------

// The per-frame step: -1 automatic, 0..4 collect generations 0..count now
// (forced).
void GC_Collect(int32_t count);
// One pass over generations 0..P, or one step of it while it marks
// incrementally. A forced pass ignores the budget and waits for the worker.
void GC_CollectGenerations(int32_t generation, int32_t passNumber, bool forced);
// A full collection; nothing in headless mode.
void GC_CollectAll();
// Empties every generation (game change, shutdown).
void GC_Reset();
// Forgets the global object, the root holder and the shared prototypes
// before they are destroyed.
void GC_ClearGlobalObjects();

// --- Objects --------------------------------------------------------------

// Enters the global object (made while loading) in generation 4's
// remembered set: every full collection starts marking from it.
void GC_RememberGlobalObject(CScriptObject* global);
// Destroys an instance's physics representation (through the physics link)
// and takes the object out of the root set.
void GC_DisposeObject(CScriptObject* object);
// Queues a script value whose object or array holder must be marked. The
// cell must stay put until the current step has processed it.
void GC_AddValueToGrayList(const RValue* value);
// Removes an object from every remembered set (it is being freed).
void GC_ForgetRemembered(CScriptObject* object);
// True when the object is in generation g's remembered set.
bool GC_IsRemembered(int32_t generation, const CScriptObject* object);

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

// --- What the collector asks of other parts ----------------------------------
//
// Filled in by those parts as they start, before the worker starts (it
// reads the game speed); a null entry means the part is not there.
struct GCLinks {
    // Room code: false when there is no current room; otherwise fills the
    // (up to two) objects it holds outside script values, null for none.
    bool (*roomHeldObjects)(CScriptObject* out[2]) = nullptr;
    // Debugger link: the object being watched, or null.
    CScriptObject* (*debuggerWatchObject)() = nullptr;
    // Physics: destroys and clears an instance's physics representation
    // when it has one.
    void (*disposePhysics)(CScriptObject* instance) = nullptr;
    // Game speed in frames per second (GameSpeed_Get); read by the worker.
    double (*gameSpeed)() = nullptr;
};

GCLinks& GC_Links();
