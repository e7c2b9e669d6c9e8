// The builder's fonts: one FONT entry per description in the layout of the
// game's version (16: whole-number size, no ascender, spread or line
// height; 17: the newer layout), glyphs sorted by code or written as given,
// kerning pairs after each glyph. The glyph image is a block image (every
// glyph rectangle solid white on clear) packed onto a page of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GameGlyphDesc {
    uint16_t code = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0, yoffset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;  // (preceding code, amount)
};

struct GameFontDesc {
    bool unused = false;  // an empty slot (entry offset 0)
    std::string name;
    std::string face;  // none when empty
    float size = 12;
    bool bold = false, italic = false;
    uint32_t range = 32;  // first, charset and antialias + 1, lowest byte first
    int32_t last = 127;
    float scaleX = 1, scaleY = 1;
    int32_t ascenderOffset = 0, ascender = 0, sdfSpread = 0, lineHeight = 0;
    bool raw = false;  // glyphs in the given order (a damaged table)
    int32_t imageWidth = 0, imageHeight = 0;  // 0: no glyph image
    std::vector<GameGlyphDesc> glyphs;
};

// Where each entry was written (file offsets), for tests that damage a field.
struct BuiltFontEntry {
    uint32_t at = 0;        // the entry (0: empty slot)
    uint32_t glyphsAt = 0;  // the glyph count word
    std::vector<uint32_t> glyphAt;
};

// Appends the FONT chunk; tpeAt[i] is font i's page entry offset (0: none).
void Fonts_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameFontDesc>& fonts, uint8_t version,
                      const std::vector<uint32_t>& tpeAt, std::vector<BuiltFontEntry>* entries);

struct GameDescription;
// Packs every font's block image onto new pages of the game; entries[i] is
// the index in the game's page entries of font i's image (-1: none).
bool Fonts_PackImages(GameDescription* game, std::vector<int32_t>* entries, std::string* error);

// Description directives for fonts:
//   font NAME [KEY=VALUE...]   keys: face, size, bold, italic, range (the
//                              range word), last, scale, ascender,
//                              ascender-offset, sdf (spread), line (line
//                              height), raw (glyphs as given), image (WxH)
//   glyph CODE X Y W H SHIFT [OFFSET [YOFFSET]] [k=PREVIOUS:AMOUNT...]
//                              a glyph of the last font
//   unused-font                an empty slot
bool Fonts_ParseDirective(const std::vector<std::string>& words, std::vector<GameFontDesc>* fonts, bool* handled,
                          std::string* error);
