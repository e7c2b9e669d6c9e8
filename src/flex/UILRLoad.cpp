// The UILR chunk reader: layer entries become CUILayer objects whose flex
// node trees follow the chunk's containers, with element data in order.
#include "flex/UILRLoad.h"

#include "core/DebugConsole.h"
#include "flex/FlexPanelNodes.h"
#include "flex/UILayer.h"
#include "flex/engine/FlexNode.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

// Turns the chunk's payload into live UI layers. UILR_LoadPayload takes the layer offsets from the
// payload, and ReadLayer makes the root node; ReadChildren and ReadContainer then call each other
// down the tree while ReadElement fills in the leaves. Offsets inside entries count from the data
// file image and go through Entry or the text helpers. The readers share g_read and
// g_elementOrder, so one load must end before another starts. UILR_ForEachInstanceEntry walks the
// same bytes with its own state and builds nothing.
constexpr uint32_t kLayerData = 76;
// The common style block closes the record: 136 bytes of container fields plus 64 of style make
// 200, just as 12 plus 64 make a layer's 76.
constexpr uint32_t kContainerData = 200;
constexpr uint32_t kStyleBlock = 64;
// Each element entry ends with seven 4-byte flex flags, so the size is the flags' offset plus 28:
// 60 + 28 = 88 here, 56 + 28 = 84 for assets and 80 + 28 = 108 for texts.
constexpr uint32_t kInstanceEntry = 88;
constexpr uint32_t kAssetEntry = 84;
constexpr uint32_t kTextEntry = 108;

// The pointer is kept, not a copy, so the bytes must stay in memory for UILR_Reload and
// UILR_ForEachInstanceEntry.
const uint8_t* g_payload = nullptr;
uint32_t g_payloadSize = 0;
// Only layers built here, so UILayer_DestroyLoaded leaves records that were listed by hand alone.
std::vector<CUILayer*> g_loaded;
// The order the next element gets. It steps by 10 and restarts for each layer, so a layer's third
// element has order 30.
int32_t g_elementOrder = 10;
// The loaded layers were destroyed (game end); a reload builds them again.
bool g_destroyed = false;

// These readers check no bounds: the caller must already hold a pointer from Entry or Wad_At that
// covers the field.
int32_t I(const uint8_t* p, uint32_t at) { return Wad_ReadI32(p + at); }
uint32_t U(const uint8_t* p, uint32_t at) { return Wad_ReadU32(p + at); }
float F(const uint8_t* p, uint32_t at) { return Wad_ReadF32(p + at); }
bool B(const uint8_t* p, uint32_t at) { return U(p, at) != 0; }

// The bytes at a file offset, or null with a console line when they leave
// the image.
const uint8_t* Entry(uint32_t offset, uint64_t bytes)
{
    // Offset 0 means no entry and is reported like one that does not fit. The 64-bit byte count
    // lets callers pass sizes computed from a child count without wrapping.
    const uint8_t* p = offset ? Wad_At(offset, bytes) : nullptr;
    if (!p) g_DebugConsole.Output("UILR: entry at offset %u does not fit in the data file\n", offset);
    return p;
}

// A name or text the entry needs; null (with a console line) when missing.
const char* NeededText(uint32_t offset)
{
    bool ok = false;
    const char* text = offset ? Wad_Text(offset, &ok) : nullptr;
    if (!text || !ok) g_DebugConsole.Output("UILR: text at offset %u is missing\n", offset);
    return ok ? text : nullptr;
}

const char* OptionalText(uint32_t offset)
{
    // Unlike NeededText this prints nothing, since a missing name is no reason to drop the entry.
    bool ok = false;
    const char* text = Wad_Text(offset, &ok);
    return ok ? text : nullptr;
}

FlexEdge EdgeOfRecord(int i)
{
    // Records store edges as left, right, top, bottom, so index 2 is the top edge. The index must
    // be 0 to 3.
    static constexpr FlexEdge kOrder[] = {FlexEdge::Left, FlexEdge::Right, FlexEdge::Top, FlexEdge::Bottom};
    return kOrder[i];
}

template <typename Enum>
void ApplyEnum(FlexNode* node, Enum& field, int32_t value)
{
    // Goes through SetEnum rather than writing the field, so the node can tell whether its style
    // changed. The value is cut to its low byte first.
    node->SetEnum(field, static_cast<Enum>(static_cast<uint8_t>(value)));
}

enum class LengthKind { Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight, Position, Margin, Padding };

// A length is an 8-byte pair, a float and then its unit: 1 points, 2 percent, 3 auto. The edge
// matters only for position, margin and padding.
void ApplyRecordLength(FlexNode* n, LengthKind kind, const uint8_t* at, FlexEdge edge = FlexEdge::Left)
{
    const float v = F(at, 0);
    const int32_t unit = I(at, 4);
    // A unit outside 1 to 3 leaves the node's present value in place.
    if (unit < 1 || unit > 3) return;
    const bool pt = unit == 1, pc = unit == 2;
    switch (kind) {
    case LengthKind::Width: pt ? n->SetWidth(v) : pc ? n->SetWidthPercent(v) : n->SetWidthAuto(); break;
    case LengthKind::Height: pt ? n->SetHeight(v) : pc ? n->SetHeightPercent(v) : n->SetHeightAuto(); break;
    // Minimum and maximum sizes, positions and paddings have no auto form here, so unit 3 changes
    // nothing for them.
    case LengthKind::MinWidth: pt ? n->SetMinWidth(v) : pc ? n->SetMinWidthPercent(v) : void(); break;
    case LengthKind::MinHeight: pt ? n->SetMinHeight(v) : pc ? n->SetMinHeightPercent(v) : void(); break;
    case LengthKind::MaxWidth: pt ? n->SetMaxWidth(v) : pc ? n->SetMaxWidthPercent(v) : void(); break;
    case LengthKind::MaxHeight: pt ? n->SetMaxHeight(v) : pc ? n->SetMaxHeightPercent(v) : void(); break;
    case LengthKind::Position: pt ? n->SetPosition(edge, v) : pc ? n->SetPositionPercent(edge, v) : void(); break;
    case LengthKind::Margin:
        pt ? n->SetMargin(edge, v) : pc ? n->SetMarginPercent(edge, v) : n->SetMarginAuto(edge);
        break;
    case LengthKind::Padding: pt ? n->SetPadding(edge, v) : pc ? n->SetPaddingPercent(edge, v) : void(); break;
    }
}

}  // namespace

// Serves both layer roots (the block at byte 12 of their data) and containers (at byte 136). The
// caller must have checked that all 64 bytes are readable.
void UILR_ApplyStyleBlock(FlexNode* n, const uint8_t* s)
{
    FlexStyle& st = n->style;
    ApplyEnum(n, st.alignItems, I(s, 0));
    ApplyEnum(n, st.flexDirection, I(s, 4));
    ApplyEnum(n, st.flexWrap, I(s, 8));
    ApplyEnum(n, st.alignContent, I(s, 12));
    n->SetGap(FlexGutter::Row, F(s, 16));
    n->SetGap(FlexGutter::Column, F(s, 20));
    // Four pairs from byte 24 on, so the top padding (i = 2) sits at byte 40 and the last pair
    // ends at 56, where justifyContent starts.
    for (int i = 0; i < 4; ++i) ApplyRecordLength(n, LengthKind::Padding, s + 24 + 8 * i, EdgeOfRecord(i));
    ApplyEnum(n, st.justifyContent, I(s, 56));
    ApplyEnum(n, st.direction, I(s, 60));
}

namespace {

UIFlexFlags ReadFlexFlags(const uint8_t* f)
{
    // The values fill UIFlexFlags by position, so the order of that struct's members must match
    // the record. The second word is kept as a number, the others become booleans.
    return {B(f, 0), I(f, 4), B(f, 8), B(f, 12), B(f, 16), B(f, 20), B(f, 24)};
}

// -1 means no code and must not be registered; other indices are replaced by what Code_Register
// returns.
int32_t RuntimeCode(int32_t codeIndex) { return codeIndex == -1 ? -1 : Code_Register(codeIndex); }

UIInstanceData ReadInstance(const uint8_t* e)
{
    UIInstanceData d;
    // Positions and the image index are stored as integers and converted, while scales, speed and
    // angle are already floats in the record.
    d.x = static_cast<float>(I(e, 12));
    d.y = static_cast<float>(I(e, 16));
    d.objectIndex = I(e, 20);
    d.instanceId = I(e, 24);
    d.creationCode = RuntimeCode(I(e, 28));
    d.xScale = F(e, 32);
    d.yScale = F(e, 36);
    d.imageSpeed = F(e, 40);
    d.imageIndex = static_cast<float>(I(e, 44));
    d.colour = U(e, 48);
    d.angle = F(e, 52);
    d.preCreateCode = RuntimeCode(I(e, 56));
    d.flex = ReadFlexFlags(e + 60);
    return d;
}

// Types 4 and 5 share this layout; the element's kind, set in ReadElement, tells them apart.
UIAssetData ReadAsset(const uint8_t* e)
{
    UIAssetData d;
    d.name = OptionalText(U(e, 12));
    d.asset = I(e, 16);
    d.x = static_cast<float>(I(e, 20));
    d.y = static_cast<float>(I(e, 24));
    d.xScale = F(e, 28);
    d.yScale = F(e, 32);
    d.colour = U(e, 36);
    d.imageSpeed = F(e, 40);
    d.speedType = I(e, 44);
    d.headOrImage = F(e, 48);
    d.angle = F(e, 52);
    d.flex = ReadFlexFlags(e + 56);
    return d;
}

bool ReadText(const uint8_t* e, UITextData* d)
{
    // The text is checked before anything is written, so on false the caller's struct is
    // untouched.
    const char* text = NeededText(U(e, 52));
    if (!text) return false;
    d->name = OptionalText(U(e, 12));
    d->x = static_cast<float>(I(e, 16));
    d->y = static_cast<float>(I(e, 20));
    d->font = I(e, 24);
    d->xScale = F(e, 28);
    d->yScale = F(e, 32);
    d->angle = F(e, 36);
    d->colour = U(e, 40);
    d->originX = F(e, 44);
    d->originY = F(e, 48);
    d->text = text;
    d->alignment = I(e, 56);
    d->charSpacing = F(e, 60);
    d->lineSpacing = F(e, 64);
    d->frameWidth = F(e, 68);
    d->frameHeight = F(e, 72);
    d->wrap = B(e, 76);
    d->flex = ReadFlexFlags(e + 80);
    return true;
}

// The element of a child entry of type 3 to 6; null when it does not fit.
std::unique_ptr<UILayerElement> ReadElement(uint32_t type, uint32_t offset)
{
    // Indexed by type - 3, so a text (type 6) needs kSizes[3] = 108 bytes. ReadChildren lets only
    // types 3 to 6 through to here.
    static constexpr uint32_t kSizes[] = {kInstanceEntry, kAssetEntry, kAssetEntry, kTextEntry};
    const uint8_t* e = Entry(offset, kSizes[type - 3]);
    if (!e) return nullptr;
    auto element = std::make_unique<UILayerElement>();
    element->kind = static_cast<UIElementKind>(type - 3);
    if (type == 3) element->data = ReadInstance(e);
    if (type == 4 || type == 5) element->data = ReadAsset(e);
    if (type == 6) {
        UITextData text;
        if (!ReadText(e, &text)) return nullptr;
        element->data = std::move(text);
    }
    // Every data alternative has an order field. It is set only after the entry was read in full,
    // so a dropped element uses up no number.
    std::visit([](auto& d) { d.order = g_elementOrder; }, element->data);
    g_elementOrder += 10;
    return element;
}

// The header of a layer or container entry: its data record and children.
struct TreeEntry {
    const uint8_t* head = nullptr;
    const uint8_t* data = nullptr;
    uint32_t count = 0;
};

// Reads in two steps: the first 12 bytes give the child count, which then gives the full size to
// check. The head is set only when the data record and the whole child list fit, so callers need
// to test the head alone.
TreeEntry ReadTreeEntry(uint32_t offset, uint32_t dataBytes)
{
    TreeEntry t;
    const uint8_t* head = Entry(offset, 12);
    if (!head) return t;
    t.count = U(head, 8);
    t.data = Entry(U(head, 4), dataBytes);
    // Three children need 12 + 4 * 3 = 24 bytes. The multiplication is done in 64 bits, so a huge
    // count cannot wrap to a small size.
    t.head = t.data ? Entry(offset, 12 + 4ull * t.count) : nullptr;
    return t;
}

// What the chunk's reading has met so far: every node entry is read once
// (an entry listed twice would be expanded on every reference, doubling
// the tree at each level, and an entry listed below itself never ends).
struct ChunkRead {
    std::unordered_set<uint32_t> seen;
    // Counts layer entries as well as containers and elements, across the whole chunk.
    uint32_t nodes = 0;
    const char* refusal = nullptr;  // why the layer being read is refused
};
// Emptied at the start and end of each load. Between layers only the refusal is cleared; the seen
// offsets and the node count carry over.
ChunkRead g_read;

// Claims a node entry for the tree; false (the layer refused) when it was
// read before, lies deeper than a tree may, or the chunk holds too many.
bool Claim(uint32_t offset, int32_t depth)
{
    // A refusal sticks until UILR_LoadPayload clears it for the next layer, and the first reason
    // is the one reported.
    if (g_read.refusal) return false;
    if (depth > kFlexMaxTreeDepth) g_read.refusal = "its tree is too deep";
    else if (!g_read.seen.insert(offset).second) g_read.refusal = "it lists an entry read before";
    else if (++g_read.nodes > kUILRMaxNodes) g_read.refusal = "the chunk holds too many nodes";
    return !g_read.refusal;
}

void ReadChildren(UILayerNode* node, const uint8_t* entry, uint32_t count, int32_t depth);

void ReadContainer(UILayerNode* parent, uint32_t offset, int32_t depth)
{
    const TreeEntry t = ReadTreeEntry(offset, kContainerData);
    if (!t.head) return;
    const uint8_t* d = t.data;
    auto* container = new UILayerContainer;
    FlexNode* n = FlexPanel_CreateNode(container);
    // Linked to its parent before its own children are read, so if the layer is refused further
    // down, freeing the root also reaches this part of the tree.
    parent->flexNode->InsertChild(n, parent->flexNode->children.size());
    UILR_ApplyStyleBlock(n, d + 136);
    if (const char* name = U(d, 0) ? OptionalText(U(d, 0)) : nullptr) FlexPanel_Record(n)->SetName(name);
    UIContainerValues& v = container->values;
    // Ten pairs from byte 4: six sizes, then the four positions, so the left position is
    // lengths[6] at byte 52. The raw values and units are kept next to what the node gets below.
    for (int i = 0; i < 10; ++i) v.lengths[i][0] = F(d, 4 + 8 * i), v.lengths[i][1] = static_cast<float>(I(d, 8 + 8 * i));
    for (int i = 0; i < 4; ++i) v.margins[i][0] = F(d, 96 + 8 * i), v.margins[i][1] = static_cast<float>(I(d, 100 + 8 * i));
    v.positionType = I(d, 88);
    v.alignSelf = I(d, 92);
    v.flexGrow = F(d, 128);
    v.flexShrink = F(d, 132);
    container->clipContent = B(d, 84);
    // The order follows the record: i = 2 is the minimum width, at byte 20.
    static constexpr LengthKind kSizes[] = {LengthKind::Width, LengthKind::Height, LengthKind::MinWidth,
                                            LengthKind::MinHeight, LengthKind::MaxWidth, LengthKind::MaxHeight};
    for (int i = 0; i < 6; ++i) ApplyRecordLength(n, kSizes[i], d + 4 + 8 * i);
    for (int i = 0; i < 4; ++i) ApplyRecordLength(n, LengthKind::Position, d + 52 + 8 * i, EdgeOfRecord(i));
    ApplyEnum(n, n->style.positionType, v.positionType);
    ApplyEnum(n, n->style.alignSelf, v.alignSelf);
    for (int i = 0; i < 4; ++i) ApplyRecordLength(n, LengthKind::Margin, d + 96 + 8 * i, EdgeOfRecord(i));
    n->SetFlexGrow(v.flexGrow);
    n->SetFlexShrink(v.flexShrink);
    // The depth is the container's own; ReadChildren adds one for containers inside it.
    ReadChildren(container, t.head, t.count, depth);
}

// Children of a node at `depth` (the layer's root is 1).
void ReadChildren(UILayerNode* node, const uint8_t* entry, uint32_t count, int32_t depth)
{
    // Checking the refusal on each turn makes every level of the recursion stop as soon as one
    // entry is refused.
    for (uint32_t i = 0; i < count && !g_read.refusal; ++i) {
        const uint32_t offset = U(entry, 12 + 4 * i);
        // An empty slot is skipped here because Entry would report offset 0 as an error.
        if (offset == 0) continue;
        const uint8_t* child = Entry(offset, 4);
        if (!child) continue;
        const uint32_t type = U(child, 0);
        const bool known = type == 1 || (type >= 3 && type <= 6);
        // Claimed before it is read, so a container that lists itself is caught on the second
        // visit. A container counts one level below its parent, an element at its parent's level.
        // Unknown types are not claimed and cannot get the layer refused.
        if (known && !Claim(offset, type == 1 ? depth + 1 : depth)) return;
        if (type == 1) {
            ReadContainer(node, offset, depth + 1);
        } else if (known) {
            // Elements go in the node's own list and containers among its flex children, so how
            // the two were interleaved in the entry survives only in the elements' order numbers.
            if (auto element = ReadElement(type, offset)) node->elements.push_back(std::move(element));
        } else {
            g_DebugConsole.Output("Unexpected node type %d in UILR chunk\n", static_cast<int32_t>(type));
        }
    }
}

// The name and mode are checked before anything is created, so the early returns have nothing to
// free.
CUILayer* ReadLayer(uint32_t offset)
{
    const TreeEntry t = ReadTreeEntry(offset, kLayerData);
    if (!t.head) return nullptr;
    const uint8_t* d = t.data;
    const char* name = NeededText(U(d, 0));
    if (!name) return nullptr;
    if (I(d, 4) == 0) {
        g_DebugConsole.Output("UILR: layer \"%s\" has no layer mode\n", name);
        return nullptr;
    }
    auto* layer = new CUILayer;
    FlexNode* n = FlexPanel_CreateNode(layer);
    // The raw block is kept as well as applied, because CUILayer::Layout takes the layout
    // direction from byte 60 of it.
    std::copy_n(d + 12, kStyleBlock, layer->style);
    layer->ownName = name;
    // Points into ownName, so changing ownName later means setting this again.
    layer->name = layer->ownName.c_str();
    layer->mode = I(d, 4);
    layer->visible = B(d, 8);
    layer->rootNode = FlexPanel_Record(n)->id;
    UILR_ApplyStyleBlock(n, d + 12);
    FlexPanel_Record(n)->SetName(name);
    ReadChildren(layer, t.head, t.count, 1);
    if (!g_read.refusal) return layer;
    g_DebugConsole.Output("UILR: layer \"%s\" refused: %s\n", name, g_read.refusal);
    FlexPanel_FreeNode(layer->flexNode, true);  // destroys the layer too
    return nullptr;
}

}  // namespace

// The payload is a layer count followed by that many 4-byte offsets. The result is true even when
// the count is bad or layers are refused; problems are only printed.
bool UILR_LoadPayload(const uint8_t* payload, uint32_t size)
{
    g_payload = payload;
    g_payloadSize = size;
    g_destroyed = false;
    g_read = ChunkRead{};
    const uint32_t count = size >= 4 ? Wad_ReadU32(payload) : 0;
    // The size is tested first because size - 4 would wrap below 4. Dividing the remainder instead
    // of multiplying the count avoids overflow: 12 bytes hold at most (12 - 4) / 4 = 2 offsets.
    if (size < 4 || (size - 4) / 4 < count) {
        g_DebugConsole.Output("UILR: the chunk lists more layers than it holds\n");
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(payload + 4 + 4 * i);
        const uint8_t* entry = offset ? Entry(offset, 4) : nullptr;
        // Top-level entries must have type 0; others are passed over silently.
        if (!entry || Wad_ReadU32(entry) != 0) continue;
        // One refused layer does not stop the rest, but the entries it claimed stay claimed, so a
        // later layer that lists one of them is refused too.
        g_read.refusal = nullptr;
        if (!Claim(offset, 1)) {
            g_DebugConsole.Output("UILR: layer entry at offset %u refused: %s\n", offset, g_read.refusal);
            continue;
        }
        if (CUILayer* layer = ReadLayer(offset)) {
            g_loaded.push_back(layer);
            UILayer_Add(layer);
        }
        g_elementOrder = 10;
    }
    g_read = ChunkRead{};
    return true;
}

bool UILR_Load(const WadChunk& chunk) { return UILR_LoadPayload(chunk.data, chunk.size); }

void UILR_Reload()
{
    // Does nothing while the layers still exist, so a repeated call cannot build them twice: the
    // load clears g_destroyed.
    if (g_payload && g_destroyed) UILR_LoadPayload(g_payload, g_payloadSize);
}

namespace {

// The remembered chunk's walk for the debugger: the same guards as reading.
struct InstanceWalk {
    void (*fn)(const UILRInstanceEntry& entry, void* context);
    void* context;
    // Only the seen offsets and the node count are used; the walk sets no refusal.
    ChunkRead read;
};

bool WalkClaim(InstanceWalk& w, uint32_t offset, int32_t depth)
{
    // A failed claim skips just this entry and what lies below it, where the loader would refuse
    // the whole layer. The walk can therefore report instances from layers that were not built.
    return depth <= kFlexMaxTreeDepth && w.read.seen.insert(offset).second && ++w.read.nodes <= kUILRMaxNodes;
}

void WalkChildren(InstanceWalk& w, uint32_t offset, int32_t depth)
{
    const uint8_t* head = Wad_At(offset, 12);
    const uint32_t count = head ? U(head, 8) : 0;
    head = head ? Wad_At(offset, 12 + 4ull * count) : nullptr;
    for (uint32_t i = 0; head && i < count; ++i) {
        const uint32_t child = U(head, 12 + 4 * i);
        const uint8_t* entry = child ? Wad_At(child, 4) : nullptr;
        if (!entry) continue;
        const uint32_t type = U(entry, 0);
        if (type == 1) {
            if (WalkClaim(w, child, depth + 1)) WalkChildren(w, child, depth + 1);
        } else if (type == 3) {
            const uint8_t* e = Wad_At(child, kInstanceEntry);
            // Passes on the creation code index as stored, without registering it as ReadInstance
            // does.
            if (e && WalkClaim(w, child, depth)) w.fn(UILRInstanceEntry{I(e, 20), I(e, 28)}, w.context);
        } else if (type < 4 || type > 6) {
            g_DebugConsole.Output("WriteUILayerNodeDebugData: Unexpected node type %d\n", static_cast<int32_t>(type));
        }
    }
}

}  // namespace

void UILR_ForEachInstanceEntry(void (*fn)(const UILRInstanceEntry& entry, void* context), void* context)
{
    const uint32_t count = g_payload && g_payloadSize >= 4 ? Wad_ReadU32(g_payload) : 0;
    // With no usable payload the count is 0, so this test is false whatever the subtraction gives,
    // and the loop below does not run.
    if (count > (g_payloadSize - 4) / 4) return;
    InstanceWalk w{fn, context, {}};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(g_payload + 4 + 4 * i);
        const uint8_t* entry = offset ? Wad_At(offset, 4) : nullptr;
        if (entry && Wad_ReadU32(entry) == 0 && WalkClaim(w, offset, 1)) WalkChildren(w, offset, 1);
    }
}

void UILayer_DestroyLoaded()
{
    for (CUILayer* layer : g_loaded) {
        // Taken off the list before it is freed, since the list holds bare pointers.
        UILayer_Remove(layer);
        if (layer->flexNode)
            FlexPanel_FreeNode(layer->flexNode, true);  // destroys the layer too
        else
            delete layer;
    }
    g_loaded.clear();
    g_elementOrder = 10;
    // Lets UILR_Reload build the layers again.
    g_destroyed = true;
}
