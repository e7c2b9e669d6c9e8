// The state comparison: what it prints for identical states, one changed
// field, NaN, differences below single precision, sharing against copies,
// a changed kind and a different number of instances.
#include "support/RollbackFixture.h"

#include "rollback/StateDiff.h"

#include <cmath>
#include <cstring>

namespace state_diff_test {

namespace {

class StateDiffTest : public RollbackTest {
protected:
    // The room as a whole saved state: frame, room, then the instance data.
    std::vector<uint8_t> Full(uint64_t frame = 7)
    {
        // The frame takes the first 8 of the 12 leading bytes; the 4 of the room stay zero, so two
        // states built here never differ in their room. Inputs and generator are not appended.
        std::vector<uint8_t> out(12, 0);
        std::memcpy(out.data(), &frame, 8);
        const SavedState s = Save();
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        return out;
    }
    std::string Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // The console text builds up over calls, so it is cleared first and the result holds this
        // comparison alone.
        RollbackConsoleText().clear();
        StateDiff diff;
        diff.Run(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
        return RollbackConsoleText();
    }
    // Builds the whole expected output around the given lines. samePrefix is the number of leading
    // bytes that agree, which for identical states is their full size.
    static std::string Framed(const std::string& lines, size_t samePrefix)
    {
        return "============= Diff =============\nDiff at byte position " + std::to_string(samePrefix) + "\n" + lines +
               "=========== End Diff ===========\n";
    }
};

TEST_F(StateDiffTest, IdenticalStatesPrintOnlyTheFrame)
{
    PopulateRoom();
    const std::vector<uint8_t> state = Full();
    // The text is compared whole, so any extra line for an unchanged field fails the test.
    EXPECT_EQ(Framed("", state.size()), Diff(state, state));
}

TEST_F(StateDiffTest, OneChangedFieldIsOneLine)
{
    CInstance* i = Managed(10, 20);
    // The box is computed before the first state is taken, so both states hold the same one and
    // the move shows in i_x alone.
    i->ComputeBoundingBox();
    SetNumber(i, "hp", 1);
    const std::vector<uint8_t> orig = Full();
    i->m_x = 11;  // the box stays as it was
    const std::vector<uint8_t> rollback = Full();
    const std::string text = Diff(orig, rollback);
    EXPECT_NE(std::string::npos, text.find("Instance 0 (obj_base) diff in i_x: 10.000000 11.000000\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("i_y")) << text;
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    // Four lines are the opening, the byte position, the one for i_x and the closing one.
    EXPECT_EQ(4u, lines) << text;
}

// A sprite's own sequence head is saved, so a head that moved is named.
TEST_F(StateDiffTest, ASequenceHeadThatMovedIsNamed)
{
    CInstance* i = Managed();
    i->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    i->m_sequencePosition = 1.5f;
    const std::vector<uint8_t> orig = Full();
    i->m_lastSequencePosition = 1.5f;
    i->m_sequencePosition = 2;
    const std::string text = Diff(orig, Full());
    EXPECT_NE(std::string::npos, text.find("Instance 0 (obj_base) diff in i_sequencePos: 1.500000 2.000000\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Instance 0 (obj_base) diff in i_lastSequencePos: 0.000000 1.500000\n"))
        << text;
    // The position is expected before the last position, so the test also fixes the order of the
    // lines.
    EXPECT_LT(text.find("i_sequencePos"), text.find("i_lastSequencePos")) << text;
}

TEST_F(StateDiffTest, NaNIsReportedAndSinglePrecisionIsTheLimit)
{
    CInstance* i = Managed();
    i->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    // The speed is the same in both states and is still reported, because NaN compares unequal
    // even to itself.
    i->m_speed = std::nanf("");
    SetNumber(i, "v", 1.0);
    const std::vector<uint8_t> orig = Full();
    // Near 1 neighbouring single-precision values lie about 0.0000001 apart, so this change of
    // 0.0000000001 vanishes in the comparison although the saved bytes differ.
    SetNumber(i, "v", 1.0000000001);
    const std::string text = Diff(orig, Full());
    EXPECT_NE(std::string::npos, text.find("Instance 0 (obj_base) diff in i_speed: nan nan\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("varMap.v")) << text;
}

TEST_F(StateDiffTest, SharingAgainstCopiesIsAGraphStructureLine)
{
    CInstance* i = Managed();
    CScriptObject* s = NewStruct();
    SetNumber(s, "n", 1);
    // Both variables refer to one struct. When the comparison reaches the second, the original's
    // struct has been seen before, giving 1, while the copy in the other state is new, giving 0.
    // The copy has the same content, so the difference lies in the sharing alone.
    SetObject(i, "d_first", s);
    SetObject(i, "d_second", s);
    const std::vector<uint8_t> orig = Full();
    CScriptObject* copy = NewStruct();
    SetNumber(copy, "n", 1);
    SetObject(i, "d_second", copy);
    const std::string text = Diff(orig, Full());
    EXPECT_NE(std::string::npos,
              text.find("Instance 0 (obj_base) diff in graph structure: orig instance seen: 1 rollback instance seens: 0\n"))
        << text;
}

TEST_F(StateDiffTest, AChangedKindIsTheKindLineAlone)
{
    CInstance* i = Managed();
    SetNumber(i, "d_value", 3);
    const std::vector<uint8_t> orig = Full();
    // The number 3 becomes the string "3", kind 0 against kind 1. Values of different kinds are
    // not compared any further.
    SetString(i, "d_value", "3");
    const std::string text = Diff(orig, Full());
    EXPECT_NE(std::string::npos, text.find("Instance 0 (obj_base) diff in kind of rvalues of varMap.d_value: 0 1\n"))
        << text;
    EXPECT_EQ(1u, std::count(text.begin(), text.end(), 'I')) << text;
}

TEST_F(StateDiffTest, DifferentInstanceCountsAreOneLine)
{
    for (int k = 0; k < 3; ++k) Managed(static_cast<float>(k), 0);
    const std::vector<uint8_t> orig = Full();
    Managed(9, 9);
    // The later frame adds a second difference, which shows that the frame is reported even when
    // the counts disagree. With 3 instances against 4 none are compared one by one, hence no
    // "Instance " line.
    const std::vector<uint8_t> rollback = Full(8);
    const std::string text = Diff(orig, rollback);
    EXPECT_NE(std::string::npos, text.find("Diff in number of instances: 3 != 4\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Diff in current frame: base: 7 rollback: 8\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("Instance ")) << text;
}

TEST_F(StateDiffTest, ADamagedStateIsReportedNotCompared)
{
    Managed();
    std::vector<uint8_t> state = Full();
    // Twenty bytes keep the 12 of frame and room and just 8 of the instance data, so reading
    // breaks off inside the instances.
    std::vector<uint8_t> cut(state.begin(), state.begin() + 20);
    RollbackConsoleText().clear();
    StateDiff diff;
    // The exception has to come out of Run itself, so the comparison is called directly and its
    // message caught.
    EXPECT_EQ("Invalid RValue in deserialisation.",
              Raised([&] { diff.Run(state.data(), static_cast<int32_t>(state.size()), cut.data(), 20); }));
}

}  // namespace

}  // namespace state_diff_test
