// Reading and writing flex node trees as structs.
#include "flex/FlexPanelStruct.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "flex/FlexPanelNodes.h"
#include "flex/UILayerNode.h"
#include "flex/engine/FlexNode.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/StructBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Translates between structs and flex node trees. Reading looks a struct key up in g_keys by its
// variable id and applies the action found there to the node; the values for children and elements
// are only noted in a Pending and handled after the other keys. Children are read by calling
// FlexPanel_NodeFromStruct again, so one call builds a whole tree. Writing goes the other way
// through StructBuilder, leaves out unset lengths and certain enum values, and shares the enum
// tables with reading. A lookup needs the key table, so FlexPanel_NodeFromStruct calls InitKeys
// first.
struct EnumRow {
    const char* text;
    uint8_t value;
};
struct EnumTable {
    const EnumRow* rows;
    int count;
};

// Reading goes from text to value, writing from a value to the first row that has it. Order
// therefore matters for duplicates: 4 belongs to both stretch and initial, and stretch comes
// first, so it is the one written.
constexpr EnumRow kAlign[] = {{"auto", 0},          {"stretch", 4},       {"center", 2},
                              {"flex-start", 1},    {"flex-end", 3},      {"space-between", 6},
                              {"space-around", 7},  {"space-evenly", 8},  {"initial", 4}};
constexpr EnumRow kJustify[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1},
                                {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
constexpr EnumRow kFlexDirection[] = {{"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1}};
constexpr EnumRow kWrap[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
constexpr EnumRow kDisplay[] = {{"flex", 0}, {"none", 1}};
constexpr EnumRow kDirection[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}};
constexpr EnumRow kPositionType[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}};

template <size_t N>
constexpr EnumTable Table(const EnumRow (&rows)[N])
{
    return {rows, static_cast<int>(N)};
}

const char* EnumName(EnumTable t, uint8_t value)
{
    for (int i = 0; i < t.count; ++i)
        if (t.rows[i].value == value) return t.rows[i].text;
    return "";
}

// Selects the branch in ApplyKey and so which members of KeyAction must be filled: Enum needs
// field and table, Number needs number, MinMax needs point and percent, and the edge kinds need
// edge.
enum class Kind {
    Nodes, Elements, Clip, Enum, Number, FlexBasis, Gap, Margin, MarginInline, Padding, Border, Position,
    MinMax, Size, Name, Data
};

// What a key does: its kind, and the field, table, edge or setter it uses.
struct KeyAction {
    Kind kind;
    uint8_t FlexStyle::*field = nullptr;  // enum keys (the bytes share their layout)
    EnumTable table{};
    int edge = 0;  // edge, gutter, or 0/1 for width/height and number setters
    void (FlexNode::*number)(float) = nullptr;
    void (FlexNode::*point)(float) = nullptr;
    void (FlexNode::*percent)(float) = nullptr;
};

// Lets fields of different enum types share one pointer type in KeyAction. It relies on each of
// these enums being one byte wide, since ApplyKey reaches the field as a uint8_t.
template <typename E>
uint8_t FlexStyle::*Byte(E FlexStyle::*field)
{
    return reinterpret_cast<uint8_t FlexStyle::*>(field);
}

std::unordered_map<int32_t, KeyAction> g_keys;
// Stays -1 until InitKeys has run, which is how a later call knows to return at once.
int32_t g_idNodes = -1;

void Add(const char* name, KeyAction a) { g_keys.emplace(Variable_GetOrCreateId(name), a); }

void InitKeys()
{
    if (g_idNodes != -1) return;
    using S = FlexStyle;
    using N = FlexNode;
    Add("alignContent", {.kind = Kind::Enum, .field = Byte(&S::alignContent), .table = Table(kAlign)});
    Add("alignItems", {.kind = Kind::Enum, .field = Byte(&S::alignItems), .table = Table(kAlign)});
    Add("alignSelf", {.kind = Kind::Enum, .field = Byte(&S::alignSelf), .table = Table(kAlign)});
    Add("aspectRatio", {.kind = Kind::Number, .number = &N::SetAspectRatio});
    Add("display", {.kind = Kind::Enum, .field = Byte(&S::display), .table = Table(kDisplay)});
    Add("flex", {.kind = Kind::Number, .number = &N::SetFlex});
    Add("flexGrow", {.kind = Kind::Number, .number = &N::SetFlexGrow});
    Add("flexBasis", {.kind = Kind::FlexBasis});
    Add("flexShrink", {.kind = Kind::Number, .number = &N::SetFlexShrink});
    Add("flexDirection", {.kind = Kind::Enum, .field = Byte(&S::flexDirection), .table = Table(kFlexDirection)});
    Add("flexWrap", {.kind = Kind::Enum, .field = Byte(&S::flexWrap), .table = Table(kWrap)});
    // The edge holds the gutter number: 0 for gapColumn, 1 for gapRow and 2 for plain gap, the
    // same indexes the writer uses on st.gap. gapRow and rowGap are two names for one setting.
    Add("gapColumn", {.kind = Kind::Gap, .edge = 0});
    Add("gapRow", {.kind = Kind::Gap, .edge = 1});
    Add("rowGap", {.kind = Kind::Gap, .edge = 1});
    Add("gap", {.kind = Kind::Gap, .edge = 2});
    Add("justifyContent", {.kind = Kind::Enum, .field = Byte(&S::justifyContent), .table = Table(kJustify)});
    Add("direction", {.kind = Kind::Enum, .field = Byte(&S::direction), .table = Table(kDirection)});
    // The place in this list is the edge number, so the order must match FlexEdge: marginTop gets
    // 1, marginVertical 7, and plain margin, from the empty suffix, 8.
    static const char* const kSuffixes[] = {"Left", "Top", "Right", "Bottom", "Start", "End", "Horizontal", "Vertical", ""};
    static const char* const kPositions[] = {"left", "top", "right", "bottom", "start", "end", "horizontal", "vertical"};
    for (int e = 0; e < 9; ++e) Add((std::string("margin") + kSuffixes[e]).c_str(), {.kind = Kind::Margin, .edge = e});
    Add("marginInline", {.kind = Kind::MarginInline});
    for (int e = 0; e < 9; ++e) Add((std::string("padding") + kSuffixes[e]).c_str(), {.kind = Kind::Padding, .edge = e});
    for (int e = 0; e < 9; ++e) Add((std::string("border") + kSuffixes[e]).c_str(), {.kind = Kind::Border, .edge = e});
    Add("borderWidth", {.kind = Kind::Border, .edge = 8});
    // Stops before edge 8 because the position key, unlike plain margin, selects the position type
    // and not an edge.
    for (int e = 0; e < 8; ++e) Add(kPositions[e], {.kind = Kind::Position, .edge = e});
    Add("position", {.kind = Kind::Enum, .field = Byte(&S::positionType), .table = Table(kPositionType)});
    Add("positionType", {.kind = Kind::Enum, .field = Byte(&S::positionType), .table = Table(kPositionType)});
    Add("minWidth", {.kind = Kind::MinMax, .point = &N::SetMinWidth, .percent = &N::SetMinWidthPercent});
    Add("maxWidth", {.kind = Kind::MinMax, .point = &N::SetMaxWidth, .percent = &N::SetMaxWidthPercent});
    Add("minHeight", {.kind = Kind::MinMax, .point = &N::SetMinHeight, .percent = &N::SetMinHeightPercent});
    Add("maxHeight", {.kind = Kind::MinMax, .point = &N::SetMaxHeight, .percent = &N::SetMaxHeightPercent});
    Add("width", {.kind = Kind::Size, .edge = 0});
    Add("height", {.kind = Kind::Size, .edge = 1});
    g_idNodes = Variable_GetOrCreateId("nodes");
    g_keys.emplace(g_idNodes, KeyAction{.kind = Kind::Nodes});
    Add("name", {.kind = Kind::Name});
    Add("data", {.kind = Kind::Data});
    Add("layerElements", {.kind = Kind::Elements});
    Add("clipContent", {.kind = Kind::Clip});
}

// A length from a value: numbers are points; text is auto (where allowed),
// a percentage when a "%" follows its leading number, else points.
FlexValue ReadLength(const RValue* v, bool autoForm)
{
    if (RValue_GetKind(v) != RV_STRING) return FlexValue::Point(static_cast<float>(RValue_ToReal(v)));
    const char* text = QZGS(v, 0);
    if (autoForm && std::strncmp(text, "auto", 4) == 0) return FlexValue::Auto();
    // strtod stops at the first character that is not part of the number: 50% gives 50 percent,
    // 12.5px gives 12.5 points and abc gives 0 points. The percent sign must follow directly; with
    // a space before it the value is read as points.
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    const float f = static_cast<float>(number);
    return end && *end == '%' ? FlexValue::Percent(f) : FlexValue::Point(f);
}

// Anything but a percentage goes to the point setter, so callers that allow auto must deal with it
// before they come here.
void ApplyLength(FlexNode* n, FlexValue v, void (FlexNode::*point)(float), void (FlexNode::*percent)(float))
{
    if (v.unit == FlexUnit::Percent) (n->*percent)(v.value);
    else (n->*point)(v.value);
}

void ApplyEdge(FlexNode* n, Kind kind, int e, const RValue* v)
{
    const FlexValue len = ReadLength(v, false);
    const auto edge = static_cast<FlexEdge>(e);
    const bool pc = len.unit == FlexUnit::Percent;
    if (kind == Kind::Margin) pc ? n->SetMarginPercent(edge, len.value) : n->SetMargin(edge, len.value);
    if (kind == Kind::Padding) pc ? n->SetPaddingPercent(edge, len.value) : n->SetPadding(edge, len.value);
    if (kind == Kind::Position) pc ? n->SetPositionPercent(edge, len.value) : n->SetPosition(edge, len.value);
}

float Real(const RValue* v) { return static_cast<float>(RValue_ToReal(v)); }

// Holds what cannot be applied while the keys are still being walked, since the clip flag may come
// after the elements that need it. The two pointers refer to values inside the struct being read
// and own nothing.
struct Pending {
    const RValue* nodes = nullptr;
    const RValue* elements = nullptr;
    bool clip = false;
    bool ok = true;
};

// Notes the failure without stopping the walk, so the remaining keys are still applied. With
// several unknown keys the last one met supplies the error text.
void UnknownKey(int32_t id, Pending* p)
{
    const char* name = Variable_GetName(id);
    const std::string text = std::string("unknown flexpanel style key ") + (name ? name : "");
    g_DebugConsole.Output("%s\n", text.c_str());
    FlexPanel_SetLastError(text.c_str());
    p->ok = false;
}

void ApplyKey(FlexNode* n, int32_t id, const RValue* v, Pending* p)
{
    const auto it = g_keys.find(id);
    if (it == g_keys.end()) return UnknownKey(id, p);
    const KeyAction& a = it->second;
    switch (a.kind) {
    case Kind::Nodes: p->nodes = v; return;
    case Kind::Elements: p->elements = v; return;
    case Kind::Clip: p->clip = QZGB(v, 0); return;
    case Kind::Enum: {
        const char* text = QZGS(v, 0);
        // Text that matches no row leaves the style as it was, without an error.
        for (int i = 0; i < a.table.count; ++i)
            if (std::strcmp(a.table.rows[i].text, text) == 0) {
                n->SetEnum(n->style.*a.field, a.table.rows[i].value);
                return;
            }
        return;
    }
    case Kind::Number: return (n->*a.number)(Real(v));
    case Kind::FlexBasis: {
        const FlexValue len = ReadLength(v, true);
        if (len.IsAuto()) return n->SetFlexBasisValue(FlexValue::Auto());
        return ApplyLength(n, len, &FlexNode::SetFlexBasis, &FlexNode::SetFlexBasisPercent);
    }
    case Kind::Gap: return n->SetGap(static_cast<FlexGutter>(a.edge), Real(v));
    case Kind::Margin:
    case Kind::Padding:
    case Kind::Position: return ApplyEdge(n, a.kind, a.edge, v);
    case Kind::MarginInline:
        ApplyEdge(n, Kind::Margin, 0, v);
        return ApplyEdge(n, Kind::Margin, 2, v);
    case Kind::Border: return n->SetBorder(static_cast<FlexEdge>(a.edge), Real(v));
    case Kind::MinMax: return ApplyLength(n, ReadLength(v, false), a.point, a.percent);
    case Kind::Size: {
        const FlexValue len = ReadLength(v, true);
        if (len.IsAuto()) return a.edge ? n->SetHeightAuto() : n->SetWidthAuto();
        return a.edge ? ApplyLength(n, len, &FlexNode::SetHeight, &FlexNode::SetHeightPercent)
                      : ApplyLength(n, len, &FlexNode::SetWidth, &FlexNode::SetWidthPercent);
    }
    case Kind::Name: return FlexPanel_Record(n)->SetName(QZGS(v, 0));
    case Kind::Data: {
        // Only a struct is accepted. The record keeps the struct itself, not a copy, and SetData
        // makes it a collector root.
        CScriptObject* s = FlexPanel_StructOf(v);
        if (!s) return Error_Raise("flexpanel data must be a struct");
        return FlexPanel_Record(n)->SetData(s);
    }
    }
}

// A UI layer's root keeps its container and only takes the new clip flag; another node gets a
// fresh container after its old one is deleted. The elements are then read into whichever
// container the record holds.
void ReadElementsInto(FlexNode* n, const RValue* elements, bool clip)
{
    if (RValue_GetKind(elements) != RV_ARRAY)
        return Error_Raise("'layerElements' property in flexpanel data must be an array");
    FlexPanelUserRecord* r = FlexPanel_Record(n);
    if (r->owner && r->owner->IsLayerRoot()) {
        r->owner->clipContent = clip;
    } else {
        delete r->owner;
        r->owner = new UILayerContainer(n, nullptr, clip);
    }
    r->owner->ReadElements(elements->arr);
}

bool ReadNodes(FlexNode* n, const RValue* nodes)
{
    if (RValue_GetKind(nodes) != RV_ARRAY) {
        Error_Raise("'nodes' property in flexpanel data must be an array");
        return true;
    }
    // A child would be one level below n, so a node already at depth 64 cannot take one. An empty
    // array is refused there as well.
    if (FlexPanel_Depth(n) >= kFlexMaxTreeDepth) {
        Error_Raise("flexpanel data nests deeper than %d nodes", kFlexMaxTreeDepth);
        return false;
    }
    n->RemoveAllChildren();
    bool ok = true;
    // A copy: the array may be changed by nothing here, but its items move
    // if it grows.
    const ScriptArray* a = nodes->arr;
    for (int32_t i = 0; i < a->length; ++i) {
        FlexNode* child = FlexPanel_CreateNode(nullptr);
        // Inserted before it is read, so that the depth test in the nested call counts from the
        // real root of the tree.
        n->InsertChild(child, static_cast<size_t>(i));
        // The call stands first in the expression so that later children are read even after one
        // has failed.
        ok = FlexPanel_NodeFromStruct(child, &a->items[i]) && ok;
    }
    return ok;
}

// --- writing ---

void WriteLength(StructBuilder& b, const char* key, FlexValue v)
{
    if (v.unit == FlexUnit::Point) return b.Real(key, v.value);
    if (v.unit == FlexUnit::Auto) return b.String(key, "auto");
    if (v.unit != FlexUnit::Percent) return;
    char text[64];
    // Whole percentages are written without decimals: 50 becomes 50%, while 33.333 becomes 33.33%.
    // Even the largest float needs fewer than 50 characters here, so the buffer of 64 is enough.
    if (v.value == std::floor(v.value) && std::fabs(v.value) < 1e15f)
        std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(v.value));
    else
        std::snprintf(text, sizeof text, "%.2f%%", static_cast<double>(v.value));
    b.String(key, text);
}

// Gaps and borders are read as bare numbers with Real, so they are written as numbers too, not as
// text.
void WritePlain(StructBuilder& b, const char* key, FlexValue v)
{
    if (v.unit == FlexUnit::Point || v.unit == FlexUnit::Percent) b.Real(key, v.value);
}

void WriteEdges(StructBuilder& b, const FlexStyle& st, const PackedFlexValue (&edges)[9], const char* prefix,
                bool lengths)
{
    // The members are written in this order, which differs from the stored one. kEdge gives the
    // matching index, so Bottom in third place reads edge 3 and Top in fourth place reads edge 1.
    static const char* const kSuffix[] = {"Left", "Right", "Bottom", "Top", "Start", "End", "Horizontal", "Vertical", ""};
    static const int kEdge[] = {0, 2, 3, 1, 4, 5, 6, 7, 8};
    for (int i = 0; i < 9; ++i) {
        const std::string key = std::string(prefix) + kSuffix[i];
        const FlexValue v = st.Length(edges[kEdge[i]]);
        lengths ? WriteLength(b, key.c_str(), v) : WritePlain(b, key.c_str(), v);
    }
}

void WritePositions(StructBuilder& b, const FlexStyle& st)
{
    static const char* const kKeys[] = {"left", "right", "bottom", "top", "start", "end", "horizontal", "vertical", "position"};
    static const int kEdge[] = {0, 2, 3, 1, 4, 5, 6, 7, 8};
    for (int i = 0; i < 9; ++i) WriteLength(b, kKeys[i], st.Length(st.position[kEdge[i]]));
}

// The key is written only when the value differs from skip; a column direction, for example,
// produces no flexDirection member.
template <typename E>
void WriteEnum(StructBuilder& b, const char* key, E value, E skip, EnumTable t)
{
    if (value != skip) b.String(key, EnumName(t, static_cast<uint8_t>(value)));
}

void WriteStyle(StructBuilder& b, const FlexNode* n)
{
    const FlexStyle& st = n->style;
    WriteEnum(b, "alignContent", st.alignContent, FlexAlign::FlexStart, Table(kAlign));
    WriteEnum(b, "alignItems", st.alignItems, FlexAlign::Stretch, Table(kAlign));
    WriteEnum(b, "alignSelf", st.alignSelf, FlexAlign::Auto, Table(kAlign));
    if (const float v = st.Number(st.aspectRatio); !std::isnan(v)) b.Real("aspectRatio", v);
    WriteEnum(b, "display", st.display, FlexDisplay::Flex, Table(kDisplay));
    if (const float v = st.Number(st.flex); !std::isnan(v)) b.Real("flex", v);
    if (const float v = n->GetFlexGrow(); v != 0) b.Real("flexGrow", v);
    if (const float v = n->GetFlexShrink(); v != 0) b.Real("flexShrink", v);
    if (const FlexValue v = st.Length(st.flexBasis); !v.IsUndefined()) WriteLength(b, "flexBasis", v);
    WriteEnum(b, "flexDirection", st.flexDirection, FlexDirection::Column, Table(kFlexDirection));
    WriteEnum(b, "flexWrap", st.flexWrap, FlexWrap::NoWrap, Table(kWrap));
    WritePlain(b, "gapColumn", st.Length(st.gap[0]));
    WritePlain(b, "gapRow", st.Length(st.gap[1]));
    WritePlain(b, "gap", st.Length(st.gap[2]));
    WriteEnum(b, "justifyContent", st.justifyContent, FlexJustify::FlexStart, Table(kJustify));
    WriteEnum(b, "direction", st.direction, FlexLayoutDirection::Inherit, Table(kDirection));
    WriteEdges(b, st, st.margin, "margin", true);
    WriteEdges(b, st, st.padding, "padding", true);
    WritePositions(b, st);
    WriteEdges(b, st, st.border, "border", false);
    WriteEnum(b, "positionType", st.positionType, FlexPositionType::Relative, Table(kPositionType));
    WriteLength(b, "minWidth", st.Length(st.minWidth));
    WriteLength(b, "maxWidth", st.Length(st.maxWidth));
    WriteLength(b, "minHeight", st.Length(st.minHeight));
    WriteLength(b, "maxHeight", st.Length(st.maxHeight));
    WriteLength(b, "width", st.Length(st.width));
    WriteLength(b, "height", st.Length(st.height));
}

}  // namespace

// Returns false after an unknown style key or a failure in the nested nodes. A value that is not a
// struct, or a struct without entries, changes nothing and returns true.
bool FlexPanel_NodeFromStruct(FlexNode* node, const RValue* value)
{
    InitKeys();
    CScriptObject* s = FlexPanel_StructOf(value);
    VariableMap* map = s ? s->m_variables : nullptr;
    if (!map || !map->Entries()) return true;
    Pending p;
    // Walks the full capacity and not a count of entries, because used and unused places are
    // mixed; an unused one is recognised by a hash of 0 or less.
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        if (e.hash <= 0 || RValue_GetKind(e.value) == RV_UNSET) continue;
        ApplyKey(node, e.key, e.value, &p);
    }
    // Waits until the loop is over, so that clip has its final value wherever its key stood in the
    // map.
    if (p.elements) ReadElementsInto(node, p.elements, p.clip);
    // ReadNodes is called before p.ok is looked at, so the children are built even if this node
    // had an unknown key.
    if (p.nodes) p.ok = ReadNodes(node, p.nodes) && p.ok;
    return p.ok;
}

void FlexPanel_NodeToStruct(FlexNode* node, RValue* out)
{
    StructBuilder b = StructBuilder_New(out);
    const FlexPanelUserRecord* r = FlexPanel_Record(node);
    if (r->name) b.String("name", r->name);
    if (r->data) {
        RValue data{};
        RValue_SetObject(&data, r->data);
        b.Value("data", &data);
    }
    WriteStyle(b, node);
    if (!node->children.empty()) {
        RValue nodes{};
        Array_CreateReals(&nodes, 0);
        for (FlexNode* c : node->children) {
            RValue child{};
            FlexPanel_NodeToStruct(c, &child);
            nodes.arr->Push(&child);
            RValue_Free(&child);
        }
        b.Value("nodes", &nodes);
    }
    // A node without an owner gets neither layerElements nor clipContent. One with an owner gets
    // both even when it has no elements, so reading the struct back makes a container again.
    if (!r->owner) return;
    RValue elements{};
    Array_CreateReals(&elements, 0);
    for (const auto& e : r->owner->elements) {
        RValue item{};
        e->ToStruct(&item);
        elements.arr->Push(&item);
        RValue_Free(&item);
    }
    b.Value("layerElements", &elements);
    b.Bool("clipContent", r->owner->clipContent);
}
