/*
 * Reports no bounds for a payload and keeps bounds y-up.
 */
#include "skeleton/SkeletonBounds.h"

bool Skeleton_ComputeBounds(uint32_t, SkeletonBox*) { return false; }

bool Skeleton_YDown() { return false; }
