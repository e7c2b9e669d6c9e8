/*
 * Holds the single shared set of overlay switches, initially all closed.
 */
#include "core/DebugOverlayFlags.h"

DebugOverlayFlags DebugOverlay_Flags;
