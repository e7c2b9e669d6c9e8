// The text track's drawer: one laid-out block of text in the current world
// transform, for sequence text tracks and layer text elements. The least
// form: the draw font, colour and alpha set for the call and restored,
// the text laid out in its frame and each line drawn once (frame clipping
// and font effects come with the sequence player).
#pragma once

#include "layers/TextTrackSettings.h"

#include <cstdint>

void SequenceTrack_DrawText(const TextTrackSettings& s);
