/*
 * Serialises debug information into one growing byte buffer. Sizes and offsets not known yet are
 * appended as zero words, and their positions kept so that Bytes_Set can fill them in once the
 * data behind them is placed. Offsets count from the start of the file, while a size leaves out
 * the eight bytes of tag and size word before it.
 */
#include "builder/DebugInfoWriter.h"

#include "builder/ByteWriter.h"

namespace {

// Returns the word's offset rather than a pointer, which stays usable when later growth moves the
// buffer.
size_t Append(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    Bytes_Set(&out, out.size() - 4, v);
    return out.size() - 4;
}

}  // namespace

// For the single name "ab" the entry word at 20 holds 24, the record at 24 holds 28, and the text
// ends at 31. The chunk size is then 31 - 16 = 15 and the body size 31 - 8 = 23.
std::vector<uint8_t> DebugInfo_Write(const std::vector<std::string>& instanceNames)
{
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
    const size_t body = Append(out, 0);
    out.insert(out.end(), {'I', 'N', 'S', 'T'});
    const size_t chunk = Append(out, 0);
    const size_t start = out.size();
    Append(out, uint32_t(instanceNames.size()));
    std::vector<size_t> entries;
    for (size_t i = 0; i < instanceNames.size(); ++i) entries.push_back(Append(out, 0));
    for (size_t i = 0; i < instanceNames.size(); ++i) {
        Bytes_Set(&out, entries[i], uint32_t(out.size()));
        const size_t record = Append(out, 0);
        // The record keeps its zero word, which marks a missing name.
        if (instanceNames[i].empty()) continue;
        Bytes_Set(&out, record, uint32_t(out.size()));
        out.insert(out.end(), instanceNames[i].begin(), instanceNames[i].end());
        out.push_back(0);
    }
    Bytes_Set(&out, chunk, uint32_t(out.size() - start));
    Bytes_Set(&out, body, uint32_t(out.size() - 8));
    return out;
}

std::vector<uint8_t> DebugInfo_WriteSources(const std::vector<DebugCodeSource>& sources)
{
    const auto n = uint32_t(sources.size());
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
    const size_t body = Append(out, 0);
    // DBGI: code entry i uses debug entry i.
    out.insert(out.end(), {'D', 'B', 'G', 'I'});
    size_t chunk = Append(out, 0);
    size_t start = out.size();
    Append(out, n);
    for (uint32_t i = 0; i < n; ++i) Append(out, i);
    // A second count, this time for the debug entries whose offsets follow.
    Append(out, n);
    std::vector<size_t> entries;
    for (uint32_t i = 0; i < n; ++i) entries.push_back(Append(out, 0));
    for (uint32_t i = 0; i < n; ++i) {
        Bytes_Set(&out, entries[i], uint32_t(out.size()));
        // Counts words, not pairs: three pairs give 6.
        Append(out, uint32_t(2 * sources[i].positions.size()));
        // Pairs go out in the order given, with no sorting, so the caller must supply them
        // ascending.
        for (const auto& [code, source] : sources[i].positions) {
            Append(out, uint32_t(code));
            Append(out, uint32_t(source));
        }
    }
    // Has to be filled in before chunk and start are reused for SCPT.
    Bytes_Set(&out, chunk, uint32_t(out.size() - start));
    // SCPT: a record per code entry, then the texts.
    out.insert(out.end(), {'S', 'C', 'P', 'T'});
    chunk = Append(out, 0);
    start = out.size();
    Append(out, n);
    std::vector<size_t> records;
    for (uint32_t i = 0; i < n; ++i) records.push_back(Append(out, 0));
    for (uint32_t i = 0; i < n; ++i) {
        Bytes_Set(&out, records[i], uint32_t(out.size()));
        // The record is this one word with its text right behind it, so a record at 100 holds 104.
        const size_t text = Append(out, 0);
        Bytes_Set(&out, text, uint32_t(out.size()));
        out.insert(out.end(), sources[i].text.begin(), sources[i].text.end());
        // The zeros after the terminator keep the next record on a four-byte boundary: a
        // five-character text takes 8 bytes.
        out.push_back(0);
        while (out.size() % 4 != 0) out.push_back(0);
    }
    Bytes_Set(&out, chunk, uint32_t(out.size() - start));
    Bytes_Set(&out, body, uint32_t(out.size() - 8));
    return out;
}
