// The drawers of the sequence track kinds that show something themselves:
// a graphic track's sprite frame (nine-slice sprites stretched, not
// scaled), an instance track's instances in room space, a particle track's
// system and a text track's text, each tinted by its node and the element.
#include "sequences/SequenceDraw.h"

#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceInstance.h"
#include "sequences/TextTrack.h"
#include "sequences/TrackPath.h"

#include "draw/Font.h"
#include "draw/Sprite.h"
#include "gfx/Graphics.h"
#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "particles/ParticleDraw.h"
#include "startup/GameSpeed.h"
#include "vm/RealToInt.h"
#include "world/Instance.h"

#include <algorithm>
#include <cmath>

namespace {

// The first channel's data of the keyframe at the index when it is of the
// class; null otherwise.
template <class Data>
const Data* DataAt(const SequenceKeyframeStore* store, int32_t index, int32_t dataClass)
{
    // An index of -1 from a failed search is accepted and gives null, so callers need no check of
    // their own. The class comparison is what makes the cast valid.
    if (!store || index < 0 || index >= store->GetCount()) return nullptr;
    const SequenceKeyframeData* d = store->At(index)->GetFirstChannel();
    return d && d->dataClass == dataClass ? static_cast<const Data*>(d) : nullptr;
}


// Sprite images per sequence frame while the track shows the sprite.
float FrameRate(const CSprite& sprite, const Sequence* q, const Sequence& s)
{
    // With speed type 0 both speeds share a unit, and 15 over 30 gives half an image per sequence
    // frame. Otherwise the sprite's speed counts per game frame and is first multiplied by the
    // game speed: 1 at game speed 60 under a sequence speed of 30 gives 2 images per frame.
    if (q)
        return q->playbackSpeedType != 0
                   ? q->playbackSpeed * static_cast<float>(GameSpeed_Get() / static_cast<double>(s.playbackSpeed))
                   : q->playbackSpeed / s.playbackSpeed;
    const float speed = sprite.playbackSpeed == 0 ? 1.0f : sprite.playbackSpeed;
    return sprite.playbackSpeedType == 0 ? speed / s.playbackSpeed : speed;
}

// The image the sprite's own sequence shows at t.
int32_t SequenceFrame(const Sequence& q, float t)
{
    // The time is folded by the sprite's own loop mode before the lookup, since it may run far
    // past the sprite's length. The direction is not needed, hence the null.
    t = Sequence_ApplyLoopMode(q.playbackType, t, q.length, nullptr);
    SequenceTrack* frames = q.firstTrack;
    const SequenceKeyframeStore* store =
        frames && frames->type == TRACK_SPRITE_FRAMES ? frames->ResolveKeyframeStore() : nullptr;
    // Without a sprite-frames track the image is 0; a time at which no keyframe, or one with other
    // data, is found gives -1. GraphicFrame passes either value on unchanged.
    if (!store) return 0;
    const SequenceKeyframe* k = store->FindKeyframeAt(t, q.length);
    const SequenceKeyframeData* d = k ? k->GetFirstChannel() : nullptr;
    if (!d || d->dataClass != TRACK_SPRITE_FRAMES) return -1;
    return static_cast<const SequenceIndexKeyframeData*>(d)->index;
}

// Chooses the image in order of priority: a single-image sprite shows 0, an explicit image index
// wins next, and otherwise the time spent in the keyframe is converted to sprite images.
int32_t GraphicFrame(const EvalValues& v, const SequenceKeyframeStore& store, int32_t index, float head,
                     const Sequence& s, const CSprite& sprite)
{
    const int32_t count = sprite.frameCount;
    if (count < 2) return 0;
    // An explicit index is clamped, not wrapped: 7 in a sprite of 4 images shows image 3.
    if (v.explicitBits & EVAL_EXPLICIT_IMAGE_INDEX) return std::clamp(Real_ToInt32Sat(v.imageIndex), 0, count - 1);
    const auto* q = static_cast<const Sequence*>(sprite.sequence);
    const float rate = FrameRate(sprite, q, s);
    float t = Sequence_Within(head, store.At(index)->frame, store.GetKeyframeLength(index, s.length)) * rate;
    // With an explicit image speed, speedFrame replaces the time since the keyframe began; a
    // negative one leaves that time in use.
    if ((v.explicitBits & EVAL_EXPLICIT_IMAGE_SPEED) && v.speedFrame >= 0) t = v.speedFrame * rate;
    if (q) return SequenceFrame(*q, t);
    // Wraps in both directions. With 4 images, 10 becomes 2; -1 leaves a remainder of -1, which
    // the correction turns into 3.
    const int32_t frame = Real_ToInt32Sat(t) % count;
    return frame < 0 ? frame + count : frame;
}

// The scale along one axis, whatever the rotation: a row of (0, 2) gives 2 just as (2, 0) does.
// The sign is lost, so a mirrored axis also gives a positive length.
float RowLength(const Matrix& m, int row) { return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1]); }

// A nine-slice sprite under a scaling node stretches its slices instead:
// the world loses the node's scale, which the draw takes as its own.
void StretchNineSlice(SequenceWorldScope& world, const float node[16], float* xs, float* ys)
{
    // The scale is measured on the node's matrix alone, so scaling by the element or by parent
    // tracks stays in the world and still scales the sprite as a whole.
    Matrix local;
    std::copy(node, node + 16, &local.m[0][0]);
    const float f = RowLength(local, 0), g = RowLength(local, 1);
    const auto near1 = [](float v) { return v >= 0.999f && v <= 1.001f; };
    // A scale within a thousandth of 1 on both axes is not worth a world change. A zero scale
    // cannot be divided out, so both cases leave the world and the factors as they were.
    if ((near1(f) && near1(g)) || f == 0 || g == 0) return;
    Matrix m = g_Transforms.world;
    // The world in force is the node's matrix times its parents', so its first two rows carry f
    // and g as factors. Dividing them removes the scale but keeps rotation, mirroring and
    // translation. A node scaled by 3 in x leaves an x row a third as long, and xs becomes 3.
    for (int c = 0; c < 2; ++c) m.m[0][c] /= f, m.m[1][c] /= g;
    world.Set(m);
    *xs = f, *ys = g;
}

// Copies the settings field by field, without converting any value. The result is a separate
// object that the caller must keep alive while the text is drawn.
FontEffects ToFontEffects(const TextEffectParams& t)
{
    FontEffects e;
    e.effectsEnabled = t.effectsEnabled;
    e.thickness = t.thickness;
    e.coreColour = t.coreColour, e.coreAlpha = t.coreAlpha;
    e.glowEnable = t.glowEnabled;
    e.glowStart = t.glowStart, e.glowEnd = t.glowEnd;
    e.glowColour = t.glowColour, e.glowAlpha = t.glowAlpha;
    e.outlineEnable = t.outlineEnabled;
    e.outlineDistance = t.outlineDist;
    e.outlineColour = t.outlineColour, e.outlineAlpha = t.outlineAlpha;
    e.dropShadowEnable = t.dropShadowEnabled;
    e.dropShadowSoftness = t.shadowSoftness;
    e.dropShadowOffsetX = t.shadowOffsetX, e.dropShadowOffsetY = t.shadowOffsetY;
    e.dropShadowColour = t.shadowColour, e.dropShadowAlpha = t.shadowAlpha;
    return e;
}

bool Drawable(const CInstance* i)
{
    // All three flags must be clear, while the drawn-by-sequence and visible flags must both be
    // set.
    constexpr uint32_t kGone = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY;
    const uint32_t f = i->m_instanceFlags;
    return (f & INSTANCE_DRAWN_BY_SEQUENCE) && (f & INSTANCE_VISIBLE) && !(f & kGone);
}

}  // namespace

SequenceTint SequenceTrack_Tint(const SequenceEvalNode* node, const CLayerSequenceElement* element)
{
    const EvalValues& v = node->values;
    uint32_t colour = 0;
    for (int c = 0; c < 3; ++c) {
        const float byte = static_cast<float>((element->blend >> (8 * c)) & 0xFF);
        // With multiply 0.5, add 0.25 and an element byte of 200 the channel becomes 150. The
        // clamp comes before the conversion because a negative or too large value would not fit
        // the byte and could spill into the neighbouring channels.
        const float value = std::clamp((v.colourMultiply[c] + v.colourAdd[c]) * byte, 0.0f, 255.0f);
        colour |= static_cast<uint32_t>(value) << (8 * c);
    }
    // Alpha is not limited here, so each drawer applies its own bounds: graphics keep it within 0
    // to 1, while particles and text only cap it at 1.
    return {colour, (v.colourMultiply[3] + v.colourAdd[3]) * element->alpha};
}

void SequenceTrack_DrawGraphic(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                               float head, const Sequence* sequence)
{
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    const int32_t index = store ? store->FindIndexAt(head, sequence->length) : -1;
    const auto* data = DataAt<SequenceIndexKeyframeData>(store, index, TRACK_GRAPHIC);
    CSprite* sprite = data ? Sprite_Get(data->index) : nullptr;
    // No keyframe at the head, data of another class and a missing sprite all end here with
    // nothing drawn.
    if (!sprite) return;
    const int32_t frame = GraphicFrame(node->values, *store, index, head, *sequence, *sprite);
    const SequenceTint tint = SequenceTrack_Tint(node, walk.element);
    SequenceWorldScope world;
    float xs = 1, ys = 1;
    // Must come before the draw, as it may replace the world transform; the scope above restores
    // it on return.
    if (sprite->EnabledNineSlice()) StretchNineSlice(world, node->values.matrix, &xs, &ys);
    const float lx = walk.layer ? walk.layer->xOffset : 0, ly = walk.layer ? walk.layer->yOffset : 0;
    // The origin is multiplied by the stretch because the world no longer applies that scale: an
    // origin of 8 with xs 3 is placed at 24. For other sprites both factors are 1 and the world
    // does all the scaling.
    sprite->Draw(static_cast<float>(frame), static_cast<float>(sprite->originX) * xs + lx,
                 static_cast<float>(sprite->originY) * ys + ly, xs, ys, 0, tint.colour,
                 std::clamp(tint.alpha, 0.0f, 1.0f));
}

void SequenceTrack_DrawInstance(const SequenceDrawWalk& walk, SequenceTrack* track, float head,
                                const Sequence* sequence)
{
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    SequenceKeyframe* k = store ? store->FindKeyframeAt(head, sequence->length) : nullptr;
    if (!k) return;
    // The keyframe joins the track already on the path, and each channel's data is added in turn
    // below, so that the finished path is the key of one instance.
    Sequence_PushTrackPath(k);
    SequenceWorldScope world;
    world.Set(Matrix_Identity());  // instances draw in room space
    const KeyframeChannelMap& map = k->Channels();
    const auto* entries = map.Entries();
    // Each channel of the keyframe can have its own instance. They are drawn in the map's slot
    // order, which need not be the order of the channel numbers.
    for (int32_t slot = 0; entries && slot < map.Capacity(); ++slot) {
        if (entries[slot].hash <= 0 || !entries[slot].value) continue;
        Sequence_PushTrackPath(entries[slot].value);
        const auto* entry = walk.instance->instances.FindA(Sequence_GetTrackPath());
        Sequence_PopTrackPath();
        // The map holds an id rather than a pointer, so an instance that can no longer be found is
        // skipped.
        CInstance* i = entry ? Instance_FindById(entry->value.instanceId) : nullptr;
        if (i && Drawable(i)) Layer_DrawInstanceItself(i);
    }
    Sequence_PopTrackPath();
}

void SequenceTrack_DrawParticles(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack*)
{
    // The track is on the path already, as it was when the system was made.
    const auto* entry = walk.instance->particles.FindA(Sequence_GetTrackPath());
    // No entry, or a negative id, means there is no system to draw for this track.
    if (!entry || entry->value.systemId < 0) return;
    const SequenceTint tint = SequenceTrack_Tint(node, walk.element);
    ParticleSystem_Draw(entry->value.systemId, tint.colour, std::min(1.0f, tint.alpha));
}

void SequenceTrack_DrawTextTrack(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                                 float head, const Sequence* sequence)
{
    const SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    const int32_t index = store ? store->FindIndexAt(head, sequence->length) : -1;
    const auto* data = DataAt<SequenceTextKeyframeData>(store, index, TRACK_TEXT);
    if (!data || !data->text) return;
    const EvalValues& v = node->values;
    const SequenceTint tint = SequenceTrack_Tint(node, walk.element);
    // Tells whether the evaluation set a parameter. Spacings that were not set are passed as 0,
    // and an unset frame size leaves the defaults of the settings in place.
    const auto has = [&](int32_t id) { return (v.flags & EvalParamBit(id)) != 0; };
    TextTrackSettings s;
    // Borrows the characters from the keyframe data, which must keep its text until the draw call
    // returns.
    s.text = data->text->c_str();
    s.font = data->fontIndex;
    s.colour = tint.colour;
    s.alpha = std::min(1.0f, tint.alpha);
    if (has(EVAL_PARAM_FRAME_SIZE))
        s.frameWidth = Real_ToInt32Trunc(v.frameSizeX), s.frameHeight = Real_ToInt32Trunc(v.frameSizeY);
    s.alignment = static_cast<uint32_t>(data->alignment);
    s.wrap = data->wrap;
    s.charSpacing = has(EVAL_PARAM_CHARACTER_SPACING) ? v.characterSpacing : 0;
    s.lineSpacing = has(EVAL_PARAM_LINE_SPACING) ? v.lineSpacing : 0;
    s.paragraphSpacing = has(EVAL_PARAM_PARAGRAPH_SPACING) ? v.paragraphSpacing : 0;
    // Kept in a local variable because the settings hold only its address; it must live until
    // SequenceTrack_DrawText has returned.
    const FontEffects effects = ToFontEffects(*v.textEffect);
    s.effects = &effects;
    s.fromSequence = true;
    SequenceTrack_DrawText(s);
}
