/*
 * Keeps a queue of callables and runs it in batches. Appending copies the value and makes its
 * object a collector root unless it is one already. Running swaps the queue out, calls the entries
 * in order and only then releases them.
 */
#include "world/OverlayCalls.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "vm/Methods.h"

#include <vector>

namespace {

struct QueuedCall {
    RValue value;
    bool rooted;  // the queue made its object a collector root
};
std::vector<QueuedCall> g_overlayCallQueue;

CScriptObject* ObjectOf(const RValue& v) { return RValue_GetKind(&v) == RV_OBJECT ? v.obj : nullptr; }

// Roots the call's object unless something else already does.
void Hold(QueuedCall* call)
{
    CScriptObject* object = ObjectOf(call->value);
    // An object queued twice is rooted by its first entry only; the second has rooted false and
    // leans on that root.
    call->rooted = object && !GC_IsRoot(object);
    if (call->rooted) GC_AddRoot(object);
}

void Release(QueuedCall* call)
{
    if (call->rooted) GC_RemoveRoot(ObjectOf(call->value));
    RValue_Free(&call->value);
}

void Call(const RValue& callable)
{
    CInstance* global = ObjectAsInstance(Object_GetGlobal());
    RValue zero{}, result{};
    RValue_SetReal(&zero, 0);
    RValue_SetUndefined(&result);
    RValue* args[] = {&zero};
    Error_RunUnhandled([&] { Method_Call(global, global, &result, 1, args, &callable); });
    RValue_Free(&result);
}

}  // namespace

void ValueList_Append(const RValue& value)
{
    QueuedCall call{};
    RValue_InitCopy(&call.value, &value);
    Hold(&call);
    g_overlayCallQueue.push_back(call);
}

void ValueList_RunAll()
{
    // Swapping first lets a callable append to the queue without disturbing this loop.
    std::vector<QueuedCall> batch;
    batch.swap(g_overlayCallQueue);
    for (QueuedCall& call : batch) Call(call.value);
    // Released only after the last call, because a later entry for the same object may depend on
    // an earlier entry's root.
    for (QueuedCall& call : batch) Release(&call);
    // A call queued again meanwhile lost its root with the batch.
    for (QueuedCall& call : g_overlayCallQueue)
        if (!call.rooted) Hold(&call);
}

bool ValueList_Empty() { return g_overlayCallQueue.empty(); }

void ValueList_Clear()
{
    for (QueuedCall& call : g_overlayCallQueue) Release(&call);
    g_overlayCallQueue.clear();
}
