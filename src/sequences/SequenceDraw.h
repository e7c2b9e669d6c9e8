// Drawing sequence elements in the layer walk. Drawing samples no track:
// it walks the evaluation nodes the last update left beside the track
// tree, putting each node's matrix on the world transform, so every track
// draws in its own space. Graphic tracks draw a sprite frame, nested
// sequence tracks their sequence at its local head, clip masks clip their
// subject by their mask through the stencil buffer, instance tracks let
// their instances draw themselves, particle tracks draw their system and
// text tracks their text. Main thread, in the draw phase.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

struct CLayer;
struct CLayerSequenceElement;
class Sequence;
class SequenceEvalNode;
class SequenceInstance;
class SequenceTrack;

// What every drawer of one element's walk shares.
struct SequenceDrawWalk {
    const CLayer* layer;
    CLayerSequenceElement* element;
    SequenceInstance* instance;
};

// One sequence level's place on its timeline.
struct SequenceDrawHead {
    float head, previousHead, direction;
};

// Sets the world transform for a scope (each set flushes the batch) and
// puts the one it found back when the scope ends, only when it set one.
class SequenceWorldScope {
public:
    SequenceWorldScope() = default;
    ~SequenceWorldScope();
    SequenceWorldScope(const SequenceWorldScope&) = delete;
    SequenceWorldScope& operator=(const SequenceWorldScope&) = delete;

    void Set(const Matrix& world);
    // world := local x world (row vectors, local applied first).
    void Prepend(const float local[16]);
    // The world transform that was in force before the first set.
    const Matrix& Saved() const { return m_saved; }

private:
    Matrix m_saved{};
    bool m_set = false;
};

// The layer walk's entry: brings the element's evaluation up to date when a
// script changed it, then draws its sequence under the element's transform
// (position, angle and scale; the layer offset goes to the sprites).
void Layer_DrawSequenceElement(const CLayer* layer, CLayerSequenceElement* element);
// A sequence from its top node: the root level moves it by minus its
// origin first; a nested one has its origin in its track's node already.
void Sequence_DrawInstance(const SequenceDrawWalk& walk, SequenceEvalNode* node, const SequenceDrawHead& at,
                           Sequence* sequence, bool nested);
// The tracks of a list beside their nodes: parameter and disabled tracks
// have no node; hidden ones keep theirs and draw nothing; the mask and
// subject of a clip mask are drawn by it alone.
void Sequence_DrawTrackList(const SequenceDrawWalk& walk, SequenceEvalNode* node, const SequenceDrawHead& at,
                            SequenceTrack* tracks, Sequence* sequence);

// Whether the evaluation gave the track a node: parameter and disabled
// tracks have none.
bool SequenceTrack_HasNode(const SequenceTrack* track);

// The drawers of the track kinds, under the track's node.
void SequenceTrack_DrawGraphic(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                               float head, const Sequence* sequence);
void SequenceTrack_DrawNestedSequence(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                                      const SequenceDrawHead& at, const Sequence* sequence);
void SequenceTrack_DrawClipMask(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                                const SequenceDrawHead& at, Sequence* sequence);
void SequenceTrack_DrawInstance(const SequenceDrawWalk& walk, SequenceTrack* track, float head,
                                const Sequence* sequence);
void SequenceTrack_DrawParticles(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track);
void SequenceTrack_DrawTextTrack(const SequenceDrawWalk& walk, SequenceEvalNode* node, SequenceTrack* track,
                                 float head, const Sequence* sequence);

// The tint of a track's node under the element's blend: each of red, green
// and blue (multiply + add) x the element's byte, 0 to 255; alpha
// (multiply + add) x the element's alpha, 0 to 1.
struct SequenceTint {
    uint32_t colour;  // 0xBBGGRR
    float alpha;
};
SequenceTint SequenceTrack_Tint(const SequenceEvalNode* node, const CLayerSequenceElement* element);

// Fills the layers' draw hook.
void SequenceDraw_Install();
