// The skeleton fuzz targets' bodies and seeds: a skeleton sprite's block
// (three length words, then the texts and page records) read by the
// skeleton loader with a sprite that has no page entries, and page files
// through the page decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the block and, when it loads, poses and bounds a skeleton of it.
void SkeletonFuzz_RunSprite(const uint8_t* data, size_t size);
void SkeletonFuzz_RunPage(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SkeletonFuzz_SpriteSeeds();
std::vector<std::vector<uint8_t>> SkeletonFuzz_PageSeeds();
