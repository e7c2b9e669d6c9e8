// The flexpanel node table and user records.
#include "flex/FlexPanelNodes.h"

#include "core/GarbageCollector.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "flex/UILayerNode.h"
#include "flex/engine/FlexNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Keeps flex nodes reachable by number: a node's id is its index in the slot table, and its
// context pointer leads to the user record with its name, owner and data. Creation issues the next
// id and freeing only empties the slot, so an old handle finds null instead of another node.
// Script measure functions live apart in a collector-rooted array under the same ids, and creating
// or freeing a node clears the entry for its id. FlexPanel_FreeAll empties the table and starts
// the ids again from 0.
struct NodeTable {
    std::unique_ptr<FlexNode*[]> slots;
    int32_t issued = 0;
    int32_t capacity = 0;

    // Grows by half, but to at least 10 slots, keeping the contents.
    void Grow()
    {
        // The capacity goes 0, 10, 15, 22, 33; without the floor of 10 it would stay at 0.
        const int32_t grown = std::max(capacity * 3 / 2, 10);
        auto bigger = std::make_unique<FlexNode*[]>(grown);
        std::copy_n(slots.get(), issued, bigger.get());
        slots = std::move(bigger);
        capacity = grown;
    }
};

NodeTable g_table;
std::string g_lastError;

// The measure functions by node id: one script array, a collector root,
// made when a script first sets one (ids past its end have none).
ScriptArray* g_measure = nullptr;
const RValue kNone{{0.0}, 0, RV_UNDEFINED};

ScriptArray* MeasureArray(bool make)
{
    if (!g_measure && make) g_measure = Array_Create();
    // Tested on each call, so an array made while g_GCRootHolder was still null gets its root
    // later.
    if (g_measure && g_GCRootHolder && !GC_IsRoot(g_measure->holder)) GC_AddRoot(g_measure->holder);
    return g_measure;
}

void ClearMeasure(int32_t id)
{
    ScriptArray* a = MeasureArray(false);
    if (!a || id >= a->length) return;
    RValue_Free(&a->items[id]);
    RValue_SetUndefined(&a->items[id]);
}

}  // namespace

void FlexPanelUserRecord::SetName(const char* text)
{
    std::free(name);
    name = text ? strdup(text) : nullptr;
    nameHash = text ? static_cast<uint32_t>(Variable_GetOrCreateId(text)) : 0;
}

void FlexPanelUserRecord::SetData(CScriptObject* value)
{
    if (data == value) return;
    if (data) GC_RemoveRoot(data);
    data = value;
    if (data) GC_AddRoot(data);
}

FlexNode* FlexPanel_CreateNode(UILayerNode* owner)
{
    FlexNode* node = FlexNode_New();
    if (g_table.issued == g_table.capacity) g_table.Grow();
    const int32_t id = g_table.issued++;
    g_table.slots[id] = node;
    node->context = new FlexPanelUserRecord{.id = id, .owner = owner};
    if (owner) owner->flexNode = node;
    ClearMeasure(id);
    return node;
}

void FlexPanel_FreeNode(FlexNode* node, bool recursive)
{
    // Each freed child has to leave the children list for this loop to end, so the front is taken
    // anew on every turn.
    if (recursive)
        while (!node->children.empty()) FlexPanel_FreeNode(node->children.front(), true);
    // Fetched before the node is freed, because the record is reached through the node's context.
    FlexPanelUserRecord* record = FlexPanel_Record(node);
    FlexNode_Free(node);
    g_table.slots[record->id] = nullptr;
    ClearMeasure(record->id);
    delete record->owner;
    record->SetData(nullptr);
    std::free(record->name);
    delete record;
}

void FlexPanel_FreeAll()
{
    // A freed node leaves its children behind as roots, so one pass in id
    // order frees them all.
    for (int32_t id = 0; id < g_table.issued; ++id)
        if (FlexNode* node = g_table.slots[id]) FlexPanel_FreeNode(node, false);
    g_table = NodeTable{};
}

FlexNode* FlexPanel_NodeById(int64_t id)
{
    return id >= 0 && id < g_table.issued ? g_table.slots[id] : nullptr;
}

FlexPanelUserRecord* FlexPanel_Record(const FlexNode* node)
{
    return static_cast<FlexPanelUserRecord*>(node->context);
}

int32_t FlexPanel_Depth(const FlexNode* node)
{
    int32_t depth = 0;
    for (; node; node = node->owner) ++depth;
    return depth;
}

int32_t FlexPanel_Height(const FlexNode* node)
{
    int32_t below = 0;
    for (const FlexNode* c : node->children) below = std::max(below, FlexPanel_Height(c));
    return below + 1;
}

int32_t FlexPanel_IdsIssued() { return g_table.issued; }
int32_t FlexPanel_TableCapacity() { return g_table.capacity; }

const void* const* FlexPanel_Slots() { return reinterpret_cast<const void* const*>(g_table.slots.get()); }

// Returns a pointer into the array, whose items may move when it grows, so a caller that runs a
// script must copy the value first.
const RValue* FlexPanel_MeasureFunction(int32_t id)
{
    if (id < 0 || id >= g_table.issued) return nullptr;
    const ScriptArray* a = g_measure;
    return a && id < a->length ? &a->items[id] : &kNone;
}

void FlexPanel_SetMeasureFunction(int32_t id, const RValue* value)
{
    ScriptArray* a = MeasureArray(true);
    if (!a || id < 0 || id >= g_table.issued) return;
    // With length 2 and id 5 the array grows to 6, and entries 2 to 5 become undefined before the
    // value is stored in entry 5.
    if (a->length <= id) {
        const int32_t from = a->length;
        a->Resize(int64_t{id} + 1);
        for (int32_t i = from; i < a->length; ++i) RValue_SetUndefined(&a->items[i]);
    }
    RValue_Copy(&a->items[id], value);
}

const char* FlexPanel_LastError() { return g_lastError.c_str(); }
void FlexPanel_SetLastError(const char* text) { g_lastError = text ? text : ""; }

CScriptObject* FlexPanel_StructOf(const RValue* value)
{
    return RValue_GetKind(value) == RV_OBJECT && value->obj && value->obj->m_objectKind == OBJECT_KIND_STRUCT
               ? value->obj
               : nullptr;
}
