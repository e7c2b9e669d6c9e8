// Animation curves of a game description and the ACRV chunk they become:
// per curve its name, channels (name, type, iterations) and points (x,
// value and the four handle words).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GameCurvePointDesc {
    float x = 0, value = 0, inX = 0, inY = 0, outX = 0, outY = 0;
};

struct GameCurveChannelDesc {
    std::string name;
    int32_t type = 0;  // 0 linear, 1 catmull-rom, 2 bezier
    int32_t iterations = 16;
    std::vector<GameCurvePointDesc> points;
};

struct GameCurveDesc {
    std::string name;
    bool unused = false;  // an entry offset of 0
    std::vector<GameCurveChannelDesc> channels;
};

// One curve record (name, an unread word, the channels) at the end of out;
// texts go after it. Offsets are positions in out.
void Curves_WriteRecord(std::vector<uint8_t>* out, const GameCurveDesc& curve);
// A curve record after its name (an unread word, the channels), as
// sequences embed it; text(t) writes the word that points at a text.
void Curves_WriteBody(std::vector<uint8_t>* out, const GameCurveDesc& curve,
                      const std::function<void(const std::string&)>& text);
// The whole ACRV chunk, header included.
void Curves_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameCurveDesc>& curves);
