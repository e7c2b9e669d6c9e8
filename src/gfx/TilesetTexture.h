// tileset_get_texture and tileset_get_uvs: where a tile set's image lies
// on its texture page.
#pragma once

#include "vm/FunctionTable.h"

#include <span>

// The two built-ins, in their registration order.
std::span<const FunctionEntry> Tileset_TextureFunctions();
