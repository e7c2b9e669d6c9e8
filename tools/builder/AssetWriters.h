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

// One TAGS asset entry: the key is (kind << 24) | index.
struct GameAssetTagsDesc {
    int32_t key = 0;
    std::vector<std::string> tags;
};

struct GameTagsDesc {
    bool write = false;
    uint32_t version = 1;
    std::vector<std::string> names;
    std::vector<GameAssetTagsDesc> assets;
};

// One BGND entry; the tile fields are written from version 2 on, the
// frames exactly as given (so counts and table may disagree on purpose).
struct GameBackgroundDesc {
    bool unused = false;
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    int32_t pageEntry = -1;  // index into the game's page entries; -1: none
    int32_t version = 2;
    int32_t tileWidth = 0, tileHeight = 0, separatorX = 0, separatorY = 0, columns = 0;
    int32_t frameCount = 0, tileCount = 0;
    int32_t sprite = 0;  // the sprite holding the tile images and masks
    // The image drawn from: the page entry of the sprite's first frame
    // (when pageEntry is not given).
    bool spriteImage = false;
    int64_t frameLength = 0;
    std::vector<uint32_t> frames;
};

// Where each entry was written (file offsets), for tests that damage a field.
struct BuiltAssetEntries {
    std::vector<uint32_t> pathAt;
    std::vector<uint32_t> timelineAt;
    std::vector<std::vector<uint32_t>> momentRecordAt;
    std::vector<uint32_t> tagAssetAt;  // TAGS asset entries
    uint32_t tagNamesAt = 0;           // the tag-name offset list
    std::vector<uint32_t> backgroundAt;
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

void Tags_WriteChunk(std::vector<uint8_t>* out, const GameTagsDesc& tags, BuiltAssetEntries* built);
// pageEntryAt gives the file offset of each page entry.
// Backgrounds drawn from their sprite's image take the page entry of its
// first frame; frameEntries[s][f] is sprite s's frame f page entry index.
void Backgrounds_TakeSpriteImages(std::vector<GameBackgroundDesc>* backgrounds,
                                  const std::vector<std::vector<int32_t>>& frameEntries);
void Backgrounds_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameBackgroundDesc>& backgrounds,
                            const std::vector<uint32_t>& pageEntryAt, BuiltAssetEntries* built);
