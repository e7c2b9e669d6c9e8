// FONT payloads in a builder-made container, and font files handed to
// font_add: the fuzz targets' routines and their seeds, shared with the
// tests that run them in CI. After a load, random strings are measured,
// split and laid out with every font, touching every glyph and pair read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// File offset of the payload's first byte in the container.
uint32_t FontFuzz_PayloadAt();
// Loads the container with the payload as its FONT chunk, then lays out
// text (the payload's own bytes among it) with each font; true when it loaded.
bool FontFuzz_Run(const uint8_t* payload, size_t size);
// Sound payloads: a version 17 font with kerning and an empty slot.
std::vector<std::vector<uint8_t>> FontFuzz_Seeds();

// The bytes as a font file through font_add, then measured text and glyphs
// rendered into the cache; true when the font was added.
bool TtfFuzz_Run(const uint8_t* data, size_t size);
