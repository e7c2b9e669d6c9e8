// The game-speed built-ins.
#pragma once

void World_RegisterSpeedFunctions();
