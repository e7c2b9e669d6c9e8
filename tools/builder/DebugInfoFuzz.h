// Debug-information files beside a builder-made game: the fuzz target's
// routine and its seeds, shared with the test that runs them in CI. The
// image is read as the file beside the game would be, the game is loaded
// (its code objects take their source texts and position tables from the
// image), every code offset is turned into a line and a line's text, and
// the debugger's symbol packet names the room's creation codes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the image and loads the game with it: how many of the offsets asked
// had a source line, or -1 when the game did not load.
int32_t DebugInfoFuzz_Run(const uint8_t* image, size_t size);
// Sources with positions for each code entry (one with "#line " directives),
// and creation code names.
std::vector<std::vector<uint8_t>> DebugInfoFuzz_Seeds();
