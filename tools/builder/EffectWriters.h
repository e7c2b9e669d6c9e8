// The builder's FEDS chunk: one effect description per entry, its name and
// its JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameEffectDesc {
    std::string name;
    std::string json;
};

// Writes the chunk; returns its payload offset. `entryAt` gets each entry's
// file offset (its two text offsets), for tests that damage them.
uint32_t Effects_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameEffectDesc>& effects,
                            std::vector<uint32_t>* entryAt);
