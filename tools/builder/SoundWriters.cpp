/*
 * Appends the three audio chunks to a growing buffer whose size serves as the current file offset,
 * so the buffer has to begin at the file's first byte. Each chunk writer hands WriteChunk a lambda
 * that writes one entry and returns its offset; WriteChunk then fills in the offset list and the
 * chunk size. AudioGroupFile_Write wraps a single AUDO chunk in a file of its own and can damage
 * it on purpose afterwards.
 */
#include "builder/SoundWriters.h"

#include "builder/ByteWriter.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

void PutF(Bytes* out, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    Bytes_Put(out, bits);
}

uint32_t Pos(const Bytes* out) { return static_cast<uint32_t>(out->size()); }

// Adds the text with a closing zero, then zeros up to a multiple of 4: from an aligned start "abc"
// takes 4 bytes and "abcd" takes 8.
uint32_t Text(Bytes* out, const std::string& text)
{
    const uint32_t at = Pos(out);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    return at;
}

// Header and offset list; the entries come from `entry`, which returns the
// entry's file offset (0 for none).
template <class Entry>
void WriteChunk(Bytes* out, const char* tag, size_t count, std::vector<uint32_t>* at, Entry&& entry)
{
    out->insert(out->end(), tag, tag + 4);
    const uint32_t sizeAt = Pos(out);
    Bytes_Put(out, 0);
    Bytes_Put(out, static_cast<uint32_t>(count));
    const uint32_t list = Pos(out);
    // Zeros hold the list's place, since an entry's offset is known only once it is reached.
    for (size_t i = 0; i < count; ++i) Bytes_Put(out, 0);
    at->assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        (*at)[i] = entry(i);
        // Patched through an offset, not a pointer, because entry(i) grows the buffer and may move
        // its memory.
        Bytes_Set(out, list + 4 * i, (*at)[i]);
    }
    // The size leaves out the tag and the size word itself, so a chunk without entries has size 4,
    // its count.
    Bytes_Set(out, sizeAt, Pos(out) - sizeAt - 4);
}

}  // namespace

void Sounds_WriteChunk(Bytes* out, const std::vector<GameSoundDesc>& sounds, BuiltSoundEntries* built)
{
    WriteChunk(out, "SOND", sounds.size(), &built->soundAt, [&](size_t i) -> uint32_t {
        const GameSoundDesc& s = sounds[i];
        if (s.unused) return 0;
        const uint32_t name = Text(out, s.name);
        const uint32_t file = Text(out, s.fileName);
        const uint32_t at = Pos(out);
        Bytes_Put(out, name);
        Bytes_Put(out, static_cast<uint32_t>(s.kind));
        Bytes_Put(out, s.flags);
        Bytes_Put(out, file);
        Bytes_Put(out, 0);
        PutF(out, s.gain);
        PutF(out, s.pitch);
        Bytes_Put(out, static_cast<uint32_t>(s.group));
        Bytes_Put(out, static_cast<uint32_t>(s.index));
        PutF(out, s.duration);
        return at;
    });
}

void AudioGroups_WriteChunk(Bytes* out, const std::vector<GameAudioGroupDesc>& groups, BuiltSoundEntries* built)
{
    WriteChunk(out, "AGRP", groups.size(), &built->groupAt, [&](size_t i) -> uint32_t {
        const GameAudioGroupDesc& g = groups[i];
        if (g.unused) return 0;
        const uint32_t name = Text(out, g.name);
        const uint32_t file = Text(out, g.fileName);
        const uint32_t at = Pos(out);
        Bytes_Put(out, name);
        Bytes_Put(out, file);
        return at;
    });
}

void AudioData_WriteChunk(Bytes* out, const std::vector<GameAudioDataDesc>& data, BuiltSoundEntries* built)
{
    WriteChunk(out, "AUDO", data.size(), &built->dataAt, [&](size_t i) -> uint32_t {
        if (data[i].unused) return 0;
        const uint32_t at = Pos(out);
        // The length is the true byte count without the padding: 5 bytes give length 5, the data
        // and 3 zeros.
        Bytes_Put(out, static_cast<uint32_t>(data[i].bytes.size()));
        out->insert(out->end(), data[i].bytes.begin(), data[i].bytes.end());
        while (out->size() % 4) out->push_back(0);
        return at;
    });
}

namespace {

// The fixed offsets hold only for the layout of AudioGroupFile_Write: 8 outer bytes, tag at 8,
// chunk size at 12, entry count at 16, offset list from 20. The two cases that need an entry
// change nothing when all are unused.
void Damage(Bytes* file, const std::vector<uint32_t>& entries, GroupFileDamage damage)
{
    const auto used = std::find_if(entries.begin(), entries.end(), [](uint32_t at) { return at != 0; });
    const uint32_t first = used == entries.end() ? 0 : *used;
    const auto size = static_cast<uint32_t>(file->size());
    switch (damage) {
    case GroupFileDamage::None: break;
    case GroupFileDamage::WrongTag: (*file)[11] = 'X'; break;
    case GroupFileDamage::SizeZero: Bytes_Set(file, 12, 0); break;
    case GroupFileDamage::CountPastEnd: Bytes_Set(file, 16, size / 4); break;
    case GroupFileDamage::OffsetPastEnd:
        if (used != entries.end()) Bytes_Set(file, 20 + 4 * static_cast<size_t>(used - entries.begin()), size);
        break;
    case GroupFileDamage::LengthPastEnd:
        // With one entry of 4 bytes the file is 32 bytes and the entry sits at 24: 32 - 24 - 4 = 4
        // bytes are there, and 5 is written.
        if (first) Bytes_Set(file, first, size - first - 4 + 1);
        break;
    }
}

}  // namespace

Bytes AudioGroupFile_Write(const std::vector<GameAudioDataDesc>& data, GroupFileDamage damage)
{
    Bytes file = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    BuiltSoundEntries built;
    AudioData_WriteChunk(&file, data, &built);
    // Set before the damage, so the outer size stays right in every damaged file.
    Bytes_Set(&file, 4, static_cast<uint32_t>(file.size() - 8));
    Damage(&file, built.dataAt, damage);
    return file;
}
