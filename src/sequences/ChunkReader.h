// A cursor over one record of a sequence-family chunk (SEQN, ACRV): every
// read is bounded by the chunk, every text by the file, so damaged counts,
// offsets and strings stop the read instead of leaving the image.
#pragma once

#include "startup/WadFile.h"

#include <cstdint>
#include <optional>
#include <string>

class ChunkReader {
public:
    // The record at a file offset inside the chunk.
    ChunkReader(const WadChunk& chunk, uint64_t fileOffset)
        : m_begin(chunk.offset + 8ull), m_end(m_begin + chunk.size), m_at(fileOffset)
    {
        m_ok = m_at >= m_begin && m_at <= m_end;
    }

    bool Ok() const { return m_ok; }
    uint64_t At() const { return m_at; }
    // Whether n records of the size still fit (so that a count can be trusted).
    bool Fits(int64_t n, uint64_t recordBytes)
    {
        m_ok = m_ok && n >= 0 && static_cast<uint64_t>(n) <= (m_end - m_at) / recordBytes;
        return m_ok;
    }
    uint32_t U32()
    {
        const uint8_t* p = Take(4);
        return p ? Wad_ReadU32(p) : 0;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint8_t* p = Take(4);
        return p ? Wad_ReadF32(p) : 0;
    }
    // A string offset's text (null for offset 0).
    const char* Text()
    {
        bool ok = true;
        const char* text = Wad_Text(U32(), &ok);
        m_ok = m_ok && ok;
        return m_ok ? text : nullptr;
    }
    // A copy of a string offset's text; empty for offset 0.
    std::optional<std::string> TextCopy()
    {
        const char* text = Text();
        return text ? std::optional<std::string>(text) : std::nullopt;
    }
    void Skip(uint64_t bytes) { Take(bytes); }
    // Moves to the next multiple of 4 counted from the start of the file.
    void AlignTo4() { Skip((4 - m_at % 4) % 4); }

private:
    const uint8_t* Take(uint64_t bytes)
    {
        m_ok = m_ok && bytes <= m_end - m_at && Wad_HasRange(m_at, bytes);
        if (!m_ok) return nullptr;
        const uint8_t* p = g_WadFile.image + m_at;
        m_at += bytes;
        return p;
    }

    uint64_t m_begin, m_end, m_at;
    bool m_ok;
};

// The damaged-entry failure of a chunk; false.
inline bool Chunk_DamagedEntry(const char* tag, int32_t entry)
{
    return Wad_Fail("Damaged %s chunk: entry %d is outside the file\n", tag, entry);
}

// Walks a chunk's entry list (an unread word, the count, the entry offsets):
// for each entry `read(reader, i)` fills the entry's object from its record,
// or `read(null, i)` makes an empty one for an offset of 0. False after the
// damaged-entry failure when the list or a record leaves the chunk.
template <class Read>
bool Chunk_ReadEntries(const WadChunk& chunk, const char* tag, Read read)
{
    if (!chunk.Need(0, 8, "entry count")) return false;
    const int32_t count = Wad_ReadI32(chunk.data + 4);
    ChunkReader offsets(chunk, chunk.offset + 16ull);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = offsets.U32();
        if (!offsets.Ok()) return Chunk_DamagedEntry(tag, i);
        if (offset == 0) {
            read(nullptr, i);
            continue;
        }
        ChunkReader record(chunk, offset);
        if (!read(&record, i)) return Chunk_DamagedEntry(tag, i);
    }
    return true;
}
