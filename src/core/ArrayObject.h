// The holder of an array record: the collected object that gives an array
// its identity for the collector. It owns the record and its items.
#pragma once

#include "core/ScriptObject.h"

class CArrayObject : public CScriptObject {
public:
    explicit CArrayObject(ScriptArray* array);
    // Releases every element and frees the items and the record.
    ~CArrayObject() override;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    // With a list, strings and arrays among the elements go to the list and
    // the holder itself waits there to be destroyed by the worker.
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    ScriptArray* m_array;
};
