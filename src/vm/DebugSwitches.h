// Interpreter switches that games and the debug events flip at run time.
#pragma once

// Set: a variable access through a target that names nothing is skipped
// instead of raising ("VMBadRefsIgnore" / "VMBadRefsCrash"). Main thread.
extern bool g_VMBadRefsIgnore;
