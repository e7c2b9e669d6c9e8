// The virtual-key block of saved games: its bytes, a round trip, and
// damaged blocks that change nothing.
#include "ds/Buffer.h"
#include "ds/VirtualKeyRecords.h"
#include "input/VirtualKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace virtual_keys_record_test {

namespace {

// SetUp saves a table of two keys, so a test starts with saved holding 8 + 2 * 44 = 96 bytes and
// its position at their end.
class VirtualKeysRecord : public testing::Test {
protected:
    void SetUp() override
    {
        VirtualKeyTable& t = VirtualKeys_Table();
        t = VirtualKeyTable();
        t.count = 2;
        t.keys[0] = VirtualKey{3, 0, 10, 20, 110, 70, 100, 50, 7, -8, 65, 0};
        // All 16 flag bits set and a negative left edge: values that a wrong width or sign in the
        // round trip would change.
        t.keys[1] = VirtualKey{0xFFFF, 1, -4, 0, 4, 9, 8, 9, 0, 0, 0, 5};
        saved = std::make_unique<IBuffer>(16, BUFFER_GROW, 1);
        VirtualKeys_Save(saved.get());
    }
    void TearDown() override { VirtualKeys_Table() = VirtualKeyTable(); }

    // The buffer is fixed at exactly n bytes, so a block cut short really ends there.
    std::unique_ptr<IBuffer> Copy(int32_t n) const
    {
        auto b = std::make_unique<IBuffer>(n, BUFFER_FIXED, 1);
        if (n > 0) memcpy(b->m_data, saved->m_data, size_t(n));
        return b;
    }
    static std::string Bytes(const VirtualKeyTable& t) { return std::string(reinterpret_cast<const char*>(&t), sizeof t); }

    std::unique_ptr<IBuffer> saved;
};

TEST_F(VirtualKeysRecord, TheBlockIsTheMarkerTheCountAndFortyFourBytesAKey)
{
    ASSERT_EQ(8 + 2 * 44, saved->m_position);
    int32_t head[2];
    memcpy(head, saved->m_data, sizeof head);
    EXPECT_EQ(854, head[0]);
    EXPECT_EQ(2, head[1]);
    const std::vector<uint8_t> firstKey(saved->m_data + 8, saved->m_data + 8 + 8);
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 10, 0, 0, 0}), firstKey);

    // The table is cleared after this copy, so only Load can bring the old bytes back. Skip and
    // Load must both stop at byte 96, with a rewind between them.
    const std::string before = Bytes(VirtualKeys_Table());
    VirtualKeys_Table() = VirtualKeyTable();
    auto b = Copy(saved->m_position);
    EXPECT_TRUE(VirtualKeys_SkipRecord(b.get()));
    EXPECT_EQ(saved->m_position, b->m_position);
    b->m_position = 0;
    EXPECT_TRUE(VirtualKeys_Load(b.get()));
    EXPECT_EQ(saved->m_position, b->m_position);
    EXPECT_EQ(before, Bytes(VirtualKeys_Table()));
}

TEST_F(VirtualKeysRecord, ADamagedBlockIsRefusedAndLeavesTheTableAlone)
{
    const std::string before = Bytes(VirtualKeys_Table());
    struct Case {
        const char* what;
        int32_t at, value, size;
    };
    const int32_t whole = saved->m_position;
    // Two keys fill the 96 bytes, so a count of 3 would need 140. 129 is one past the table's 128
    // slots, and 0x7FFFFFFF * 44 does not fit in 32 bits.
    std::vector<Case> cases = {
        {"marker 853", 0, 853, whole}, {"count below 0", 4, -1, whole},   {"count past the table", 4, 129, whole},
        {"count past the bytes", 4, 3, whole}, {"count huge", 4, 0x7FFFFFFF, whole},
    };
    // Lengths 0 to 95 cut the block at each byte. The value written is the marker's own 854, so
    // these copies differ from the good block in length alone.
    for (int32_t n = 0; n < whole; ++n) cases.push_back({"cut", 0, 854, n});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.size));
        auto b = Copy(c.size);
        if (c.size >= c.at + 4) memcpy(b->m_data + c.at, &c.value, 4);
        EXPECT_FALSE(VirtualKeys_SkipRecord(b.get()));
        b->m_position = 0;
        EXPECT_FALSE(VirtualKeys_Load(b.get()));
        EXPECT_EQ(before, Bytes(VirtualKeys_Table()));
    }
}

TEST_F(VirtualKeysRecord, AFullTableSavesToFiftySixHundredFortyBytes)
{
    VirtualKeys_Init();
    IBuffer b(16, BUFFER_GROW, 1);
    VirtualKeys_Save(&b);
    ASSERT_EQ(5640, b.m_position);
    int32_t head[2];
    memcpy(head, b.m_data, sizeof head);
    EXPECT_EQ(854, head[0]);
    EXPECT_EQ(128, head[1]);
    int16_t lastIndex = 0;
    // A key starts with 16 bits of flags, then its index, so the last index lies at 8 + 127 * 44 +
    // 2 = 5598.
    memcpy(&lastIndex, b.m_data + 8 + 127 * 44 + 2, 2);
    EXPECT_EQ(127, lastIndex);
}

}  // namespace

}  // namespace virtual_keys_record_test
