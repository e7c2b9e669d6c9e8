// Chunk payloads for the fuzz targets that feed one chunk of a builder-made
// game: the payload becomes the container's last chunk, so the offsets it
// holds count from its place in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void FuzzPayload_Put32(std::vector<uint8_t>* out, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The container `base` with the payload appended as chunk `tag`.
inline std::vector<uint8_t> FuzzPayload_Container(const std::vector<uint8_t>& base, const char (&tag)[5],
                                                  const uint8_t* payload, size_t size)
{
    std::vector<uint8_t> image = base;
    image.insert(image.end(), tag, tag + 4);
    image.insert(image.end(), 4, 0);
    FuzzPayload_Put32(&image, static_cast<uint32_t>(image.size()) - 4, static_cast<uint32_t>(size));
    image.insert(image.end(), payload, payload + size);
    FuzzPayload_Put32(&image, 4, static_cast<uint32_t>(image.size()) - 8);
    return image;
}

// Writes payload words; Here() is the file offset of the next byte.
struct FuzzPayloadWriter {
    uint32_t at;  // file offset of the payload's first byte
    std::vector<uint8_t> out;

    uint32_t Here() const { return at + static_cast<uint32_t>(out.size()); }
    uint32_t Word(uint32_t v)
    {
        const uint32_t local = static_cast<uint32_t>(out.size());
        out.resize(out.size() + 4);
        FuzzPayload_Put32(&out, local, v);
        return local;
    }
    void Patch(uint32_t local, uint32_t v) { FuzzPayload_Put32(&out, local, v); }
    // A terminated text padded to a word; returns its file offset.
    uint32_t Text(const char* text)
    {
        const uint32_t where = Here();
        for (const char* c = text;; ++c) {
            out.push_back(static_cast<uint8_t>(*c));
            if (!*c) break;
        }
        while (out.size() % 4) out.push_back(0);
        return where;
    }
};

// Calls `run` with every copy of the seed that has one word set to 0, -1,
// INT32_MAX, 1 or the word's own file offset (a list pointing at itself).
template <typename Run>
void FuzzPayload_EachOneWordDamage(const std::vector<uint8_t>& seed, uint32_t payloadAt, Run run)
{
    for (size_t at = 0; at + 4 <= seed.size(); at += 4) {
        for (uint32_t value : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 1u, payloadAt + static_cast<uint32_t>(at)}) {
            std::vector<uint8_t> damaged = seed;
            FuzzPayload_Put32(&damaged, static_cast<uint32_t>(at), value);
            run(damaged);
        }
    }
}
