#include "collide/CollidingKeys.h"

#include "core/Hash.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <utility>

namespace {

// Two different 7-letter chunks with one CRC, found by drawing chunks until
// two collide (a few hundred thousand draws).
const std::pair<std::string, std::string>& ChunkPair()
{
    static const std::pair<std::string, std::string> pair = [] {
        std::mt19937 random(5);
        std::unordered_map<uint32_t, std::string> seen;
        for (;;) {
            std::string s(7, 'a');
            for (char& c : s) c = "abcdefghijklmnopqrstuvwxyz"[random() % 26];
            auto [it, added] = seen.emplace(CRC32_Compute(s.data(), s.size()), s);
            if (!added && it->second != s) return std::make_pair(it->second, s);
        }
    }();
    return pair;
}

}  // namespace

std::string CollidingKey(int number, int places)
{
    const auto& [first, second] = ChunkPair();
    std::string key;
    for (int bit = 0; bit < places; ++bit) key += (number >> bit) & 1 ? second : first;
    return key;
}
