// A listing of a game data file: its container and chunks, its strings, what
// the loader makes of it, and its code disassembled with the instruction
// listing, so that a load failure can be looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The listing of the bytes. The file is loaded (both passes) in this
// process to list linked code; *loaded tells whether that succeeded.
std::string Wad_Dump(const std::vector<uint8_t>& bytes, bool* loaded);
