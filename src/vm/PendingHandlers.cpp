// Stand-ins for handlers whose files have not landed yet: each reports its
// operation as unimplemented. They are weak, so the real definition of a
// handler (src/vm/Arithmetic.cpp and the others) replaces it at link time;
// delete a stand-in once its handler exists.
#include "vm/Interpreter.h"

#include "core/Error.h"
#include "vm/Listing.h"

#define VM_PENDING(name)                                                                      \
    __attribute__((weak)) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context) \
    {                                                                                         \
        return VM_Unimplemented(word, sp, context);                                           \
    }

VM_PENDING(DoPushGlobal)
VM_PENDING(DoPushBuiltin)
VM_PENDING(DoConv)
VM_PENDING(DoMul)
VM_PENDING(DoDiv)
VM_PENDING(DoRem)
VM_PENDING(DoMod)
VM_PENDING(DoAdd)
VM_PENDING(DoSub)
VM_PENDING(DoAnd)
VM_PENDING(DoOr)
VM_PENDING(DoXor)
VM_PENDING(DoNeg)
VM_PENDING(DoNot)
VM_PENDING(DoShl)
VM_PENDING(DoShr)
VM_PENDING(DoSet)
VM_PENDING(DoPushEnv)
VM_PENDING(DoPopEnv)
VM_PENDING(DoChkIndex)
VM_PENDING(DoPushAF)
VM_PENDING(DoPopAF)
VM_PENDING(DoPushAC)
VM_PENDING(DoSetOwner)
VM_PENDING(DoIsStaticOk)
VM_PENDING(DoSetStatic)
VM_PENDING(DoSaveARef)
VM_PENDING(DoRestoreARef)
VM_PENDING(DoIsNullish)
VM_PENDING(DoPushRef)

// Without a debugger there is nothing to stop for: the break word runs as
// nothing. (Re-dispatching the word under it, as a connected debugger
// does, would find the same break word again when it is in the code.)
__attribute__((weak)) uint8_t* DoBreak(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*) { return sp; }

uint8_t* VM_Unimplemented(uint32_t word, uint8_t* sp, CExecContext* context)
{
    Error_FatalVM(context, "Unimplemented instruction %s (%08x)", Opcode_GetName(vm::Instr_Opcode(word), word), word);
    return sp;
}

