// The benchmarks' Ogg Vorbis tone: made by the fixture program next to the
// build's programs (these programs live in the build's bench/ folder).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string Bench_BuildFolder()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/'));
}

// A 440 Hz tone written to path; false when the fixture program failed.
inline bool Bench_MakeOggTone(const std::string& path, int rate, int channels, double seconds)
{
    const std::string command = Bench_BuildFolder() + "/audio-fixtures ogg 440 " + std::to_string(rate) + " " +
                                std::to_string(channels) + " " + std::to_string(static_cast<int>(seconds * rate)) +
                                " 0.4 " + path;
    return system(command.c_str()) == 0;
}

inline std::vector<uint8_t> Bench_ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
