/*
 * Defines the bad-reference switch, which starts off, so such accesses raise.
 */
#include "vm/DebugSwitches.h"

bool g_VMBadRefsIgnore = false;
