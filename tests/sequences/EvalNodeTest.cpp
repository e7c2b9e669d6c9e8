// Evaluation nodes as scripts reach them: the 53 properties read and written
// through the interpreter's variable access with their messages, the bits
// setters mark, text values and effects only on text nodes, and the local
// transform the setters compose.
#include "sequences/PropertyAccess.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceTrack.h"

#include "support/MainThread.h"
#include "vm/RaiseCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace eval_node_test {

namespace {

// The track is attached after construction, so the constructor cannot know the type. Where text
// and graphic nodes differ in these tests, the difference arises when a property is read or
// written.
SequenceEvalNode* NodeOf(SequenceTrackType type)
{
    auto* node = new SequenceEvalNode();
    node->track = new SequenceTrack(type);
    return node;
}

// A value as text: reals to 6 digits, arrays as [a,b], references as
// "ref N", structs as "struct KIND".
std::string Shown(const RValue& v)
{
    // Six significant digits need at most 13 characters, as in -1.23457e+308, so 32 bytes hold any
    // number with its terminator.
    char text[32];
    switch (RValue_GetKind(&v)) {
    // The comma expression formats first and then yields the buffer, which is copied into the
    // returned string before the buffer goes out of scope.
    case RV_NUMBER: return (snprintf(text, sizeof text, "%.6g", v.real), text);
    // Only the low 32 bits are taken and read as signed, so low bits 0xFFFFFFFC print as "ref -4",
    // the answer expected of a node with no instance.
    case RV_REF: return "ref " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v.i64)));
    case RV_OBJECT: return "struct " + std::to_string(v.obj->m_objectKind);
    case RV_ARRAY: {
        std::string all = "[";
        // Elements go through Shown again, so structs and nested arrays print in the same form. An
        // empty array runs no iteration and gives "[]", as activeTracks does on a node without
        // children.
        for (int32_t i = 0; i < v.arr->length; ++i) all += (i ? "," : "") + Shown(v.arr->items[i]);
        return all + "]";
    }
    default: return ShowValue(v);
    }
}

// Reads a property by name along the path a script's variable access takes. kNoIndex asks for the
// whole value, so array properties come back as full arrays; tests of a single element use Get
// with an index instead.
std::string Whole(CScriptObject* o, const char* name)
{
    RValue out{};
    Variable_GetValueBySlot(o, Variable_GetOrCreateId(name), kNoIndex, &out, false, false);
    const std::string shown = Shown(out);
    // The value is released only after Shown has turned it into an independent string. Freeing it
    // earlier would leave Shown reading array items that may be gone.
    RValue_Free(&out);
    return shown;
}

TEST(EvalNode, FreshNodesReadTheirDefaults)
{
    SequenceEvalNode* text = NodeOf(TRACK_TEXT);
    SequenceEvalNode* graphic = NodeOf(TRACK_GRAPHIC);
    // Every property in table order, on a text node and on a graphic node.
    const struct {
        const char* name;
        const char* onText;
        // Text-only properties answer fixed values here whatever the node stores: -1 for frame
        // sizes and spacings, 0 for effect values. The stored frameSizeX is 0 and the stored
        // glowEnd is 32, as TextValuesAreIgnoredOnOtherNodes checks on the fields themselves.
        const char* onGraphic;
    } rows[] = {
        {"posx", "0", "0"},
        {"posy", "0", "0"},
        {"rotation", "0", "0"},
        {"scalex", "1", "1"},
        {"scaley", "1", "1"},
        {"xorigin", "0", "0"},
        {"yorigin", "0", "0"},
        {"gain", "1", "1"},
        {"pitch", "1", "1"},
        {"falloffRef", "100", "100"},
        {"falloffMax", "10000", "10000"},
        {"falloffFactor", "1", "1"},
        {"imageindex", "0", "0"},
        {"imagespeed", "1", "1"},
        {"matrix", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"},
        {"colormultiply", "[1,1,1,1]", "[1,1,1,1]"},
        {"colourmultiply", "[1,1,1,1]", "[1,1,1,1]"},
        {"coloradd", "[0,0,0,0]", "[0,0,0,0]"},
        {"colouradd", "[0,0,0,0]", "[0,0,0,0]"},
        {"spriteIndex", "-1", "0"},
        {"emitterIndex", "-1", "-1"},
        {"soundIndex", "-1", "-1"},
        {"instanceID", "ref -4", "ref -4"},
        {"particleSystemID", "-1", "-1"},
        {"sequenceID", "-1", "-1"},
        {"sequence", "-1", "-1"},
        {"frameSizeX", "0", "-1"},
        {"frameSizeY", "0", "-1"},
        {"characterSpacing", "0", "-1"},
        {"lineSpacing", "0", "-1"},
        {"paragraphSpacing", "0", "-1"},
        {"thickness", "0", "0"},
        {"coreColor", "[1,1,1,1]", "[0,0,0,0]"},
        {"coreColour", "[1,1,1,1]", "[0,0,0,0]"},
        {"glowStart", "0", "0"},
        {"glowEnd", "32", "0"},
        {"glowColor", "[1,1,1,1]", "[0,0,0,0]"},
        {"glowColour", "[1,1,1,1]", "[0,0,0,0]"},
        {"outlineDist", "1", "0"},
        {"outlineColor", "[1,0,0,0]", "[0,0,0,0]"},
        {"outlineColour", "[1,0,0,0]", "[0,0,0,0]"},
        {"shadowSoftness", "0", "0"},
        {"shadowOffsetX", "0", "0"},
        {"shadowOffsetY", "0", "0"},
        {"shadowColor", "[1,0,0,0]", "[0,0,0,0]"},
        {"shadowColour", "[1,0,0,0]", "[0,0,0,0]"},
        {"effectsEnabled", "0", "0"},
        {"glowEnabled", "0", "0"},
        {"outlineEnabled", "0", "0"},
        {"dropShadowEnabled", "0", "0"},
        {"track", "struct 10", "struct 10"},
        {"parent", "-1", "-1"},
        {"activeTracks", "[]", "[]"},
    };
    // Keeps a row from being dropped unnoticed. It counts the rows here and does not consult the
    // property table, so a new property needs both a new row and a new count.
    ASSERT_EQ(53u, std::size(rows));
    for (const auto& row : rows) {
        EXPECT_EQ(row.onText, Whole(text, row.name)) << row.name;
        EXPECT_EQ(row.onGraphic, Whole(graphic, row.name)) << row.name;
    }
}

// Each setter must mark exactly the parameter it belongs to, and several properties can share one.
// Both origins mark 16, the matrix marks rotation, position and scale (8, 14 and 15) together, and
// the effect switches, seen here with glowEnabled, mark nothing.
TEST(EvalNode, SettersMarkTheirParameters)
{
    const struct {
        const char* name;
        RValue value;
        // Needs 64 bits because text parameters run past 31: shadowOffsetY marks bit 32 and
        // shadowColor bit 33.
        uint64_t flags;
        // Tells apart what the flags cannot. xorigin and yorigin both mark parameter 16, and only
        // these bits say which of the two was written.
        uint8_t explicitBits;
    } rows[] = {
        {"posx", Real(3), EvalParamBit(14), 0},
        {"rotation", Real(3), EvalParamBit(8), 0},
        {"scaley", Real(3), EvalParamBit(15), 0},
        {"xorigin", Real(3), EvalParamBit(16), EVAL_EXPLICIT_XORIGIN},
        {"yorigin", Real(3), EvalParamBit(16), EVAL_EXPLICIT_YORIGIN},
        {"gain", Real(3), EvalParamBit(5), 0},
        {"pitch", Real(3), EvalParamBit(6), 0},
        {"falloffMax", Real(3), EvalParamBit(7), 0},
        {"imageindex", Real(3), EvalParamBit(18), EVAL_EXPLICIT_IMAGE_INDEX},
        {"imagespeed", Real(3), EvalParamBit(17), EVAL_EXPLICIT_IMAGE_SPEED},
        {"matrix", List(std::vector<RValue>(16, Real(1))), EvalParamBit(8) | EvalParamBit(14) | EvalParamBit(15), 0},
        {"colormultiply", Real(0x80FF0000u), EvalParamBit(10), 0},
        {"colouradd", List({Real(1), Real(0), Real(0), Real(0)}), EvalParamBit(9), 0},
        {"frameSizeY", Real(3), EvalParamBit(20), 0},
        {"lineSpacing", Real(3), EvalParamBit(22), 0},
        {"thickness", Real(3), EvalParamBit(24), 0},
        {"glowColour", Real(0xFF00FF00u), EvalParamBit(28), 0},
        {"shadowOffsetY", Real(3), EvalParamBit(32), 0},
        {"shadowColor", Real(3), EvalParamBit(33), 0},
        {"glowEnabled", Real(1), 0, 0},
    };
    for (const auto& row : rows) {
        // A new node for each row, because marks accumulate on a node and the comparisons below
        // are exact: a leftover bit from the row before would fail them.
        SequenceEvalNode* node = NodeOf(TRACK_TEXT);
        Set(node, row.name, row.value);
        EXPECT_EQ(row.flags, node->values.flags) << row.name;
        EXPECT_EQ(row.explicitBits, node->values.explicitBits) << row.name;
    }
}

// Scripts see colours as [alpha, red, green, blue], while the node keeps multiply and add colours
// red first and text colours packed in an integer. The test writes in one order and checks both
// the script's view and the stored field.
TEST(EvalNode, ColoursReadAlphaFirst)
{
    SequenceEvalNode* node = NodeOf(TRACK_TEXT);
    // As a packed number the top byte is alpha: 0x80 is 128, and 128 / 255 = 0.501961, followed by
    // red 0xFF, green 0 and blue 0.
    Set(node, "colormultiply", Real(0x80FF0000u));
    EXPECT_EQ("[0.501961,1,0,0]", Whole(node, "colormultiply"));
    EXPECT_FLOAT_EQ(1, node->values.colourMultiply[0]) << "stored red first";
    EXPECT_FLOAT_EQ(128 / 255.0f, node->values.colourMultiply[3]);
    // One component by index changes it without marking.
    node->values.flags = 0;
    // Index 2 counts in the script's order, so it is green. The result is read back through the
    // other spelling, which shows that both names reach the same colour.
    Set(node, "coloradd", Real(0.25), 2);
    EXPECT_EQ("[0,0,0.25,0]", Whole(node, "colouradd"));
    // The flags were cleared just before, since the whole-colour write above had marked parameter
    // 10. Zero here therefore speaks for the indexed write alone.
    EXPECT_EQ(0u, node->values.flags);
    // Text colours: [alpha, r, g, b] over a packed colour with red low.
    Set(node, "coreColour", Real(0x40FF8000u));
    // 0x40FF8000 splits into alpha 0x40, red 0xFF, green 0x80 and blue 0. With red in the low byte
    // that packs to 0x0080FF, and alpha goes to its own field.
    EXPECT_EQ(0x0080FFu, node->values.textEffect->coreColour);
    // The tolerance is needed because 0x40 is 64, and 64 / 255 is about 0.251 rather than exactly
    // 0.25.
    EXPECT_NEAR(0.25, node->values.textEffect->coreAlpha, 0.01);
    // Index 3 is blue, the highest of the three packed bytes. Components are not clamped to 1: the
    // product is cut to its low byte, and red and green stay as they were.
    Set(node, "coreColour", Real(2), 3);  // 2 x 255 = 510, low byte 254
    EXPECT_EQ(0xFE80FFu, node->values.textEffect->coreColour);
    Set(node, "outlineColour", List({Real(0.5), Real(0), Real(0), Real(1)}));
    // Full blue alone sets the third byte, 0xFF0000, while the leading 0.5 goes to outlineAlpha
    // and leaves the packed colour untouched.
    EXPECT_EQ(0xFF0000u, node->values.textEffect->outlineColour);
    EXPECT_FLOAT_EQ(0.5f, node->values.textEffect->outlineAlpha);
}

// Writing a text property to a node of another type is dropped without an error and without a
// mark. The fields are checked directly, because the property read answers a fixed value on such
// nodes and could not show whether the write got through.
TEST(EvalNode, TextValuesAreIgnoredOnOtherNodes)
{
    SequenceEvalNode* graphic = NodeOf(TRACK_GRAPHIC);
    for (const char* name : {"frameSizeX", "characterSpacing", "thickness", "glowEnd"}) Set(graphic, name, Real(7));
    Set(graphic, "coreColour", Real(0x12345678));
    Set(graphic, "outlineEnabled", Real(1));
    EXPECT_EQ(0u, graphic->values.flags);
    EXPECT_EQ(0, graphic->values.frameSizeX);
    // 32 is the default of the effect record, so neither the 7 written above nor the 0 that a
    // graphic node reports has reached it.
    EXPECT_EQ(32, graphic->values.textEffect->glowEnd);
    EXPECT_FALSE(graphic->values.textEffect->outlineEnabled);
    // A text node without an effect record makes one on the first write.
    SequenceEvalNode* text = NodeOf(TRACK_TEXT);
    text->values.textEffect.reset();
    // With no record the read answers 0, not the default of 32. The 32 read at the end of the test
    // comes from the record that the write below creates.
    EXPECT_EQ("0", Whole(text, "glowEnd"));
    Set(text, "outlineEnabled", Real(1));
    ASSERT_TRUE(text->values.textEffect);
    EXPECT_EQ("1", Whole(text, "outlineEnabled"));
    // The record made by writing one switch starts with the usual defaults, so its other values
    // read as on a fresh text node.
    EXPECT_EQ("32", Whole(text, "glowEnd"));
}

// An id property answers its stored value only on a node whose track type uses it. The audio node
// below reports its emitter and sound but answers -1 for spriteIndex.
TEST(EvalNode, PerTypeIdsAndLinks)
{
    SequenceEvalNode* instance = NodeOf(TRACK_INSTANCE);
    instance->values.instanceId = 100007;
    EXPECT_EQ("ref 100007", Whole(instance, "instanceID"));
    SequenceEvalNode* audio = NodeOf(TRACK_AUDIO);
    audio->values.emitterIndex = 3;
    audio->values.soundIndex = 9;
    EXPECT_EQ("3", Whole(audio, "emitterIndex"));
    EXPECT_EQ("9", Whole(audio, "soundIndex"));
    EXPECT_EQ("-1", Whole(audio, "spriteIndex"));
    SequenceEvalNode* nested = NodeOf(TRACK_SEQUENCE);
    // The id alone would not show a struct: the "sequence" property is expected to give the
    // sequence object itself, so both the pointer and its index are filled in.
    nested->values.sequence = Sequence_Create();
    nested->values.sequenceId = nested->values.sequence->index;
    EXPECT_EQ("struct 8", Whole(nested, "sequence"));
    // Children in sibling order; the parent link only to a node.
    auto* first = new SequenceEvalNode(nested);
    auto* second = new SequenceEvalNode(nested);
    // The children name their parent through the constructor, and the test links the sibling list
    // by hand: firstChild leads to first, whose next leads to second. activeTracks follows this
    // order, so index 1 is second.
    nested->firstChild = first;
    first->next = second;
    EXPECT_EQ(nested, first->parent);
    // The constructor also accepts a track as its argument. That is not a node, so the parent link
    // stays null.
    EXPECT_EQ(nullptr, (new SequenceEvalNode(nested->track))->parent);
    EXPECT_EQ("[struct 18,struct 18]", Whole(nested, "activeTracks"));
    EXPECT_EQ(second, GetObject(nested, "activeTracks", 1));
    EXPECT_EQ("struct 18", Whole(first, "parent"));
    // Sequence_Create gave the sequence an index of its own; clearing at the end keeps it from
    // lingering into later tests. The checks above are EXPECTs, so this line runs even when one
    // fails.
    SequenceManager_Clear();
}

// Each refused access raises with its own wording, and the wording is part of what is tested.
// Reads past the end begin with "trying" and writes with "Trying", and the text colours reuse the
// colorMultiply message when given a wrong array.
TEST(EvalNode, RefusedValuesRaise)
{
    SequenceEvalNode* node = NodeOf(TRACK_TEXT);
    // The lambdas hold the node by reference and run only in the loop below. All the cases share
    // this one node, so none may depend on a write by another.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Invalid array passed to matrix property", [&] { Set(node, "matrix", List({Real(1)})); }},
        {"trying to access index 16 from an array with 16 elements", [&] { Get(node, "matrix", 16); }},
        {"Trying to access index 16 from an array with 16 elements", [&] { Set(node, "matrix", Real(1), 16); }},
        {"Invalid array passed to colorMultiply property", [&] { Set(node, "colourmultiply", List({Real(1)})); }},
        {"Invalid array passed to colorAdd property", [&] { Set(node, "coloradd", Text("red")); }},
        {"trying to access index 4 from an array with 4 elements", [&] { Get(node, "coloradd", 4); }},
        {"Trying to access index 4 from an array with 4 elements", [&] { Set(node, "colormultiply", Real(1), 4); }},
        {"Invalid array passed to colorMultiply property", [&] { Set(node, "shadowColour", List({})); }},
        {"Trying to access index -1 from an array with 4 elements", [&] { Set(node, "glowColor", Real(1), -1); }},
        {"trying to access index 2 from an array with 0 elements", [&] { Get(node, "activeTracks", 2); }},
        {"trying to index a property which is not an array", [&] { Get(node, "posx", 0); }},
        {"trying to index a property which is not an array", [&] { Set(node, "gain", Real(1), 0); }},
    };
    // The message is the last line of the report.
    for (const auto& [message, code] : cases) {
        std::string said = RaisedBy(code);
        while (!said.empty() && said.back() == '\n') said.pop_back();
        // The leading newline makes the message fill the whole last line. Without it a longer line
        // merely ending in these words would also pass.
        EXPECT_TRUE(said.ends_with(std::string("\n") + message)) << said;
    }
}

// p x M for the row vector (x, y, 0, 1).
std::pair<float, float> Apply(const float m[16], float x, float y)
{
    // z is 0 and w is 1, so elements 8 to 11 drop out and elements 12 and 13 add the movement
    // unscaled.
    return {x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13]};
}

// No compose call appears between the setters and the checks: each transform setter brings the
// matrix up to date itself. The order of effect is origin, scale, rotation, then position.
TEST(EvalNode, TransformSettersComposeTheMatrix)
{
    SequenceEvalNode* node = NodeOf(TRACK_GRAPHIC);
    Set(node, "rotation", Real(90));
    Set(node, "xorigin", Real(5));
    Set(node, "yorigin", Real(5));
    Set(node, "posx", Real(10));
    // (0, 0) - origin = (-5, -5); rotated by rows (cos, -sin), (sin, cos):
    // (-5, 5); moved by (10, 0).
    const auto [x, y] = Apply(node->values.matrix, 0, 0);
    // A tolerance is used because the cosine of 90 degrees does not come out as exactly 0 in
    // floating point.
    EXPECT_NEAR(5, x, 1e-4);
    EXPECT_NEAR(5, y, 1e-4);
    Set(node, "scalex", Real(2));
    // (2, 0) rotated by 90 degrees is (0, -2), and moving by (10, 0) gives (10, -2). This holds
    // only if the setter rebuilds the matrix from the node's values; multiplying onto the earlier
    // result would rotate and move twice.
    const auto [sx, sy] = Apply(node->values.matrix, 6, 5);  // (1, 0) from the origin, scaled to (2, 0)
    EXPECT_NEAR(10, sx, 1e-4);
    EXPECT_NEAR(-2, sy, 1e-4);
    // Composition multiplies onto what is there.
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    SequenceEvalNode_ComposeMatrix(m, 3, 4, 1, 1, 0, 0, 0);
    // The existing matrix acts first: (1, 1) doubles and moves by (1, 1) to (3, 3), then the new
    // movement (3, 4) gives (6, 7). The opposite order would give (9, 11).
    const auto [cx, cy] = Apply(m, 1, 1);
    EXPECT_NEAR(6, cx, 1e-5);
    EXPECT_NEAR(7, cy, 1e-5);
}

}  // namespace

}  // namespace eval_node_test
