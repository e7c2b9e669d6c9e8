// Clip-mask tracks: the mask raises the stencil from the level's depth d to
// d + 1 wherever it covers with alpha above 0 (drawing no colour), the
// subject draws only where the stencil is d + 1, and the mask drawn again
// lowers it back to d. A clip mask inside the mask or the subject works one
// level deeper, within d + 1. Each level puts back the colour-write,
// depth-write, alpha-test and stencil states it found, so what its parent
// draws after it draws as before; the outermost level also restores the
// whole GPU state it saved.
#include "sequences/SequenceDraw.h"

#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackPath.h"

#include "gfx/RenderState.h"

namespace {

int32_t g_clipDepth = 0;

constexpr uint32_t kEqual = 3, kGreater = 5;
constexpr uint32_t kKeep = 1, kIncrement = 7, kDecrement = 8;

constexpr int32_t kLevelStates[] = {RS_COLORWRITEENABLE, RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF,
                                    RS_ALPHAFUNC,        RS_STENCILENABLE, RS_STENCILFUNC,    RS_STENCILREF,
                                    RS_STENCILPASS};
constexpr int32_t kLevelStateCount = sizeof kLevelStates / sizeof kLevelStates[0];
// Of those, the ones the mask pass turns off for the subject to draw.
constexpr int32_t kDrawingStateCount = 5;

struct LevelStates {
    uint32_t values[kLevelStateCount];
};

LevelStates Capture()
{
    LevelStates s;
    for (int32_t i = 0; i < kLevelStateCount; ++i) s.values[i] = g_RenderStateManager.GetRenderState(kLevelStates[i]);
    return s;
}

void PutBack(const LevelStates& s, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) g_RenderStateManager.SetRenderState(kLevelStates[i], s.values[i]);
}

struct Role {
    SequenceTrack* track = nullptr;
    SequenceEvalNode* node = nullptr;
};

// The first mask and the first subject among the sub-tracks, with the
// nodes they pair with.
void FindRoles(SequenceTrack* clip, SequenceEvalNode* node, Role* mask, Role* subject)
{
    SequenceEvalNode* n = node->firstChild;
    for (SequenceTrack* t = clip->firstSubTrack; t && !(mask->track && subject->track); t = t->next) {
        if (!SequenceTrack_HasNode(t)) continue;
        Role* role = t->type == TRACK_CLIP_MASK_MASK ? mask : t->type == TRACK_CLIP_MASK_SUBJECT ? subject : nullptr;
        if (role && !role->track) *role = {t, n};
        if (n) n = n->next;
    }
}

void DrawRole(const SequenceDrawWalk& walk, const Role& role, const SequenceDrawHead& at, Sequence* sequence)
{
    Sequence_PushTrackPath(role.track);
    if (role.node) Sequence_DrawTrackList(walk, role.node->firstChild, at, role.track->firstSubTrack, sequence);
    Sequence_PopTrackPath();
}

// Stencil writes only: where the mask covers with alpha above 0.
void MaskStates()
{
    RenderStateManager& rs = g_RenderStateManager;
    rs.SetRenderState(RS_COLORWRITEENABLE, 0);
    rs.SetRenderState(RS_ZWRITEENABLE, 0);
    rs.SetRenderState(RS_ALPHATESTENABLE, 1);
    rs.SetRenderState(RS_ALPHAREF, 0);
    rs.SetRenderState(RS_ALPHAFUNC, kGreater);
}

}  // namespace

void SequenceTrack_DrawClipMask(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                                const SequenceDrawHead& at, Sequence* sequence)
{
    Role mask, subject;
    FindRoles(track, node, &mask, &subject);
    if (!mask.track || !subject.track) return;
    RenderStateManager& rs = g_RenderStateManager;
    const int32_t d = g_clipDepth;
    if (d == 0) rs.SaveState();
    const LevelStates found = Capture();
    // Mask and subject both draw one level deeper: a clip mask inside
    // either clips within the stencil level this one makes.
    g_clipDepth = d + 1;

    MaskStates();
    rs.SetRenderState(RS_STENCILENABLE, 1);
    rs.SetRenderState(RS_STENCILFUNC, kEqual);
    rs.SetRenderState(RS_STENCILREF, static_cast<uint32_t>(d));
    rs.SetRenderState(RS_STENCILPASS, kIncrement);
    DrawRole(walk, mask, at, sequence);

    PutBack(found, kDrawingStateCount);
    rs.SetRenderState(RS_STENCILREF, static_cast<uint32_t>(d + 1));
    rs.SetRenderState(RS_STENCILPASS, kKeep);
    DrawRole(walk, subject, at, sequence);

    MaskStates();
    rs.SetRenderState(RS_STENCILFUNC, kEqual);
    rs.SetRenderState(RS_STENCILREF, static_cast<uint32_t>(d + 1));
    rs.SetRenderState(RS_STENCILPASS, kDecrement);
    DrawRole(walk, mask, at, sequence);

    g_clipDepth = d;
    PutBack(found, kLevelStateCount);
    if (d == 0) rs.RestoreState(false);
}
