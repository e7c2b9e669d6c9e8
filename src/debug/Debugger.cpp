#include "debug/Debugger.h"

VMDebugLink g_DebugLink;

void Debug_ClearBreakpoints()
{
    Debug_DisarmBreakpoints();
    for (VMBreakpoint& slot : g_DebugLink.breakpoints) slot = VMBreakpoint{};
}

void Debug_InstallLink() { VM_DebugHooks().link = &g_DebugLink; }
