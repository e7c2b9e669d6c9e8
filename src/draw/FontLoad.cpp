// The FONT chunk: one entry per font index, in the layout of the file's
// version. Every offset and count is checked against the chunk before it is
// used, so a damaged entry fails the load naming the font and the field; a
// glyph table that is not sorted by code is sorted (the image untouched).
#include "draw/Font.h"
#include "draw/FontTableInternal.h"

#include "gfx/TextureTable.h"
#include "startup/GameHeader.h"
#include "startup/WadFile.h"

#include <cmath>

namespace {

// Files of this version or later store the size as a float and carry 16 more header bytes, four
// fields between the scales and the glyph count.
constexpr uint32_t kNewerLayoutVersion = 17;

// The file range of the TPAG chunk, where every font's page entry must lie.
struct Range {
    uint64_t start = 0, size = 0;
    // Written with subtractions, so a huge offset or length from a damaged file cannot wrap round
    // and pass. With start 100 and size 50, offset 140 holds 10 bytes but not 11.
    bool Holds(uint64_t offset, uint64_t bytes) const { return offset >= start && offset - start <= size && bytes <= size - (offset - start); }
};

// Without a TPAG chunk the range stays empty, and ReadPageEntry then rejects every nonzero page
// offset.
Range PageEntryChunk()
{
    Range r;
    Wad_WalkChunks([&](const WadChunk& c) {
        if (c.tag != Wad_Tag("TPAG")) return true;
        r = {static_cast<uint64_t>(c.data - g_WadFile.image), c.size};
        return false;
    });
    return r;
}

class EntryReader {
public:
    EntryReader(const WadChunk& chunk, uint32_t index, Range pages)
        : m_chunk{static_cast<uint64_t>(chunk.data - g_WadFile.image), chunk.size}, m_index(index), m_pages(pages)
    {
    }

    bool Load(uint32_t offset, CFont* font, const char** assetName)
    {
        const bool newer = g_GameHeader.version >= kNewerLayoutVersion;
        // The glyph count is the last four bytes of either header, at 56 or 40, which is why
        // ReadGlyphs is given header - 4.
        const uint32_t header = newer ? 60 : 44;
        if (!m_chunk.Holds(offset, header)) return Fail("header", "lies outside the chunk");
        // Set only after the whole header is known to fit, so the fixed-offset reads through At()
        // need no checks of their own.
        m_entry = offset;
        if (!Text(0, "name", assetName)) return false;
        // The name is read before the other fields so that later failures can report it; until
        // then Fail gives the index alone.
        if (*assetName) m_name = *assetName;
        const char* face;
        if (!Text(4, "face name", &face)) return false;
        font->Reset();
        font->name = face ? face : "";
        // The newer layout's size may be negative and only its magnitude is kept; the older layout
        // holds a whole number.
        font->size = newer ? std::fabs(Wad_ReadF32(At(8))) : static_cast<float>(Wad_ReadI32(At(8)));
        ReadCommon(font);
        if (!ReadPageEntry(font)) return false;
        if (newer) {
            font->ascenderOffset = Wad_ReadI32(At(40));
            font->ascender = Wad_ReadI32(At(44));
            font->sdfSpread = Wad_ReadI32(At(48));
            if (font->sdfSpread > 0) font->sdfEnabled = true;
            font->lineHeight = Wad_ReadI32(At(52));
        }
        if (!ReadGlyphs(font, header - 4)) return false;
        // The older layout has no line height, so it is still 0 from Reset here. The fallback
        // needs the glyph table and must follow ReadGlyphs.
        if (font->lineHeight == 0) font->lineHeight = font->LargestGlyphHeight();
        return true;
    }

private:
    const uint8_t* At(uint64_t relative) const { return g_WadFile.image + m_entry + relative; }

    bool Fail(const char* field, const char* problem) const
    {
        if (m_name.empty()) return Wad_Fail("Damaged game file: chunk FONT, font %u: %s %s\n", m_index, field, problem);
        return Wad_Fail("Damaged game file: chunk FONT, font %u (%s): %s %s\n", m_index, m_name.c_str(), field, problem);
    }

    bool Text(uint32_t relative, const char* field, const char** out) const
    {
        bool ok;
        *out = Wad_Text(Wad_ReadU32(At(relative)), &ok);
        return ok || Fail(field, "is not terminated inside the file");
    }

    void ReadCommon(CFont* font) const
    {
        font->bold = Wad_ReadU32(At(12)) != 0;
        font->italic = Wad_ReadU32(At(16)) != 0;
        // One word packs three values: the first code in the low 16 bits, the charset in the next
        // 8 and antialias plus one in the top 8. 0x03010020 gives first 32, charset 1 and
        // antialias 2. A zero charset or antialias byte leaves the font's present value alone.
        const uint32_t range = Wad_ReadU32(At(20));
        font->first = static_cast<int32_t>(range & 0xFFFF);
        if (const uint32_t charset = range >> 16 & 0xFF) font->charset = static_cast<int32_t>(charset);
        if (const uint32_t aa = range >> 24) font->antialias = static_cast<int32_t>(aa) - 1;
        font->last = Wad_ReadI32(At(24));
        font->scaleX = Wad_ReadF32(At(32));
        font->scaleY = Wad_ReadF32(At(36));
    }

    bool ReadPageEntry(CFont* font) const
    {
        const uint32_t offset = Wad_ReadU32(At(28));
        // Zero means the font has no page entry, which is not an error.
        if (offset == 0) return true;
        if (!m_pages.Holds(offset, sizeof(TPE))) return Fail("texture page entry", "lies outside the TPAG chunk");
        if (offset % alignof(TPE)) return Fail("texture page entry", "is at an odd offset");
        // The entry is used in place, so the font does not own it and the file image must outlive
        // the font.
        font->tpe = reinterpret_cast<const TPE*>(g_WadFile.image + offset);
        font->textureWidth = font->tpe->w;
        font->textureHeight = font->tpe->h;
        return true;
    }

    bool ReadGlyphs(CFont* font, uint32_t countAt)
    {
        const uint32_t count = Wad_ReadU32(At(countAt));
        // The offset list follows the count directly: for a newer entry at 1000 the count is at
        // 1056 and the list starts at 1060.
        if (count > INT32_MAX / 4 || !m_chunk.Holds(m_entry + countAt + 4ull, 4ull * count))
            return Fail("glyph count", "runs past the end of the chunk");
        font->glyphs.assign(count, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = Wad_ReadU32(At(countAt + 4ull + 4ull * i));
            if (offset == 0) continue;
            if (!m_chunk.Holds(offset, sizeof(CFontGlyph))) return Fail("glyph", "lies outside the chunk");
            if (offset % 2) return Fail("glyph", "is at an odd offset");
            auto* g = reinterpret_cast<CFontGlyph*>(g_WadFile.image + offset);
            // Each kerning pair is two 16-bit values, so a count of 3 needs 12 bytes after the
            // glyph record.
            if (g->kerningCount < 0 || !m_chunk.Holds(offset + sizeof(CFontGlyph), 4ull * static_cast<uint16_t>(g->kerningCount)))
                return Fail("kerning count", "runs past the end of the chunk");
            font->glyphs[i] = g;
        }
        font->SortGlyphs();  // empty offsets sort last and are not searched
        // Trailing empty slots are left out of the count that FindGlyph searches, though they stay
        // in the vector. Five offsets of which two are zero give glyphCount 3.
        font->glyphCount = static_cast<int32_t>(count);
        while (font->glyphCount > 0 && !font->glyphs[static_cast<size_t>(font->glyphCount) - 1]) --font->glyphCount;
        return true;
    }

    Range m_chunk;
    uint32_t m_index;
    Range m_pages;
    uint32_t m_entry = 0;
    std::string m_name;
};

}  // namespace

// A failure stops the load at that font and deletes it, while fonts stored before it remain in the
// table. A bad count or list is caught before the old table is emptied.
bool FONT_Load(const WadChunk& chunk)
{
    if (!chunk.Need(0, 4, "the font count")) return false;
    const uint32_t n = Wad_ReadU32(chunk.data);
    if (n > INT32_MAX / 4 || !chunk.Need(4, 4ull * n, "the font list")) return false;
    Font_ResizeTable(static_cast<int32_t>(n));
    const Range pages = PageEntryChunk();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4ull * i);
        // A zero offset leaves the slot empty, so the fonts after it keep their indices.
        if (offset == 0) continue;
        auto* font = new CFont();
        const char* assetName = nullptr;
        if (!EntryReader(chunk, i, pages).Load(offset, font, &assetName)) {
            delete font;
            return false;
        }
        // The table owns the font from here on.
        Font_StoreLoaded(static_cast<int32_t>(i), font, assetName);
    }
    return true;
}
