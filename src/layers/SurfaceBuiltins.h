// The surface built-ins, registered in the graphic category.
#pragma once

void SurfaceBuiltins_Install();
// Registers them at once (tests).
void SurfaceBuiltins_Register();
