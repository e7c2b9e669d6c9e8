/*
 * Defines the process-wide frame counters, both starting at zero.
 */
#include "gfx/FrameStats.h"

GfxFrameStats g_GfxFrameStats;
