// Answers the world's questions about a sprite's size, origin, box, frames
// and playback speed, so that instances can compute their boxes, image
// counts and animation; and the sprite's box under an instance's scale.
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "draw/NineSlice.h"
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
    out->ownShape = s->nineSlice != nullptr;
    return true;
}

void ScaledBox(int32_t index, float xScale, float yScale, float box[4])
{
    if (const CSprite* s = Sprite_Get(index)) s->GetScaledBBox(xScale, yScale, box);
}

}  // namespace

void Draw_InstallSpriteShapes()
{
    Instance_SpriteHooks().shape = Shape;
    Instance_SpriteHooks().scaledBox = ScaledBox;
}

namespace {

// Where a box edge v of a frame `size` wide lands when a nine-slice with
// insets first and last draws the frame `drawn` wide.
float ThroughNineSlice(float v, float size, float drawn, float first, float last)
{
    const float leftPart = first > drawn ? drawn : first;
    const float centre = first > drawn ? 0 : std::max(0.0f, drawn - (first + last));
    // Where the borders overlap an edge lies in both: the first one decides.
    float out = v;
    if (v > first) {
        out = v >= size - last ? v - (size - last) + leftPart + centre
                               : (v - first) / (size - last - first) * centre + leftPart;
    }
    return std::min(out, drawn);
}

}  // namespace

// The box's far edges are the pixels' far sides (right + 1, bottom + 1).
// Through an enabled nine-slice the edges move as the borders stretch.
void CSprite::GetScaledBBox(float xScale, float yScale, float box[4]) const
{
    const float slack = g_GameOptions.roundBoundingBoxes ? 1.0f : 0.0f;
    const float xs = std::fabs(xScale), ys = std::fabs(yScale);
    const float ox = static_cast<float>(originX) * xs, oy = static_cast<float>(originY) * ys;
    float left = bboxLeft * xs - ox, right = (bboxRight + 1) * xs - ox;
    float top = bboxTop * ys - oy, bottom = (bboxBottom + 1) * ys - oy;
    const CNineSlice* n = EnabledNineSlice();
    const bool whole = bboxLeft == 0 && bboxTop == 0 &&
                       static_cast<int32_t>(bboxRight + 1) == static_cast<int32_t>(static_cast<float>(width) - 1 + slack) &&
                       static_cast<int32_t>(bboxBottom + 1) == static_cast<int32_t>(static_cast<float>(height) - 1 + slack);
    if (n && !whole) {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        const float l = static_cast<float>(n->left), r = static_cast<float>(n->right);
        const float t = static_cast<float>(n->top), b = static_cast<float>(n->bottom);
        left = ThroughNineSlice(bboxLeft, w, w * xs, l, r) - ox;
        right = ThroughNineSlice(bboxRight + 1, w, w * xs, l, r) - ox;
        top = ThroughNineSlice(bboxTop, h, h * ys, t, b) - oy;
        bottom = ThroughNineSlice(bboxBottom + 1, h, h * ys, t, b) - oy;
    }
    if (xScale < 0) left = -left, right = -right;
    if (yScale < 0) top = -top, bottom = -bottom;
    box[0] = std::min(left, right), box[2] = std::max(left, right) - slack;
    box[1] = std::min(top, bottom), box[3] = std::max(top, bottom) - slack;
}
