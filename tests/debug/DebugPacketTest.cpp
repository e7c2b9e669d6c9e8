// The command decoder in process, against containers and a buffer: a table
// of lying requests, then many random ones for every command number. No
// count or index may take a reply past what the request and the data hold.
#include "debug/DebugCommands.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Request(uint32_t command, const std::vector<uint32_t>& words, uint32_t size = 0)
{
    std::vector<uint8_t> bytes(16 + 4 * words.size());
    const uint32_t head[4] = {0xBE11C0DEu, 44u, size ? size : uint32_t(bytes.size()), command};
    std::memcpy(bytes.data(), head, 16);
    if (!words.empty()) std::memcpy(bytes.data() + 16, words.data(), 4 * words.size());
    return bytes;
}

uint32_t Word(const DebugReply& reply, size_t at)
{
    uint32_t w = 0;
    if (at + 4 <= reply.Size()) std::memcpy(&w, reply.Bytes().data() + at, 4);
    return w;
}

class DebugPackets : public testing::Test {
protected:
    void SetUp() override
    {
        list = g_DSLists.Add(new CDSList());
        RValue v = {{2.0}, 0, RV_NUMBER};
        for (int i = 0; i < 10; ++i) g_DSLists.At(list)->Add(&v);
        buffer = Buffer_Create(3000, 0, 1);
    }
    void TearDown() override
    {
        delete g_DSLists.At(list);
        g_DSLists.Free(list);
        Buffer_FreeSlot(buffer);
    }
    int32_t list = -1, buffer = -1;
};

struct LyingCase {
    const char* what;
    uint32_t command;
    std::vector<uint32_t> words;
    uint32_t wantCount;  // the count word the reply carries at offset 12
};

TEST_F(DebugPackets, CountsAreCutToTheRequestAndBadIdsAreMarked)
{
    const LyingCase cases[] = {
        {"instances: a million ids, one sent", 7, {1000000, 5}, 1},
        {"structs: two handles claimed, half of one sent", 8, {2, 0x10}, 0},
        {"arrays: forged handle", 12, {1, 0x10, 0, 0}, 1},
        {"containers: huge count", 13, {0xFFFFFFFFu, 0, 0, 0}, 1},
        {"buffers: count past the end", 16, {0x7FFFFFFF}, 0},
        {"images: count past the end", 18, {500, 1, 1}, 1},
        {"batch: count past the end", 19, {1000}, 0},
        {"batch: an unknown sub-command ends it", 19, {3, 99, 7, 7}, 1},
    };
    for (const LyingCase& c : cases) {
        const std::vector<uint8_t> request = Request(c.command, c.words);
        DebugReply reply;
        ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply)) << c.what;
        EXPECT_EQ(c.wantCount, Word(reply, 12)) << c.what;
        EXPECT_EQ(reply.Size(), Word(reply, 4)) << c.what;
    }
    // A forged struct handle is answered invalid, not followed.
    const std::vector<uint8_t> forged = Request(8, {1, 0x1000, 0});
    DebugReply reply;
    Debug_HandleRequest(forged.data(), forged.size(), reply);
    EXPECT_EQ(0u, Word(reply, 24));
}

TEST_F(DebugPackets, ListRangesAndBufferBlocksFollowTheirRules)
{
    DebugReply reply;
    std::vector<uint8_t> request = Request(13, {1, 0, uint32_t(list), 20});
    Debug_HandleRequest(request.data(), request.size(), reply);
    EXPECT_EQ(10u, Word(reply, 28));  // total
    EXPECT_EQ(0u, Word(reply, 32));   // nothing from 20 on
    request = Request(16, {1, uint32_t(buffer), 5});
    Debug_HandleRequest(request.data(), request.size(), reply);
    EXPECT_EQ(3000u, Word(reply, 20));
    EXPECT_EQ(2048u, Word(reply, 36));
    EXPECT_EQ(952u, Word(reply, 40));
    EXPECT_EQ(44u + 952u, reply.Size());
    request = Request(16, {1, uint32_t(buffer), 0xFFFFFFFFu});
    Debug_HandleRequest(request.data(), request.size(), reply);
    EXPECT_EQ(2048u, Word(reply, 36));
}

// A small request cannot make a huge reply: past the reply limit, buffer
// blocks are answered "not available", as for a buffer that does not exist.
TEST_F(DebugPackets, BufferBlocksPastTheReplyLimitAreMarkedNotAvailable)
{
    constexpr uint32_t kItemBytes = 4 + 24 + 1024;
    const uint32_t whole = uint32_t(kDebugReplyLimit / kItemBytes) + 1;  // the first item that starts past it
    std::vector<uint32_t> words{whole + 2};
    for (uint32_t i = 0; i < whole + 2; ++i) {
        words.push_back(uint32_t(buffer));
        words.push_back(0);
    }
    const std::vector<uint8_t> request = Request(16, words);
    DebugReply reply;
    ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply));
    EXPECT_EQ(whole + 2, Word(reply, 12)) << "every item is answered";
    const size_t full = 16 + size_t(whole) * kItemBytes;
    ASSERT_EQ(full + 2 * 8, reply.Size()) << "the last two items carry only their marker";
    EXPECT_LT(full - kItemBytes, kDebugReplyLimit) << "the last full item started below the limit";
    EXPECT_GE(full, kDebugReplyLimit);
    EXPECT_EQ(uint32_t(buffer), Word(reply, full));
    EXPECT_EQ(0xFFFFFFFFu, Word(reply, full + 4));
}

// Command 17: a list entry inside the list is replaced; outside it, or in a
// container that does not exist, nothing changes and 0 is answered.
TEST_F(DebugPackets, SettingAnEntryStoresOnlyInsideTheContainer)
{
    const uint64_t seven = 0x401C000000000000ull;  // 7.0
    struct {
        uint32_t id, position;
        uint32_t answer;
    } cases[] = {{uint32_t(list), 3, 1}, {uint32_t(list), 10, 0}, {uint32_t(list), 0xFFFFFFFFu, 0}, {9999, 0, 0}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> request =
            Request(19, {1, 17, 0, c.id, c.position, 0, 0, uint32_t(seven), uint32_t(seven >> 32)});
        DebugReply reply;
        Debug_HandleRequest(request.data(), request.size(), reply);
        EXPECT_EQ(c.answer, Word(reply, 20)) << c.position;
    }
    EXPECT_EQ(7.0, g_DSLists.At(list)->m_entries[3].real);
    EXPECT_EQ(2.0, g_DSLists.At(list)->m_entries[0].real);
}

TEST_F(DebugPackets, RandomRequestsOfEveryCommandAreAnsweredWithinBounds)
{
    std::mt19937 random(85);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint32_t> words(random() % 12);
        for (uint32_t& w : words) w = random() % 4 == 0 ? random() : random() % 8;
        const uint32_t command = random() % 24;
        if (command == 3 || command == 4 || command == 6 || command == 14 || command == 20) continue;
        std::vector<uint8_t> request = Request(command, words);
        request.resize(request.size() - random() % 3);  // cut mid-word sometimes
        if (request.size() < 16) continue;
        DebugReply reply;
        if (Debug_HandleRequest(request.data(), request.size(), reply)) ASSERT_EQ(reply.Size(), Word(reply, 4));
    }
}

}  // namespace
