// Stand-ins for the accessors of built-in variables whose engine state is
// not in this build yet (the game world, rooms, views, input, the game's
// header, the platform, physics, rollback...). Each reports that the
// variable is not available and fails the access; the real accessor, once
// it is linked in, replaces its stand-in.
#include "core/Error.h"
#include "vm/BuiltinVariableList.h"

namespace {

bool NotAvailable(const char* name)
{
    Error_Raise("built-in variable %s is not available in this build yet", name);
    return false;
}

}  // namespace

#define VXL_STANDIN_RO(name, Name) \
    __attribute__((weak)) bool GV_##Name(CInstance*, int32_t, RValue*) { return NotAvailable(#name); }
#define VXL_STANDIN_RW(name, Name) \
    VXL_STANDIN_RO(name, Name)     \
    __attribute__((weak)) bool SV_##Name(CInstance*, int32_t, RValue*) { return NotAvailable(#name); }

VXL_INSTANCE_VARIABLES(VXL_STANDIN_RW, VXL_STANDIN_RO)
VXL_GLOBAL_VARIABLES(VXL_STANDIN_RW, VXL_STANDIN_RO)
VXL_SUBSYSTEM_GLOBAL_VARIABLES(VXL_STANDIN_RW, VXL_STANDIN_RO)
