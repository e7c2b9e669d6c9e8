// The evaluation of a sequence instance's track tree at its head: one
// evaluation node per track occurrence, kept from frame to frame, whose
// values are sampled from the parameter sub-tracks when the head moved,
// composed with the parent's, and applied by the evaluator of the track's
// kind (nested sequences, instances, particle systems, text effects, and
// the messages of sprites that play their own sequence).
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceAudio.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceEvents.h"
#include "sequences/SequenceUpdate.h"
#include "sequences/TrackPath.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GCObjects.h"
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "particles/ParticleAssets.h"
#include "particles/ParticleSystem.h"
#include "startup/GameSpeed.h"
#include "world/FrameLoop.h"
#include "world/Instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Walks a sequence's tracks depth first at the current head and keeps a matching tree of
// evaluation nodes, linked by firstChild and next, so that a head at rest reuses the values
// sampled before. For a track, its parameters are sampled, its origin is adjusted, the parent's
// values are folded in, the node's matrix is multiplied into the world matrix, and then the
// evaluator for its type runs, followed by its sub-tracks. Nested sequences re-enter the same
// walk. The world matrix and the track path are shared by the recursion, so both are put back
// before the next sibling.
constexpr uint64_t kRotation = 0x100, kColourAdd = 0x200, kColourMultiply = 0x400, kPosition = 0x4000,
                   kScale = 0x8000, kGain = 0x20, kPitch = 0x40, kFalloff = 0x80, kImageSpeed = 0x20000,
                   kImageIndex = 0x40000;

// Passed unchanged down the recursion. The count is a pointer so that nested sequences and
// sub-tracks draw on one budget instead of starting their own.
struct Walk {
    CLayerSequenceElement* element;
    SequenceInstance* instance;
    int32_t* nodes;  // visited so far in this evaluation
};

// Sequences made by scripts are not bounded at load: the walk stops at the
// bound, told once a run.
bool PastNodeBound(const Walk& w)
{
    static bool s_told = false;
    // The count rises before the test, so exactly kSequenceMostNodes tracks are admitted. It stays
    // past the bound afterwards, which makes the callers further up stop at their next sibling
    // too.
    if (++*w.nodes <= kSequenceMostNodes) return false;
    if (!s_told)
        g_DebugConsole.Output("Sequence instance %d expands past %d nodes; the further tracks are left out\n",
                              w.instance->id, kSequenceMostNodes);
    s_told = true;
    return true;
}

// Declared ahead because NestedKeyframe and this function call each other. slot is the link where
// the first track's node lives or will be created, and holder is the object that owns the link,
// needed for the write barrier.
void EvaluateTracks(const Walk& w, Sequence* sequence, SequenceEvalNode** slot, CScriptObject* holder,
                    SequenceEvalNode* parentNode, float world[16], SequenceTrack* parentTrack, SequenceTrack* tracks,
                    float head, float previousHead, float direction, bool force);

bool IsParameterTrackType(int32_t type)
{
    // These tracks get no node of their own: the walk skips them, and their values are sampled
    // into the node of the track above. The range test depends on the numeric order of the track
    // types.
    return (type >= TRACK_REAL && type <= TRACK_STRING) || type == TRACK_AUDIO_EFFECT;
}

SequenceKeyframeStore* StoreOf(SequenceTrack* track) { return track ? track->ResolveKeyframeStore() : nullptr; }

// The data of the first occupied channel of the keyframe under the head,
// with that keyframe's index (-1 when none covers the head).
SequenceKeyframeData* EvalDataAt(const SequenceKeyframeStore* store, float head, const Sequence* sequence,
                                 int32_t* index)
{
    *index = -1;
    return store ? store->FindFirstDataAt(head, sequence->length, index) : nullptr;
}

// The part of a keyframe's span the position reached, from its start.

// --- Parent values -------------------------------------------------------------------------------

void Inherit(EvalValues& v, const EvalValues& p)
{
    // The node's own bits are saved before the union, since testing v.flags afterwards would find
    // the parent's bits too and combine with values the node does not have. Factors multiply and
    // offsets add: a node gain of 0.5 under a parent gain of 0.8 becomes 0.4, while a node without
    // the gain bit takes 0.8.
    const uint64_t own = v.flags;
    // Position, rotation and scale bits are united too, although no values are merged for them
    // below: those reach a child through the matrix, and the bits tell ApplyToInstance that an
    // ancestor animates them.
    v.flags = own | p.flags;
    const auto merge = [&](uint64_t bit, auto take, auto combine) {
        if (!(p.flags & bit)) return;
        if (own & bit) combine();
        else take();
    };
    merge(kColourMultiply, [&] { std::copy(p.colourMultiply, p.colourMultiply + 4, v.colourMultiply); },
          [&] { for (int k = 0; k < 4; ++k) v.colourMultiply[k] *= p.colourMultiply[k]; });
    merge(kColourAdd, [&] { std::copy(p.colourAdd, p.colourAdd + 4, v.colourAdd); },
          [&] { for (int k = 0; k < 4; ++k) v.colourAdd[k] += p.colourAdd[k]; });
    merge(kGain, [&] { v.gain = p.gain; }, [&] { v.gain *= p.gain; });
    merge(kPitch, [&] { v.pitch = p.pitch; }, [&] { v.pitch *= p.pitch; });
    merge(kFalloff, [&] { v.falloffRef = p.falloffRef, v.falloffMax = p.falloffMax, v.falloffFactor = p.falloffFactor; },
          [&] { v.falloffRef *= p.falloffRef, v.falloffMax *= p.falloffMax, v.falloffFactor *= p.falloffFactor; });
    merge(kImageSpeed, [&] { v.imageSpeed = p.imageSpeed; }, [&] { v.imageSpeed *= p.imageSpeed; });
    merge(kImageIndex, [&] { v.imageIndex = p.imageIndex; }, [&] { v.imageIndex += p.imageIndex; });
}

void FoldParent(SequenceEvalNode* node, const SequenceEvalNode* parentNode, const SequenceTrack* parentTrack)
{
    // The matrix is rebuilt first because the shift below is multiplied onto it in place. Folding
    // goes with a fresh sample: running Inherit twice over the same values would apply the
    // parent's gain twice.
    SequenceEvalNode_RebuildMatrix(node->values);
    if (!parentNode) return;
    if (!(parentTrack && (parentTrack->traits & 1))) {
        float shift[16];
        for (int k = 0; k < 16; ++k) shift[k] = k % 5 == 0 ? 1.0f : 0.0f;
        SequenceEvalNode_ComposeMatrix(shift, parentNode->values.xorigin, parentNode->values.yorigin, 1, 1, 0, 0, 0);
        Sequence_MultiplyMatrix(node->values.matrix, node->values.matrix, shift);
    }
    Inherit(node->values, parentNode->values);
}

// --- Graphic tracks ------------------------------------------------------------------------------

// The messages a sprite that plays its own sequence sends while the track
// shows it.
void QueueSpriteMessages(const Walk& w, SequenceEvalNode* node, float head, float previousHead, float direction,
                         const CSprite* sprite, const SequenceKeyframeStore* store, int32_t index)
{
    auto* q = static_cast<Sequence*>(sprite->sequence);
    if (!q || (node->values.explicitBits & EVAL_EXPLICIT_IMAGE_INDEX) || sprite->frameCount < 2) return;
    const SequenceKeyframe* k = store->At(index);
    // The index is valid here, since the caller found the sprite through the keyframe at that
    // index. A non-zero playbackSpeedType scales the elapsed part by the game speed: 2 units at a
    // game speed of 60 give 120 before looping.
    float t = Sequence_Within(head, k->frame, store->GetKeyframeLength(index, q->length));
    const float rate = q->playbackSpeedType != 0 ? static_cast<float>(GameSpeed_Get()) : 1.0f;
    t *= rate;
    if ((node->values.explicitBits & EVAL_EXPLICIT_IMAGE_SPEED) && node->values.speedFrame >= 0)
        t = node->values.speedFrame * rate;
    t = Sequence_ApplyLoopMode(q->playbackType, t, q->length, nullptr);
    if (q->firstTrack && q->firstTrack->type == TRACK_SPRITE_FRAMES)
        Sequence_QueueMessageEvents(*q, w.element->id, g_FrameTiming.fps, q->playbackSpeed, direction, previousHead, t);
}

void GraphicPreStep(const Walk& w, SequenceEvalNode* node, SequenceTrack* track, const Sequence* sequence,
                    float head, float previousHead, float direction)
{
    EvalValues& v = node->values;
    v.spriteIndex = -1;
    SequenceKeyframeStore* store = StoreOf(track);
    int32_t index;
    const auto* data = static_cast<SequenceIndexKeyframeData*>(EvalDataAt(store, head, sequence, &index));
    const CSprite* sprite = data ? Sprite_Get(data->index) : nullptr;
    if (!sprite) return;
    v.spriteIndex = data->index;
    // The sprite's origin is added before FoldParent rebuilds the matrix, unless the track sets
    // the origin explicitly. Child tracks read the sum later, when FoldParent shifts them by it.
    if (!(v.explicitBits & EVAL_EXPLICIT_XORIGIN)) v.xorigin += static_cast<float>(sprite->originX);
    if (!(v.explicitBits & EVAL_EXPLICIT_YORIGIN)) v.yorigin += static_cast<float>(sprite->originY);
    QueueSpriteMessages(w, node, head, previousHead, direction, sprite, store, index);
}

// --- Nested sequences ----------------------------------------------------------------------------

struct NestedStep {
    float head, previousHead, direction;
    bool moved;
};

void NestedKeyframe(const Walk& w, SequenceEvalNode* node, float world[16], SequenceTrack* track,
                    const Sequence* outer, SequenceKeyframeStore* store, int32_t index, const NestedStep& step,
                    int pass)
{
    SequenceKeyframe* k = store->At(index);
    auto* data = static_cast<SequenceIndexKeyframeData*>(k->GetFirstChannel());
    Sequence* nested = data ? Sequence_Get(data->index) : nullptr;
    if (!nested) return;
    const float key = k->frame;
    // A stretched keyframe lasts until the next one, or to the end of the outer sequence if it is
    // the last: keys at 10 and 25 give a length of 15.
    const float len = k->stretch ? (index + 1 < store->GetCount() ? store->At(index + 1)->frame : outer->length) - key
                                 : k->length;
    // The head is truncated before the half-open test, so for a key at 10 with length 15 a head of
    // 24.7 counts as 24 and is covered, while 25 is not.
    const float h = std::trunc(step.head);
    if (!(key <= h && key + len > h)) return;
    EvalValues& v = node->values;
    // The first pass supplies just the origin, which has to be in the node before its matrix is
    // built. The nested tracks need the finished world matrix and wait for the second pass.
    if (pass == 0) {
        if (!(v.explicitBits & EVAL_EXPLICIT_XORIGIN)) v.xorigin += nested->xorigin;
        if (!(v.explicitBits & EVAL_EXPLICIT_YORIGIN)) v.yorigin += nested->yorigin;
        return;
    }
    // A sequence already on the path contains itself, directly or through others, and would
    // recurse without end. The check precedes the pushes, so returning here keeps the path
    // balanced.
    if (Sequence_TrackPathHas(nested)) return;
    // Keyframe, data and sequence join the path so that state stored by path, such as particle
    // systems, stays separate between the places a sequence occurs. The three pops below have to
    // match.
    Sequence_PushTrackPath(k);
    Sequence_PushTrackPath(data);
    Sequence_PushTrackPath(nested);
    v.sequence = nested;
    v.sequenceId = nested->index;
    GC_WriteBarrier(node, nested);
    // Converts outer time to nested time. With an outer speed of 30 and type 0, a nested speed of
    // 60 gives 60 / 30 = 2, so 5 units into the keyframe are 10 nested units before looping. A
    // zero outer speed leaves 1 and avoids the division.
    float r = 1;
    if (outer->playbackSpeed != 0) {
        r = nested->playbackSpeed;
        if (outer->playbackSpeedType == 0) r /= outer->playbackSpeed;
    }
    float direction = step.previousHead > step.head ? -1.0f : 1.0f;
    const float lh =
        Sequence_ApplyLoopMode(nested->playbackType, Sequence_Within(step.head, key, len) * r, nested->length, &direction);
    const float lp = Sequence_Within(step.previousHead, key, len) * r;
    // The nested tracks become children of this node and inherit its values. step.moved is forced
    // on them because the parent's values may change while the looped local head stands at the
    // same time.
    EvaluateTracks(w, nested, &node->firstChild, node, node, world, track, nested->firstTrack, lh, lp, direction,
                   step.moved);
    Sequence_PopTrackPath();
    Sequence_PopTrackPath();
    Sequence_PopTrackPath();
}

void EvaluateNested(const Walk& w, SequenceEvalNode* node, float world[16], SequenceTrack* track,
                    const Sequence* outer, const NestedStep& step, int pass)
{
    if (pass == 1) {
        node->values.sequence = nullptr;
        node->values.sequenceId = -1;
    }
    SequenceKeyframeStore* store = StoreOf(track);
    if (!store) return;
    float s = outer->playbackSpeed, direction = step.direction;
    if (s < 0) s = -s, direction = -direction;
    int32_t first[2], last[2];
    if (!store->GetKeyframesInRange(outer->playbackType, s, outer->length, step.previousHead, step.head, direction,
                                    first, last, false, false))
        return;
    for (int run = 0; run < 2; ++run) {
        if (first[run] < 0) continue;
        // A run may count downwards, and a negative first marks an unused run. The end is tested
        // after the body, so a run of one keyframe is handled once.
        const int32_t by = last[run] < first[run] ? -1 : 1;
        for (int32_t k = first[run];; k += by) {
            NestedKeyframe(w, node, world, track, outer, store, k, step, pass);
            if (k == last[run]) break;
        }
    }
}

// --- Instance tracks -----------------------------------------------------------------------------

struct Decomposed {
    float x, y, angle, xscale, yscale;
};

// The scales are row lengths and so carry no sign; mirroring has to be recovered from the
// determinant. The angle is in degrees with the sign reversed.
Decomposed Decompose(const float m[16], float nodeRotation)
{
    Decomposed d{m[12], m[13], static_cast<float>(std::atan2(m[1], m[0]) * -57.2957763671875),
                 std::sqrt(m[0] * m[0] + m[1] * m[1]), std::sqrt(m[4] * m[4] + m[5] * m[5])};
    // A negative determinant means one axis is flipped. An angle that differs from the node's
    // rotation is read as an x flip: m[0] = -1, m[1] = 0, m[5] = 1 and rotation 0 give about -180,
    // which becomes xscale -1 and angle -360. With m[0] = 1 and m[5] = -1 the angle agrees, and
    // yscale turns negative.
    if (m[0] * m[5] - m[4] * m[1] < 0) {
        if (std::fabs(d.angle - nodeRotation) > 0.0001f) d.xscale = -d.xscale, d.angle -= 180;
        else d.yscale = -d.yscale;
    }
    return d;
}

uint32_t BlendOf(const EvalValues& v, uint32_t elementBlend)
{
    float c[3] = {v.colourMultiply[0], v.colourMultiply[1], v.colourMultiply[2]};
    if ((elementBlend & 0xFFFFFF) != 0xFFFFFF)
        for (int k = 0; k < 3; ++k) c[k] *= static_cast<float>((elementBlend >> (8 * k)) & 0xFF) / 255.0f;
    // The product is truncated, not rounded: 0.5 gives 127. The step through int64_t matters for
    // negative values, whose direct conversion from float to an unsigned type is undefined in C++.
    const auto byte = [](float f) { return static_cast<uint32_t>(static_cast<int64_t>(f * 255.0f)) & 0xFF; };
    return byte(c[2]) << 16 | byte(c[1]) << 8 | byte(c[0]);
}

void ApplyToInstance(CInstance* i, const Walk& w, const EvalValues& v, const Decomposed& d)
{
    const CLayerSequenceElement* e = w.element;
    // Position, angle and scale are written when the tracks animate them or the element's changed
    // bits name them. The position is also written for UI layer instances and for a layer with an
    // offset.
    const uint64_t changed = e->changed;
    const bool layerOffset = e->layer && (e->layer->xOffset != 0 || e->layer->yOffset != 0);
    if ((i->m_instanceFlags & INSTANCE_UI_LAYER) || ((v.flags | changed) & kPosition) || layerOffset) {
        if (i->m_x != d.x || i->m_y != d.y) {
            i->m_x = d.x;
            i->m_y = d.y;
            i->MarkBoxStale();
        }
    }
    if (((v.flags | changed) & kRotation) && i->m_angle != d.angle) {
        // NaN compares unequal to everything, so it passes the test above and is caught here
        // before it is stored. Returning also leaves this frame's scale, blend and image values
        // unwritten.
        if (std::isnan(d.angle)) return Error_Raise("Attempting to set image angle to NaN");
        i->m_angle = d.angle;
        i->UpdateSimpleDrawFlag();
        i->MarkBoxStale();
    }
    if (((v.flags | changed) & kScale) && (i->m_xScale != d.xscale || i->m_yScale != d.yscale)) {
        i->m_xScale = d.xscale;
        i->m_yScale = d.yscale;
        i->UpdateSimpleDrawFlag();
        i->MarkBoxStale();
    }
    if ((v.flags & kColourMultiply) || (e->blend & 0xFFFFFF) != 0xFFFFFF || e->alpha != 1) {
        i->m_blend = BlendOf(v, e->blend);
        i->m_alpha = e->alpha * v.colourMultiply[3];
        i->UpdateSimpleDrawFlag();
    }
    if (v.flags & kImageSpeed) i->m_imageSpeed = v.imageSpeed;
    if (v.flags & kImageIndex) i->m_imageIndex = v.imageIndex;
}

// What a keyframe of the track names: its map entry, then the instance
// the entry's id finds (null when none), with the keyframe's index.
struct NamedInstance {
    TrackPathInstanceMap::Entry* entry;
    CInstance* instance;
    int32_t index;
};

// The instances named, in order: each is driven by the sequence, and shown
// and moved only for the active keyframe. The ids are all looked up (most
// through the entries' handles) before any instance is touched, so the
// instances' first reads overlap instead of each waiting on the one before.
void DriveInstances(const Walk& w, SequenceEvalNode* node, const Decomposed& d, int32_t active,
                    NamedInstance* named, size_t count)
{
    for (size_t n = 0; n < count; ++n) {
        TrackPathInstance& value = named[n].entry->value;
        CInstance* i = Instance_FindByHandle(value.instanceId, value.handle);
        named[n].instance = i;
        if (!i) continue;
        __builtin_prefetch(&i->m_instanceFlags, 1);
        __builtin_prefetch(&i->m_sequenceInstance);
    }
    for (size_t n = 0; n < count; ++n) {
        CInstance* i = named[n].instance;
        if (!i || !i->IsLive()) continue;
        i->m_instanceFlags |= INSTANCE_IN_SEQUENCE | INSTANCE_SEQUENCE_DRIVEN;
        if (i->m_sequenceInstance != w.instance) {
            i->m_sequenceInstance = w.instance;
            GC_WriteBarrier(i, w.instance);
        }
        // With no keyframe under the head, active is -1 and matches no index, so the live
        // instances named by the track are hidden.
        if (named[n].index != active) {
            i->m_instanceFlags &= ~INSTANCE_VISIBLE;
            continue;
        }
        node->values.instanceId = i->m_id;
        i->m_instanceFlags |= INSTANCE_VISIBLE;
        ApplyToInstance(i, w, node->values, d);
    }
}

// The keyframes' entries are gathered a batch at a time (their reads
// started at once), then driven.
void EvaluateInstanceTrack(const Walk& w, SequenceEvalNode* node, const float world[16], SequenceTrack* track,
                           const Sequence* sequence, float head)
{
    node->values.instanceId = -4;
    SequenceKeyframeStore* store = StoreOf(track);
    if (!store) return;
    const Decomposed d = Decompose(world, node->values.rotation);
    const int32_t active = store->FindIndexAt(head, sequence->length);
    TrackPathInstanceMap& map = w.instance->instances;
    node->slots.Begin(map);
    constexpr size_t kBatch = 32;
    NamedInstance named[kBatch];
    size_t count = 0;
    for (int32_t index = 0; index < store->GetCount(); ++index) {
        SequenceKeyframe* k = store->At(index);
        const KeyframeChannelMap& channels = k->Channels();
        const auto* entries = channels.Entries();
        for (int32_t slot = 0; entries && slot < channels.Capacity(); ++slot) {
            if (entries[slot].hash <= 0 || !entries[slot].value) continue;
            auto* entry = map.At(node->slots.Find(map, k, entries[slot].value));
            if (!entry) continue;
            __builtin_prefetch(&entry->value);
            named[count++] = {entry, nullptr, index};
            // A full batch is driven at once and the array reused, so a store stays within its
            // bounds. 70 entries are driven as 32, 32 and the remaining 6 after the loops.
            if (count < kBatch) continue;
            DriveInstances(w, node, d, active, named, count);
            count = 0;
        }
    }
    DriveInstances(w, node, d, active, named, count);
}

// --- Particle and text tracks ---------------------------------------------------------------------

void EvaluateParticleTrack(const Walk& w, SequenceEvalNode* node, const float world[16], SequenceTrack* track,
                           const Sequence* sequence, float head)
{
    node->values.particleSystemId = -1;
    SequenceKeyframeStore* store = StoreOf(track);
    int32_t index;
    auto* d = static_cast<SequenceIndexKeyframeData*>(EvalDataAt(store, head, sequence, &index));
    TrackPathParticleMap& map = w.instance->particles;
    auto* e = map.FindCurrent();
    // A system belongs to one keyframe: when the head enters another or a gap, the old system is
    // destroyed, while its map entry stays for reuse.
    if (e && e->value.systemId >= 0 && e->value.keyframe != d) {
        ParticleSystem_Destroy(e->value.systemId);
        e->value.systemId = -1;
    }
    if (d && d->index != -1) {
        if (!e) {
            map.Insert(Sequence_GetTrackPath(), {nullptr, -1});
            e = map.FindCurrent();
        }
        if (e->value.systemId < 0) {
            e->value.systemId = ParticleAsset_Instantiate(d->index, -1, true, nullptr);
            // The automatic update is turned off because the call at the end of this function
            // advances the system; with both, it would advance twice.
            if (CParticleSystem* p = ParticleSystem_Get(e->value.systemId)) p->automaticDraw = p->automaticUpdate = false;
        }
        e->value.keyframe = d;
    }
    CParticleSystem* system = e ? ParticleSystem_Get(e->value.systemId) : nullptr;
    if (!system) return;
    node->values.particleSystemId = e->value.systemId;
    std::memcpy(system->matrix.m, world, sizeof(float) * 16);
    // When the instance's head has wrapped, burst emitters fire again. The delay is rolled first,
    // since the countdown decides whether the burst happens now.
    if (w.instance->wrapped) {
        for (int32_t k = 0; k < system->EmitterCount(); ++k) {
            CParticleEmitter* emitter = system->emitters[static_cast<size_t>(k)].get();
            if (!emitter) continue;
            ParticleEmitter_RollDelay(emitter);
            if (emitter->exists && emitter->enabled && emitter->mode == EMITTER_BURST && emitter->delayCountdown <= 0)
                ParticleEmitter_Burst(e->value.systemId, k, emitter->parttype, emitter->number);
        }
    }
    ParticleSystem_Update(e->value.systemId);
}

bool Bit(uint64_t flags, int32_t id) { return (flags >> id) & 1; }

void EvaluateTextTrack(SequenceEvalNode* node, SequenceTrack* track, const Sequence* sequence, float head)
{
    SequenceKeyframeStore* store = StoreOf(track);
    if (!store || store->FindIndexAt(head, sequence->length) < 0) return;
    TextEffectParams& t = *node->values.textEffect;
    const uint64_t f = node->values.flags;
    t.effectsEnabled = false;
    if (!((f >> 24) & 0x3FF)) return;
    // An effect needs both its bit and a value that would show: a keyed thickness of 0 enables
    // nothing. Bits 28, 30 and 33 pass the mask above but switch nothing on by themselves.
    t.effectsEnabled = (Bit(f, 24) && t.thickness != 0) || (Bit(f, 25) && (t.coreColour != 0xFFFFFF || t.coreAlpha != 1));
    t.glowEnabled = (Bit(f, 26) && t.glowStart != 0) || (Bit(f, 27) && t.glowEnd != 0);
    t.outlineEnabled = Bit(f, 29) && t.outlineDist != 0;
    t.dropShadowEnabled =
        (Bit(f, 31) && t.shadowSoftness != 0) || (Bit(f, 32) && (t.shadowOffsetX != 0 || t.shadowOffsetY != 0));
    t.effectsEnabled = t.effectsEnabled || t.glowEnabled || t.outlineEnabled || t.dropShadowEnabled;
}

// --- The walk ------------------------------------------------------------------------------------

// Nodes live apart from one another, one walk touching each element's
// nodes once a frame: the next sibling's fields are fetched while this one
// is evaluated, so the walk does not wait on each node in turn.
void PrefetchNode(const SequenceEvalNode* node)
{
    if (!node) return;
    // The range runs from track to the end of slots in steps of 64 bytes, which relies on the
    // member order of SequenceEvalNode: with slots placed before track, the loop would fetch
    // nothing.
    const char* from = reinterpret_cast<const char*>(&node->track);
    const char* to = reinterpret_cast<const char*>(&node->slots + 1);
    for (const char* at = from; at < to; at += 64) __builtin_prefetch(at, 1);
}

SequenceEvalNode* NodeIn(SequenceEvalNode** slot, CScriptObject* holder, SequenceEvalNode* parentNode)
{
    // A node is created on first use and found again through the same link in later frames. The
    // barrier names the object in which the link is stored.
    if (!*slot) {
        *slot = new SequenceEvalNode(parentNode);
        GC_WriteBarrier(holder, *slot);
    }
    return *slot;
}

void EvaluateTracks(const Walk& w, Sequence* sequence, SequenceEvalNode** slot, CScriptObject* holder,
                    SequenceEvalNode* parentNode, float world[16], SequenceTrack* parentTrack, SequenceTrack* tracks,
                    float head, float previousHead, float direction, bool force)
{
    for (SequenceTrack* t = tracks; t; t = t->next) {
        if (IsParameterTrackType(t->type) || t->HasTag(TRACK_TAG_DISABLED)) continue;
        if (PastNodeBound(w)) return;
        Sequence_PushTrackPath(t);
        SequenceEvalNode* node = NodeIn(slot, holder, parentNode);
        PrefetchNode(node->next);
        if (node->track != t) {
            node->track = t;
            GC_WriteBarrier(node, t);
        }
        // A head at rest skips sampling and folding, and the stored matrix is used again. force
        // comes from a resampled parent, whose new values have to be folded into its children.
        const bool moved = force || node->values.lastTime != head;
        if (moved) {
            Sequence_EvaluateParameterTracks(t, head, sequence->length, node->values,
                                             SequenceEvalNode_InheritedMask(parentNode));
            node->values.lastTime = head;
        }
        const NestedStep step{head, previousHead, direction, moved};
        // Both steps add an origin to the node, so they have to come before FoldParent rebuilds
        // its matrix.
        if (t->type == TRACK_GRAPHIC) GraphicPreStep(w, node, t, sequence, head, previousHead, direction);
        if (t->type == TRACK_SEQUENCE) EvaluateNested(w, node, world, t, sequence, step, 0);
        if (moved) FoldParent(node, parentNode, parentTrack);
        // world is changed in place for this track and its descendants; the copy restores it
        // below, so that the next sibling starts from the parent's matrix.
        float saved[16];
        std::copy(world, world + 16, saved);
        Sequence_MultiplyMatrix(world, node->values.matrix, saved);
        switch (t->type) {
        case TRACK_SEQUENCE: EvaluateNested(w, node, world, t, sequence, step, 1); break;
        case TRACK_AUDIO:
            Sequence_EvaluateAudioTrack(node, sequence, w.instance, world, t, head, previousHead, direction);
            break;
        case TRACK_INSTANCE: EvaluateInstanceTrack(w, node, world, t, sequence, head); break;
        case TRACK_TEXT: EvaluateTextTrack(node, t, sequence, head); break;
        case TRACK_PARTICLE: EvaluateParticleTrack(w, node, world, t, sequence, head); break;
        default: break;
        }
        if (t->firstSubTrack)
            EvaluateTracks(w, sequence, &node->firstChild, node, node, world, t, t->firstSubTrack, head, previousHead,
                           direction, moved);
        std::copy(saved, saved + 16, world);
        Sequence_PopTrackPath();
        // The next sibling's node hangs from this one's next link, so this node becomes the holder
        // for its write barrier.
        slot = &node->next;
        holder = node;
    }
}

}  // namespace

void SequenceInstance_Evaluate(CLayerSequenceElement* element, Sequence* sequence, SequenceInstance* instance,
                               const float world[16])
{
    float matrix[16];
    std::copy(world, world + 16, matrix);
    auto** root = reinterpret_cast<SequenceEvalNode**>(&instance->activeTracks);
    int32_t nodes = 0;
    EvaluateTracks({element, instance, &nodes}, sequence, root, instance, nullptr, matrix, nullptr, sequence->firstTrack,
                   instance->headPosition, instance->lastHeadPosition, instance->headDirection, false);
}

std::vector<CScriptObject*> SequenceInstance_ActiveNodes(const SequenceInstance* instance)
{
    // Follows the top-level sibling chain; nodes below it, reached through firstChild, are not in
    // the result.
    std::vector<CScriptObject*> nodes;
    for (auto* n = static_cast<SequenceEvalNode*>(instance->activeTracks); n; n = n->next) nodes.push_back(n);
    return nodes;
}
