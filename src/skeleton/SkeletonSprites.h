// The skeleton side of the sprite table (SpriteSkeletonHooks).
#pragma once

#include "draw/SpriteSkeletonHooks.h"

void SkeletonSprites_Install();
