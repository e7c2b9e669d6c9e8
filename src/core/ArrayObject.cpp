/*
 * Connects an array's record to the collector. Marking queues the elements, while release either
 * destroys the holder at once or, given a list, passes it the string and array elements first and
 * then the holder itself.
 */
#include "core/ArrayObject.h"

#include "core/GCObjects.h"
#include "core/ScriptArray.h"

// One block of the allocator's 256-byte class: the holder, its record and a
// small array's items.
static_assert(sizeof(CArrayObject) <= 256);

CArrayObject::CArrayObject() : CScriptObject(0, RV_UNSET, OBJECT_KIND_ARRAY), m_array(&m_record)
{
    m_record.holder = this;
}

CArrayObject::~CArrayObject()
{
    ScriptArray::Destroy(m_array);
    m_array = nullptr;
}

bool CArrayObject::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    if (m_array && m_array->items) {
        for (int32_t i = 0; i < m_array->length; ++i) QueueValue(&m_array->items[i]);
    }
    return true;
}

void CArrayObject::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void CArrayObject::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    if (!list) {
        FreeContents(keepSmallMap);
        return;
    }
    ReleaseValues(keepSmallMap, list);
    if (m_array && m_array->items) {
        for (int32_t i = 0; i < m_array->length; ++i) {
            RValue* cell = &m_array->items[i];
            const uint32_t kind = RValue_GetKind(cell);
            // Elements of other kinds are freed on the spot and set to undefined.
            if (kind == RV_STRING || kind == RV_ARRAY) {
                list->AddCell(cell, false);
            } else {
                RValue_Free(cell);
                RValue_SetUndefined(cell);
            }
        }
        // The list holds pointers to cells inside items, so only the length is reset here and the
        // items stay allocated.
        m_array->length = 0;
    }
    list->AddArray(this);
}

ScriptArray* ArrayHolder_CreateRecord() { return (new CArrayObject())->m_array; }
