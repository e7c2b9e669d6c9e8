// Array and index handling shared by the sequence family's properties.
#include "sequences/SequenceProperties.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"

bool Property_Unindexed(int64_t index)
{
    if (index == kNoIndex) return true;
    Error_Raise("trying to index a property which is not an array");
    return false;
}

void Property_GetObjects(RValue* result, CScriptObject* const* objects, int32_t count, int64_t index,
                         ListWording wording)
{
    if (index != kNoIndex) {
        // Narrowed only for the messages. The range test uses the full 64-bit index, so
        // 4294967296, which narrows to 0, is still refused.
        const int32_t at = static_cast<int32_t>(index);
        if (index >= 0 && index < count) return RValue_SetObject(result, objects[index]);
        if (wording == ListWording::INDEX)
            return Error_Raise("trying to access index %d from an array with %d elements", at, count);
        return Error_Raise("Trying to access entry %d in an array with %d elements", at, count);
    }
    // No objects gives an empty array, not undefined.
    ScriptArray* list = Array_Create();
    for (int32_t i = 0; i < count; ++i) {
        RValue entry;
        RValue_SetObject(&entry, objects[i]);
        list->Push(&entry);
    }
    result->arr = list;
    result->flags = 0;
    result->kind = RV_ARRAY;
}

bool Property_TakeObjects(const RValue* value, int64_t index, int32_t objectKind, const char* property,
                          const char* what, std::vector<CScriptObject*>* out)
{
    if (index != kNoIndex) {
        Error_Raise("Can't currently set an individual element of the %s property", property);
        return false;
    }
    // Nothing is raised here and out is left as it was. Past this point out is overwritten: if
    // entry 2 is refused, it already holds entries 0 and 1, so a caller may use it only after
    // true.
    if (RValue_GetKind(value) != RV_ARRAY || !value->arr) return false;
    const ScriptArray* a = value->arr;
    out->clear();
    for (int32_t i = 0; i < a->length; ++i) {
        const RValue& entry = a->items[i];
        // The order matters: obj is read only once the kind says the value holds one, and
        // m_objectKind only once obj is not null.
        if (RValue_GetKind(&entry) != RV_OBJECT || !entry.obj || entry.obj->m_objectKind != objectKind) {
            Error_Raise("Entry %d in array passed to %s property is not %s", i, property, what);
            return false;
        }
        out->push_back(entry.obj);
    }
    // An empty array also gives true, with an empty list.
    return true;
}

void Property_AddNames(const NativePropertyDef* properties, size_t count)
{
    // The ids are dropped; the call is made for its entry in the variable table.
    for (size_t i = 0; i < count; ++i) Variable_GetOrCreateId(properties[i].name);
}
