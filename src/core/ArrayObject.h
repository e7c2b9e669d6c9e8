// The holder of an array: the collected object that gives an array its
// identity for the collector. The array record is part of it, and with the
// record a small array's items, so that marking an array reads one block.
#pragma once

#include "core/ScriptArray.h"
#include "core/ScriptObject.h"

class CArrayObject : public CScriptObject {
public:
    CArrayObject();
    // Releases every element and frees the items.
    ~CArrayObject() override;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    // With a list, strings and arrays among the elements go to the list and
    // the holder itself waits there to be destroyed by the worker.
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    ScriptArray* m_array;  // &m_record; null once the holder is being destroyed
    ScriptArray m_record{};
};
