// Camera angles of room views. The data file keeps no angle for a view, so
// a view given one gets it from its room's creation code, which the build
// writes: camera_set_view_angle on the view's camera, then the room's own
// creation code.
#pragma once

#include <string>
#include <vector>

struct GameDescription;
struct GameRoomDesc;

bool Rooms_HaveViewAngles(const std::vector<GameRoomDesc>& rooms);
// Gives each room with an angled view a creation code entry of its own;
// false (error set) when the room's code names no entry.
bool Rooms_WriteViewAngles(GameDescription* game, std::string* error);
