// The tilemap tests the world's queries reach through its tilemap hooks
// (world/TilemapTests.h): this fills them.
#pragma once

void TilemapCollision_Install();
