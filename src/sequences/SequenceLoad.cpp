// The SEQN chunk, least form: each entry's name and length make a
// sequence of the entry's index; tracks, keyframes and events are read
// with the sequence player.
#include "sequences/Sequence.h"

#include "startup/WadFile.h"

namespace {

constexpr uint32_t kNameAt = 0, kLengthAt = 16, kEntryBytes = 20;

bool LoadEntry(uint32_t offset, uint32_t index)
{
    if (offset == 0) {
        Sequence_Add(nullptr, 0);
        return true;
    }
    const uint8_t* entry = Wad_At(offset, kEntryBytes);
    if (!entry) return Wad_Fail("Damaged game file: sequence %u at %u lies outside the file\n", index, offset);
    bool ok = true;
    const char* name = Wad_Text(Wad_ReadU32(entry + kNameAt), &ok);
    if (!ok) return Wad_Fail("Damaged game file: sequence %u has a name outside the file\n", index);
    Sequence_Get(Sequence_Add(name, Wad_ReadF32(entry + kLengthAt)))->fromGameData = true;
    return true;
}

}  // namespace

bool SEQN_Load(const WadChunk& chunk)
{
    if (!chunk.Need(0, 8, "entry count")) return false;
    const int32_t count = Wad_ReadI32(chunk.data + 4);
    if (count < 1) return true;
    if (!chunk.Need(8, 4ull * static_cast<uint32_t>(count), "entry offsets")) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!LoadEntry(Wad_ReadU32(chunk.data + 8 + 4ull * i), static_cast<uint32_t>(i))) return false;
    return true;
}
