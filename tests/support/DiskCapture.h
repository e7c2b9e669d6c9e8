// What the numpy script beside the test support measures in a file SDL's
// disk driver wrote (48 kHz stereo float): per channel the main frequency,
// the level in dB and the first and last frames above the threshold.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

struct ChannelMeasure {
    double hz = 0, db = 0;
    long first = -1, last = -1;
};

inline std::vector<ChannelMeasure> MeasureCapture(const std::string& path)
{
    const std::string command =
        "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/audio_signal.py " + path + " 48000 2 1e-4";
    std::vector<ChannelMeasure> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        ChannelMeasure m;
        std::istringstream(line) >> m.hz >> m.db >> m.first >> m.last;
        out.push_back(m);
    }
    pclose(pipe);
    return out;
}
