/*
 * Loads arbitrary FONT chunks and TrueType files, then measures and lays out text with the fonts
 * that result. A chunk payload is placed behind a small built game and goes through the normal
 * load; a font file goes through the disk and Font_Add. Both runs share one text routine, which
 * takes part of its text from the input, and both end by freeing the fonts and clearing the
 * texture table, so that the next input starts without them.
 */
#include "builder/FontFuzz.h"

#include "builder/FuzzPayload.h"
#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "draw/Font.h"
#include "draw/TextLayout.h"
#include "gfx/TextureTable.h"
#include "platform/Files.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The game is built on the first call and kept, so offsets counted from its size stay the same
// between seeds and runs.
const std::vector<uint8_t>& FontGame()
{
    static std::vector<uint8_t> base;
    if (base.empty()) {
        GameDescription g;
        BuiltGame built;
        std::string error;
        Game_Build(g, &built, &error);
        base = built.bytes;
    }
    return base;
}

// Text made of the payload's bytes (NUL-free, ended) and fixed strings
// with newlines, spaces, missing codes and cut sequences.
void LayOut(const uint8_t* data, size_t size)
{
    std::string own;
    for (size_t i = 0; i < size && own.size() < 256; ++i)
        if (data[i]) own.push_back(static_cast<char>(data[i]));
    const std::string texts[] = {own, "AB BA\r\nab  ba\n\nxyz \xE2\x96\xAF", "\xF0\x9F\x98", "a b c d e f g"};
    // Starts at -1 so that text is also laid out with no loaded font selected, even when the count
    // is 0.
    for (int32_t font = -1; font < Font_Count(); ++font) {
        g_TextDraw.drawFont = font;
        for (const std::string& text : texts) {
            for (int32_t width : {-1, 0, 3, 40}) {
                Text_StringWidth(text.c_str(), width);
                Text_StringHeight(text.c_str(), -1, width);
            }
            TextLineList list;
            Text_LayoutItem(text.c_str(), &list, 40, 40, 3 | 1 << 8, true, 1, 2, 3, nullptr, nullptr);
        }
    }
    Text_ResetDrawState();
}

struct FontPayloadWriter : FuzzPayloadWriter {
    FontPayloadWriter() : FuzzPayloadWriter{FontFuzz_PayloadAt(), {}} {}
    void Half(int32_t v)
    {
        // Low byte first: -2 is stored as FE FF.
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
};

// code, x, y, w, h, shift, offset, yoffset and the pairs.
uint32_t Glyph(FontPayloadWriter& w, int32_t code, int32_t shift, std::vector<int32_t> pairs)
{
    const uint32_t at = w.Here();
    // A pair takes two numbers, so the four given for 'B' make a count of 2. Zero bytes after the
    // pairs bring the payload to a multiple of four.
    for (int32_t v : {code, 1, 1, 4, 6, shift, 0, 0, static_cast<int32_t>(pairs.size() / 2)}) w.Half(v);
    for (int32_t v : pairs) w.Half(v);
    while (w.out.size() % 4) w.out.push_back(0);
    return at;
}

std::vector<uint8_t> Seed(bool sorted)
{
    FontPayloadWriter w;
    w.Word(2);
    w.Word(0);  // the entry, patched below
    w.Word(0);  // an empty slot
    const uint32_t name = w.Text("f_seed");
    std::vector<uint32_t> glyphs = {Glyph(w, 'A', 6, {}), Glyph(w, 'B', 7, {'A', -2, 'B', 1}),
                                    Glyph(w, ' ', 3, {}), Glyph(w, 0x25AF, 4, {})};
    // Only the offsets trade places; the glyph records stay where they were written, so the table
    // lists 'B' before 'A'.
    if (!sorted) std::swap(glyphs[0], glyphs[1]);
    w.Patch(4, w.Here());
    for (uint32_t v : {name, name, 0x41400000u, 0u, 0u, 32u | 1u << 16 | 3u << 24, 127u, 0u, 0x3F800000u,
                       0x3F800000u, 0u, 0u, 0u, 0u})
        w.Word(v);
    w.Word(static_cast<uint32_t>(glyphs.size()));
    for (uint32_t g : glyphs) w.Word(g);
    return w.out;
}

}  // namespace

uint32_t FontFuzz_PayloadAt() { return static_cast<uint32_t>(FontGame().size()) + 8; }

bool FontFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("FONT"), FONT_Load);
    const std::vector<uint8_t> image = FuzzPayload_Container(FontGame(), "FONT", payload, size);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData();
    if (loaded) LayOut(payload, size);
    Font_FreeAll();
    GR_Texture_ClearTable();  // the built-in font's page too (made again on use)
    LoadCheck_Unload();
    return loaded;
}

std::vector<std::vector<uint8_t>> FontFuzz_Seeds() { return {Seed(true), Seed(false)}; }

bool TtfFuzz_Run(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    // The process id keeps runs in parallel from overwriting each other's file.
    const std::string path = "/tmp/ravlin-ttf-fuzz-" + std::to_string(getpid()) + ".ttf";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(data, 1, size, f);
    fclose(f);
    PathList_Add(READ_PATH_LIST, "/tmp/", true);
    const int32_t index = Font_Add(path.c_str(), 12, false, false, 32, 127);
    remove(path.c_str());
    if (index >= 0) {
        CFont* font = Font_Get(index);
        // The file is already deleted here. The last two codes lie above the 127 given to
        // Font_Add, so they ask for glyphs outside the requested range.
        for (int32_t code : {0x41, 0x67, 0x57, 0x2E, 0x25AF, 0xE9}) font->GetGlyph(code, true);
        LayOut(data, size < 64 ? size : 64);
    }
    Font_FreeAll();
    GR_Texture_ClearTable();
    return index >= 0;
}
