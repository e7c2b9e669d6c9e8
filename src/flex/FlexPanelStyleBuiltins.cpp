// The flexpanel style getters and setters.
#include "flex/FlexPanelBuiltins.h"

#include "core/Error.h"
#include "flex/engine/FlexNode.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/StructBuilder.h"

#include <cmath>

namespace {

using LengthField = PackedFlexValue FlexStyle::*;

// Lets scripts read and change the style of one flex node. Each handler finds its node from
// argument 0 and does nothing more when there is none; getters then read the node's style into the
// result, while setters convert the arguments and go through the node's own methods rather than
// storing into the style themselves. Most handlers are templates over a style field or setter, so
// one body serves many script names. The registration function at the end binds those names to the
// instantiated handlers, and no state is kept here between calls.
FlexNode* Node(const RValue* args) { return FlexPanel_NodeFromArgument(args, 0); }

// An edge (0 to 8) or gutter (0 to 2) argument; out of range raises the
// built-in's message and gives -1.
int32_t Ranged(const RValue* args, int32_t i, int32_t last, const char* what)
{
    // Both ends are allowed: with last 8, an 8 passes and a 9 raises. The raise can return, so the
    // -1 is what stops the caller, which must test for it before using the result as an index.
    const int32_t v = QZGI32(args, i);
    if (v >= 0 && v <= last) return v;
    Error_Raise("%s() - invalid %s parameter value", QZG_CurrentName(), what);
    return -1;
}
// The limit matches the nine entries of the edge arrays, whose last index is 8.
int32_t EdgeArg(const RValue* args, int32_t i) { return Ranged(args, i, 8, "edge"); }
int32_t GutterArg(const RValue* args, int32_t i) { return Ranged(args, i, 2, "gutter"); }

// Length results reach the script as a struct with two numbers, because the value alone could not
// tell 50 points from 50 percent.
void SetValueStruct(RValue& r, FlexValue v)
{
    // Whatever the result slot held is released first, since the builder then puts a new struct in
    // it.
    RValue_Free(&r);
    StructBuilder b = StructBuilder_New(&r);
    // The value is written for every unit, so a script has to look at the unit before it trusts
    // the number.
    b.Real("value", v.value);
    b.Real("unit", static_cast<double>(v.unit));
}

// The number of a point or percent value, else NaN.
double PlainNumber(FlexValue v)
{
    // The unit is lost here: 25 points and 25 percent both give 25. Any other unit, such as auto,
    // gives NaN.
    return v.unit == FlexUnit::Point || v.unit == FlexUnit::Percent ? v.value : NAN;
}

// --- getters ---

template <typename E, E FlexStyle::*Field>
void F_GetEnum(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The field is a template argument, so the table entry alone decides which enum is read. The
    // script gets its underlying number.
    if (FlexNode* n = Node(args)) FlexPanel_SetReal(r, static_cast<double>(n->style.*Field));
}

// For fields that are plain numbers but stored packed; the style's Number unpacks them, so the
// packed field must not be cast directly.
template <LengthField Field>
void F_GetNumber(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = Node(args)) FlexPanel_SetReal(r, n->style.Number(n->style.*Field));
}

// Grow and shrink are asked of the node through its getters, not read from a style field as
// F_GetNumber does, so the answer is the one the node itself reports.
template <bool Grow>
void F_GetFactor(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = Node(args)) FlexPanel_SetReal(r, Grow ? n->GetFlexGrow() : n->GetFlexShrink());
}

// Like F_GetNumber, but the unit matters here, so the unpacked length goes out as a value and unit
// struct.
template <LengthField Field>
void F_GetLength(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = Node(args)) SetValueStruct(r, n->style.Length(n->style.*Field));
}

using EdgeArray = PackedFlexValue (FlexStyle::*)[9];

// flexpanel_node_style_get_position declares one argument but reads the
// edge too: without one it raises the edge message.
template <EdgeArray Field>
void F_GetEdge(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    FlexNode* n = Node(args);
    // This test has to come before EdgeArg, which would otherwise read an argument the script did
    // not pass.
    if (n && argc < 2) return Error_Raise("%s() - invalid edge parameter value", QZG_CurrentName());
    // A missing node also becomes -1, so one test below covers both a bad node and a bad edge, and
    // the edge is not looked at without a node.
    const int32_t edge = n ? EdgeArg(args, 1) : -1;
    if (edge >= 0) SetValueStruct(r, n->style.Length((n->style.*Field)[edge]));
}

// Unlike the other edge getters this returns a bare number, not a struct; a border that is neither
// points nor percent reads as NaN.
void F_GetBorder(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    const int32_t edge = n ? EdgeArg(args, 1) : -1;
    if (edge >= 0) FlexPanel_SetReal(r, PlainNumber(n->style.Length(n->style.border[edge])));
}

// Gutters follow the border pattern: the index is checked first, then the number is returned
// without its unit.
void F_GetGap(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    const int32_t gutter = n ? GutterArg(args, 1) : -1;
    if (gutter >= 0) FlexPanel_SetReal(r, PlainNumber(n->style.Length(n->style.gap[gutter])));
}

// --- setters ---

template <typename E, E FlexStyle::*Field>
void F_SetEnum(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The field and the new value are both handed to the node's SetEnum, which makes the change.
    // Only the low eight bits of the number reach the enum, so 258 selects the same value as 2.
    if (FlexNode* n = Node(args)) n->SetEnum(n->style.*Field, static_cast<E>(static_cast<uint8_t>(QZGI32(args, 1))));
}

// Serves the properties that take one number and no unit; the member function pointer picks the
// node method to call.
template <void (FlexNode::*Setter)(float)>
void F_SetNumber(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = Node(args)) (n->*Setter)(QZGF(args, 1));
}

// Arguments are node, value, unit: 50 with unit 2 sets a basis of 50 percent. Unit 3 means auto
// and leaves the value argument unread. Any other unit leaves the basis as it was.
void F_SetFlexBasis(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    if (!n) return;
    const int32_t unit = QZGI32(args, 2);
    if (unit == 3) n->SetFlexBasisValue(FlexValue::Auto());
    if (unit == 1) n->SetFlexBasis(QZGF(args, 1));
    if (unit == 2) n->SetFlexBasisPercent(QZGF(args, 1));
}

// Width and height: any unit but points and percent means auto.
template <void (FlexNode::*Point)(float), void (FlexNode::*Percent)(float), void (FlexNode::*Auto)()>
void F_SetSize(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    if (!n) return;
    // The value is read before the unit is known, so it has to be a readable number even in a call
    // that ends up setting auto.
    const float v = static_cast<float>(QZGR(args, 1));
    const int32_t unit = QZGI32(args, 2);
    if (unit == 1) (n->*Point)(v);
    else if (unit == 2) (n->*Percent)(v);
    else (n->*Auto)();
}

// Minimum and maximum sizes have no auto form here: a unit other than 1 or 2 leaves the bound
// unchanged, where F_SetSize would switch to auto.
template <void (FlexNode::*Point)(float), void (FlexNode::*Percent)(float)>
void F_SetBound(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    if (!n) return;
    const float v = static_cast<float>(QZGR(args, 1));
    const int32_t unit = QZGI32(args, 2);
    if (unit == 1) (n->*Point)(v);
    if (unit == 2) (n->*Percent)(v);
}

// Margin and padding share this body and differ in three things: the name in messages, the node
// methods called, and auto, which only margin accepts.
template <bool Margin>
void F_SetMarginOrPadding(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    FlexNode* n = Node(args);
    if (!n) return;
    const int32_t edgeValue = QZGI32(args, 1);
    const char* name = Margin ? "flexpanel_node_style_set_margin" : "flexpanel_node_style_set_padding";
    // The same 0 to 8 range as EdgeArg, checked here so that the message carries the name chosen
    // above.
    if (edgeValue < 0 || edgeValue > 8) return Error_Raise("%s() - invalid edge parameter value", name);
    const auto edge = static_cast<FlexEdge>(edgeValue);
    const float v = QZGF(args, 2);
    // The unit is optional and defaults to points: edge 0 with value 10 sets 10 points, and a
    // fourth argument of 2 makes it 10 percent. The count must be tested before argument 3 is
    // read.
    const int32_t unit = argc > 3 ? QZGI32(args, 3) : 1;
    if (unit == 1) return Margin ? n->SetMargin(edge, v) : n->SetPadding(edge, v);
    if (unit == 2) return Margin ? n->SetMarginPercent(edge, v) : n->SetPaddingPercent(edge, v);
    // Auto ignores the value. For padding, unit 3 falls through to the error below, as does any
    // unknown unit for either property.
    if (unit == 3 && Margin) return n->SetMarginAuto(edge);
    Error_Raise("%s() - invalid unit parameter value", name);
}

// Border widths take no unit argument; the number goes straight to SetBorder once the edge has
// passed.
void F_SetBorder(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    const int32_t edge = n ? EdgeArg(args, 1) : -1;
    if (edge >= 0) n->SetBorder(static_cast<FlexEdge>(edge), QZGF(args, 2));
}

// As with the border there is no unit argument, and an invalid gutter leaves the node untouched.
void F_SetGap(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    const int32_t gutter = n ? GutterArg(args, 1) : -1;
    if (gutter >= 0) n->SetGap(static_cast<FlexGutter>(gutter), QZGF(args, 2));
}

// Arguments are node, edge, value, unit, and here the unit is required. Units other than 1 and 2
// change nothing and raise nothing.
void F_SetPosition(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = Node(args);
    const int32_t edge = n ? EdgeArg(args, 1) : -1;
    if (edge < 0) return;
    const int32_t unit = QZGI32(args, 3);
    if (unit == 1) n->SetPosition(static_cast<FlexEdge>(edge), QZGF(args, 2));
    if (unit == 2) n->SetPositionPercent(static_cast<FlexEdge>(edge), QZGF(args, 2));
}

using S = FlexStyle;
using N = FlexNode;

}  // namespace

// Each entry instantiates its handler, so the enum type named must be the member's exact type or
// the table will not compile. A new property needs its line here before scripts can call it.
void FlexPanel_RegisterStyleFunctions()
{
    // The last number is the argument count given to Function_Add. The margin and padding setters
    // declare three although their handler also looks for a fourth.
    static constexpr FunctionEntry kStyle[] = {
        {"flexpanel_node_style_get_align_content", F_GetEnum<FlexAlign, &S::alignContent>, 1},
        {"flexpanel_node_style_get_align_items", F_GetEnum<FlexAlign, &S::alignItems>, 1},
        {"flexpanel_node_style_get_align_self", F_GetEnum<FlexAlign, &S::alignSelf>, 1},
        {"flexpanel_node_style_get_aspect_ratio", F_GetNumber<&S::aspectRatio>, 1},
        {"flexpanel_node_style_get_display", F_GetEnum<FlexDisplay, &S::display>, 1},
        {"flexpanel_node_style_get_flex", F_GetNumber<&S::flex>, 1},
        {"flexpanel_node_style_get_flex_grow", F_GetFactor<true>, 1},
        {"flexpanel_node_style_get_flex_shrink", F_GetFactor<false>, 1},
        {"flexpanel_node_style_get_flex_basis", F_GetLength<&S::flexBasis>, 1},
        {"flexpanel_node_style_get_flex_direction", F_GetEnum<FlexDirection, &S::flexDirection>, 1},
        {"flexpanel_node_style_get_flex_wrap", F_GetEnum<FlexWrap, &S::flexWrap>, 1},
        {"flexpanel_node_style_get_gap", F_GetGap, 2},
        {"flexpanel_node_style_get_position", F_GetEdge<&S::position>, 1},
        {"flexpanel_node_style_get_justify_content", F_GetEnum<FlexJustify, &S::justifyContent>, 1},
        {"flexpanel_node_style_get_direction", F_GetEnum<FlexLayoutDirection, &S::direction>, 1},
        {"flexpanel_node_style_get_margin", F_GetEdge<&S::margin>, 2},
        {"flexpanel_node_style_get_padding", F_GetEdge<&S::padding>, 2},
        {"flexpanel_node_style_get_border", F_GetBorder, 2},
        {"flexpanel_node_style_get_position_type", F_GetEnum<FlexPositionType, &S::positionType>, 1},
        {"flexpanel_node_style_get_min_width", F_GetLength<&S::minWidth>, 1},
        {"flexpanel_node_style_get_max_width", F_GetLength<&S::maxWidth>, 1},
        {"flexpanel_node_style_get_min_height", F_GetLength<&S::minHeight>, 1},
        {"flexpanel_node_style_get_max_height", F_GetLength<&S::maxHeight>, 1},
        {"flexpanel_node_style_get_width", F_GetLength<&S::width>, 1},
        {"flexpanel_node_style_get_height", F_GetLength<&S::height>, 1},
        {"flexpanel_node_style_set_align_content", F_SetEnum<FlexAlign, &S::alignContent>, 2},
        {"flexpanel_node_style_set_align_items", F_SetEnum<FlexAlign, &S::alignItems>, 2},
        {"flexpanel_node_style_set_align_self", F_SetEnum<FlexAlign, &S::alignSelf>, 2},
        {"flexpanel_node_style_set_aspect_ratio", F_SetNumber<&N::SetAspectRatio>, 2},
        {"flexpanel_node_style_set_display", F_SetEnum<FlexDisplay, &S::display>, 2},
        {"flexpanel_node_style_set_flex", F_SetNumber<&N::SetFlex>, 2},
        {"flexpanel_node_style_set_flex_grow", F_SetNumber<&N::SetFlexGrow>, 2},
        {"flexpanel_node_style_set_flex_shrink", F_SetNumber<&N::SetFlexShrink>, 2},
        {"flexpanel_node_style_set_flex_basis", F_SetFlexBasis, 3},
        {"flexpanel_node_style_set_flex_direction", F_SetEnum<FlexDirection, &S::flexDirection>, 2},
        {"flexpanel_node_style_set_flex_wrap", F_SetEnum<FlexWrap, &S::flexWrap>, 2},
        {"flexpanel_node_style_set_gap", F_SetGap, 3},
        {"flexpanel_node_style_set_position", F_SetPosition, 4},
        {"flexpanel_node_style_set_justify_content", F_SetEnum<FlexJustify, &S::justifyContent>, 2},
        {"flexpanel_node_style_set_direction", F_SetEnum<FlexLayoutDirection, &S::direction>, 2},
        {"flexpanel_node_style_set_margin", F_SetMarginOrPadding<true>, 3},
        {"flexpanel_node_style_set_padding", F_SetMarginOrPadding<false>, 3},
        {"flexpanel_node_style_set_border", F_SetBorder, 3},
        {"flexpanel_node_style_set_position_type", F_SetEnum<FlexPositionType, &S::positionType>, 2},
        {"flexpanel_node_style_set_min_width", F_SetBound<&N::SetMinWidth, &N::SetMinWidthPercent>, 3},
        {"flexpanel_node_style_set_max_width", F_SetBound<&N::SetMaxWidth, &N::SetMaxWidthPercent>, 3},
        {"flexpanel_node_style_set_min_height", F_SetBound<&N::SetMinHeight, &N::SetMinHeightPercent>, 3},
        {"flexpanel_node_style_set_max_height", F_SetBound<&N::SetMaxHeight, &N::SetMaxHeightPercent>, 3},
        {"flexpanel_node_style_set_width", F_SetSize<&N::SetWidth, &N::SetWidthPercent, &N::SetWidthAuto>, 3},
        {"flexpanel_node_style_set_height", F_SetSize<&N::SetHeight, &N::SetHeightPercent, &N::SetHeightAuto>, 3},
    };
    for (const FunctionEntry& e : kStyle) Function_Add(e.name, e.handler, e.argc);
}
