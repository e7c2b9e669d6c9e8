// Answers the world's questions about a sprite's size, origin, box, frames
// and playback speed, so that instances can compute their boxes, image
// counts and animation.
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "world/InstanceSpriteHooks.h"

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
