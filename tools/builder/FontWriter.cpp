/*
 * Turns font descriptions into a FONT chunk and fills those descriptions from text directives.
 * Parsing comes first: font, glyph and unused-font lines append to one list, and a glyph line
 * belongs to the last entry in it. Fonts_PackImages then paints images for the fonts that ask for
 * one and hands out page entry indexes, which the caller turns into file offsets for
 * Fonts_WriteChunk. The output vector has to be the whole file so far, because the offsets stored
 * in the chunk are positions in it.
 */
#include "builder/FontWriter.h"

#include "builder/ByteWriter.h"
#include "builder/GameBuilder.h"
#include "builder/TexturePacker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the low 16 bits, low byte first, so -2 becomes FE FF.
void Put16(std::vector<uint8_t>* out, int32_t v)
{
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// No length goes before the text, only a zero after it. From an aligned start "abcd" takes five
// bytes and three of padding, which keeps the next record on a word boundary.
uint32_t PutFontText(std::vector<uint8_t>* out, const std::string& text)
{
    const uint32_t at = Bytes_Pos(out);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    return at;
}

// Nine 16-bit fields make 18 bytes and each kerning pair adds 4, so a glyph that starts aligned
// ends with two bytes of padding.
uint32_t PutGlyph(std::vector<uint8_t>* out, const GameGlyphDesc& g)
{
    const uint32_t at = Bytes_Pos(out);
    for (int32_t v : {static_cast<int32_t>(g.code), static_cast<int32_t>(g.x), static_cast<int32_t>(g.y),
                      static_cast<int32_t>(g.w), static_cast<int32_t>(g.h), static_cast<int32_t>(g.shift),
                      static_cast<int32_t>(g.offset), static_cast<int32_t>(g.yoffset),
                      static_cast<int32_t>(g.kerning.size())})
        Put16(out, v);
    for (const auto& [previous, amount] : g.kerning) Put16(out, previous), Put16(out, amount);
    while (out->size() % 4) out->push_back(0);
    return at;
}

// Texts and glyphs go out before the entry, so their offsets are known when the entry names them
// and nothing in it needs patching later.
void Entry(std::vector<uint8_t>* out, const GameFontDesc& f, uint8_t version, uint32_t tpe, BuiltFontEntry* built)
{
    const uint32_t nameAt = PutFontText(out, f.name);
    const uint32_t faceAt = f.face.empty() ? 0 : PutFontText(out, f.face);
    std::vector<GameGlyphDesc> glyphs = f.glyphs;
    // The sort works on a copy, and being stable it leaves glyphs that share a code in their given
    // order.
    if (!f.raw)
        std::stable_sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    for (const GameGlyphDesc& g : glyphs) built->glyphAt.push_back(PutGlyph(out, g));
    built->at = Bytes_Pos(out);
    Bytes_Put(out, nameAt);
    Bytes_Put(out, faceAt);
    // Version 17 stores the bits of the float, older versions a whole number cut toward zero: 12.5
    // goes out as 12.
    Bytes_Put(out, version >= 17 ? Bytes_FloatBits(f.size) : static_cast<uint32_t>(static_cast<int32_t>(f.size)));
    Bytes_Put(out, f.bold);
    Bytes_Put(out, f.italic);
    Bytes_Put(out, f.range);
    Bytes_Put(out, static_cast<uint32_t>(f.last));
    Bytes_Put(out, tpe);
    Bytes_Put(out, Bytes_FloatBits(f.scaleX));
    Bytes_Put(out, Bytes_FloatBits(f.scaleY));
    if (version >= 17)
        for (int32_t v : {f.ascenderOffset, f.ascender, f.sdfSpread, f.lineHeight}) Bytes_Put(out, static_cast<uint32_t>(v));
    built->glyphsAt = Bytes_Pos(out);
    Bytes_Put(out, static_cast<uint32_t>(glyphs.size()));
    for (uint32_t at : built->glyphAt) Bytes_Put(out, at);
}

// The block image: every glyph rectangle solid white.
PackFrame BlockImage(const GameFontDesc& f)
{
    // Both sides must be positive, which Fonts_PackImages checks first. The buffer starts zeroed,
    // so pixels outside the glyphs stay transparent.
    PackFrame frame{f.imageWidth, f.imageHeight,
                    std::vector<uint8_t>(static_cast<size_t>(f.imageWidth) * static_cast<size_t>(f.imageHeight) * 4)};
    // Rectangles are clipped to the image: x = -2 with w = 5 paints columns 0 to 2, and a zero or
    // negative size paints nothing.
    for (const GameGlyphDesc& g : f.glyphs)
        for (int32_t y = std::max<int32_t>(g.y, 0); y < std::min<int32_t>(g.y + g.h, f.imageHeight); ++y)
            for (int32_t x = std::max<int32_t>(g.x, 0); x < std::min<int32_t>(g.x + g.w, f.imageWidth); ++x)
                memset(&frame.rgba[(static_cast<size_t>(y) * f.imageWidth + x) * 4], 0xFF, 4);
    return frame;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; a value that does not start with
// a number reads as 0.
int64_t KeyValue(const std::string& word, const std::string& key, int64_t fallback)
{
    if (word.compare(0, key.size() + 1, key + "=") != 0) return fallback;
    return strtoll(word.c_str() + key.size() + 1, nullptr, 0);
}

bool FontKey(const std::string& w, GameFontDesc* f)
{
    const size_t eq = w.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
    // Parsed for every key, even those that use the text instead. For image=64x32 the parse stops
    // at the x and gives the width, 64.
    const int32_t n = static_cast<int32_t>(KeyValue(w, key, 0));
    if (key == "face") f->face = value;
    else if (key == "size") f->size = strtof(value.c_str(), nullptr);
    else if (key == "bold") f->bold = n != 0;
    else if (key == "italic") f->italic = n != 0;
    else if (key == "range") f->range = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 0));
    else if (key == "last") f->last = n;
    else if (key == "scale") f->scaleX = f->scaleY = strtof(value.c_str(), nullptr);
    else if (key == "ascender") f->ascender = n;
    else if (key == "ascender-offset") f->ascenderOffset = n;
    else if (key == "sdf") f->sdfSpread = n;
    else if (key == "line") f->lineHeight = n;
    else if (key == "raw") f->raw = n != 0;
    else if (key == "image") {
        f->imageWidth = n;
        // Without an x, find returns npos and adding 1 wraps to 0, so image=64 reads the height
        // from the start and gives 64 by 64.
        f->imageHeight = atoi(value.c_str() + value.find('x') + 1);
    } else return false;
    return true;
}

bool GlyphLine(const std::vector<std::string>& words, GameGlyphDesc* g)
{
    std::vector<int32_t> numbers;
    for (size_t i = 1; i < words.size(); ++i) {
        // Kerning words may stand anywhere after the directive, since they are kept out of the
        // positional numbers. In k=65:-2 the first parse must stop exactly at the colon.
        if (words[i].compare(0, 2, "k=") == 0) {
            const char* s = words[i].c_str() + 2;
            char* end;
            const auto previous = static_cast<int16_t>(strtol(s, &end, 0));
            if (*end != ':') return false;
            g->kerning.emplace_back(previous, static_cast<int16_t>(strtol(end + 1, nullptr, 0)));
            continue;
        }
        numbers.push_back(static_cast<int32_t>(strtol(words[i].c_str(), nullptr, 0)));
    }
    // CODE to SHIFT are required. The two offsets may be left out and are filled with zeros by the
    // resize.
    if (numbers.size() < 6 || numbers.size() > 8) return false;
    numbers.resize(8, 0);
    g->code = static_cast<uint16_t>(numbers[0]);
    int16_t* fields[] = {&g->x, &g->y, &g->w, &g->h, &g->shift, &g->offset, &g->yoffset};
    for (size_t i = 0; i < 7; ++i) *fields[i] = static_cast<int16_t>(numbers[i + 1]);
    return true;
}

}  // namespace

void Fonts_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameFontDesc>& fonts, uint8_t version,
                      const std::vector<uint32_t>& tpeAt, std::vector<BuiltFontEntry>* entries)
{
    const size_t chunkAt = out->size();
    // The size word stays 0 until the entries are written and the last line of the function
    // patches it.
    out->insert(out->end(), {'F', 'O', 'N', 'T', 0, 0, 0, 0});
    Bytes_Put(out, static_cast<uint32_t>(fonts.size()));
    const size_t listAt = out->size();
    // List words start at 0, so an unused font keeps offset 0 while its index stays taken.
    out->resize(out->size() + 4 * fonts.size(), 0);
    entries->assign(fonts.size(), BuiltFontEntry());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].unused) continue;
        Entry(out, fonts[i], version, i < tpeAt.size() ? tpeAt[i] : 0, &(*entries)[i]);
        Bytes_Set(out, listAt + 4 * i, (*entries)[i].at);
    }
    // The size leaves out the tag and the size word, hence the 8.
    Bytes_Set(out, chunkAt + 4, static_cast<uint32_t>(out->size() - chunkAt - 8));
}

bool Fonts_PackImages(GameDescription* game, std::vector<int32_t>* entries, std::string* error)
{
    std::vector<PackFrame> frames;
    // Page side: doubled from 64 until the largest image fits, so a 100 by 40 image needs 128.
    int32_t side = 64;
    for (const GameFontDesc& f : game->fonts) {
        // One element is added per font, skipped ones too, so the list must arrive empty for its
        // indexes to match the fonts.
        entries->push_back(-1);
        if (f.unused || f.imageWidth <= 0 || f.imageHeight <= 0) continue;
        while (side < f.imageWidth || side < f.imageHeight) side *= 2;
        entries->back() = static_cast<int32_t>(frames.size());
        frames.push_back(BlockImage(f));
    }
    if (frames.empty()) return true;
    PackResult packed;
    if (!TexturePacker_Pack(frames, side, false, &packed)) {
        *error = "a font image does not fit on a texture page";
        return false;
    }
    // Until here the entries are frame numbers. Adding first makes them page entry indexes: with
    // first = 5, frames 0 and 1 become 5 and 6, and -1 stays.
    const int32_t first = TexturePacker_AddToGame(packed, false, game);
    for (int32_t& e : *entries)
        if (e >= 0) e += first;
    return true;
}

bool Fonts_ParseDirective(const std::vector<std::string>& words, std::vector<GameFontDesc>* fonts, bool* handled,
                          std::string* error)
{
    *handled = true;
    const std::string& what = words[0];
    if (what == "unused-font") {
        fonts->emplace_back().unused = true;
        return true;
    }
    if (what == "font" && words.size() >= 2) {
        // The font joins the list before its settings are read, so an unknown setting leaves a
        // partly filled font behind.
        GameFontDesc& f = fonts->emplace_back();
        f.name = words[1];
        for (size_t i = 2; i < words.size(); ++i) {
            if (FontKey(words[i], &f)) continue;
            *error = "font: unknown setting " + words[i];
            return false;
        }
        return true;
    }
    if (what == "glyph") {
        GameGlyphDesc g;
        if (fonts->empty() || !GlyphLine(words, &g)) {
            *error = "glyph: CODE X Y W H SHIFT [OFFSET [YOFFSET]] [k=PREVIOUS:AMOUNT...] after a font";
            return false;
        }
        fonts->back().glyphs.push_back(g);
        return true;
    }
    *handled = false;
    // True with handled cleared means the line is no error but belongs to another parser; a font
    // line without a name ends here too.
    return true;
}
