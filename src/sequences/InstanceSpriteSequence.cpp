// Instances and layer sprite elements whose sprite plays its own sequence:
// the step's animation moves the sequence's head (an instance's head
// following a script that set the image index), the image index comes from
// the sprite-frames track at the head, and the message keyframes the head
// crossed are queued. layer_sprite_index puts an element's head on the
// frame it names.
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvents.h"
#include "sequences/SequenceUpdate.h"

#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "startup/GameSpeed.h"
#include "vm/MathSettings.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/SequenceHooks.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kAnimationEnd = 7;

Sequence* SequenceOf(const CSprite* sprite) { return sprite ? static_cast<Sequence*>(sprite->sequence) : nullptr; }

Sequence* SpriteSequence(const CInstance* i) { return SequenceOf(Sprite_Get(i->m_spriteIndex)); }

// The sprite-frames track's store when it leads the sequence.
SequenceKeyframeStore* FramesOf(const Sequence* q)
{
    return q->firstTrack && q->firstTrack->type == TRACK_SPRITE_FRAMES ? q->firstTrack->ResolveKeyframeStore()
                                                                          : nullptr;
}

float FrameAt(const Sequence* q, const SequenceKeyframeStore* frames, float head)
{
    const SequenceKeyframe* k = frames->FindKeyframeAt(head, q->length);
    const auto* data = k ? static_cast<const SequenceIndexKeyframeData*>(k->GetFirstChannel()) : nullptr;
    return data ? static_cast<float>(data->index) : -1.0f;
}

int32_t SpriteElementOf(const CInstance* i)
{
    CRoom* room = g_World.room;
    const CLayerInstanceElement* e = room && room->layers ? room->layers->instanceMap.Find(i->m_id) : nullptr;
    return e ? e->id : -1;
}

void SetHead(CInstance* i, float x, bool quiet)
{
    Sequence* q = SpriteSequence(i);
    if (!q) return;
    const float previous = i->m_sequencePosition;
    i->m_lastSequencePosition = previous;
    float head = x, direction = i->m_imageSpeed * i->m_sequenceSpeedScale;
    bool ended = false, wrapped = false;
    Sequence_WrapHeadPosition(*q, &head, &direction, &ended, &wrapped);
    // A loop or a ping-pong ends each time it wraps.
    ended = ended || (q->playbackType != SEQUENCE_ONE_SHOT && wrapped);
    i->m_sequencePosition = head;
    if (SequenceKeyframeStore* frames = FramesOf(q)) i->m_imageIndex = FrameAt(q, frames, head);
    const int32_t element = quiet ? -1 : SpriteElementOf(i);
    if (!quiet && q->playbackSpeed != 0 && q->messages->GetCount() > 0 && element >= 0)
        Sequence_QueueMessageEvents(*q, element, GameSpeed_Get(), q->playbackSpeed, direction, previous, head);
    if (ended && i->m_object && i->m_object->HasEvent(EVENT_OTHER, kAnimationEnd))
        Event_Perform(i, i, EVENT_OTHER, kAnimationEnd);
}

// The head that shows the image index a script set.
float HeadForIndex(CInstance* i, const SequenceKeyframeStore* frames)
{
    const float n = std::trunc(i->GetImageCount());
    float fraction = n != 0 ? i->m_imageIndex / n : 0;
    fraction -= std::trunc(fraction);
    if (fraction < 0) fraction += 1;
    const int32_t count = frames->GetCount();
    const float h = static_cast<float>(count) * fraction;
    int32_t k = static_cast<int32_t>(h);
    float offset = h - static_cast<float>(k);
    if (offset + g_CompareEpsilon >= 1) k += 1, offset = 0;
    k = std::clamp(k, 0, count - 1);
    return offset * frames->At(k)->length + frames->At(k)->frame;
}

bool StepAnimation(CInstance* i)
{
    Sequence* q = SpriteSequence(i);
    if (!q) return false;
    if (SequenceKeyframeStore* frames = FramesOf(q); frames && frames->GetCount() > 0) {
        const float frame = FrameAt(q, frames, i->m_sequencePosition);
        if (std::fabs(i->m_imageIndex - frame) > g_CompareEpsilon) SetHead(i, HeadForIndex(i, frames), true);
    }
    const double step = q->playbackSpeedType != 0 ? q->playbackSpeed : q->playbackSpeed / GameSpeed_Get();
    SetHead(i, static_cast<float>(i->m_sequencePosition + i->m_imageSpeed * i->m_sequenceSpeedScale * step), false);
    return true;
}

// The head at the first frame's time, for an instance shown from its new
// sprite's first frame.
void Rewind(CInstance* i)
{
    const Sequence* q = SpriteSequence(i);
    const SequenceKeyframeStore* frames = q ? FramesOf(q) : nullptr;
    if (frames && frames->GetCount() > 0) i->m_sequencePosition = frames->At(0)->frame;
}

// --- Layer sprite elements ---------------------------------------------------------------------

bool StepElement(CLayerSpriteElement* e, float gameSpeed)
{
    const CSprite* sprite = Sprite_Get(e->spriteIndex);
    const Sequence* q = SequenceOf(sprite);
    if (!q) return false;
    const float perFrame = sprite->playbackSpeedType == 1 ? 1.0f : gameSpeed;
    if (perFrame == 0) return true;
    const float previous = e->sequenceHeadPosition;
    float head = previous + sprite->playbackSpeed / perFrame * e->sequenceHeadDirection * e->imageSpeed;
    bool ended = false, wrapped = false;
    Sequence_WrapHeadPosition(*q, &head, &e->sequenceHeadDirection, &ended, &wrapped);
    e->sequenceHeadPosition = head;
    const SequenceKeyframeStore* frames = FramesOf(q);
    e->imageIndex = frames ? FrameAt(q, frames, head) : -1.0f;
    Sequence_QueueMessageEvents(*q, e->id, GameSpeed_Get(), q->playbackSpeed, e->sequenceHeadDirection, previous, head);
    return true;
}

// The frame wraps into the keyframes; the head goes as far into the
// keyframe of its whole part as its fraction says.
bool SetElementFrame(CLayerSpriteElement* e, float frame)
{
    const Sequence* q = SequenceOf(Sprite_Get(e->spriteIndex));
    const SequenceKeyframeStore* frames = q ? FramesOf(q) : nullptr;
    const int32_t count = frames ? frames->GetCount() : 0;
    if (count <= 0) return false;
    float wrapped = Sprite_WrapFrameIndex(frame, static_cast<float>(count));
    if (std::isnan(wrapped)) wrapped = 0;  // an infinite or NaN frame
    const float whole = std::trunc(wrapped);
    const SequenceKeyframe* key = frames->At(std::min(static_cast<int32_t>(whole), count - 1));
    e->imageIndex = wrapped;
    e->sequenceHeadPosition = (wrapped - whole) * key->length + key->frame;
    return true;
}

}  // namespace

void LayerSpriteSequence_Install()
{
    LayerSequenceHooks& hooks = Layer_SequenceHooks();
    hooks.stepSpriteElement = StepElement;
    hooks.setSpriteElementFrame = SetElementFrame;
}

void InstanceSpriteSequence_Install()
{
    WorldSequenceHooks& hooks = World_SequenceHooks();
    hooks.stepInstanceAnimation = StepAnimation;
    hooks.setInstanceSequenceHead = SetHead;
    hooks.rewindInstanceSequence = Rewind;
}
