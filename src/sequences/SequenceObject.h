// The common base of every script-visible object of the sequence family
// (sequences, tracks, keyframes, curves and their channels and points): a
// collected script object with a change id and a refresh stamp, through
// which a container learns cheaply whether anything below it changed since
// it last looked. One process-wide counter orders all changes. Main thread.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>

// The family's change counter: starts at 1 and only grows.
extern int32_t g_SequenceChangeCounter;

class SequenceObject : public CScriptObject {
public:
    explicit SequenceObject(int32_t objectKind);
    SequenceObject(const SequenceObject&) = delete;
    SequenceObject& operator=(const SequenceObject&) = delete;

    // The collector never deletes one of these any other way.
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    // Recomputes what the object caches from its children; nothing here.
    virtual void Refresh() {}
    // Refreshes once per counter value; true when the object changed after
    // sinceId.
    bool RefreshIfStale(int32_t sinceId);
    // Takes the counter's value as the change id and advances the counter;
    // the counter's new value.
    int32_t MarkChanged();

    int32_t changeId;
    int32_t refreshStamp;
};

// The object a value holds when it is a struct of the class kind; else null.
SequenceObject* SequenceObject_FromValue(const RValue* value, int32_t objectKind);
