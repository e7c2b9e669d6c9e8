// The walk of a sequence element's draw: the element's transform, the
// root's origin, the track list beside its nodes, and nested sequences at
// their local heads.
#include "sequences/SequenceDraw.h"

#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceInstance.h"
#include "sequences/SequenceUpdate.h"
#include "sequences/TrackPath.h"

#include "gfx/Graphics.h"
#include "layers/Layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies sixteen floats row by row, so elements 12 and 13 of the array become the x and y
// translation in the last row.
Matrix ToMatrix(const float m[16])
{
    Matrix out;
    std::memcpy(out.m, m, sizeof out.m);
    return out;
}

bool ClipMaskRole(int32_t type) { return type == TRACK_CLIP_MASK_MASK || type == TRACK_CLIP_MASK_SUBJECT; }

// Types without a case draw nothing themselves, but DrawTrack still walks their sub-tracks, so
// they serve as transform groups. Nested sequences and clip masks get the whole head because they
// pass it on to further tracks.
void DrawByType(const SequenceDrawWalk& w, SequenceEvalNode* node, SequenceTrack* t, const SequenceDrawHead& at,
                Sequence* sequence)
{
    switch (t->type) {
    case TRACK_GRAPHIC: SequenceTrack_DrawGraphic(w, node, t, at.head, sequence); break;
    case TRACK_SEQUENCE: SequenceTrack_DrawNestedSequence(w, node, t, at, sequence); break;
    case TRACK_CLIP_MASK: SequenceTrack_DrawClipMask(w, node, t, at, sequence); break;
    case TRACK_INSTANCE: SequenceTrack_DrawInstance(w, t, at.head, sequence); break;
    case TRACK_TEXT: SequenceTrack_DrawTextTrack(w, node, t, at.head, sequence); break;
    case TRACK_PARTICLE: SequenceTrack_DrawParticles(w, node, t); break;
    default: break;
    }
}

// The track under its node's matrix, then its sub-tracks under the same.
void DrawTrack(const SequenceDrawWalk& w, SequenceEvalNode* node, SequenceTrack* t, const SequenceDrawHead& at,
               Sequence* sequence)
{
    // The scope must outlive both calls: the sub-tracks inherit this node's matrix, and its end
    // gives the next sibling the parent's transform back.
    SequenceWorldScope world;
    world.Prepend(node->values.matrix);
    DrawByType(w, node, t, at, sequence);
    if (t->firstSubTrack) Sequence_DrawTrackList(w, node->firstChild, at, t->firstSubTrack, sequence);
}

// The element's own transform, without the layer offset; false when it is
// neutral.
bool ElementTransform(const CLayerSequenceElement* e, float out[16])
{
    // A neutral element leaves the matrix unset, which spares the batch flush that each world
    // change costs.
    if (e->x == 0 && e->y == 0 && e->angle == 0 && e->xScale == 1 && e->yScale == 1) return false;
    // Every fifth element, 0, 5, 10 and 15, lies on the diagonal, so this is the identity that
    // ComposeMatrix then works on.
    for (int k = 0; k < 16; ++k) out[k] = k % 5 == 0 ? 1.0f : 0.0f;
    SequenceEvalNode_ComposeMatrix(out, e->x, e->y, e->xScale, e->yScale, e->angle, 0, 0);
    return true;
}

// The part of a keyframe's span the position reached, from its start.

}  // namespace

bool SequenceTrack_HasNode(const SequenceTrack* t)
{
    // The range test relies on the parameter types lying next to each other in the enum. This rule
    // must agree with the one that builds the nodes, or tracks and nodes fall out of step in the
    // list walk.
    const bool parameter = (t->type >= TRACK_REAL && t->type <= TRACK_STRING) || t->type == TRACK_AUDIO_EFFECT;
    return !parameter && !t->HasTag(TRACK_TAG_DISABLED);
}

// --- The world transform ----------------------------------------------------------------------------

SequenceWorldScope::~SequenceWorldScope()
{
    if (m_set) Graphics::SetMatrix(MATRIX_WORLD, m_saved);
}

void SequenceWorldScope::Set(const Matrix& world)
{
    // Only the first set saves, so several sets in one scope still return to the transform found
    // at the start.
    if (!m_set) m_saved = g_Transforms.world;
    m_set = true;
    Graphics::SetMatrix(MATRIX_WORLD, world);
}

void SequenceWorldScope::Prepend(const float local[16])
{
    const Matrix l = ToMatrix(local);
    Matrix world;
    // Reads the transform in force now, not the saved one, so nested scopes build on each other.
    Matrix_Product(&world, &l, &g_Transforms.world);
    Set(world);
}

// --- The walk -------------------------------------------------------------------------------------------

void Layer_DrawSequenceElement(const CLayer* layer, CLayerSequenceElement* element)
{
    // The update has to come first, because the instance's node tree and heads read below are what
    // it leaves behind.
    SequenceInstance_Update(element, true);
    SequenceInstance* instance = SequenceInstance_Get(element->instanceId);
    auto* root = instance ? static_cast<SequenceEvalNode*>(instance->activeTracks) : nullptr;
    Sequence* sequence = root ? instance->Playing() : nullptr;
    if (!sequence) return;
    SequenceWorldScope world;
    float local[16];
    if (ElementTransform(element, local)) world.Prepend(local);
    Sequence_PushTrackPath(sequence);
    Sequence_DrawInstance({layer, element, instance}, root,
                          {instance->headPosition, instance->lastHeadPosition, instance->headDirection}, sequence,
                          false);
    Sequence_PopTrackPath();
}

void Sequence_DrawInstance(const SequenceDrawWalk& walk, SequenceEvalNode* node, const SequenceDrawHead& at,
                           Sequence* sequence, bool nested)
{
    if (!sequence) return;
    SequenceWorldScope world;
    // With an origin of (32, 16) the world is shifted by (-32, -16), so the origin point lands on
    // the element's position.
    if (!nested && (sequence->xorigin != 0 || sequence->yorigin != 0)) {
        float shift[16];
        for (int k = 0; k < 16; ++k) shift[k] = k % 5 == 0 ? 1.0f : 0.0f;
        shift[12] = -sequence->xorigin, shift[13] = -sequence->yorigin;
        world.Prepend(shift);
    }
    Sequence_DrawTrackList(walk, node, at, sequence->firstTrack, sequence);
}

void Sequence_DrawTrackList(const SequenceDrawWalk& walk, SequenceEvalNode* node, const SequenceDrawHead& at,
                            SequenceTrack* tracks, Sequence* sequence)
{
    if (!sequence) return;
    // Tracks and nodes advance together. For tracks A, B (disabled) and C with nodes n0 and n1, A
    // takes n0, B is skipped without using a node, and C takes n1. A hidden track draws nothing
    // but still uses up its node. If the nodes run out, the remaining tracks are passed over.
    for (SequenceTrack* t = tracks; t; t = t->next) {
        if (!SequenceTrack_HasNode(t)) continue;
        if (!t->HasTag(TRACK_TAG_HIDDEN)) {
            Sequence_PushTrackPath(t);
            if (node && !ClipMaskRole(t->type)) DrawTrack(walk, node, t, at, sequence);
            Sequence_PopTrackPath();
        }
        if (node) node = node->next;
    }
}

void SequenceTrack_DrawNestedSequence(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                                      const SequenceDrawHead& at, const Sequence* sequence)
{
    SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    const int32_t index = store ? store->FindIndexAt(at.head, sequence->length) : -1;
    if (index < 0) return;
    SequenceKeyframe* k = store->At(index);
    auto* data = static_cast<SequenceIndexKeyframeData*>(k->GetFirstChannel());
    Sequence* nested = data && data->dataClass == TRACK_SEQUENCE ? Sequence_Get(data->index) : nullptr;
    // A sequence already on the path would nest itself without end.
    if (!nested || Sequence_TrackPathHas(nested)) return;
    const float key = k->frame;
    // A stretched keyframe lasts until the next one, or to the end of the sequence when it is the
    // last. With keys at 10 and 40 and a sequence length of 100, the lengths are 30 and 60.
    const float len = k->stretch
                          ? (index + 1 < store->GetCount() ? store->At(index + 1)->frame : sequence->length) - key
                          : k->length;
    // The whole frame is tested against a half-open span: with key 10 and length 30, a head of
    // 39.7 counts as frame 39 and still draws, while 40 does not.
    const float h = std::trunc(at.head);
    if (!(key <= h && h < key + len)) return;
    // Nested frames per outer frame. With speed type 0, a nested speed of 30 under an outer speed
    // of 60 gives 0.5, so 20 outer frames advance the nested head by 10. An outer speed of 0 keeps
    // the rate at 1 and avoids the division.
    float r = 1;
    if (sequence->playbackSpeed != 0) {
        r = nested->playbackSpeed;
        if (sequence->playbackSpeedType == 0) r /= sequence->playbackSpeed;
    }
    if (node->values.explicitBits & EVAL_EXPLICIT_IMAGE_SPEED) r *= node->values.imageSpeed;
    // The direction comes from comparing the two outer heads, with equal heads counting as
    // forward. The loop mode below may then change it for the nested level.
    SequenceDrawHead local{Sequence_Within(at.head, key, len - 1) * r, Sequence_Within(at.previousHead, key, len - 1) * r,
                           at.head < at.previousHead ? -1.0f : 1.0f};
    local.head = Sequence_ApplyLoopMode(nested->playbackType, local.head, nested->length, &local.direction);
    // The track is already on the path. The keyframe, its data and the nested sequence follow in
    // this order, since instances and particle systems are found by the full path. Three pushes
    // need three pops.
    Sequence_PushTrackPath(k);
    Sequence_PushTrackPath(data);
    Sequence_PushTrackPath(nested);
    Sequence_DrawInstance(walk, node->firstChild, local, nested, true);
    Sequence_PopTrackPath();
    Sequence_PopTrackPath();
    Sequence_PopTrackPath();
}

void SequenceDraw_Install() { Layer_SequenceHooks().drawElement = Layer_DrawSequenceElement; }
