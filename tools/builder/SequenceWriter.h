// The builder's sequence records: the SEQN chunk's entries and the
// sequence block of a sprite share one layout (name, playback settings,
// broadcast messages, track tree, events, moments).
#pragma once

#include "builder/CurveWriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A SEQN track record. The model name is written as given (prefix
// included); keyframe channels are raw words, the channel number first,
// then (string and text channels) a text and the words after it, then
// (real and colour channels) an embedded curve when one is given.
struct GameSequenceTrackDesc {
    struct Channel {
        std::vector<uint32_t> words{};
        std::optional<GameCurveDesc> curve{};
        std::optional<std::string> text{};
        std::vector<uint32_t> wordsAfterText{};
    };
    struct Keyframe {
        float frame = 0, length = 0;
        bool stretch = false;
        std::vector<Channel> channels;
    };
    std::string model{}, name{};
    int32_t paramId = 0, traits = 0;
    bool applyOnce = false;
    std::vector<std::pair<uint32_t, uint32_t>> tags{};  // kind, linked id (kind 0 only)
    std::vector<std::string> owned{};                 // "VXAnimCurve" takes the next of ownedCurves
    std::vector<GameCurveDesc> ownedCurves{};
    std::vector<GameSequenceTrackDesc> subTracks{};
    bool keyframeSection = true;  // false for the types without keyframes
    bool interpolated = false;    // real, colour, audio effect: the word first
    uint32_t interpolation = 0;
    std::vector<Keyframe> keyframes{};
};

// A sequence record: name, playback settings, messages, tracks, events and
// moments.
struct GameSequenceDesc {
    std::string name;
    float length = 0;
    int32_t playbackType = 0;
    float playbackSpeed = 1;
    int32_t playbackSpeedType = 0;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1;
    // Broadcast-message keyframes: frame, then the messages of channel 0.
    std::vector<std::pair<float, std::vector<std::string>>> messages{};
    std::vector<GameSequenceTrackDesc> tracks{};
    std::vector<std::pair<int32_t, std::string>> events{};  // event index, function
    // Moment keyframes: frame, then channel 0's function ("" for none).
    std::vector<std::pair<float, std::string>> moments{};
};

// Writes the word that points at a text; optional: an empty text is offset 0.
using SequenceTextWriter = std::function<void(const std::string& text, bool optional)>;

// One sequence record at the end of out (its texts through `text`).
void Sequences_WriteRecord(std::vector<uint8_t>* out, const GameSequenceDesc& q, const SequenceTextWriter& text);
// The whole SEQN chunk, header included, its texts after the records
// (offsets are positions in out).
void Sequences_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameSequenceDesc>& sequences);
