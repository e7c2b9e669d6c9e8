/*
 * Reads the fields of one chunk entry by offsets relative to its start and reports damage with the
 * chunk, entry and field named. Begin must come first, as it sets the base for all later offsets.
 * The plain getters do not check, so Begin or Need has to cover the bytes beforehand.
 */
#include "startup/AssetChunk.h"

#include <cstring>

bool AssetEntryReader::InsideChunk(uint64_t offset, uint64_t bytes) const
{
    const uint64_t start = static_cast<uint64_t>(m_chunk.data - g_WadFile.image);
    // Subtracts rather than adds, so huge values cannot wrap around. With start 100 and size 50,
    // offset 140 allows 10 bytes but not 11.
    return offset >= start && offset - start <= m_chunk.size && bytes <= m_chunk.size - (offset - start);
}

bool AssetEntryReader::Begin(uint32_t offset, uint64_t bytes)
{
    m_entry = offset;
    if (!InsideChunk(offset, bytes)) return Fail("entry", "lies outside the chunk");
    return true;
}

bool AssetEntryReader::Name(uint64_t relative, const char** name)
{
    bool ok;
    *name = Wad_Text(U32(relative), &ok);
    if (!ok) return Fail("name", "is not terminated inside the file");
    // From here on failures quote the name; an entry without one is reported by its index alone.
    if (*name) m_name = *name;
    return true;
}

bool AssetEntryReader::Need(uint64_t relative, uint64_t bytes, const char* field) const
{
    if (InsideChunk(m_entry + relative, bytes)) return true;
    return Fail(field, "runs past the end of the chunk");
}

float AssetEntryReader::F32(uint64_t relative) const
{
    const uint32_t bits = U32(relative);
    float f;
    // Copies the bits, since the stored word is the float's representation and not a number to
    // convert.
    memcpy(&f, &bits, 4);
    return f;
}

bool AssetEntryReader::Fail(const char* field, const char* problem) const
{
    const std::string tag = m_chunk.Name();
    if (m_name.empty())
        return Wad_Fail("Damaged game file: chunk %s, %s %u: %s %s\n", tag.c_str(), m_kind, m_index, field, problem);
    return Wad_Fail("Damaged game file: chunk %s, %s %u (%s): %s %s\n", tag.c_str(), m_kind, m_index, m_name.c_str(),
                    field, problem);
}

bool AssetChunk_Slots(const WadChunk& chunk, uint64_t at, uint32_t* count)
{
    if (!chunk.Need(at, 4, "the slot count")) return false;
    *count = Wad_ReadU32(chunk.data + at);
    // A count that would not fit a signed 32-bit integer is turned into an impossible size, so it
    // fails with the usual message.
    if (*count >= static_cast<uint32_t>(INT32_MAX)) return chunk.Need(at + 4, UINT64_MAX / 2, "the slot list");
    // The multiplication is done in 64 bits; in 32 bits a count of 1073741824 would wrap to 0 and
    // pass.
    return chunk.Need(at + 4, 4ull * *count, "the slot list");
}
