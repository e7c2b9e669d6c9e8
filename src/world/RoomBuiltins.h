// The instance creation and destruction built-ins, room navigation and the
// room and depth variables.
#pragma once

void World_RegisterRoomFunctions();
void World_InstallRoomVariables();
