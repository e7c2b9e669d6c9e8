// The builder's texture groups: the description's "texture-group" lines,
// the pages of dynamic groups moved out to files beside the game, and the
// TGIN chunk.
#pragma once

#include "builder/GameBuilder.h"

// texture-group NAME [type=N] [dir=D] [ext=.E] [pages=0,1] [sprites=a,b]
// [fonts=0] [tilesets=0]; texture-group-version N.
bool TextureGroups_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                                  std::string* error);

// After the frames are packed (`frameEntries`: page entries by sprite): the
// named sprites join their groups with their pages, and the pages of
// dynamic groups become bundle files. False with a reason for an unknown
// sprite or page.
bool TextureGroups_Resolve(GameDescription* game, const std::vector<std::vector<int32_t>>& frameEntries,
                           std::string* error);

// Appends TGIN when the game has groups.
void TextureGroups_Write(const GameDescription& game, std::vector<uint8_t>* out, BuiltGame* result);
