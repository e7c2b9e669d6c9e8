// The flexpanel node table and user records.
#include "flex/FlexPanelNodes.h"

#include "core/VariableNames.h"
#include "flex/UILayerNode.h"
#include "flex/engine/FlexNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct NodeTable {
    std::unique_ptr<FlexNode*[]> slots;
    int32_t issued = 0;
    int32_t capacity = 0;

    // Grows by half, but to at least 10 slots, keeping the contents.
    void Grow()
    {
        const int32_t grown = std::max(capacity * 3 / 2, 10);
        auto bigger = std::make_unique<FlexNode*[]>(grown);
        std::copy_n(slots.get(), issued, bigger.get());
        slots = std::move(bigger);
        capacity = grown;
    }
};

NodeTable g_table;

}  // namespace

void FlexPanelUserRecord::SetName(const char* text)
{
    std::free(name);
    name = text ? strdup(text) : nullptr;
    nameHash = text ? static_cast<uint32_t>(Variable_GetOrCreateId(text)) : 0;
}

FlexNode* FlexPanel_CreateNode(UILayerNode* owner)
{
    FlexNode* node = FlexNode_New();
    if (g_table.issued == g_table.capacity) g_table.Grow();
    const int32_t id = g_table.issued++;
    g_table.slots[id] = node;
    node->context = new FlexPanelUserRecord{.id = id, .owner = owner};
    if (owner) owner->flexNode = node;
    return node;
}

void FlexPanel_FreeNode(FlexNode* node, bool recursive)
{
    if (recursive)
        while (!node->children.empty()) FlexPanel_FreeNode(node->children.front(), true);
    FlexPanelUserRecord* record = FlexPanel_Record(node);
    FlexNode_Free(node);
    g_table.slots[record->id] = nullptr;
    delete record->owner;
    std::free(record->name);
    delete record;
}

FlexNode* FlexPanel_NodeById(int64_t id)
{
    return id >= 0 && id < g_table.issued ? g_table.slots[id] : nullptr;
}

FlexPanelUserRecord* FlexPanel_Record(const FlexNode* node)
{
    return static_cast<FlexPanelUserRecord*>(node->context);
}

int32_t FlexPanel_IdsIssued() { return g_table.issued; }
int32_t FlexPanel_TableCapacity() { return g_table.capacity; }
