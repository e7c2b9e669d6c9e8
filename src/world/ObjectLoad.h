// The object loader: the OBJT chunk into object types, through the chunk
// loop's owner table.
#pragma once

#include <cstdint>

class CCodeObject;
struct WadChunk;

// Loads every object type, links parents, builds the event tables and adds
// the engine's own object type. False (with the loader's failure text) on
// a damaged chunk.
bool OBJT_Load(const WadChunk& chunk);

// The code of an event record (12 bytes checked by the caller) through its
// first action: a new code object, or none (null) for no action or code
// index -1. False with the failing field and problem when the action or
// its code index is damaged.
bool Event_ReadRecordCode(const uint8_t* record, CCodeObject** code, const char** field, const char** problem);
