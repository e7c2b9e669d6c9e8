/*
 * Serialises a game's page entries into TPAG and its texture pages into TXTR, as little-endian
 * words and halves. Both chunks hold a count, a list of offsets and then the records; the list is
 * reserved first and each slot is set when its record's position is known. Offsets count from the
 * start of the buffer, so the buffer must hold the file from its first byte. The same offsets are
 * kept in the result, and WritePages uses them itself to go back and fill in the data offsets.
 */
#include "builder/TextureChunks.h"

#include "builder/ByteWriter.h"

namespace {

void PutLowBytes(std::vector<uint8_t>* out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Pad4(std::vector<uint8_t>* out)
{
    while (out->size() % 4) out->push_back(0);
}

// Returns the position of the chunk header, which End needs to set the size word left at 0 here.
// The offset recorded in the result lies past the 8 header bytes: a header at 100 is recorded as
// 108.
size_t Begin(std::vector<uint8_t>* out, const char* tag, BuiltGame* result)
{
    Pad4(out);
    const size_t at = out->size();
    result->chunks.emplace(std::string(tag, 4), static_cast<uint32_t>(at + 8));
    out->insert(out->end(), tag, tag + 4);
    PutLowBytes(out, 0, 4);
    return at;
}

// The padding belongs to the chunk, so that the next chunk header follows it directly.
void End(std::vector<uint8_t>* out, size_t at)
{
    Pad4(out);
    // The size leaves out the 8 header bytes: a header at 100 and a padded end at 132 give 24.
    Bytes_Set(out, at + 4, static_cast<uint32_t>(out->size() - at - 8));
}

void WriteEntries(const GameDescription& game, std::vector<uint8_t>* out, BuiltGame* result)
{
    const size_t chunk = Begin(out, "TPAG", result);
    PutLowBytes(out, static_cast<uint32_t>(game.pageEntries.size()), 4);
    const size_t list = out->size();
    // Reserves the offset list as zeros. Appending records may move the buffer, so the list is
    // reached by position and not by a kept pointer.
    out->resize(list + 4 * game.pageEntries.size());
    for (size_t i = 0; i < game.pageEntries.size(); ++i) {
        const TPE& e = game.pageEntries[i];
        const auto at = static_cast<uint32_t>(out->size());
        Bytes_Set(out, list + 4 * i, at);
        result->tpeAt.push_back(at);
        // Eleven 16-bit fields make a record of 22 bytes with no padding between, so a second
        // record starts 22 bytes after the first.
        for (int16_t v : {e.x, e.y, e.w, e.h, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight, e.untrimmedWidth,
                          e.untrimmedHeight, e.texturePage})
            PutLowBytes(out, static_cast<uint16_t>(v), 2);
    }
    End(out, chunk);
}

void WritePages(const GameDescription& game, std::vector<uint8_t>* out, BuiltGame* result)
{
    const size_t chunk = Begin(out, "TXTR", result);
    const auto& pages = game.texturePages;
    PutLowBytes(out, static_cast<uint32_t>(pages.size()), 4);
    const size_t list = out->size();
    out->resize(list + 4 * pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const GameTexturePageDesc& p = pages[i];
        const auto at = static_cast<uint32_t>(out->size());
        Bytes_Set(out, list + 4 * i, at);
        result->texturePageAt.push_back(at);
        PutLowBytes(out, p.flags, 4);
        PutLowBytes(out, p.mips, 4);
        PutLowBytes(out, static_cast<uint32_t>(p.data.size()), 4);
        PutLowBytes(out, static_cast<uint16_t>(p.width), 4);
        PutLowBytes(out, static_cast<uint16_t>(p.height), 4);
        PutLowBytes(out, p.fileNumber, 4);
        PutLowBytes(out, 0, 4);  // data offset, set below
    }
    // The images go in a second pass so that all the records lie together ahead of them.
    for (size_t i = 0; i < pages.size(); ++i) {
        // A page without data keeps offset 0 and adds no bytes.
        uint32_t at = 0;
        if (!pages[i].data.empty()) {
            Pad4(out);
            at = static_cast<uint32_t>(out->size());
            out->insert(out->end(), pages[i].data.begin(), pages[i].data.end());
        }
        // The data offset is the seventh word of the record, after six words of 4 bytes.
        Bytes_Set(out, result->texturePageAt[i] + 24, at);
        result->texturePageDataAt.push_back(at);
    }
    End(out, chunk);
}

}  // namespace

void TextureChunks_Write(const GameDescription& game, std::vector<uint8_t>* out, BuiltGame* result)
{
    // When just one of the two lists is filled, both chunks are still written, the other with a
    // count of 0.
    if (game.pageEntries.empty() && game.texturePages.empty()) return;
    WriteEntries(game, out, result);
    WritePages(game, out, result);
}

std::vector<uint8_t> TextureChunks_Raw(int32_t width, int32_t height, uint32_t kind, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    PutLowBytes(&out, static_cast<uint32_t>(width), 4);
    PutLowBytes(&out, static_cast<uint32_t>(height), 4);
    PutLowBytes(&out, kind, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}
