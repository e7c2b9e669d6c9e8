// Variable access by scope: how push, pop and their stack-target forms
// address locals, globals, built-in variables, instance and struct
// variables, arguments and statics, and the target operations that reach
// instances (which the game world supplies through VM_Hooks()). Main
// thread only.
#pragma once

#include "core/RValue.h"
#include "core/ScriptObject.h"

#include <cstdint>

class CExecContext;
class CInstance;

// One decoded variable reference: the parts a push or pop took from its
// operand and the stack. The stack targets are owned by the access.
struct VMVarAccess {
    int32_t scope = 0;
    int32_t id = 0;
    int32_t index = 0;      // 0x80000000: none
    bool forWrite = false;  // bits 28 and 31: the target array is made for writing
    RValue target = {{0.0}, 0, RV_UNDEFINED};  // scope -9 and -10
    RValue key = {{0.0}, 0, RV_UNDEFINED};     // scope -10
};

// The locals object's cell of an id: its fixed slot, else its map cell
// (made, with the object's default kind, when create is set).
inline RValue* Locals_Cell(CScriptObject* locals, int32_t id, bool create)
{
    if (!locals) return nullptr;
    // The fixed slot test inline: locals are read on every other instruction.
    if (locals->m_fixedSlots && static_cast<uint32_t>(id) < static_cast<uint32_t>(locals->m_slotCapacity)) {
        return &locals->m_fixedSlots[id];
    }
    if (create) return locals->FindOrAddVariable(id);
    return locals->m_variables ? locals->m_variables->Find(id) : nullptr;
}

// Pops the reference parts (array index, scope, stack targets) of a
// variable access with the operand word ref; returns the new stack top.
uint8_t* Variable_PopReference(uint32_t word, uint32_t ref, uint8_t* sp, const CExecContext* context, VMVarAccess* a);
// Releases the access's stack targets.
void Variable_ReleaseAccess(VMVarAccess* a);

// Reads the variable the access names into out (left unset when there is
// no such variable). False: the read failed.
bool Variable_Read(CExecContext* context, VMVarAccess* a, RValue* out);
// Stores the value into it. False: the write failed.
bool Variable_Write(CExecContext* context, VMVarAccess* a, RValue* value);

// Reads through a target: an object index (the first live instance), an
// instance id, or -3 (the room's first live instance); clears
// g_VariableNoInstance first and sets it when no instance was found.
bool Variable_GetValueOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow);
// Writes into every instance the target names.
bool Variable_SetValueOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value);
// The text that names a target in messages (never null).
const char* Variable_TargetName(CInstance* self, CInstance* other, int32_t target);
