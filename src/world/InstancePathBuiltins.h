// The built-ins that put the calling instance on a path and take it off.
#pragma once

void World_RegisterPathFunctions();
