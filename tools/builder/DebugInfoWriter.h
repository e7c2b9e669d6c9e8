// The debug-information file written beside a game: the data file's
// container ("FORM", body size, chunks) holding an INST chunk that names
// the game's instance creation codes in the order the debugger lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// INST: u32 count, count entry offsets; each entry is a record whose first
// word is the offset of its name (a NUL-ended text), or 0 for no name (an
// empty string here).
std::vector<uint8_t> DebugInfo_Write(const std::vector<std::string>& instanceNames);
