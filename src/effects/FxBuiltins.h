// The fx_* and layer_*fx built-ins: FX objects made, read and changed by
// scripts, and put on room layers.
#pragma once

void FxBuiltins_Register();
