// The object loader: the OBJT chunk into object types, through the chunk
// loop's owner table.
#pragma once

struct WadChunk;

// Loads every object type, links parents, builds the event tables and adds
// the engine's own object type. False (with the loader's failure text) on
// a damaged chunk.
bool OBJT_Load(const WadChunk& chunk);
