// The flexpanel tree and handle built-ins.
#include "flex/FlexPanelBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "flex/FlexPanelMeasure.h"
#include "flex/FlexPanelNodes.h"
#include "flex/FlexPanelStruct.h"
#include "flex/UILayer.h"
#include "flex/engine/FlexCalculate.h"
#include "flex/engine/FlexNode.h"
#include "stdlib/Json.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "vm/StructBuilder.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Turns script calls into operations on flex nodes. Apart from creation and deletion, a handler
// resolves its reference with FlexPanel_NodeFromArgument, gives up when that returns null, and
// otherwise reads or changes the node and its user record. Scripts hold only handles built from
// node ids, so a node goes out through FlexPanel_SetNodeRef and comes back through the node table.
// When the parent has an owner, insertion continues in JoinUILayer, which adds containers, moves
// element orders and lays the layer out again.
FlexPanelUserRecord* Record(const FlexNode* n) { return FlexPanel_Record(n); }

// A layout failure of the engine becomes the script error of the built-in.
template <TRoutine F>
void Guarded(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    try {
        F(r, self, other, argc, args);
    } catch (const std::logic_error& e) {
        Error_Raise("%s", e.what());
    }
}

// Gives the caller a value it must free: a copy of an object argument, or the result of parsing
// another argument as JSON text. On false nothing was stored in value, so there is nothing to
// free.
bool ToStructValue(RValue* value, const RValue* arg)
{
    if (RValue_GetKind(arg) == RV_OBJECT) {
        RValue_InitCopy(value, arg);
        return true;
    }
    json_tokener_error error = json_tokener_success;
    json_object* json = json_tokener_parse_verbose(QZGS(arg, 0), &error);
    if (error != json_tokener_success) {
        Error_Raise("json parsing error - %s", json_tokener_error_desc(error));
        return false;
    }
    JSON_ToRValue(value, nullptr, json);
    json_object_put(json);
    return true;
}

// The reference is put in the result before the struct is read, so the node already has its handle
// if the struct turns out to be bad. Without an argument, or with undefined, the node keeps the
// style it was created with.
void F_CreateNode(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    FlexNode* node = FlexPanel_CreateNode(nullptr);
    FlexPanel_SetNodeRef(r, node);
    if (argc < 1 || RValue_GetKind(&args[0]) == RV_UNDEFINED) return;
    RValue value{{0.0}, 0, RV_UNDEFINED};
    if (!ToStructValue(&value, &args[0])) return;
    const bool ok = FlexPanel_NodeFromStruct(node, &value);
    RValue_Free(&value);
    if (!ok) Error_Raise("%s", FlexPanel_LastError());
}

// Whether the node, or with `below` a node under it, is a UI layer's root
// (a script may have inserted one under its own node).
bool HoldsLayerRoot(const FlexNode* node, bool below)
{
    const FlexPanelUserRecord* rec = Record(node);
    if (rec->owner && rec->owner->IsLayerRoot()) return true;
    if (below)
        for (const FlexNode* c : node->children)
            if (HoldsLayerRoot(c, true)) return true;
    return false;
}

// Deletes one node or, with a true second argument, its whole subtree. The test for a layer root
// follows the same choice: without recursion the children survive as roots, so only the node
// itself is checked.
void F_DeleteNode(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = QZGRef(args, 0, REFKIND_FLEXPANEL, false);
    FlexNode* node = FlexPanel_NodeById(id);
    if (!node) return Error_Raise("Flexpanel node has already been deleted");
    const bool recursive = argc > 1 && QZGB(args, 1);
    if (HoldsLayerRoot(node, recursive)) return Error_Raise("The root node of a UI layer cannot be deleted");
    FlexPanel_FreeNode(node, recursive);
}

// The largest element order of the node's own list.
int32_t MaxOwnOrder(const FlexNode* node)
{
    const FlexPanelUserRecord* r = Record(node);
    int32_t best = 0;
    if (r && r->owner)
        for (const auto& e : r->owner->elements) best = std::max(best, e->Order());
    return best;
}

int32_t MaxSubtreeOrder(const FlexNode* node)
{
    int32_t best = MaxOwnOrder(node);
    for (const FlexNode* c : node->children) best = std::max(best, MaxSubtreeOrder(c));
    return best;
}

// Every node of the subtree without an owner gets an empty container.
void EnsureElementContainers(FlexNode* node)
{
    FlexPanelUserRecord* r = Record(node);
    if (!r->owner) {
        r->owner = new UILayerContainer(node, nullptr, false);
    }
    for (FlexNode* c : node->children) EnsureElementContainers(c);
}

// A child joined a node of a UI layer: containers, measurement, element
// orders after the parent's, the elements on the layer, a new layout.
void JoinUILayer(FlexNode* parent, FlexNode* child)
{
    EnsureElementContainers(child);
    Record(parent)->owner->PrepareMeasure();
    int32_t base = 0;
    // Walks up to the nearest node whose highest order is above 0; if there is none, base stays 0.
    for (const FlexNode* n = parent; n && base == 0; n = n->owner) base = MaxOwnOrder(n);
    // Puts the highest order of the child's subtree one below base: with base 10 and a subtree
    // maximum of 3 the shift is 6, so a child element of order 3 gets 9 and one of order 1 gets 7.
    const int32_t shift = base - MaxSubtreeOrder(child) - 1;
    UILayerNode* container = Record(child)->owner;
    for (auto& e : container->elements) e->SetOrder(e->Order() + shift);
    CUILayer* ui = UILayer_OfNode(child);
    if (!ui) return;  // a script-made tree with elements belongs to no UI layer
    container->CreateElements(ui->layer, true);
    ui->LayoutByMode();
}

// The references, the child's being a root, the index and the depth are checked before anything
// changes, so a refused call leaves both trees as they were. An index equal to the child count
// appends.
void F_InsertChild(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* parent = FlexPanel_NodeFromArgument(args, 0);
    FlexNode* child = parent ? FlexPanel_NodeFromArgument(args, 1) : nullptr;
    if (!child) return;
    const int32_t index = QZGI32(args, 2);
    if (child->owner) return Error_Raise("cannot insert child that is already added to another flexpanel node");
    const int32_t count = static_cast<int32_t>(parent->children.size());
    if (index < 0 || index > count)
        return Error_Raise("cannot insert child at index %d, only %d children in this node", index, count);
    // The longest new path is the parent's depth plus the child's height: a parent at depth 60
    // takes a child of height 4, which makes 64, and refuses one of height 5.
    if (FlexPanel_Depth(parent) + FlexPanel_Height(child) > kFlexMaxTreeDepth)
        return Error_Raise("cannot insert child: the tree would be deeper than %d nodes", kFlexMaxTreeDepth);
    FlexPanelUserRecord* rec = Record(parent);
    const RValue* fn = FlexPanel_MeasureFunction(rec->id);
    if (fn && Method_IsCallable(fn))
        g_DebugConsole.Output("flexpanel_node_insert_child :: removing measure function from node %s\n",
                              rec->name ? rec->name : "");
    // Only a node without children may have a measure function, as F_SetMeasureFunction requires,
    // so the node returns to the default type before it gets its child. This happens whether or
    // not the message was printed.
    parent->measureFunction = nullptr;
    parent->nodeType = FlexNodeType::Default;
    parent->InsertChild(child, static_cast<size_t>(index));
    if (rec->owner) JoinUILayer(parent, child);
}

void F_RemoveChild(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* parent = FlexPanel_NodeFromArgument(args, 0);
    FlexNode* child = parent ? FlexPanel_NodeFromArgument(args, 1) : nullptr;
    if (!child) return;
    if (child->owner != parent)
        return Error_Raise("flexpanel_node_remove_child() called with child which is not a direct child of root");
    parent->RemoveChild(child);
}

void F_RemoveAllChildren(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = FlexPanel_NodeFromArgument(args, 0)) n->RemoveAllChildren();
}

void F_GetNumChildren(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = FlexPanel_NodeFromArgument(args, 0))
        FlexPanel_SetReal(r, static_cast<double>(n->children.size()));
}

// A string is searched by name in both forms. A number is a position among the direct children
// when ByHash is false, and a name hash looked for in the subtree when it is true. The result
// starts as undefined, which is what a position out of range or a failed search returns.
template <bool ByHash>
void F_GetChild(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexPanel_SetUndefined(r);
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (!n) return;
    FlexNode* found = nullptr;
    if (RValue_GetKind(&args[1]) == RV_STRING) {
        found = FlexPanel_FindNode(n, QZGS(args, 1), 0);
    } else if (ByHash) {
        found = FlexPanel_FindNode(n, nullptr, static_cast<uint32_t>(QZGI32(args, 1)));
    } else {
        const int32_t i = QZGI32(args, 1);
        if (i >= 0 && static_cast<size_t>(i) < n->children.size()) found = n->children[static_cast<size_t>(i)];
    }
    if (found) FlexPanel_SetNodeRef(r, found);
}

void F_GetStruct(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = FlexPanel_NodeFromArgument(args, 0)) {
        RValue_Free(&r);
        FlexPanel_NodeToStruct(n, &r);
    }
}

void F_GetParent(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexPanel_SetUndefined(r);
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (n && n->owner) FlexPanel_SetNodeRef(r, n->owner);
}

void F_GetName(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexPanel_SetUndefined(r);
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (n && Record(n)->name) RValue_SetString(&r, Record(n)->name);
}

void F_SetName(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (FlexNode* n = FlexPanel_NodeFromArgument(args, 0)) Record(n)->SetName(QZGS(args, 1));
}

// Makes an empty struct on the first read and stores it in the record, so what a script writes
// into the returned struct is found by the next read.
void F_GetData(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (!n) return;
    FlexPanelUserRecord* rec = Record(n);
    RValue_Free(&r);
    if (!rec->data) {
        RValue made{};
        StructBuilder_New(&made);
        rec->SetData(made.obj);
        RValue_Free(&made);
    }
    RValue_SetObject(&r, rec->data);
}

void F_SetData(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (n && RValue_GetKind(&args[1]) == RV_OBJECT && args[1].obj->m_objectKind == OBJECT_KIND_STRUCT)
        Record(n)->SetData(args[1].obj);
}

void F_GetMeasureFunction(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    const RValue* fn = n ? FlexPanel_MeasureFunction(Record(n)->id) : nullptr;
    if (fn) RValue_Copy(&r, fn);
}

// Accepts only a node without children and a callable value. Three settings go together: the
// script value stored under the node's id, the text node type, and the bridge that looks the value
// up again when the engine measures.
void F_SetMeasureFunction(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (!n) return;
    if (!Record(n) || !n->children.empty() || !Method_IsCallable(&args[1]))
        return Error_Raise("Unable to set measure function on flexpanel node");
    FlexPanel_SetMeasureFunction(Record(n)->id, &args[1]);
    n->nodeType = FlexNodeType::Text;
    n->SetMeasureFunction(FlexPanel_MeasureBridge);
    n->MarkDirty();
}

float SizeArgument(const RValue* args, int32_t i)
{
    return RValue_GetKind(&args[i]) == RV_UNDEFINED ? kFlexUndefined : QZGF(args, i);
}

void F_CalculateLayout(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (!n) return;
    FlexNode_CalculateLayout(n, SizeArgument(args, 1), SizeArgument(args, 2),
                             static_cast<FlexLayoutDirection>(QZGI32(args, 3)));
}

void F_LayoutGetPosition(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    FlexNode* n = FlexPanel_NodeFromArgument(args, 0);
    if (!n) return;
    // A width of NaN shows that the node has no layout yet. A node in a UI layer is then laid out
    // at once; one outside a layer is reported as it is.
    if (std::isnan(n->layout.width))
        if (CUILayer* ui = UILayer_OfNode(n)) ui->LayoutByMode();
    const bool relative = argc < 2 || RValue_GetKind(&args[1]) == RV_UNDEFINED || QZGB(args, 1);
    double left = 0, top = 0;
    // For an absolute answer the offsets of the ancestors are added: a node at left 3 under
    // ancestors at 5 and 10 reports 18.
    if (!relative)
        for (const FlexNode* a = n->owner; a; a = a->owner) left += a->layout.position[0], top += a->layout.position[1];
    const FlexLayout& l = n->layout;
    RValue_Free(&r);
    StructBuilder b = StructBuilder_New(&r);
    b.Real("left", left + l.position[0]);
    b.Real("top", top + l.position[1]);
    b.Real("width", l.width);
    b.Real("height", l.height);
    b.Real("bottom", top + l.position[3]);
    b.Real("right", left + l.position[2]);
    b.Bool("hadOverflow", l.hadOverflow);
    b.Real("direction", static_cast<double>(l.direction));
    static const char* const kPadding[] = {"paddingLeft", "paddingTop", "paddingRight", "paddingBottom"};
    static const char* const kMargin[] = {"marginLeft", "marginTop", "marginRight", "marginBottom"};
    for (int i : {0, 2, 1, 3}) b.Real(kPadding[i], l.padding[i]);
    for (int i : {0, 2, 1, 3}) b.Real(kMargin[i], l.margin[i]);
}

}  // namespace

void FlexPanel_SetReal(RValue& r, double value)
{
    RValue_Free(&r);
    r = RValue{{value}, 0, RV_NUMBER};
}

// Releases the old result, then packs the reference kind and the node's id into the handle.
// Because the id goes out and not the pointer, a handle kept after deletion leads to an empty
// slot.
void FlexPanel_SetNodeRef(RValue& r, const FlexNode* node)
{
    RValue_Free(&r);
    r = RValue{};
    r.kind = RV_REF;
    r.i64 = RefKind_MakeHandle(REFKIND_FLEXPANEL, FlexPanel_Record(node)->id);
}

void FlexPanel_SetUndefined(RValue& r)
{
    RValue_Free(&r);
    RValue_SetUndefined(&r);
}

// Returns null after raising the error, so callers must test the result before using it. The
// issued count and the slots are fetched on each call because creating nodes can replace the
// table.
FlexNode* FlexPanel_NodeFromArgument(const RValue* args, int32_t i)
{
    const int32_t issued = FlexPanel_IdsIssued();
    const int32_t id = QZGRefChecked(args, i, REFKIND_FLEXPANEL, issued, FlexPanel_Slots(), false, false);
    if (QZG_RefValid(id, issued, FlexPanel_Slots())) return FlexPanel_NodeById(id);
    Error_Raise("invalid flexpanel node at argument %d", i);
    return nullptr;
}

// Tests the node before its children and finishes the first child's subtree before the second, so
// with duplicate names the first in that order wins. A null name switches to comparing hashes.
FlexNode* FlexPanel_FindNode(FlexNode* node, const char* name, uint32_t hash)
{
    const FlexPanelUserRecord* r = FlexPanel_Record(node);
    if (name ? (r->name && std::strcmp(r->name, name) == 0) : r->nameHash == hash) return node;
    for (FlexNode* c : node->children)
        if (FlexNode* found = FlexPanel_FindNode(c, name, hash)) return found;
    return nullptr;
}

void InitFlexPanelFunctions()
{
    // An argument count of -1 marks the three handlers that look at argc themselves because their
    // last argument is optional; the others have a fixed count.
    static constexpr FunctionEntry kTree[] = {
        {"flexpanel_create_node", Guarded<F_CreateNode>, -1},
        {"flexpanel_delete_node", Guarded<F_DeleteNode>, -1},
        {"flexpanel_node_insert_child", Guarded<F_InsertChild>, 3},
        {"flexpanel_node_remove_child", Guarded<F_RemoveChild>, 2},
        {"flexpanel_node_remove_all_children", Guarded<F_RemoveAllChildren>, 1},
        {"flexpanel_node_get_num_children", F_GetNumChildren, 1},
        {"flexpanel_node_get_child", F_GetChild<false>, 2},
        {"flexpanel_node_get_child_hash", F_GetChild<true>, 2},
        {"flexpanel_node_get_struct", Guarded<F_GetStruct>, 1},
        {"flexpanel_node_get_parent", F_GetParent, 1},
        {"flexpanel_node_get_name", F_GetName, 1},
        {"flexpanel_node_set_name", F_SetName, 2},
        {"flexpanel_node_get_data", F_GetData, 1},
        {"flexpanel_node_set_data", F_SetData, 2},
        {"flexpanel_node_get_measure_function", F_GetMeasureFunction, 1},
        {"flexpanel_node_set_measure_function", Guarded<F_SetMeasureFunction>, 2},
        {"flexpanel_calculate_layout", Guarded<F_CalculateLayout>, 4},
        {"flexpanel_node_layout_get_position", Guarded<F_LayoutGetPosition>, -1},
    };
    for (const FunctionEntry& e : kTree) Function_Add(e.name, e.handler, e.argc);
    FlexPanel_RegisterStyleFunctions();
}
