// The SEQN chunk read in process from builder-made games: each entry's
// playback settings, empty entries keeping their index, and damaged chunks
// that stop the load with a clear line.
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"

#include "builder/GameBuilder.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "support/MainThread.h"
#include "support/UnloadedGame.h"

#include <gtest/gtest.h>

namespace sequence_load_test {

namespace {

// The checks here are EXPECT, since a gtest ASSERT returns with no value and cannot be used in a
// function that returns one; after a failure the tests get whatever was built.
BuiltGame Build()
{
    GameDescription game;
    std::string error;
    // The messages of s_msg are written out of time order, 59.9999 before 59.9, and one lies past
    // the length of 60.
    EXPECT_TRUE(Game_ParseDescription("sequence s_walk 24 loopmode=2 speed=12 speedtype=1 xorigin=5 yorigin=-3 "
                                      "volume=0.5\nsequence s_idle 8\nsequence s_msg 60\nsequence-message 59.9999 a b\n"
                                      "sequence-message 59.9 c\nsequence-message 60.5 d\n",
                                      &game, &error))
        << error;
    game.code.push_back({"a", "exit.i", 0});
    BuiltGame built;
    EXPECT_TRUE(Game_Build(game, &built, &error)) << error;
    return built;
}

// The SEQN owner is set before LoadGameData runs, and a failing Code_Load returns false without
// reaching it. Tests read g_WadFile.error before calling Unload, which frees the wad.
bool Load(const std::vector<uint8_t>& bytes)
{
    UnloadGameState();  // no earlier game's state
    Load_SetChunkOwner(Wad_Tag("SEQN"), SEQN_Load);
    // A failed ASSERT leaves its test before Unload, so sequences may still be there from the test
    // before.
    SequenceManager_Clear();
    WadFile_SetImage(bytes.data(), bytes.size());
    return Code_Load() && LoadGameData();
}

void Unload()
{
    SequenceManager_Clear();
    Load_Reset();
    WadFile_Free();
    UnloadGameState();
}

TEST(SequenceLoad, EntriesBecomeSequencesOfTheirIndex)
{
    ASSERT_TRUE(Load(Build().bytes)) << g_WadFile.error;
    // The count is the table's size, not the number of entries loaded, so the fourth slot belongs
    // to none of the three.
    ASSERT_EQ(4, Sequence_Count()) << "three sequences in a table that doubles";
    const Sequence* walk = Sequence_Get(0);
    EXPECT_STREQ("s_walk", walk->Name());
    EXPECT_EQ(SEQUENCE_PING_PONG, walk->playbackType);
    EXPECT_FLOAT_EQ(12, walk->playbackSpeed);
    EXPECT_EQ(1, walk->playbackSpeedType);
    EXPECT_FLOAT_EQ(24, walk->length);
    EXPECT_FLOAT_EQ(5, walk->xorigin);
    EXPECT_FLOAT_EQ(-3, walk->yorigin);
    EXPECT_FLOAT_EQ(0.5f, walk->volume);
    EXPECT_TRUE(walk->fromGameData);
    EXPECT_EQ(1, Sequence_Get(1)->index);
    Unload();
}

TEST(SequenceLoad, MessageKeyframesSnapToTheEndAndLastNoTime)
{
    ASSERT_TRUE(Load(Build().bytes)) << g_WadFile.error;
    const SequenceKeyframeStore* store = Sequence_Get(2)->messages;
    ASSERT_EQ(3, store->GetCount());
    // In time order, whatever the order written. 59.9999 became 60: the two are 0.0001 apart, far
    // more than the few float steps EXPECT_FLOAT_EQ forgives, so an unsnapped frame would fail.
    // 59.9 is too far off to snap, and 60.5 stays past the end.
    const float frames[] = {59.9f, 60, 60.5f};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(frames[i], store->At(i)->frame) << i;
        EXPECT_FLOAT_EQ(0, store->At(i)->length) << i;
    }
    // Index 1 is the keyframe written first, at 59.9999, which carries two strings.
    const auto* data = static_cast<const SequenceMessageEventKeyframeData*>(store->At(1)->GetFirstChannel());
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(2u, data->events.size());
    EXPECT_EQ("a", data->events[0].value_or(""));
    EXPECT_EQ("b", data->events[1].value_or(""));
    Unload();
}

TEST(SequenceLoad, DamagedChunksStopTheLoad)
{
    const BuiltGame built = Build();
    const uint32_t chunk = built.chunks.at("SEQN");
    // Entry offsets count from the start of the file, so this one indexes the bytes directly.
    const uint32_t first = Wad_ReadU32(&built.bytes[chunk + 8]);
    const struct {
        const char* what;
        uint32_t at, value;
        const char* line;
    } cases[] = {
        {"entry offset past the chunk", chunk + 12, 0xFFFFFF00u, "Damaged SEQN chunk: entry 1 is outside the file\n"},
        {"entry count too large", chunk + 4, 0x10000000u, "Damaged SEQN chunk: entry "},
        {"name past the end", first, 0xFFFFFFF0u, "Damaged SEQN chunk: entry 0 is outside the file\n"},
        {"message keyframe count too large", first + 40, 0x01000000u, "Damaged SEQN chunk: entry 0 is outside the file\n"},
        {"entry at the chunk's last word", chunk + 8, chunk + Wad_ReadU32(&built.bytes[chunk - 4]) - 4,
         "Damaged SEQN chunk: entry 0 is outside the file\n"},
    };
    for (const auto& k : cases) {
        // Each case damages one word of a fresh copy, so no case sees another's damage.
        std::vector<uint8_t> bytes = built.bytes;
        Wad_WriteU32(&bytes[k.at], k.value);
        EXPECT_FALSE(Load(bytes)) << k.what;
        EXPECT_NE(std::string::npos, g_WadFile.error.find(k.line)) << k.what << ": " << g_WadFile.error;
        Unload();
    }
}

}  // namespace

}  // namespace sequence_load_test
