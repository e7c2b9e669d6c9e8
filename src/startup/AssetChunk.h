// Checked reading of one entry of an asset chunk (paths, timelines, tile
// sets, tags): every field is tested against the chunk or the file before
// it is read, and a failure names the chunk, the entry and the field.
#pragma once

#include "startup/WadFile.h"

#include <cstdint>
#include <string>

class AssetEntryReader {
public:
    AssetEntryReader(const WadChunk& chunk, const char* entryKind, uint32_t index)
        : m_chunk(chunk), m_kind(entryKind), m_index(index)
    {
    }

    // The entry's first `bytes` bytes at a file offset inside the chunk.
    bool Begin(uint32_t offset, uint64_t bytes);
    // The text whose offset is the u32 at `relative` (0: none).
    bool Name(uint64_t relative, const char** name);
    // `bytes` from `relative` must lie inside the chunk.
    bool Need(uint64_t relative, uint64_t bytes, const char* field) const;
    const uint8_t* At(uint64_t relative) const { return g_WadFile.image + m_entry + relative; }
    uint32_t U32(uint64_t relative) const { return Wad_ReadU32(At(relative)); }
    int32_t I32(uint64_t relative) const { return Wad_ReadI32(At(relative)); }
    float F32(uint64_t relative) const;
    bool Fail(const char* field, const char* problem) const;
    uint32_t Entry() const { return m_entry; }

private:
    bool InsideChunk(uint64_t offset, uint64_t bytes) const;

    const WadChunk& m_chunk;
    const char* m_kind;
    uint32_t m_index;
    uint32_t m_entry = 0;
    std::string m_name;
};

// The slot count and the offset list at the chunk's start; false (with a
// failure naming the chunk) when they do not fit.
bool AssetChunk_Slots(const WadChunk& chunk, uint64_t at, uint32_t* count);
