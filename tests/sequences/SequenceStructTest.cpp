// The Sequence struct: its slot table, lookup by name and clearing, and its
// properties (clamps, refused modes, the keyframe-store arrays and the event
// members) through the interpreter's variable access.
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"
#include "sequences/PropertyAccess.h"

#include "core/DebugConsole.h"
#include "core/VariableNames.h"
#include "support/MainThread.h"
#include "vm/BuiltinVariables.h"
#include "vm/RaiseCapture.h"
#include "vm/ValueMakers.h"
#include "vm/Values.h"

#include <gtest/gtest.h>

namespace sequence_struct_test {

namespace {


// Drives Sequence objects directly in process, with no game data loaded. The tests share the
// global slot table, so each one ends with SequenceManager_Clear() and the first also begins with
// it. Properties are written with Set() and read back with Get() as short texts such as "real 2",
// while the stores behind them are also inspected through the struct itself.
TEST(SequenceStruct, SlotsNamesAndClearing)
{
    SequenceManager_Clear();
    Sequence* a = Sequence_Create();
    Sequence* b = Sequence_Create();
    a->SetName("intro");
    b->SetName("intro");
    EXPECT_EQ(0, a->index);
    EXPECT_EQ(1, b->index);
    EXPECT_EQ(a, SequenceManager_FindByName("intro")) << "the first in slot order";
    EXPECT_EQ(nullptr, SequenceManager_FindByName("Intro"));
    SequenceManager_Clear();
    EXPECT_EQ(0, Sequence_Count());
    EXPECT_EQ(nullptr, Sequence_Get(0));
}

// The cases run in order on one sequence, so a refused write shows the value left by an earlier
// row: loopmode takes 2, then refuses 3 and -1 and still reads 2.
TEST(SequenceStruct, PropertiesClampAndRefuse)
{
    Sequence* s = Sequence_Create();
    struct Case {
        const char* property;
        double value;
        const char* read;
        const char* said;
    } cases[] = {
        {"loopmode", 2, "real 2", ""},
        {"loopmode", 3, "real 2", "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
        {"loopmode", -1, "real 2", "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"},
        {"playbackSpeedType", 2, "real 0",
         "Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000\n"},
        {"length", -5, "real 0", ""},
        {"volume", -1, "real 0", ""},
        {"volume", 0.5, "real 0.5", ""},
        {"playbackSpeed", -12, "real -12", ""},
        {"xorigin", 7.5, "real 7.5", ""},
    };
    for (const Case& k : cases) {
        // Set() hands back the console text it caused. Refused modes print a line, whereas a
        // negative length or volume becomes 0 silently.
        EXPECT_EQ(k.said, Set(s, k.property, Real(k.value))) << k.property << " " << k.value;
        EXPECT_EQ(k.read, Get(s, k.property)) << k.property << " " << k.value;
    }
    // A new sequence is needed for the default speed, because the table has left s at -12.
    EXPECT_EQ("real 30", Get(Sequence_Create(), "playbackSpeed"));
    EXPECT_EQ("real -1", Get(s, "event_step")) << "event members start as -1";
    EXPECT_EQ("array of 0", Get(s, "tracks"));
    SequenceManager_Clear();
}

TEST(SequenceStruct, KeyframeArraysOfTheStores)
{
    Sequence* s = Sequence_Create();
    auto map = std::make_unique<KeyframeChannelMap>(1);
    map->Insert(0, new SequenceKeyframeData());
    ASSERT_TRUE(s->messages->AddKeyframe(4, 1, false, map));
    EXPECT_EQ("array of 1", Get(s, "messageEventKeyframes"));
    EXPECT_EQ("array of 0", Get(s, "momentKeyframes"));
    EXPECT_EQ("real 4", Get(s->messages->At(0), "frame"));

    // Scripts' arrays are taken as they stand, unsorted.
    auto* late = new SequenceKeyframe();
    late->frame = 9;
    // The second object already sits in the messages store at frame 4. It stays behind the
    // keyframe at frame 9, so index 0 reads 9 below.
    Set(s, "momentKeyframes", Objects({late, s->messages->At(0)}));
    ASSERT_EQ(2, s->moments->GetCount());
    EXPECT_FLOAT_EQ(9, s->moments->At(0)->frame);
    // The capacity matches the two elements passed, with no spare room.
    EXPECT_EQ(2, s->moments->Capacity());
    // A plain number is not a keyframe object, so the write raises an error instead of skipping
    // the element.
    EXPECT_NE(std::string::npos, RaisedBy([&] { Set(s, "momentKeyframes", List({Real(3)})); })
                                     .find("Invalid value found in keyframe array passed to keyframes property"));
    SequenceManager_Clear();
}

}  // namespace

}  // namespace sequence_struct_test
