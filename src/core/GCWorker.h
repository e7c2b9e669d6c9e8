// The collector's freeing worker: a thread that frees the contents of dead
// objects and destroys dead arrays that a pass handed over, so that the
// frame does not pay for it.
//
// The two counters are the only synchronisation. The main thread fills the
// lists, then raises `requested`; it does not touch them again before it has
// seen `done` catch up. The worker raises `done` (a release store) when it has
// finished. In between, the worker owns the handed-over objects (no longer
// in the slot table), the deferred record and the recycled lists.
#pragma once

#include "core/GCObjects.h"
#include "core/ScriptObject.h"
#include "core/EngineThread.h"

#include <atomic>
#include <cstdint>

struct GCRecycledList {
    CScriptObject* head = nullptr;
    CScriptObject* tail = nullptr;
};

struct GCWorkerState {
    std::atomic<int32_t> requested{0};
    std::atomic<int32_t> done{0};
    // Dead objects of the pass being handed over; the first handedOver are
    // the worker's.
    CScriptObject** objects = nullptr;
    int32_t objectCount = 0;
    int32_t objectCapacity = 0;
    int32_t handedOver = 0;
    GCDeferredList deferred;
    // Microseconds the worker worked in its last iteration.
    std::atomic<int64_t> workMicros{0};
    // Plain, accessor and property objects the worker emptied, per kind.
    GCRecycledList recycled[kObjectKindCount];
    CThread* thread = nullptr;
    // Copied from the multithreaded switch at each pass (and only while a
    // worker thread runs).
    bool active = false;
};

extern GCWorkerState g_GCWorker;

// Starts the worker thread once (the data-file loader does). The body is
// GC_FreeThread unless a test wraps it. False when the thread did not start.
bool GC_StartWorker(CThread::Func body = nullptr);
// Lets the worker finish what it has, stops and frees its thread.
void GC_StopWorker();
bool GC_WorkerRunning();

// The worker's body: frees handed-over work, pacing itself to the frame.
int64_t GC_FreeThread(CThread* thread);

// --- Main thread ------------------------------------------------------------

// Appends a dead object (already out of the slot table) for the worker.
void GCWorker_Defer(CScriptObject* object);
// Empties one dead object into the deferred record here, while the worker
// is idle: for objects whose release must happen on the main thread.
void GCWorker_FreeObjectHere(CScriptObject* object);
// Does a hand-over's work here instead of on the worker (which is idle),
// flushes, and destroys the dead arrays last, once nothing can still
// release a reference to them.
void GCWorker_FreeHere();
// Hands the dead objects and pending arrays over; false when there was
// nothing to hand over.
bool GCWorker_HandOver();
// True while handed-over work is unfinished.
bool GCWorker_Busy();
// Waits until the worker has finished (doing the work here when no worker
// thread runs), then runs GC_FlushDecRefList.
void GC_WaitForWorkerAndFlush();
// Main-thread half of deferred freeing: recycled objects go back to their
// free lists, deferred strings and arrays are released, cells returned.
// Only after the worker has finished.
void GC_FlushDecRefList();
// Destroys the arrays that wait in the deferred record. On the worker, or
// on the main thread while the worker is idle.
void GCWorker_DestroyArrays();
