// The text track's drawer: one laid-out block of text in the current world
// transform, for sequence text tracks and layer text elements. The draw
// font, colour and alpha are set for the call and restored; a wrapped text
// larger than its frame is clipped to it through the stencil buffer; an
// SDF font whose effects cast a drop shadow draws every line twice, the
// shadow first.
#pragma once

#include "layers/TextTrackSettings.h"

#include <cstdint>

void SequenceTrack_DrawText(const TextTrackSettings& s);
