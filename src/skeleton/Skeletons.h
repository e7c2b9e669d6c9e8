// The skeleton subsystem's start: the runtime onto the engine allocator
// for every game load, then the hooks of the sprites, instances, texture
// loads and start-up, and the built-ins.
#pragma once

void Skeleton_Install();
