/*
 * Checks CStringMap through its public calls: hash values, lookup when hashes collide, growth, and
 * replacement of an existing key. Each test builds its own map. The replace callback is a plain
 * function with no context argument, so it reports through the file-level g_replaced, which the
 * last test reads back.
 */
#include "core/StringMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace string_map_test {

TEST(StringMapTest, HashIsMurmur3WithBit31ClearedAndNeverZero)
{
    EXPECT_EQ(CStringMap::Hash("hello"), 0x248bfa47);
    EXPECT_EQ(CStringMap::Hash("k15599"), 0x46b9e73f);
    // The empty text hashes to 0, which would read as an empty entry.
    EXPECT_EQ(CStringMap::Hash(""), 1);
    CStringMap map;
    map.Insert("", 7);
    ASSERT_NE(map.Find(""), nullptr);
    EXPECT_EQ(map.Find("")->value, 7);
}

TEST(StringMapTest, KeysWithEqualHashesStayApart)
{
    CStringMap map;
    // Both names hash to 0x46b9e73f, so only comparing the text can tell them apart.
    ASSERT_EQ(CStringMap::Hash("k15599"), CStringMap::Hash("k97211"));
    map.Insert("k15599", 1);
    EXPECT_EQ(map.Find("k97211"), nullptr);
    map.Insert("k97211", 2);
    EXPECT_EQ(map.Find("k15599")->value, 1);
    EXPECT_EQ(map.Find("k97211")->value, 2);
    EXPECT_EQ(map.Count(), 2);
}

TEST(StringMapTest, GrowsOnTheInsertMadeWhileHoldingFiveKeys)
{
    CStringMap map(8);
    std::vector<std::string> keys;
    // All names are pushed before any c_str() is taken: a later push_back could reallocate the
    // vector and leave the map's key pointers dangling.
    for (int i = 0; i < 1000; ++i) keys.push_back("name" + std::to_string(i));
    for (int i = 0; i < 5; ++i) map.Insert(keys[i].c_str(), i);
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert(keys[5].c_str(), 5);
    EXPECT_EQ(map.Capacity(), 16);
    for (int i = 6; i < 1000; ++i) map.Insert(keys[i].c_str(), i);
    EXPECT_EQ(map.Count(), 1000);
    for (int i = 0; i < 1000; ++i) {
        const CStringMap::Entry* e = map.Find(keys[i].c_str());
        ASSERT_NE(e, nullptr) << keys[i];
        EXPECT_EQ(e->value, i);
    }
    EXPECT_EQ(map.Find("name1000"), nullptr);
}

namespace {
std::vector<std::string> g_replaced;
void OnReplace(const char** key, int32_t* value)
{
    g_replaced.push_back(std::string(*key) + "=" + std::to_string(*value));
}
}  // namespace

TEST(StringMapTest, InsertOfAnExistingKeyReplacesValueAndKeyPointer)
{
    CStringMap map;
    map.SetReplaceCallback(OnReplace);
    // Equal text in two separate buffers lets the pointer check below tell which key the entry
    // holds.
    std::string first = "speed", second = "speed";
    map.Insert(first.c_str(), 1);
    map.Insert(second.c_str(), 2);
    EXPECT_EQ(map.Count(), 1);
    const CStringMap::Entry* e = map.Find("speed");
    EXPECT_EQ(e->value, 2);
    EXPECT_EQ(e->key, second.c_str());
    // The callback saw the outgoing value 1, and the first insert did not trigger it.
    EXPECT_EQ(g_replaced, std::vector<std::string>{"speed=1"});
}

}  // namespace string_map_test
