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
