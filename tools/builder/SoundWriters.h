// The builder's SOND, AGRP and AUDO chunks. Every SOND field is written
// (the unread words too); names sit inline before their entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameSoundDesc {
    bool unused = false;  // offset 0
    std::string name;
    int32_t kind = 101;
    uint32_t flags = 0;  // the word after the kind
    std::string fileName;
    // A streamed sound's file, written beside the game under fileName.
    std::vector<uint8_t> file;
    float gain = 1.0f;
    float pitch = 1.0f;  // the unread word at 24
    int32_t group = 0;
    int32_t index = 0;  // of its data in the group's AUDO chunk
    float duration = 0;
};

struct GameAudioGroupDesc {
    bool unused = false;
    std::string name;
    std::string fileName;
};

// One AUDO entry: encoded bytes, or (unused) offset 0.
struct GameAudioDataDesc {
    bool unused = false;
    std::vector<uint8_t> bytes;
};

// Where each entry was written (file offsets; 0 for unused ones).
struct BuiltSoundEntries {
    std::vector<uint32_t> soundAt;
    std::vector<uint32_t> groupAt;
    std::vector<uint32_t> dataAt;
};

void Sounds_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameSoundDesc>& sounds, BuiltSoundEntries* built);
void AudioGroups_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameAudioGroupDesc>& groups,
                            BuiltSoundEntries* built);
void AudioData_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameAudioDataDesc>& data,
                          BuiltSoundEntries* built);

// Ways to damage a group file, for the loader's tests and fuzz seeds.
enum class GroupFileDamage {
    None,
    WrongTag,       // "AUDX" in place of "AUDO"
    SizeZero,       // the chunk size word is 0
    CountPastEnd,   // the entry count runs past the file
    OffsetPastEnd,  // the first entry's offset is the file's size
    LengthPastEnd,  // the first entry's length runs one byte past the file
};

// An audio group's own file: 8 outer bytes ("FORM", size of the rest), then
// one AUDO chunk whose entry offsets count from the start of the file.
std::vector<uint8_t> AudioGroupFile_Write(const std::vector<GameAudioDataDesc>& data,
                                          GroupFileDamage damage = GroupFileDamage::None);
