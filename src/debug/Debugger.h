// The debugger link's state that the interpreter shares: the breakpoint
// table, the step request and whether a debugger is connected. The server
// that fills them from the debugger's commands is not part of this build;
// until it is, nothing connects and code runs in the fast loop. Main thread.
#pragma once

#include "vm/InterpreterDebug.h"

extern VMDebugLink g_DebugLink;
inline constexpr bool& g_DebuggerPresent = g_DebugLink.present;

// Every slot unused (start-up, disconnection).
void Debug_ClearBreakpoints();
// Hands the interpreter the link's state (its hook record's link entry).
void Debug_InstallLink();
