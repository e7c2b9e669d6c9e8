// Helpers of the sequence family's native script properties: the optional
// array index an accessor receives, and the struct references that array
// properties hand out and take.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

// The accessor's array index; kNoIndex when the access has none.
inline int64_t Property_Index(int32_t argc, RValue** args, int32_t at)
{
    return argc > at && RValue_GetKind(args[at]) == RV_INT64 ? args[at]->i64 : kNoIndex;
}

// False (after "trying to index a property which is not an array") for an
// indexed access.
bool Property_Unindexed(int64_t index);

// A getter's access has no index (false, after the message, for one).
inline bool Property_GetterUnindexed(int32_t argc, RValue** args)
{
    return Property_Unindexed(Property_Index(argc, args, 0));
}
// A setter's value; null (after the message) for an indexed access.
inline const RValue* Property_SetterValue(int32_t argc, RValue** args)
{
    return Property_Unindexed(Property_Index(argc, args, 1)) ? args[0] : nullptr;
}

// An array property's getter: the whole list as a new array of struct
// references, or the one entry at the index (outside: raised, in the
// wording of the list kind).
enum class ListWording { ENTRY, INDEX };
void Property_GetObjects(RValue* result, CScriptObject* const* objects, int32_t count, int64_t index,
                         ListWording wording = ListWording::ENTRY);
template <class T>
void Property_GetObjects(RValue* result, const std::vector<T*>& objects, int64_t index,
                         ListWording wording = ListWording::ENTRY)
{
    Property_GetObjects(result, reinterpret_cast<CScriptObject* const*>(objects.data()),
                        static_cast<int32_t>(objects.size()), index, wording);
}

// An array property's setter: every entry must be a struct of the kind
// (else "Entry %d in array passed to %s property is not %s" is raised and
// false returned); an index raises "Can't currently set an individual
// element of the %s property"; a value that is not an array is ignored.
bool Property_TakeObjects(const RValue* value, int64_t index, int32_t objectKind, const char* property,
                          const char* what, std::vector<CScriptObject*>* out);

// Links the object to its class prototype, made on first use with the
// property table (the names are added to the variable table first).
void Property_AddNames(const NativePropertyDef* properties, size_t count);
template <size_t N>
void Property_InitClass(CScriptObject* object, CScriptObject** prototype, const char* className,
                        const char* prototypeName, const NativePropertyDef (&properties)[N])
{
    if (!*prototype) Property_AddNames(properties, N);
    object->InitNativeClass(prototype, className, prototypeName, properties, static_cast<int32_t>(N));
}
