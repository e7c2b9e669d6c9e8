// The per-step animation of a room's layers: scrolling by the layer speeds,
// and the frames of background, sprite and tilemap elements.
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "startup/GameSpeed.h"
#include "startup/Tileset.h"
#include "world/Room.h"

#include <cmath>

namespace {

constexpr float kMicrosPerSecond = 1000000.0f;

// One wrap into [0, count): a step longer than the sprite leaves the index
// outside, as instances do.
float WrapOnce(float index, float count)
{
    if (index >= count) return index - count;
    if (index < 0) return index + count;
    return index;
}

// The frames a step advances at `speed` frames per game frame (speed type
// 1) or per second.
float FramesPerStep(float speed, int32_t speedType, float gameSpeed)
{
    if (speedType == 1) return speed;
    return gameSpeed != 0 ? speed / gameSpeed : 0.0f;
}

void StepBackground(CLayerBackgroundElement& e, float gameSpeed)
{
    LayerBackgroundSettings* s = e.settings;
    if (!s) return;
    s->imageIndex += FramesPerStep(s->imageSpeed, s->speedType, gameSpeed);
    s->imageIndex = WrapOnce(s->imageIndex, static_cast<float>(Sprite_GetFrameCount(s->spriteIndex)));
}

// A sprite that plays its own sequence moves the element's head (the
// sequences do that); any other steps the element's frame.
void StepSprite(CLayerSpriteElement& e, float gameSpeed)
{
    const auto stepSequence = Layer_SequenceHooks().stepSpriteElement;
    if (stepSequence && stepSequence(&e, gameSpeed)) return;
    const CSprite* sprite = Sprite_Get(e.spriteIndex);
    if (!sprite || gameSpeed == 0) return;
    const float perFrame = sprite->playbackSpeedType == 1 ? 1.0f : gameSpeed;
    e.imageIndex += sprite->playbackSpeed / perFrame * e.imageSpeed;
    e.imageIndex = WrapOnce(e.imageIndex, static_cast<float>(sprite->frameCount));
}

// A tile set without a frame length or frames keeps its tiles on frame 0
// (a length of 0 would step infinitely far, a count of 0 give no frame).
void StepTilemap(CLayerTilemapElement& e, float gameSpeed)
{
    const CBackground* tiles = Background_Get(e.tileSet);
    if (!tiles) return;
    if (tiles->frameLength <= 0 || tiles->frame_count <= 0) {
        e.frame = 0;
        return;
    }
    e.frame += kMicrosPerSecond / static_cast<float>(tiles->frameLength) / gameSpeed;
    e.frame = std::fmod(e.frame, static_cast<float>(tiles->frame_count));
}

void StepElement(CLayerElement* e, float gameSpeed)
{
    switch (e->kind & ~kLayerElementRemovalPending) {
    case LAYER_ELEMENT_BACKGROUND:
        StepBackground(*static_cast<CLayerBackgroundElement*>(e), gameSpeed);
        break;
    case LAYER_ELEMENT_SPRITE:
        StepSprite(*static_cast<CLayerSpriteElement*>(e), gameSpeed);
        break;
    case LAYER_ELEMENT_TILEMAP:
        StepTilemap(*static_cast<CLayerTilemapElement*>(e), gameSpeed);
        break;
    default:
        // Instances animate themselves; a deactivated one does not end the
        // walk over the elements after it.
        break;
    }
}

}  // namespace

void Layer_StepElementAnimation(CRoom* room)
{
    if (!room || !room->layers) return;
    const float gameSpeed = static_cast<float>(GameSpeed_Get());
    for (CLayer* layer = room->layers->layers.head; layer; layer = layer->next) {
        layer->xOffset += layer->hspeed;
        layer->yOffset += layer->vspeed;
        for (CLayerElement* e = layer->elements.head; e; e = e->next) StepElement(e, gameSpeed);
    }
}
