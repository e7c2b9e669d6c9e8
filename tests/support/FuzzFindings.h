// A fuzz target's corpus in fuzz/corpus/NAME: its seeds (seed-N), and the
// inputs with which it once found a fault, kept beside them as found-*:
// each stays a test of the reader it broke.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::vector<uint8_t>> FuzzFindings(const std::string& target)
{
    const std::filesystem::path folder = std::filesystem::path(RAVLIN_SOURCE_DIR) / "fuzz/corpus" / target;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("found-", 0) == 0) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// The bytes of seed N (empty when there is none).
inline std::vector<uint8_t> FuzzSeed(const std::string& target, size_t index)
{
    std::filesystem::path path = std::filesystem::path(RAVLIN_SOURCE_DIR) / "fuzz/corpus" / target / "seed-";
    path += std::to_string(index);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
