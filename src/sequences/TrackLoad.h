// Reading a SEQN track record with everything nested in it.
#pragma once

#include <cstdint>

class ChunkReader;
class SequenceTrack;

enum class TrackRead { OK, DAMAGED, UNKNOWN_TYPE };

// Reads one track record at the reader's position into *track (null only
// on failure), leaving the position after it.
TrackRead Track_Read(ChunkReader& r, SequenceTrack** track);
