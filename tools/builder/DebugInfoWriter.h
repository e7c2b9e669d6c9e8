// The debug-information file written beside a game: the data file's
// container ("FORM", body size, chunks) holding an INST chunk that names
// the game's instance creation codes in the order the debugger lists them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// INST: u32 count, count entry offsets; each entry is a record whose first
// word is the offset of its name (a NUL-ended text), or 0 for no name (an
// empty string here).
std::vector<uint8_t> DebugInfo_Write(const std::vector<std::string>& instanceNames);

// One code entry's debug information: its source text and its position
// pairs {code byte offset, source character offset}, ascending.
struct DebugCodeSource {
    std::string text;
    std::vector<std::pair<int32_t, int32_t>> positions;
};

// DBGI (a debug entry per code entry: the pair count in words, then the
// pairs) and SCPT (a record per code entry whose first word is the offset
// of its source text), code entry i being sources[i].
std::vector<uint8_t> DebugInfo_WriteSources(const std::vector<DebugCodeSource>& sources);
