// SEQN track trees, events and moments read in process from builder-made
// games: list order, tags, keyframe sections, links (forward, backward, to
// another type, in a circle), owned curves, and damaged track records.
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeData.h"
#include "sequences/PropertyAccess.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceTrack.h"

#include "builder/GameBuilder.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "support/UnloadedGame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sequence_track_load_test {

namespace {

using Track = GameSequenceTrackDesc;

// Builds small games in memory, loads them through the SEQN chunk reader and checks the track
// trees, keyframe stores and curves that result. Build() turns track descriptions into file bytes,
// Load() resets the global state and reads them, and Unload() clears that state again. Sequences,
// curves, the track registry and the file image are all global, so each test pairs the two calls.
// Tracks are pushed onto the front of their list as they are read, so the expectations run in
// reverse of the order in which tracks were described.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Makes one keyframe of length 2 at the given frame. Its single channel is raw words: the second
// holds the float's bits and the fourth the curve index, which is why a value of 0.5 with index 7
// reads back as exactly those two.
Track RealTrack(const std::string& name, float frame, float value)
{
    Track t{.model = "VXRealTrack", .name = name, .interpolated = true, .interpolation = 1};
    t.keyframes.push_back({frame, 2, false, {{{0u, Bits(value), 0u, 7u}, std::nullopt}}});
    return t;
}

GameCurveDesc Curve(const std::string& channel)
{
    return {"", false, {{channel, 0, 16, {{0, 0}, {1, 1}}}}};
}

// Name, length and tracks of q are overwritten here, so a caller's q matters only for the rest,
// such as events and moments. A failed build is recorded as a test failure, but the function still
// returns whatever bytes there are.
std::vector<uint8_t> Build(const std::vector<Track>& tracks, GameDescription::Sequence q = {})
{
    GameDescription game;
    q.name = "s";
    q.length = 60;
    q.tracks = tracks;
    game.sequences.push_back(q);
    game.code.push_back({"a", "exit.i", 0});
    BuiltGame built;
    std::string error;
    EXPECT_TRUE(Game_Build(game, &built, &error)) << error;
    return built.bytes;
}

// The old state goes first, then the SEQN reader is registered and the image set, and only then
// does loading start. Code_Load() must succeed before LoadGameData() runs, since && stops at the
// first failure.
bool Load(const std::vector<uint8_t>& bytes)
{
    UnloadGameState();  // the prototypes scripts reach take this game's names
    Load_SetChunkOwner(Wad_Tag("SEQN"), SEQN_Load);
    SequenceManager_Clear();
    AnimCurve_FreeAll();
    WadFile_SetImage(bytes.data(), bytes.size());
    return Code_Load() && LoadGameData();
}

// Also called after a failed load, so that whatever was read before the damage does not reach the
// next case.
void Unload()
{
    SequenceManager_Clear();
    AnimCurve_FreeAll();
    Load_Reset();
    WadFile_Free();
    UnloadGameState();
}

// Collects the names of one sibling list: sub-tracks are not included, and a track without a name
// gives an empty string.
std::vector<std::string> Names(SequenceTrack* first)
{
    std::vector<std::string> names;
    SequenceTrack_ForEach(first, [&](SequenceTrack* t) { names.push_back(t->name.value_or("")); });
    return names;
}

TEST(SequenceTrackLoad, TreeFieldsTagsAndKeyframes)
{
    // Tag 1 is listed twice on purpose, so the reader has to cope with a repeated key. With no
    // keyframe section the group ends up without a store.
    Track group{.model = "VXGroupTrack", .name = "Q", .paramId = 4, .traits = 9, .applyOnce = true,
                .tags = {{1, 0}, {3, 0}, {1, 0}, {2, 0}}, .keyframeSection = false};
    group.subTracks = {RealTrack("a", 1, 0.5f), RealTrack("b", 2, 1.5f)};
    Track real = RealTrack("R", 3, 0);
    // Replaces the plain value with an embedded curve. The third word is 1 here, where RealTrack()
    // writes 0 for a channel without a curve.
    real.keyframes[0].channels[0] = {{0u, 0u, 1u, 5u}, Curve("x")};
    ASSERT_TRUE(Load(Build({RealTrack("P", 0, 1), group, real}))) << g_WadFile.error;
    Sequence* s = Sequence_Get(0);
    EXPECT_EQ((std::vector<std::string>{"R", "Q", "P"}), Names(s->firstTrack));
    EXPECT_EQ(s->firstTrack, GetObject(s, "tracks", 0)) << "scripts see the list order";
    SequenceTrack* q = s->firstTrack->next;
    // P is read first and Q next, so Q's id is one above P's although Q comes before P in the
    // list. Q's sub-tracks take their ids after it.
    EXPECT_EQ(s->firstTrack->next->next->trackId + 1, q->trackId) << "ids in reading order";
    EXPECT_EQ(TRACK_GROUP, q->type);
    EXPECT_EQ(nullptr, q->GetKeyframeStore());
    EXPECT_EQ(4, q->paramId);
    EXPECT_EQ(9, q->traits);
    EXPECT_TRUE(q->applyOnce);
    EXPECT_TRUE(q->HasTag(TRACK_TAG_HIDDEN));
    EXPECT_TRUE(q->HasTag(TRACK_TAG_DISABLED));
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Names(q->firstSubTrack));
    EXPECT_EQ(q, q->firstSubTrack->parent);

    SequenceTrack* r = s->firstTrack;
    EXPECT_EQ(1, r->interpolation);
    ASSERT_EQ(1, r->GetKeyframeStore()->GetCount());
    const SequenceKeyframe* k = r->GetKeyframeStore()->At(0);
    EXPECT_FLOAT_EQ(2, k->length) << "track keyframes keep their length";
    // The cast relies on this being a real track, whose channels carry curve data.
    const auto* data = static_cast<const SequenceCurveKeyframeData*>(k->GetFirstChannel());
    ASSERT_NE(nullptr, data->curve);
    EXPECT_EQ(-1, data->curve->index) << "an embedded curve is not listed";
    EXPECT_EQ(0, data->curve->ChannelIndex("x"));
    EXPECT_EQ(5, data->curveIndex);
    // The sub-tracks are listed as b, a, so a is the second one; its value 0.5 and index 7 come
    // from RealTrack().
    const auto* a = static_cast<const SequenceCurveKeyframeData*>(
        q->firstSubTrack->next->GetKeyframeStore()->At(0)->GetFirstChannel());
    EXPECT_FLOAT_EQ(0.5f, a->value);
    EXPECT_EQ(7, a->curveIndex);
    Unload();
}

TEST(SequenceTrackLoad, LinksShareTheStoreAtTheEndOfTheChain)
{
    // Ids are handed out in reading order, so track i gets base + i. The base must be read before
    // the load, because the link tags written into the file need the final ids.
    const int32_t base = SequenceTrack_NextId();
    // 0 -> 1 (forward), 1, 2 -> 0 (backward, so into 1's store), 3 -> bool
    // track 4 (another type), 5 <-> 6 (a circle).
    std::vector<Track> tracks;
    // Entry i is the track that track i links to, and -1 means no link. Track 2 is read when 0 and
    // 1 both exist, so its link runs 2 -> 0 -> 1 and its keyframe lands in 1's store, giving
    // counts of 1, 2 and 0 for the first three tracks.
    const std::vector<int32_t> links = {1, -1, 0, 4, -1, 6, 5};
    for (size_t i = 0; i < links.size(); ++i) {
        Track t = RealTrack(std::to_string(i), static_cast<float>(i), 0);
        // Replaces the whole track, keyframes included, so this must come before the link tag is
        // added.
        if (i == 4) t = {.model = "VXBoolTrack", .name = "4"};
        // Tag 0 carries the id of the linked track.
        if (links[i] >= 0) t.tags.push_back({0, static_cast<uint32_t>(base + links[i])});
        tracks.push_back(t);
    }
    ASSERT_TRUE(Load(Build(tracks))) << g_WadFile.error;
    auto track = [&](int32_t i) { return SequenceRegistry_Find(base + i); };
    auto count = [&](int32_t i) { return track(i)->GetKeyframeStore()->GetCount(); };
    EXPECT_EQ(1, count(0)) << "the forward link's target did not exist yet";
    EXPECT_EQ(2, count(1)) << "its own and the backward-linked track's keyframes";
    EXPECT_EQ(0, count(2));
    EXPECT_EQ(track(1)->GetKeyframeStore(), track(2)->ResolveKeyframeStore());
    EXPECT_EQ(nullptr, track(3)->GetLinkedTrack()) << "a link to another type is no link";
    EXPECT_EQ(1, count(3));
    EXPECT_EQ(1, count(5));
    EXPECT_EQ(1, count(6)) << "a circle keeps the track's own store";
    // Following 5 -> 6 -> 5 comes back to the start, so resolving falls back to the track's own
    // store instead of looping.
    EXPECT_EQ(track(5)->GetKeyframeStore(), track(5)->ResolveKeyframeStore());
    Unload();
}

TEST(SequenceTrackLoad, OwnedCurvesEventsAndMoments)
{
    // Three owned names are given but just one curve, and only one owned curve comes out of the
    // load.
    Track t{.model = "VXGroupTrack", .owned = {"Other", "VXAnimCurve", ""}, .ownedCurves = {Curve("y")},
            .keyframeSection = false};
    GameDescription::Sequence q;
    q.events = {{3, "missing"}, {-1, "named"}, {2, ""}};
    // The later moment is listed first, yet the store returns the one at frame 10 at index 0.
    q.moments = {{59.9999f, "f"}, {10, ""}};
    ASSERT_TRUE(Load(Build({t}, q))) << g_WadFile.error;
    Sequence* s = Sequence_Get(0);
    ASSERT_EQ(1u, s->firstTrack->OwnedCurves().size());
    // Load() emptied the curve list, so the first owned curve gets slot 0. Unlike a curve embedded
    // in a keyframe, it is listed.
    EXPECT_EQ(0, s->firstTrack->OwnedCurves()[0]->index) << "the next slot of the curve list";
    EXPECT_EQ(AnimCurve_Get(0), s->firstTrack->OwnedCurves()[0]);
    EXPECT_EQ(2, s->eventCount);
    EXPECT_TRUE(s->eventFunctions.empty());
    ASSERT_EQ(2, s->moments->GetCount());
    EXPECT_FALSE(s->moments->At(0)->GetFirstChannel()->functionName.has_value());
    // 59.9999 differs from 60 by far more than EXPECT_FLOAT_EQ tolerates, so this passes only
    // because the loader moved the frame to 60.
    EXPECT_FLOAT_EQ(60, s->moments->At(1)->frame);
    EXPECT_FLOAT_EQ(0, s->moments->At(1)->length);
    EXPECT_EQ("f", s->moments->At(1)->GetFirstChannel()->functionName.value_or(""));
    // No function called "f" exists in this game. Preparation still succeeds and clears the name.
    EXPECT_TRUE(Sequence_PrepareAll());
    EXPECT_FALSE(s->moments->At(1)->GetFirstChannel()->functionName.has_value())
        << "an unknown name is dropped, so a second preparation binds nothing";
    EXPECT_TRUE(Sequence_PrepareAll());
    Unload();
}

TEST(SequenceTrackLoad, TextChannelsAndMoments)
{
    Track text{.model = "VXTextTrack", .name = "T"};
    // The three words after the text are read back below as wrap, alignment and font index.
    text.keyframes.push_back({0, 1, false, {{{0u}, std::nullopt, "hi", {1u, 0x0102u, 3u}}}});
    Track string{.model = "VXStringTrack", .name = "S"};
    string.keyframes.push_back({0, 1, false, {{{0u}, std::nullopt, "hey", {}}}});
    GameDescription::Sequence q;
    q.moments = {{1, ""}};
    ASSERT_TRUE(Load(Build({text, string}, q))) << g_WadFile.error;
    Sequence* s = Sequence_Get(0);
    // The string track was read last, so it heads the list and the text track follows it.
    SequenceKeyframeData* said = s->firstTrack->GetKeyframeStore()->At(0)->GetFirstChannel();
    EXPECT_EQ("string hey", Get(said, "value"));
    auto* shown = static_cast<SequenceTextKeyframeData*>(s->firstTrack->next->GetKeyframeStore()->At(0)->GetFirstChannel());
    EXPECT_EQ("hi", shown->text.value_or(""));
    EXPECT_TRUE(shown->wrap);
    EXPECT_EQ(0x0102, shown->alignment);
    EXPECT_EQ(3, shown->fontIndex);
    EXPECT_EQ("real -1", Get(s->moments->At(0)->GetFirstChannel(), "event")) << "a moment naming no function";
    Unload();
}

TEST(SequenceTrackLoad, DamagedTrackRecordsStopTheLoad)
{
    // Each pass wraps the previous tree in one more group, so the 80 passes give 81 nested levels,
    // which is past the reader's limit.
    Track deep{.model = "VXGroupTrack", .keyframeSection = false};
    for (int i = 0; i < 80; ++i) {
        Track outer{.model = "VXGroupTrack", .keyframeSection = false};
        outer.subTracks.push_back(deep);
        deep = outer;
    }
    const struct {
        const char* what;
        std::vector<Track> tracks;
        const char* line;
    } cases[] = {
        {"unknown type", {{.model = "VXNoSuchTrack"}}, "Damaged SEQN chunk: entry 0 has an unknown track type\n"},
        {"no model name", {{.model = ""}}, "Damaged SEQN chunk: entry 0 has an unknown track type\n"},
        {"nesting too deep", {deep}, "Damaged SEQN chunk: entry 0 is outside the file\n"},
    };
    for (const auto& k : cases) {
        EXPECT_FALSE(Load(Build(k.tracks))) << k.what;
        // The expected line is searched for within the error, so other text around it is allowed.
        // Nesting that is too deep is reported with the same line as data outside the file.
        EXPECT_NE(std::string::npos, g_WadFile.error.find(k.line)) << k.what << ": " << g_WadFile.error;
        Unload();
    }
}

}  // namespace

}  // namespace sequence_track_load_test
