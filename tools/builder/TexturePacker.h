// A shelf packer for the builder: frames as RGBA pixel arrays in, texture
// pages and page entries out, with optional trimming of transparent margins.
#pragma once

#include "builder/GameBuilder.h"

#include <cstdint>
#include <vector>

struct PackFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width x height x 4, rows from the top
};

struct PackedPage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

struct PackResult {
    std::vector<PackedPage> pages;
    std::vector<TPE> entries;  // one per frame, in frame order; texturePage = index in pages
};

// False when a frame is larger than a page.
bool TexturePacker_Pack(const std::vector<PackFrame>& frames, int32_t pageSize, bool trim, PackResult* out);

// Adds the packed pages (PNG, or "RAW " when raw) and entries to a game; the
// entries' pages are numbered after the pages the game has. Returns the
// index of the first added entry.
int32_t TexturePacker_AddToGame(const PackResult& packed, bool raw, GameDescription* game);
