// Comma-separated files read into a new ds_grid. The grid lives with the
// data structures above this layer, which fill the hooks. Main thread.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>
#include <vector>

struct CsvGridHooks {
    // A new grid of the size, its reference in result (index -1 when the
    // size is refused). Unfilled: no grid, index -1.
    void (*createGrid)(RValue& result, int32_t width, int32_t height) = nullptr;
    // Stores a string in a cell of the grid the reference names. Unfilled:
    // nothing.
    void (*setText)(const RValue& grid, int32_t x, int32_t y, const char* text) = nullptr;
};
CsvGridHooks& CSV_GridHooks();

using CsvRow = std::vector<std::string>;

// The rows of the text (up to its size or first NUL): line ends CR, LF or
// CR LF; empty lines skipped; a '"' opens a quoted section anywhere in a
// field, in which commas and line ends are plain and "" is one quote.
std::vector<CsvRow> CSV_Parse(const char* text, size_t size);

// The index of a new grid filled from the file (the lookup for reading),
// or -1 when it is missing or holds no line; the reference in result.
int32_t CSV_Load(RValue& result, const char* name);
