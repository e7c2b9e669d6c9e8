// The builder's PATH and TMLN chunks. Names are written inline before
// their entries; moment actions are event records of the object writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GamePathDesc {
    bool unused = false;
    std::string name;
    int32_t kind = 0;
    bool closed = true;
    int32_t precision = 4;
    std::vector<std::vector<float>> points;  // x, y, speed
};

struct GameMomentDesc {
    int32_t time = 0;
    std::string code;  // code entry name; empty: no event record
};

struct GameTimelineDesc {
    bool unused = false;
    std::string name;
    std::vector<GameMomentDesc> moments;
};

// Where each entry was written (file offsets), for tests that damage a field.
struct BuiltAssetEntries {
    std::vector<uint32_t> pathAt;
    std::vector<uint32_t> timelineAt;
    std::vector<std::vector<uint32_t>> momentRecordAt;
};

// One event record {number, action count, action offset} and its action
// (the code index at byte 32; -1: none); no action at all when noAction.
void Objects_WriteEventRecord(std::vector<uint8_t>* out, int32_t number, int32_t codeIndex, bool noAction,
                              uint32_t* actionAt);

void Paths_WriteChunk(std::vector<uint8_t>* out, const std::vector<GamePathDesc>& paths, BuiltAssetEntries* built);
// codeIndex gives the code index of a code entry name.
void Timelines_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameTimelineDesc>& timelines,
                          int32_t (*codeIndex)(const std::string& name, const void* context), const void* context,
                          BuiltAssetEntries* built);
