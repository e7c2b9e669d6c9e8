// The object resource built-ins: existence, names, sprite, mask, parent and
// flags of object types, and the ancestor test.
#include "world/RoomBuiltins.h"

#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/ObjectType.h"

namespace {

// The object of an argument after the range check; an index in range that
// names no type is passed over quietly (null).
CObjectType* CheckedObject(const RValue* args, int32_t index)
{
    const int32_t object = QZGRefChecked(args, index, REFKIND_OBJECT, g_ObjectCount, nullptr, false, false);
    // The range is tested again here, so a negative or too large result from the getter also ends
    // as null before the look-up.
    if (object < 0 || object >= g_ObjectCount) return nullptr;
    return Object_FindByIndex(object);
}

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    bool exists = false;
    // The kind is examined before any conversion, so undefined and object values answer false
    // without going through QZGI32.
    const uint32_t kind = RValue_GetKind(&args[0]);
    if (kind == RV_REF) {
        // The reference must be of the object kind: a sprite reference with index 3 answers false
        // even when object 3 exists.
        exists = RefKind_CodeOf(args[0].i64) == REFKIND_OBJECT && Object_Exists(RefKind_IndexOf(args[0].i64));
    } else if (kind != RV_UNDEFINED && kind != RV_OBJECT) {
        exists = Object_Exists(QZGI32(args, 0));
    }
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = exists ? 1.0 : 0.0;
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // No range check is needed, as Object_GetName gives "<undefined>" for an index without a type
    // and for a type without a name.
    RValue_InitString(&result, Object_GetName(QZGRef(args, 0, REFKIND_OBJECT, false)));
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CObjectType* type = CheckedObject(args, 0);
    // With no type the script gets a sprite reference holding -1, so the result is a reference in
    // both cases.
    Builtin_SetRef(result, REFKIND_SPRITE, type ? type->m_spriteIndex : -1);
}

void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CObjectType* type = CheckedObject(args, 0);
    Builtin_SetRef(result, REFKIND_SPRITE, type ? type->m_maskIndex : -1);
}

void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CObjectType* type = CheckedObject(args, 0);
    // Reports the stored parent index and not the linked pointer, so it also shows an index that
    // was never linked to a type.
    Builtin_SetRef(result, REFKIND_OBJECT, type ? type->m_parentIndex : -1);
}

// An unknown object answers 0, just like a known one whose flag is clear; a script that must tell
// them apart calls object_exists first.
void GetFlag(RValue& result, RValue* args, uint32_t flag)
{
    const CObjectType* type = CheckedObject(args, 0);
    Builtin_SetReal(result, type && (type->m_flags & flag) ? 1.0 : 0.0);
}

// Changes the flag on the type alone and visits no instance. The setters that use it leave the
// result untouched.
void SetObjectFlag(RValue* args, uint32_t flag)
{
    CObjectType* type = CheckedObject(args, 0);
    if (!type) return;
    if (QZGB(args, 1)) type->m_flags |= flag;
    else type->m_flags &= ~flag;
}

void F_ObjectGetSolid(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { GetFlag(r, a, OBJECT_SOLID); }
void F_ObjectGetVisible(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { GetFlag(r, a, OBJECT_VISIBLE); }
void F_ObjectGetPersistent(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { GetFlag(r, a, OBJECT_PERSISTENT); }
void F_ObjectSetSolid(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { SetObjectFlag(a, OBJECT_SOLID); }
void F_ObjectSetVisible(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { SetObjectFlag(a, OBJECT_VISIBLE); }
void F_ObjectSetPersistent(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { SetObjectFlag(a, OBJECT_PERSISTENT); }

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CObjectType* type = CheckedObject(args, 0);
    // Physics use is a field of its own on the type and not a bit in m_flags, so GetFlag cannot
    // serve here.
    Builtin_SetReal(result, type && type->m_usesPhysics ? 1.0 : 0.0);
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The new index is converted only when the object was found.
    if (CObjectType* type = CheckedObject(args, 0)) type->m_spriteIndex = QZGI32(args, 1);
}

void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CObjectType* type = CheckedObject(args, 0)) type->m_maskIndex = QZGI32(args, 1);
}

// An object is not its own ancestor: the walk starts at the parent.
void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Builtin_SetReal(result, 0.0);
    const CObjectType* type = CheckedObject(args, 0);
    // Both arguments must name existing types; otherwise the 0 stored above stands.
    if (!type || !CheckedObject(args, 1)) return;
    const int32_t ancestor = QZGRef(args, 1, REFKIND_OBJECT, false);
    // The walk goes by parent index. With 5 -> 3 -> 1 and ancestor 1, type 5 has parent 3, which
    // does not match; type 3 has parent 1, which does. The guard allows g_ObjectCount + 1 rounds
    // at most, so a ring of parents still ends with 0.
    for (int32_t guard = 0; type && guard <= g_ObjectCount; ++guard) {
        if (type->m_parentIndex == ancestor) {
            Builtin_SetReal(result, 1.0);
            return;
        }
        type = Object_FindByIndex(type->m_parentIndex);
    }
}

}  // namespace

// The handlers do not look at their argument count, so the last number must cover each slot they
// read: the setters and object_is_ancestor read slots 0 and 1 and state 2.
void World_RegisterObjectFunctions()
{
    Function_Add("object_exists", F_ObjectExists, 1);
    Function_Add("object_get_name", F_ObjectGetName, 1);
    Function_Add("object_get_sprite", F_ObjectGetSprite, 1);
    Function_Add("object_get_mask", F_ObjectGetMask, 1);
    Function_Add("object_get_parent", F_ObjectGetParent, 1);
    Function_Add("object_get_solid", F_ObjectGetSolid, 1);
    Function_Add("object_get_visible", F_ObjectGetVisible, 1);
    Function_Add("object_get_persistent", F_ObjectGetPersistent, 1);
    Function_Add("object_get_physics", F_ObjectGetPhysics, 1);
    Function_Add("object_is_ancestor", F_ObjectIsAncestor, 2);
    Function_Add("object_set_sprite", F_ObjectSetSprite, 2);
    Function_Add("object_set_mask", F_ObjectSetMask, 2);
    Function_Add("object_set_solid", F_ObjectSetSolid, 2);
    Function_Add("object_set_visible", F_ObjectSetVisible, 2);
    Function_Add("object_set_persistent", F_ObjectSetPersistent, 2);
}
