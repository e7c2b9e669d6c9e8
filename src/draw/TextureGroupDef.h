// texturegroup_add's definitions: a group's sprites from a struct.
#pragma once

#include <cstdint>

class CScriptObject;

// Makes the sprites a definition describes in the group; false when it held
// a top-level key other than "sprites" (reported).
bool TextureGroupDef_Apply(int32_t group, CScriptObject* definition);
