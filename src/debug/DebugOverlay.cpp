#include "debug/DebugOverlay.h"

DebugOverlayFlags DebugOverlay_Flags;
