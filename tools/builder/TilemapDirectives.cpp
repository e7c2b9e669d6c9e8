// The tile set and tilemap directives of the text description (see
// DescriptionDirectives.h).
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <cstdlib>

namespace {

// Base 0 accepts decimal, 0x hex and octal with a leading 0; text without a number gives 0.
// Reading 64 bits first lets 0xFFFFFFFF through, which becomes -1.
int32_t Int(const std::string& text) { return static_cast<int32_t>(strtoll(text.c_str(), nullptr, 0)); }

// Adds a tile set at the end of the list, where a following tile-frames line finds it. The frame
// table is filled only after all keys are read, as they may come in any order: tiles=2 frames=3
// gives 0 0 0 1 1 1.
bool Tileset(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    // The comma expression sets the error text and then returns false; the other errors here use
    // the same form.
    if (w.size() < 5) return *error = "'tileset' needs NAME SPRITE TW TH", false;
    GameBackgroundDesc b;
    b.name = w[1];
    if (!Description_Reference(*game, DescriptionAsset::Sprite, w[2], &b.sprite, error)) return false;
    b.tileWidth = Int(w[3]);
    b.tileHeight = Int(w[4]);
    b.frameCount = 1;
    for (const auto& [key, text] : Description_Keys(w, 5)) {
        if (key == "frames") b.frameCount = Int(text);
        else if (key == "tiles") b.tileCount = Int(text);
        else if (key == "columns") b.columns = Int(text);
        else if (key == "length") b.frameLength = strtoll(text.c_str(), nullptr, 0);
        else if (key == "sepx") b.separatorX = Int(text);
        else if (key == "sepy") b.separatorY = Int(text);
        else if (key == "image") b.spriteImage = Int(text) != 0;
        else return *error = "unknown tileset key '" + key + "'", false;
    }
    // Until tile-frames says otherwise every frame of a tile shows the tile.
    for (int32_t t = 0; t < b.tileCount; ++t)
        for (int32_t f = 0; f < b.frameCount; ++f) b.frames.push_back(static_cast<uint32_t>(t));
    game->backgrounds.push_back(std::move(b));
    return true;
}

// Replaces the whole frame table of the last tile set, and the tile count with it: 6 values at 3
// frames a tile make 2 tiles, whatever the tiles key said.
bool TileFrames(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    if (game->backgrounds.empty()) return *error = "'tile-frames' needs a tileset before it", false;
    GameBackgroundDesc& b = game->backgrounds.back();
    std::vector<uint32_t> frames;
    for (size_t i = 1; i < w.size(); ++i) frames.push_back(static_cast<uint32_t>(Int(w[i])));
    // The test for a count of 0 or less comes first, as it guards the division by it here and
    // below.
    if (b.frameCount <= 0 || frames.size() % static_cast<size_t>(b.frameCount) != 0)
        return *error = "'tile-frames' needs whole tiles of " + std::to_string(b.frameCount) + " frames", false;
    b.frames = std::move(frames);
    b.tileCount = static_cast<int32_t>(b.frames.size() / static_cast<size_t>(b.frameCount));
    return true;
}

// Finds the last layer of the last room, the one tile directives act on. The pointer goes into the
// room's layer list, so it must not be kept once layers are added.
GameLayerDesc* TileLayer(GameDescription* game, const std::string& directive, std::string* error)
{
    // The order of the tests matters: back() may not be called on an empty list.
    if (game->rooms.empty() || game->rooms.back().layers.empty() || game->rooms.back().layers.back().type != 4) {
        *error = "'" + directive + "' needs a tile layer (type=4) before it";
        return nullptr;
    }
    return &game->rooms.back().layers.back();
}

// A cell: the tile index, then m (mirror), f (flip) and r (rotate) in any order.
bool Cell(const std::string& text, uint32_t* cell)
{
    // Left by the number at the first character after it, where the letters start. "5mr" gives
    // 0x50000005, and "m" alone is tile 0 mirrored.
    char* end;
    *cell = static_cast<uint32_t>(strtoul(text.c_str(), &end, 0));
    for (; *end; ++end) {
        if (*end == 'm') *cell |= 0x10000000u;
        else if (*end == 'f') *cell |= 0x20000000u;
        else if (*end == 'r') *cell |= 0x40000000u;
        else return false;
    }
    return true;
}

// Must come before the layer's tile-row lines, which check their length against the width set
// here.
bool LayerTiles(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    GameLayerDesc* l = TileLayer(game, w[0], error);
    if (!l) return false;
    if (w.size() < 4) return *error = "'layer-tiles' needs TILESET COLUMNS ROWS", false;
    if (!Description_Reference(*game, DescriptionAsset::Tileset, w[1], &l->tileSet, error)) return false;
    // Width and height count cells here, not pixels.
    l->tileWidth = Int(w[2]);
    l->tileHeight = Int(w[3]);
    return true;
}

bool TileRow(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    GameLayerDesc* l = TileLayer(game, w[0], error);
    if (!l) return false;
    // One less for the directive word itself.
    if (static_cast<int32_t>(w.size()) - 1 != l->tileWidth)
        return *error = "'tile-row' needs " + std::to_string(l->tileWidth) + " cells", false;
    for (size_t i = 1; i < w.size(); ++i) {
        uint32_t cell;
        if (!Cell(w[i], &cell)) return *error = "'tile-row': bad cell '" + w[i] + "'", false;
        // Cells are appended row after row, so the lines must come from the top row down.
        l->cells.push_back(cell);
    }
    return true;
}

}  // namespace

bool Tilemaps_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled,
                             std::string* error)
{
    const std::string& d = w[0];
    *handled = d == "tileset" || d == "tile-frames" || d == "layer-tiles" || d == "tile-row";
    // False is returned for a foreign line too, with no error set, so the caller must look at
    // handled before taking it as a failure.
    if (!*handled) return false;
    if (d == "tileset") return Tileset(w, game, error);
    if (d == "tile-frames") return TileFrames(w, game, error);
    if (d == "layer-tiles") return LayerTiles(w, game, error);
    return TileRow(w, game, error);
}
