// The tables of the layers below the script library seen through its
// lookups: which asset indices are live (typed references, handle_parse,
// JSON), lookup by name, and the mp_grids; with their counts for
// debug_event("ResourceCounts").
#pragma once

// Fills the asset kinds' and the mp_grids' resource lookups and the lookup
// by name.
void EngineLookups_Install();
