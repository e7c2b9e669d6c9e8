// The per-step advance of an instance's image index, with Animation End
// when it wraps.
#include "startup/GameSpeed.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/SequenceHooks.h"
#include "world/InstanceSpriteHooks.h"

namespace {

constexpr int32_t kAnimationEnd = 7;

// The frames one step advances: the sprite's playback speed per game frame,
// or per second spread over the game's frames.
float PlaybackStep(const SpriteShape& s)
{
    if (s.playbackSpeedType == 1) return s.playbackSpeed;
    const float speed = static_cast<float>(GameSpeed_Get());
    return speed != 0 ? s.playbackSpeed / speed : 0.0f;
}

}  // namespace

void CInstance::SetSequenceHead(float head, bool quiet)
{
    if (World_SequenceHooks().setInstanceSequenceHead) World_SequenceHooks().setInstanceSequenceHead(this, head, quiet);
}

void CInstance::StepAnimation()
{
    SpriteShapeMemo memo;
    StepAnimation(&memo);
}

void CInstance::StepAnimation(SpriteShapeMemo* memo)
{
    bool (*bySequence)(CInstance*) = World_SequenceHooks().stepInstanceAnimation;
    if (bySequence && bySequence(this)) {
        memo->Forget();
        return;
    }
    if (!memo->known || memo->sprite != m_spriteIndex) {
        memo->sprite = m_spriteIndex;
        memo->found = Instance_SpriteShape(m_spriteIndex, &memo->shape);
        memo->step = memo->found ? PlaybackStep(memo->shape) : 1.0f;
        memo->known = true;
    }
    float count = 0;
    m_imageIndex += memo->step * m_imageSpeed;
    if (memo->found) count = memo->shape.kind == 2 ? GetImageCount() : SpriteShape_ImageCount(memo->shape);
    // One wrap a step: a step longer than the sprite leaves the index
    // outside its frames, and it walks on from there. Without a sprite the
    // count is 0, and the event comes every step.
    if (m_imageIndex >= count) {
        m_imageWrapCount += count;
        m_imageIndex -= count;
    } else if (m_imageIndex < 0) {
        m_imageWrapCount -= count;
        m_imageIndex += count;
    } else {
        return;
    }
    // Most objects have no Animation End; they skip the dispatch.
    if (m_object && m_object->HasEvent(EVENT_OTHER, kAnimationEnd)) {
        memo->Forget();
        Event_Perform(this, this, EVENT_OTHER, kAnimationEnd);
    }
}
