// Tile sets and tilemaps through both tile drawers with hostile input: the
// tilemap fuzz target's routine and its seeds (fuzz/corpus/tilemap), shared
// with the test that runs them in CI. An input is a block of map words
// (size, frame, view, cells) followed by a builder-made game file whose
// BGND chunk holds the tile sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CBackground;

// A ready texture page that the batch only compares by address: without a
// device nothing is drawn from it. Tile sets drawn from it have their page
// entry pointed at it (the loaded image is changed in place).
class TilemapFuzzPage {
public:
    TilemapFuzzPage();
    ~TilemapFuzzPage();
    TilemapFuzzPage(const TilemapFuzzPage&) = delete;
    TilemapFuzzPage& operator=(const TilemapFuzzPage&) = delete;
    void Retarget(const CBackground& set) const;

    int32_t id = -1;

private:
    int m_native = 0;
};

// Words before the game file: size, frame, view left and top, then cells.
constexpr size_t kTilemapFuzzMapWords = 16;

// Loads the game after the map words and, when it loaded, draws a map of
// every tile set with culling on and off, and each cell as a single tile,
// into the vertex batch (no device: nothing reaches a screen). True when
// the game loaded; else the load failure's text in error (when given).
bool TilemapDrawFuzz_Run(const uint8_t* data, size_t size, std::string* error = nullptr);
// Tile sets drawn from trimmed and untrimmed pages, with borders and
// animation tables; cells with every flag, empty indices and indices
// outside the set.
std::vector<std::vector<uint8_t>> TilemapDrawFuzz_Seeds();
// The byte range of a seed's BGND chunk data.
std::pair<uint32_t, uint32_t> TilemapDrawFuzz_TileSetRange(size_t seed);
