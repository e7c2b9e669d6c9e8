// What the world's own files share; not for other folders.
#pragma once

// The interpreter's and the object model's entries for targets and instances.
void TargetAccess_InstallHooks();
