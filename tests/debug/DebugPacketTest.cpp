// The command decoder in process, against containers and a buffer: a table
// of lying requests, then many random ones for every command number. No
// count or index may take a reply past what the request and the data hold,
// nor past the limits of one request (items, and reply bytes: a big array,
// struct, container or image named again and again).
#include "support/CaptureFd.h"
#include "support/ObjectsOutsideAGame.h"
#include "support/OffscreenDevice.h"

#include "core/ScriptArray.h"
#include "debug/DebugCommands.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "flex/FlexPanelNodes.h"
#include "flex/FlexPanelStruct.h"
#include "gfx/Surface.h"
#include "vm/ValueMakers.h"
#include "world/FrameLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace debug_packet_test {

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
        // A random request may have asked frames to stop waiting for their slot.
        g_FrameTiming.frameWaitEnabled = true;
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
        if (Debug_HandleRequest(request.data(), request.size(), reply)) {
            ASSERT_EQ(reply.Size(), Word(reply, 4));
        }
    }
}

// --- The limits of one request -----------------------------------------------------

std::vector<uint32_t> Repeated(const std::vector<uint32_t>& item, uint32_t times)
{
    std::vector<uint32_t> words{times};
    for (uint32_t i = 0; i < times; ++i) words.insert(words.end(), item.begin(), item.end());
    return words;
}

std::vector<uint32_t> HandleWords(const void* handle)
{
    const uint64_t h = reinterpret_cast<uint64_t>(handle);
    return {uint32_t(h), uint32_t(h >> 32)};
}

std::vector<uint32_t> Joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Items that name nothing, one more than a request may hold: the list is cut
// to the limit and its count says so.
TEST_F(DebugPackets, ListsAreCutToTheRequestsItemLimit)
{
    const std::vector<uint32_t> watch = {7, 0, 0, 0, 0, 0, 0};  // id 7, no text, no code, no fix-ups
    const struct {
        const char* what;
        uint32_t command;
        std::vector<uint32_t> item;
        size_t answerBytes;  // each item's answer
    } cases[] = {
        {"instances", 7, {0xFFFFFFFFu}, 8},
        {"structs", 8, {0, 0}, 12},
        {"watches", 10, watch, 4 + 4 + 4 + sizeof "Unable to evaluate"},
        {"arrays", 12, {0, 0, 0}, 20},
        {"containers", 13, {0, 9999, 0}, 16},
        {"buffer blocks", 16, {9999, 0}, 8},
        {"images", 18, {0xFFFFFFFFu, 1}, 4},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> request = Request(c.command, Repeated(c.item, kDebugRequestItemLimit + 1));
        DebugReply reply;
        CaptureFd out;
        ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply)) << c.what;
        const std::string log = out.Finish();
        EXPECT_EQ(kDebugRequestItemLimit, Word(reply, 12)) << c.what;
        EXPECT_EQ(16 + size_t(kDebugRequestItemLimit) * c.answerBytes, reply.Size()) << c.what;
        EXPECT_NE(std::string::npos, log.find("Debugger: command " + std::to_string(c.command) + " answered in part"))
            << c.what << log;
    }
    // In a batch the sub-commands take from the same budget, and a cut list
    // ends the batch: what follows it in the request is not read.
    const std::vector<uint32_t> cut = Joined(Joined({2, 7}, Repeated({0xFFFFFFFFu}, kDebugRequestItemLimit)), {15});
    const std::vector<uint8_t> request = Request(19, cut);
    DebugReply reply;
    ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply));
    EXPECT_EQ(1u, Word(reply, 12));
    EXPECT_EQ(kDebugRequestItemLimit - 1, Word(reply, 20));
    EXPECT_EQ(24 + size_t(kDebugRequestItemLimit - 1) * 8, reply.Size());
}

// Big things named many times: every item is answered, whole while the reply
// holds it, then as naming nothing; the reply never passes the limit by more
// than those small answers.
class DebugReplyLimit : public DebugPackets {
protected:
    void SetUp() override
    {
        DebugPackets::SetUp();
        array = Array_Create();
        array->Resize(100000);  // 12 bytes an element: 1.2 MB an answer
        const std::string text(1000, 's');
        strings = g_DSLists.Add(new CDSList());
        RValue v = {{0.0}, 0, RV_UNDEFINED};
        RValue_SetString(&v, text.c_str());
        for (int i = 0; i < 50; ++i) g_DSLists.At(strings)->Add(&v);  // 50 KB an answer
        RValue_Free(&v);
        node = FlexPanel_CreateNode(nullptr);
        FlexPanel_Record(node)->SetName(std::string(1 << 20, 'n').c_str());  // 1 MB an answer
        FlexPanel_NodeToStruct(node, &tree);
    }
    void TearDown() override
    {
        RValue_Free(&tree);
        FreeObjectsMadeOutsideAGame();
        FlexPanel_FreeNode(node, true);
        delete g_DSLists.At(strings);
        g_DSLists.Free(strings);
        DebugPackets::TearDown();
    }
    ScriptArray* array = nullptr;
    int32_t strings = -1;
    FlexNode* node = nullptr;
    RValue tree = {{0.0}, 0, RV_UNDEFINED};
};

TEST_F(DebugReplyLimit, BigThingsNamedManyTimesAreAnsweredWithinTheLimit)
{
    const uint32_t nodeId = uint32_t(FlexPanel_Record(node)->id);
    const struct {
        const char* what;
        uint32_t command;
        bool batched;  // flex nodes are asked for only inside a batch
        std::vector<uint32_t> item;
        uint32_t items;
        std::vector<uint32_t> marker;  // the answer of an item left out
    } cases[] = {
        {"arrays", 12, false, Joined(HandleWords(array), {0}), 40, Joined(HandleWords(array), {0, 0, 0})},
        {"structs", 8, false, HandleWords(tree.obj), 40, Joined(HandleWords(tree.obj), {0})},
        {"containers", 13, false, {0, uint32_t(strings), 0}, 800, {0, uint32_t(strings), 0, 0xFFFFFFFFu}},
        {"flex nodes", 22, true, {nodeId, 0}, 40, {nodeId, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> words = Repeated(c.item, c.items);
        if (c.batched) words = Joined({1, c.command}, words);
        const std::vector<uint8_t> request = Request(c.batched ? 19 : c.command, words);
        DebugReply reply;
        CaptureFd out;
        ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply)) << c.what;
        const std::string log = out.Finish();
        const size_t count = c.batched ? 20 : 12;
        EXPECT_EQ(c.items, Word(reply, count)) << c.what;
        EXPECT_EQ(reply.Size(), Word(reply, 4)) << c.what;
        EXPECT_GT(reply.Size(), kDebugReplyLimit * 3 / 4) << c.what << ": the first items are whole";
        EXPECT_LE(reply.Size(), kDebugReplyLimit + c.items * 4 * c.marker.size()) << c.what;
        const size_t tail = reply.Size() - 4 * c.marker.size();
        for (size_t i = 0; i < c.marker.size(); ++i) EXPECT_EQ(c.marker[i], Word(reply, tail + 4 * i)) << c.what << i;
        EXPECT_NE(std::string::npos, log.find("answered in part")) << c.what << log;
    }
}

// A batch ends once its reply is past the limit; its count is of the
// sub-commands answered.
TEST_F(DebugReplyLimit, ABatchEndsPastTheReplyLimit)
{
    constexpr uint32_t kAsked = 40;
    std::vector<uint32_t> words{kAsked};
    for (uint32_t i = 0; i < kAsked; ++i) words = Joined(Joined(words, {12, 1}), Joined(HandleWords(array), {0}));
    const std::vector<uint8_t> request = Request(19, words);
    DebugReply reply;
    ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply));
    constexpr size_t kAnswer = 4 + 4 + 8 + 12 + 12 * 100000;  // sub-command, count, handle, lengths, elements
    const uint32_t whole = uint32_t((kDebugReplyLimit - 16) / kAnswer);
    EXPECT_EQ(whole + 1, Word(reply, 12)) << "the whole ones, then the one left out";
    EXPECT_EQ(16 + whole * kAnswer + 4 + 4 + 8 + 12, reply.Size());
}

// Images at the edge of the limit: one whose whole answer (20 bytes, then
// the pixels) ends the reply exactly at the limit comes; one byte more and
// it is answered -1. Buffer blocks fill the reply up to the edge first.
class DebugImageLimit : public DebugPackets {
protected:
    static void SetUpTestSuite() { s_window = OffscreenDevice_Open(64, 64, "debug images"); }
    static void TearDownTestSuite() { OffscreenDevice_Close(s_window); }
    static inline void* s_window = nullptr;
};

TEST_F(DebugImageLimit, AnImageComesOnlyWhenItsWholeAnswerFits)
{
    ASSERT_NE(nullptr, s_window);
    const int32_t surface = GR_Surface_Create(4, 4, -1, 6);
    ASSERT_GE(surface, 0);
    constexpr size_t kImage = 20 + 4 * 4 * 4;
    constexpr size_t kBlock = 4 + 24 + 1024;
    // Header and batch count, each sub-command's number and count, a last
    // short block and the image.
    constexpr size_t kFixed = 16 + 8 + 8 + 28 + kImage;
    constexpr uint32_t kBlocks = uint32_t((kDebugReplyLimit - kFixed - 1) / kBlock);
    constexpr size_t kShort = kDebugReplyLimit - kFixed - kBlocks * kBlock;
    static_assert(kShort >= 1 && kShort < 1024);
    for (const size_t over : {0, 1}) {
        const int32_t last = Buffer_Create(int32_t(kShort + over), 0, 1);
        std::vector<uint32_t> words = {2, 16, kBlocks + 1};
        for (uint32_t i = 0; i < kBlocks; ++i) words.insert(words.end(), {uint32_t(buffer), 0});
        words = Joined(words, {uint32_t(last), 0, 18, 1, uint32_t(surface), 0});
        const std::vector<uint8_t> request = Request(19, words);
        DebugReply reply;
        ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), reply));
        Buffer_FreeSlot(last);
        ASSERT_EQ(2u, Word(reply, 12)) << over;
        if (over == 0) {
            EXPECT_EQ(kDebugReplyLimit, reply.Size());
            EXPECT_EQ(uint32_t(surface), Word(reply, kDebugReplyLimit - kImage + 4));
            EXPECT_EQ(64u, Word(reply, kDebugReplyLimit - kImage + 16));
        } else {
            EXPECT_EQ(kDebugReplyLimit + 1 - kImage + 4, reply.Size());
            EXPECT_EQ(0xFFFFFFFFu, Word(reply, reply.Size() - 4));
        }
    }
    GR_Surface_Destroy(surface);
}

}  // namespace

}  // namespace debug_packet_test
