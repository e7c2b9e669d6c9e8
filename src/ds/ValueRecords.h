// Script values and the global variables in saved-game buffers: one
// binary record per value (kind word, then its payload), written and read
// through the buffer's typed access at its position. They live here, above
// the buffers, because the interpreter below must not know them.
// Main thread only.
#pragma once

#include "core/RValue.h"

class IBuffer;

// Arrays nest at most this deep in a record. Deeper arrays are written as
// empty ones, and a record that claims more nesting does not read.
constexpr int32_t kValueRecordMaxNesting = 256;

// Appends the value's record at the buffer's position. An array value
// without an array record writes the count 0. A value a save cannot
// restore (a pointer, struct, method, accessor, iterator or vector, or a
// kind word with marks) is written as undefined.
void RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);

// Reads one record at the buffer's position into out, which holds nothing
// counted (its old content is not released; of its flags only the
// ownership bit is cleared). False when the bytes ran out, the kind word is
// not one the writer writes, or an array count cannot be right (negative,
// more elements than bytes left, nesting too deep): out then holds what was
// read up to there.
bool RValue_ReadFromBuffer(RValue* out, IBuffer* buffer);

// The global section of a saved game: the game's global slots, the global
// declaration flags and the global object's map variables.
void Variable_Global_Save(IBuffer* buffer);
// Reads it back. A section made for another number of global slots raises
// "Save game format has changed" and gives false; so does a map of another
// size (raised, then read on). False as well when the section is damaged.
bool Variable_Global_Load(IBuffer* buffer);
