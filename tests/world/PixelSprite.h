// A sprite shape for tests of boxes and queries: every sprite is one pixel
// with its origin at the top left, so an instance's box is its position and
// its scale.
#pragma once

#include "world/InstanceSpriteHooks.h"

inline bool PixelSprite(int32_t sprite, SpriteShape* out)
{
    if (sprite < 0) return false;
    *out = SpriteShape{};
    out->width = out->height = 1;
    out->frameCount = 1;
    return true;
}
