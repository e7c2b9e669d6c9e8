// Texture data for the fuzz target and the test that runs its seeds: a
// whole data file (starting "FORM") loaded through TPAG, TXTR and SPRT with every
// page's image then decoded, or a lone encoded image read and decoded.
// Without a device: only the CPU side is exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True when the input loaded (a file) or decoded (an image).
bool TextureFuzz_Run(const uint8_t* data, size_t size);
// Builder games with PNG, "RAW " and DDS pages, a page outside the file
// and entries, sprites on packed pages, and the lone images of each kind.
std::vector<std::vector<uint8_t>> TextureFuzz_Seeds();
