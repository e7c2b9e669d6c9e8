// Tracks, keyframes and keyframe data as scripts reach them: their
// properties read and written through the interpreter's variable access,
// with the clamps, packing and messages, and the track lists of sequences
// and tracks.
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeData.h"
#include "sequences/PropertyAccess.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceTrack.h"

#include "support/MainThread.h"
#include "vm/RaiseCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace track_properties_test {

namespace {

// A keyframe holding the data objects on their own channels.
SequenceKeyframe* KeyframeWith(const std::vector<SequenceKeyframeData*>& channels)
{
    auto* k = new SequenceKeyframe();
    k->SetChannels(channels);
    return k;
}

// The value itself, arrays entry by entry and int32 values as "int32 N".
std::string Whole(CScriptObject* o, const char* name)
{
    // Read with kNoIndex, an array property comes back whole instead of one entry. The kind is
    // checked because an int32 must be told apart from a real of the same number, and the text is
    // built before RValue_Free, since `out` may hold the string or array being shown.
    RValue out{};
    Variable_GetValueBySlot(o, Variable_GetOrCreateId(name), kNoIndex, &out, false, false);
    const std::string shown = RValue_GetKind(&out) == RV_INT32 ? "int32 " + std::to_string(out.i32) : ShowValue(out);
    RValue_Free(&out);
    return shown;
}

SequenceKeyframeData* OnChannel(SequenceKeyframeData* data, int32_t channel)
{
    // The channel has to be set before the data goes into a keyframe. The keyframe's map files it
    // under the number it has then, and a later change of the field does not move the entry.
    data->channel = channel;
    return data;
}

TEST(TrackProperties, ReadAndWrittenWithTheirChecks)
{
    auto* real = new SequenceTrack(TRACK_REAL);
    auto* group = new SequenceTrack(TRACK_GROUP);
    auto* clip = new SequenceTrack(TRACK_CLIP_MASK);
    auto* mask = new SequenceTrack(TRACK_CLIP_MASK_MASK);
    auto* subject = new SequenceTrack(TRACK_CLIP_MASK_SUBJECT);
    // `said` is the text the write printed, empty when the value was accepted, and `read` is what
    // the property gives afterwards. A refused write must leave the old value in place.
    struct Case {
        SequenceTrack* track;
        const char* property;
        RValue value;
        const char* read;
        const char* said;
    } cases[] = {
        {real, "interpolation", Real(1), "real 1", ""},
        {real, "interpolation", Real(2), "real 1",
         "Trying to set interpolation property of track to out-of-bounds value 2.000000\n"},
        {real, "interpolation", Real(-1), "real 1",
         "Trying to set interpolation property of track to out-of-bounds value -1.000000\n"},
        {real, "visible", Real(0), "real 0", ""},
        {real, "enabled", Real(0), "real 0", ""},
        {real, "enabled", Real(1), "real 1", ""},
        {real, "name", Text("Scale"), "string Scale", ""},
        {group, "name", Text("g"), "string g", ""},
    };
    // The rows share their tracks and run in order. Interpolation 2 and -1 are refused and still
    // read 1 only because the first row stored 1, and the names set here are needed by the subType
    // checks below.
    for (Case& k : cases) {
        EXPECT_EQ(k.said, Set(k.track, k.property, k.value)) << k.property;
        EXPECT_EQ(k.read, Get(k.track, k.property)) << k.property;
    }
    // The value is written as a real but comes back as an int32, which is why this check uses
    // Whole.
    Set(real, "traits", Real(7));
    EXPECT_EQ("int32 7", Whole(real, "traits"));
    EXPECT_EQ("real 15", Get(real, "subType")) << "the name picks the parameter, in any case";
    EXPECT_EQ("real 3", Get(real, "type"));
    EXPECT_EQ("real -1", Get(group, "keyframes")) << "a group keeps no keyframes";
    EXPECT_EQ("real 0", Get(group, "subType"));
    // A clip mask whose mask was never set reads as -1, not as an empty struct.
    EXPECT_EQ("real -1", Get(clip, "mask"));

    Set(clip, "mask", Struct(mask));
    Set(clip, "subject", Struct(subject));
    // The clip already holds a mask and a subject. Putting in a second mask must not make a third
    // child, so the list below still has two tracks and the subject is untouched.
    auto* mask2 = new SequenceTrack(TRACK_CLIP_MASK_MASK);
    Set(clip, "mask", Struct(mask2));
    EXPECT_EQ(mask2, GetObject(clip, "mask")) << "a new mask takes the old one's place";
    EXPECT_EQ(subject, GetObject(clip, "subject"));
    EXPECT_EQ("array of 2", Get(clip, "tracks"));
    EXPECT_EQ(clip, mask2->parent);
}

TEST(TrackProperties, LinkedTracksShowTheKeyframesTheyShare)
{
    auto* source = new SequenceTrack(TRACK_REAL);
    auto map = std::make_unique<KeyframeChannelMap>(1);
    ASSERT_TRUE(source->GetKeyframeStore()->AddKeyframe(3, 1, false, map));
    // The link is made by track id, and reading linkedTrack turns the id back into the track
    // object. The linked track is given no keyframe of its own, so finding the source's first
    // keyframe at index 0 proves that the read goes through the link.
    auto* linked = new SequenceTrack(TRACK_REAL);
    linked->SetLink(source->trackId);
    EXPECT_EQ("real 1", Get(linked, "linked"));
    EXPECT_EQ(source, GetObject(linked, "linkedTrack"));
    EXPECT_EQ(source->GetKeyframeStore()->At(0), GetObject(linked, "keyframes", 0));
    // A bool track pointing at a real track keeps the id it was given, but both properties act as
    // if there were no link: linked reads 0 and linkedTrack reads -1.
    auto* other = new SequenceTrack(TRACK_BOOL);
    other->SetLink(source->trackId);
    EXPECT_EQ("real 0", Get(other, "linked")) << "a link to another type is no link";
    EXPECT_EQ("real -1", Get(other, "linkedTrack"));
}

TEST(TrackProperties, TrackListsTakeTheArraysOrder)
{
    Sequence* s = Sequence_Create();
    auto* a = new SequenceTrack(TRACK_REAL);
    auto* b = new SequenceTrack(TRACK_GROUP);
    Set(s, "tracks", Objects({a, b}));
    EXPECT_EQ(a, GetObject(s, "tracks", 0));
    EXPECT_EQ(b, GetObject(s, "tracks", 1));
    // Assigning an array replaces the order of the earlier one. From {b, a, b} the last entry is
    // dropped because b is already in the list, which leaves b, a.
    Set(s, "tracks", Objects({b, a, b}));
    EXPECT_EQ("array of 2", Get(s, "tracks")) << "a track named twice is listed once, so the list has an end";
    EXPECT_EQ(b, GetObject(s, "tracks", 0));
    // Giving a track to another track's list also sets its parent.
    Set(b, "tracks", Objects({a}));
    EXPECT_EQ(b, a->parent);
    EXPECT_EQ(a, GetObject(b, "tracks", 0));
    SequenceManager_Clear();
}

TEST(TrackProperties, KeyframeDataPacksAndConverts)
{
    auto* colour = new SequenceCurveKeyframeData(TRACK_COLOUR);
    EXPECT_EQ("array [real 1] [real 1] [real 1] [real 1]", Whole(colour, "colour"));
    // Each entry is multiplied by 255, cut to an integer and kept to its low byte: 1.5 gives 382,
    // or 0x17E, so 0x7E remains, and 0.5 gives 127, or 0x7F. Entry 0 lands in the top byte, entry
    // 1 in the lowest, entry 2 in the second lowest and entry 3 in the third.
    Set(colour, "colour", List({Real(1.5), Real(1), Real(0), Real(0.5)}));
    EXPECT_EQ(0x7E7F00FFu, colour->colour) << "1.5 wraps to byte 126";
    // Both spellings reach the same field. A plain number is taken as the packed word itself,
    // without scaling.
    Set(colour, "color", Real(255));
    EXPECT_EQ(255u, colour->colour);

    AnimationCurve* listed = AnimCurve_Create();
    auto* real = new SequenceCurveKeyframeData(TRACK_REAL);
    // A curve can be given in two ways: by its index in the curve list, as here, or as a struct,
    // which marks the curve as embedded in the data.
    Set(real, "curve", Real(listed->index));
    EXPECT_EQ(listed, GetObject(real, "curve"));
    auto* embedded = new AnimationCurve();
    Set(real, "curve", Struct(embedded));
    EXPECT_TRUE(real->embeddedCurve);
    EXPECT_EQ(embedded, GetObject(real, "curve"));
    Set(real, "value", Real(2));
    EXPECT_EQ("real -1", Get(real, "curve")) << "a plain value drops the curve";

    auto* text = new SequenceTextKeyframeData();
    // Two alignments share one word, the vertical in the high byte and the horizontal in the low
    // one, so 0x0201 reads as 2 and 1. Writing 0x1FF to the vertical keeps only 0xFF and leaves
    // the low byte at 1, giving 0xFF01.
    text->alignment = 0x0201;
    EXPECT_EQ("int32 2", Whole(text, "alignmentV"));
    EXPECT_EQ("int32 1", Whole(text, "alignmentH"));
    Set(text, "alignmentV", Real(0x1FF));
    EXPECT_EQ(0xFF01, text->alignment);

    auto* messages = new SequenceMessageEventKeyframeData();
    Set(messages, "events", List({Text("a"), Text("b")}));
    EXPECT_EQ("string b", Get(messages, "events", 1));
    EXPECT_EQ("real -1", Get(new SequenceKeyframeData(), "event")) << "a moment without a function";
    // Unset values do not share one default: imageIndex starts at 0, while objectIndex starts at
    // -1.
    EXPECT_EQ("real 0", Get(new SequenceIndexKeyframeData(TRACK_SPRITE_FRAMES), "imageIndex"));
    EXPECT_EQ("real -1", Get(new SequenceIndexKeyframeData(TRACK_INSTANCE), "objectIndex"));
    AnimCurve_FreeAll();
}

TEST(TrackProperties, KeyframeChannelsReadInChannelOrder)
{
    auto* zero = OnChannel(new SequenceBoolKeyframeData(), 0);
    auto* one = OnChannel(new SequenceBoolKeyframeData(), 1);
    auto* two = OnChannel(new SequenceBoolKeyframeData(), 2);
    // The data is handed over as 2, 0, 1 so that reading by channel order cannot be mistaken for
    // reading by insertion order.
    SequenceKeyframe* k = KeyframeWith({two, zero, one});
    EXPECT_EQ(zero, GetObject(k, "channels", 0));
    EXPECT_EQ(one, GetObject(k, "channels", 1));
    EXPECT_EQ(two, GetObject(k, "channels", 2));

    auto* first = OnChannel(new SequenceBoolKeyframeData(), 3);
    auto* second = OnChannel(new SequenceBoolKeyframeData(), 3);
    // Assigning the property drops the three channels filed before. The index used for reading is
    // a position, not a channel number: channel 3 is the only entry left and is read at index 0.
    Set(k, "channels", Objects({first, second}));
    EXPECT_EQ("array of 1", Get(k, "channels"));
    EXPECT_EQ(second, GetObject(k, "channels", 0)) << "the later of one channel wins";
    Set(second, "channel", Real(9));
    EXPECT_EQ(second, k->Channels().Find(3)) << "the map keeps the key it was filed under";
}

TEST(TrackMaps, TraitsRegistryAndChannelMaps)
{
    auto* t = new SequenceTrack(TRACK_BOOL);
    Set(t, "visible", Real(1));
    EXPECT_EQ(nullptr, t->Traits()) << "nothing to remove makes no map";
    // Being invisible is stored as an entry in the traits map, and being visible as its absence.
    // Writing 0 twice must therefore still leave one entry.
    Set(t, "visible", Real(0));
    Set(t, "visible", Real(0));
    ASSERT_NE(nullptr, t->Traits());
    EXPECT_EQ(1, t->Traits()->Count());
    EXPECT_EQ(8, t->Traits()->Capacity());
    // The link is a second entry in the same map. Making the track visible again has to take out
    // its own entry only. The id is just stored and read back here, never looked up.
    t->SetLink(12345);
    Set(t, "visible", Real(1));
    EXPECT_EQ(1, t->Traits()->Count()) << "the link stays";
    EXPECT_EQ(12345, t->Traits()->Find(TRACK_TAG_LINK)->linkedTrackId);

    // The test has not inserted the track before this search, so creating a track is what
    // registers it under its id.
    EXPECT_EQ(t, SequenceRegistry_Find(t->trackId));
    SequenceRegistry_Remove(t->trackId);
    EXPECT_EQ(nullptr, SequenceRegistry_Find(t->trackId));
    SequenceRegistry_Insert(t->trackId, t);
    EXPECT_EQ(t, SequenceRegistry_Find(t->trackId));

    KeyframeChannelMap channels(1);
    std::vector<int32_t> capacities;
    for (int32_t c = 0; c < 6; ++c) {
        // From four slots on, the table doubles before it is full: the fourth entry takes it from
        // 4 to 8 and the sixth from 8 to 16.
        channels.Insert(c, reinterpret_cast<SequenceKeyframeData*>(t));
        capacities.push_back(channels.Capacity());
    }
    EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 8, 8, 16}), capacities);
}

TEST(TrackProperties, RefusedValuesRaise)
{
    auto* clip = new SequenceTrack(TRACK_CLIP_MASK);
    auto* subject = new SequenceTrack(TRACK_CLIP_MASK_SUBJECT);
    Sequence* s = Sequence_Create();
    auto* colour = new SequenceCurveKeyframeData(TRACK_COLOUR);
    auto* messages = new SequenceMessageEventKeyframeData();
    auto* nested = new SequenceIndexKeyframeData(TRACK_SEQUENCE);
    // The cases share their objects and run in order. Two of them also prove that a refused write
    // leaves nothing behind: reading tracks at index 2 and events at index 5 must still report 0
    // elements after the failed writes above them, even though the events array began with a valid
    // string.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Attempting to set mask track to an invalid value", [&] { Set(clip, "mask", Struct(subject)); }},
        {"Attempting to set subject track to an invalid value", [&] { Set(clip, "subject", Real(3)); }},
        {"Entry 1 in array passed to tracks property is not a track",
         [&] { Set(s, "tracks", List({Struct(subject), Real(5)})); }},
        {"Can't currently set an individual element of the tracks property",
         [&] { Set(clip, "tracks", Objects({subject}), 0); }},
        {"trying to access index 2 from an array with 0 elements", [&] { Get(clip, "tracks", 2); }},
        {"Track data is corrupted", [&] { Set(clip, "keyframes", List({})); }},
        {"Invalid array passed to color property", [&] { Set(colour, "colour", List({Real(1), Real(1), Real(1)})); }},
        {"trying to access index 4 from an array with 4 elements", [&] { Get(colour, "colour", 4); }},
        {"Invalid curve passed to curve property of keyframe channel", [&] { Set(colour, "curve", Real(99)); }},
        {"Entry 1 in array passed to events property is not a string",
         [&] { Set(messages, "events", List({Text("a"), Real(3)})); }},
        {"Trying to access entry 5 in an array with 0 elements", [&] { Get(messages, "events", 5); }},
        {"Invalid sequence passed to sequence property of keyframe channel", [&] { Set(nested, "sequence", Real(42)); }},
        {"Entry 0 in array passed to channels property is not an keyframe channel",
         [&] { Set(new SequenceKeyframe(), "channels", Objects({subject})); }},
        {"trying to index a property which is not an array", [&] { Get(colour, "channel", 0); }},
        {"trying to index a property which is not an array", [&] { Get(s, "messageEventKeyframes", 0); }},
    };
    // The expected text only has to occur somewhere in what was raised, so anything the
    // interpreter puts around it does not matter.
    for (const auto& [message, code] : cases) EXPECT_NE(std::string::npos, RaisedBy(code).find(message)) << message;
    SequenceManager_Clear();
}

}  // namespace

}  // namespace track_properties_test
