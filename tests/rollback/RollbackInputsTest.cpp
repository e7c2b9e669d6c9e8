// Rollback inputs in process: the definitions and their refusals, the bit
// blocks the local devices are packed into and the structs read back, and
// the saved state around the instance data.
#include "support/RollbackFixture.h"

#include "input/Gamepad.h"
#include "input/IOState.h"
#include "rollback/RollbackFrame.h"
#include "rollback/RollbackGame.h"
#include "rollback/RollbackInputs.h"

#include <cstring>

namespace rollback_inputs_test {

namespace {

// The device state and the input definition are globals shared by the whole process. They are
// cleared both before and after each test, so that a key held down or a definition parsed in one
// test cannot reach another.
class RollbackInputsTest : public RollbackTest {
protected:
    void SetUp() override
    {
        RollbackTest::SetUp();
        std::memset(&g_IOState, 0, sizeof g_IOState);
        g_RollbackGame.inputs = RollbackInputs{};
    }
    void TearDown() override
    {
        std::memset(&g_IOState, 0, sizeof g_IOState);
        g_RollbackGame.inputs = RollbackInputs{};
        // Called after every test, though only one creates pads; the base class is torn down last,
        // in the reverse of the order of SetUp.
        GamePad_Shutdown();
        RollbackTest::TearDown();
    }

    // A definition struct of labels over constants (several for an array).
    static CScriptObject* Definition(const std::vector<std::pair<const char*, std::vector<double>>>& members)
    {
        CScriptObject* s = NewStruct();
        for (const auto& [label, constants] : members) {
            // A single constant is stored as a plain number and several as an array, which covers
            // both forms that the parser accepts for a label.
            if (constants.size() == 1) SetNumber(s, label, constants[0]);
            else Set(s, label, ArrayValue(ArrayOf(constants)));
        }
        return s;
    }
    static ScriptArray* ArrayOf(const std::vector<double>& items)
    {
        ScriptArray* array = NewArray({});
        for (double item : items) {
            RValue v;
            RValue_SetReal(&v, item);
            array->Push(&v);
        }
        return array;
    }
    // Packs the current g_IOState and pads by the current definition. The block is copied at once,
    // since the tests keep one block while they encode the next and compare the two.
    static std::vector<uint8_t> Encode()
    {
        int32_t size = 0;
        const uint8_t* block = Rollback_EncodeLocalInput(&size);
        return std::vector<uint8_t>(block, block + size);
    }
    // count bits from position from, the first one most significant.
    static int64_t Bits(const std::vector<uint8_t>& block, int from, int count)
    {
        // Within a byte the positions run from the lowest bit up, while the number is built with
        // its first bit on top. A byte of 190 holds 0,1,1,1,1,1,0,1 from its lowest bit and so
        // reads as 125.
        int64_t v = 0;
        for (int k = from; k < from + count; ++k) v = (v << 1) | ((block[k / 8] >> (k % 8)) & 1);
        return v;
    }
    // Only the size of "now" is passed on, so both blocks must come from the same definition. The
    // edges, pressed and released, result from comparing the two.
    static CScriptObject* Decode(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before)
    {
        return Rollback_DecodeBlocks(g_RollbackGame.inputs.definition, now.data(), before.data(),
                                     static_cast<int32_t>(now.size()));
    }
    static double Member(CScriptObject* s, const char* name)
    {
        // A missing member gives -99, which no test expects, so it cannot pass for a key that is
        // up.
        const RValue* v = Cell(s, name);
        return v ? v->real : -99;
    }
};

TEST_F(RollbackInputsTest, DefaultKeysPackIntoTwoBytesAndReadBackWithTheirEdges)
{
    Rollback_DefaultInputDefinition();
    ASSERT_EQ(12u, g_RollbackGame.inputs.definition.size());
    EXPECT_EQ(2, g_RollbackGame.inputs.size);
    const std::vector<uint8_t> none = Encode();
    g_IOState.keyDown[32] = g_IOState.keyDown[90] = 1;
    const std::vector<uint8_t> held = Encode();
    // Twelve keys at one bit each need 12 bits and so two bytes. Key 32 has position 0, the lowest
    // bit of the first byte, which gives 1. Key 90 has position 11, bit 3 of the second byte,
    // which gives 8.
    EXPECT_EQ((std::vector<uint8_t>{1, 8}), held);

    CScriptObject* first = Decode(held, none);
    EXPECT_EQ(1, Member(first, "space"));
    EXPECT_EQ(1, Member(first, "space_pressed"));
    EXPECT_EQ(0, Member(first, "space_released"));
    // The same block as present and past is a key that stays held: it is down, but not newly
    // pressed.
    CScriptObject* second = Decode(held, held);
    EXPECT_EQ(1, Member(second, "space"));
    EXPECT_EQ(0, Member(second, "space_pressed"));
    g_IOState.keyDown[90] = 0;
    // Only z was let go, so it alone gets the released edge while space stays down.
    CScriptObject* let = Decode(Encode(), held);
    EXPECT_EQ(0, Member(let, "z"));
    EXPECT_EQ(1, Member(let, "z_released"));
    EXPECT_EQ(1, Member(let, "space"));
}

TEST_F(RollbackInputsTest, OneLabelOverTwoKeysIsSetByEither)
{
    // The label has one entry for each key, hence two bits in one byte; reading joins them under
    // the one name.
    Rollback_ParseInputDefinition(Definition({{"left", {37, 65}}}));
    ASSERT_EQ(2u, g_RollbackGame.inputs.definition.size());
    EXPECT_EQ(1, g_RollbackGame.inputs.size);
    const std::vector<uint8_t> none(1, 0);
    for (int key : {37, 65}) {
        // Cleared in each pass, so that the second key is tested without the first still being
        // down.
        std::memset(g_IOState.keyDown, 0, sizeof g_IOState.keyDown);
        g_IOState.keyDown[key] = 1;
        EXPECT_EQ(1, Member(Decode(Encode(), none), "left")) << key;
    }
}

TEST_F(RollbackInputsTest, RefusedDefinitionsRaiseAndKeepThePreviousOne)
{
    // A valid definition goes in first. Each refused one must leave it whole, entry and size
    // alike, so a parser that stored entries before it had checked them all would fail here.
    Rollback_ParseInputDefinition(Definition({{"jump", {32}}}));
    // Both mouse pairs, four axes and two triggers (144 bits) and 100 keys.
    std::vector<double> keys;
    for (int k = 1; k <= 100; ++k) keys.push_back(k);
    // Two room mouse values at 32 bits and two window ones at 14 make 92, four axes at 9 make 36
    // and two triggers at 8 make 16: 144 in all. With 100 keys the sum is 244, just over the
    // limit.
    CScriptObject* wide = Definition({{"m", {40960, 40961, 40962, 40963, 32785, 32786, 32787, 32788, 32775, 32776}},
                                      {"keys", keys}});
    struct Case {
        CScriptObject* definition;
        const char* message;
    } cases[] = {
        {Definition({{"one", {32}}, {"two", {32}}}), "Input definition contains constant 32 twice which is not allowed."},
        {NewStruct(), "Empty input definition."},
        {wide, "Input definition needs 244 bits, more than the 240 allowed."},
    };
    for (const Case& c : cases) {
        EXPECT_NE(std::string::npos, Raised([&] { Rollback_ParseInputDefinition(c.definition); }).find(c.message))
            << c.message;
        // An ASSERT, because the next line reads entry 0 and must not run on an empty definition.
        ASSERT_EQ(1u, g_RollbackGame.inputs.definition.size());
        EXPECT_EQ("jump", g_RollbackGame.inputs.definition[0].label);
        EXPECT_EQ(1, g_RollbackGame.inputs.size);
    }
}

TEST_F(RollbackInputsTest, ThirtyThreeKeysTakeFiveBytes)
{
    CScriptObject* s = NewStruct();
    for (int k = 0; k < 33; ++k) SetNumber(s, ("k" + std::to_string(k)).c_str(), 100 + k);
    Rollback_ParseInputDefinition(s);
    // 33 bits are rounded up to whole bytes: (33 + 7) / 8 = 5.
    EXPECT_EQ(5, g_RollbackGame.inputs.size);
}

TEST_F(RollbackInputsTest, PadAxesButtonsAndMiceRoundTripThroughTheirWidths)
{
    GamePad_CreateDevices(0);
    GamepadDevice* pad = GamePad_Get(0);
    ASSERT_NE(nullptr, pad);
    pad->Init(16, 4);
    pad->connected = true;
    Rollback_ParseInputDefinition(
        Definition({{"ax", {32785}}, {"trigger", {32775}}, {"rx", {40960}}, {"wx", {40962}}}));
    // Layout by constant: trigger 8 bits, ax 9, rx 32, wx 14.
    const int32_t size = g_RollbackGame.inputs.size;
    // The widths add up to 63 bits; with 7 added for rounding up, 70 / 8 gives 8 bytes.
    ASSERT_EQ((9 + 8 + 32 + 14 + 7) / 8, size);
    struct Case {
        float axis;
        int64_t encoded;
    } axes[] = {{-1.0f, 0}, {0.0f, 250}, {1.0f, 500}};
    for (const Case& c : axes) {
        pad->axes[0] = c.axis;
        pad->buttons[GamePad_MapButton(0, 32775)] = 0.5f;
        g_IOState.windowMouseX = 20000;
        const std::vector<uint8_t> block = Encode();
        // The trigger has the lowest constant and so comes first: 0.5 becomes 0.5 * 250 = 125 in
        // bits 0 to 7, and the axis follows from bit 8.
        EXPECT_EQ(125, Bits(block, 0, 8));
        EXPECT_EQ(c.encoded, Bits(block, 8, 9)) << c.axis;
        CScriptObject* s = Decode(block, block);
        EXPECT_FLOAT_EQ(c.axis, static_cast<float>(Member(s, "ax")));
        EXPECT_DOUBLE_EQ(0.5, Member(s, "trigger"));
        // The window position keeps only its low 14 bits: 20000 - 16384 = 3616.
        EXPECT_EQ(3616, Member(s, "wx"));
    }
    // A room position left of the room stays negative.
    const int64_t values[] = {125, 250, -5, 0};
    std::vector<uint8_t> block(static_cast<size_t>(size));
    Rollback_EncodeValues(g_RollbackGame.inputs.definition, values, block.data(), size);
    EXPECT_EQ(-5, Member(Decode(block, block), "rx"));
}

TEST_F(RollbackInputsTest, StateHoldsFrameRoomInstancesInputsAndTheGenerator)
{
    PopulateRoom();
    const size_t instanceBytes = Save().bytes.size();
    g_RollbackGame.inputs.size = 2;
    // The size for each player is set before the buffers are made: two players at 2 bytes give the
    // 4 bytes of lastFrame.
    Rollback_AllocInputBuffers(2);
    g_RollbackGame.inputs.lastFrame = {1, 2, 3, 4};
    g_RollbackGame.currentFrame = 41;
    Random_SetSeed(7);
    uint8_t *state = nullptr, *aux = nullptr;
    int32_t stateSize = 0, auxSize = 0;
    RollbackCallbacks* callbacks = Rollback_Callbacks();
    ASSERT_TRUE(callbacks->SaveState(&state, &stateSize, &aux, &auxSize));
    // The sum follows the order of the state: 12 bytes for frame and room, the instance data, 4
    // bytes of input and 72 for the generator.
    EXPECT_EQ(12 + instanceBytes + 4 + 72, static_cast<size_t>(stateSize));
    // The number drawn right after saving is kept and the generator moved one further. After
    // loading, the same number has to come again, which shows that its state was restored.
    const uint32_t next = Random_Next32();
    Random_Next32();
    g_RollbackGame.currentFrame = 99;
    g_RollbackGame.inputs.lastFrame = {0, 0, 0, 0};
    // Raised gives an empty text when nothing was raised; the inner check covers the result of the
    // call itself.
    EXPECT_EQ("", Raised([&] { EXPECT_TRUE(callbacks->LoadState(state, stateSize, aux, auxSize)); }));
    EXPECT_EQ(41, g_RollbackGame.currentFrame);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), g_RollbackGame.inputs.lastFrame);
    EXPECT_EQ(next, Random_Next32());
    callbacks->FreeBuffer(state);
    callbacks->FreeBuffer(aux);
    // The set-up and teardown above reset the inputs but not the frame, so the test puts it back
    // itself.
    g_RollbackGame.currentFrame = 0;
}

}  // namespace

}  // namespace rollback_inputs_test
