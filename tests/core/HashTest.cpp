/*
 * Compares the Murmur and CRC-32 functions with fixed expected values. Each Murmur row goes
 * through the function that takes a length and a seed, and where possible through the C string one
 * as well.
 */
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hash_test {

namespace {

TEST(Hash, MurmurMatchesPublishedVectors)
{
    struct Case {
        // A std::string keeps its length, so the row of four zero bytes is hashed in full.
        std::string bytes;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
        {"\x21\x43\x65", 0, 0x7E4A8634},
        {"hello", 0, 0x248BFA47},
        // Tail bytes above 0x7F must be taken unsigned.
        {"abc\xC3\xA9", 0, 0xCCA13541},
        {"\xE2\x82\xAC", 0, 0x5B43FCA5},
        {"\xF0\x9F\x98\x80\xE2\x82\xAC", 0, 0xCF1AE990},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hash_Murmur3(c.bytes.data(), c.bytes.size(), c.seed), c.hash) << c.bytes;
        // The C string form takes no seed and must match seed 0. It would stop at a zero byte, so
        // rows containing one are left out.
        if (c.seed == 0 && c.bytes.find('\0') == std::string::npos) {
            EXPECT_EQ(Hash_MurmurString(c.bytes.c_str()), c.hash) << c.bytes;
        }
    }
}

TEST(Hash, CRC32)
{
    const uint32_t* table = CRC32_Table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);

    EXPECT_EQ(CRC32_Compute("123456789", 9), 0xCBF43926u);
    // With no input the start value 0xFFFFFFFF is just inverted, giving 0.
    EXPECT_EQ(CRC32_Compute("", 0), 0u);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(CRC32_Compute(fox, strlen(fox)), 0x414FA339u);
    // A running value carries across pieces.
    uint32_t running = CRC32_Update(0xFFFFFFFF, fox, 10);
    running = CRC32_Update(running, fox + 10, strlen(fox) - 10);
    // CRC32_Update returns the value before the final inversion, so pieces can be chained and the
    // caller inverts once at the end.
    EXPECT_EQ(~running, 0x414FA339u);
}

}  // namespace

}  // namespace hash_test
