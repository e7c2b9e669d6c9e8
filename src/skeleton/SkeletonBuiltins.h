// The skeleton_* and draw_skeleton* built-ins and the start-up report of
// the skeletons that failed to load.
#pragma once

void SkeletonBuiltins_Install();
