// The layer record of saved games: one room layer with its backgrounds,
// tilemaps, sprites and single tiles (instances travel in the room's own
// record; the other element kinds are not saved). Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
struct CLayer;
struct CRoom;
struct LayerBackgroundSettings;

void Layer_WriteToBuffer(const CLayer* layer, IBuffer* buffer);
// Reads one record at the buffer's position and adds the layer to the room
// under its saved id; its elements take new ids and, in the current room,
// their runtime. False when the record is damaged (what was read so far
// stays in the room).
bool Layer_ReadFromBuffer(CRoom* room, IBuffer* buffer, bool currentRoom);
// Walks one record without applying it, past its end; false when it is
// damaged: a field past the end, a string without its NUL, a count or a
// tilemap size the bytes left cannot hold.
bool Layer_SkipRecord(IBuffer* buffer);
// The thirteen values of one background; false when they ran out.
bool LayerBackground_ReadFromBuffer(LayerBackgroundSettings* settings, IBuffer* buffer);
