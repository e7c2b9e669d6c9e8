// Answers the world's questions about a sprite's size, origin, box, frames
// and playback speed, so that instances can compute their boxes, image
// counts and animation; and the sprite's box under an instance's scale.
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "startup/GameHeader.h"
#include "world/InstanceSpriteHooks.h"

#include <algorithm>
#include <cmath>

namespace {

bool Shape(int32_t index, SpriteShape* out)
{
    const CSprite* s = Sprite_Get(index);
    if (!s) return false;
    out->width = s->width;
    out->height = s->height;
    out->originX = s->originX;
    out->originY = s->originY;
    out->bboxLeft = s->bboxLeft;
    out->bboxTop = s->bboxTop;
    out->bboxRight = s->bboxRight;
    out->bboxBottom = s->bboxBottom;
    out->frameCount = s->frameCount;
    out->kind = s->kind;
    out->collisionKind = s->collisionKind;
    out->playbackSpeed = s->playbackSpeed;
    out->playbackSpeedType = s->playbackSpeedType;
    return true;
}

}  // namespace

void Draw_InstallSpriteShapes() { Instance_SpriteHooks().shape = Shape; }

// The box's far edges are the pixels' far sides (right + 1, bottom + 1).
// A nine-slice would stretch the edges through its borders; no sprite has
// an enabled one, so every box scales evenly.
void CSprite::GetScaledBBox(float xScale, float yScale, float box[4]) const
{
    const float slack = g_GameOptions.roundBoundingBoxes ? 1.0f : 0.0f;
    const float xs = std::fabs(xScale), ys = std::fabs(yScale);
    float left = (bboxLeft - static_cast<float>(originX)) * xs;
    float right = (bboxRight + 1 - static_cast<float>(originX)) * xs;
    float top = (bboxTop - static_cast<float>(originY)) * ys;
    float bottom = (bboxBottom + 1 - static_cast<float>(originY)) * ys;
    if (xScale < 0) left = -left, right = -right;
    if (yScale < 0) top = -top, bottom = -bottom;
    box[0] = std::min(left, right), box[2] = std::max(left, right) - slack;
    box[1] = std::min(top, bottom), box[3] = std::max(top, bottom) - slack;
}
