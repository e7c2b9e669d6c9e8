// The script-visible flex nodes: every one has an id in one table (ids are
// never reused, so a stale reference finds an empty slot rather than some
// other node) and a user record holding its name and its UI-layer owner.
// Main thread only.
#pragma once

#include <cstdint>

class CScriptObject;
struct FlexNode;
struct RValue;
struct UILayerNode;

// The deepest flex node tree kept: nodes on the longest path from a root,
// the root counting as one. The UI layer reader, the struct reader and
// insertion refuse anything deeper, so every recursive walk over a tree
// (layout, drawing, elements, struct form) stays within this many levels.
constexpr int32_t kFlexMaxTreeDepth = 64;

struct FlexPanelUserRecord {
    char* name = nullptr;  // owned
    uint32_t nameHash = 0; // variable id of the name, 0 while unnamed
    int32_t id = -1;
    UILayerNode* owner = nullptr;  // owned; null for nodes made by scripts
    CScriptObject* data = nullptr;  // a collector root while held

    // Replaces the name with an owned copy (null clears it).
    void SetName(const char* text);
    // Replaces the data struct, moving the collector root with it.
    void SetData(CScriptObject* value);
};

// Makes a node with its record and the next id.
FlexNode* FlexPanel_CreateNode(UILayerNode* owner);
// Frees the node (and with recursive its whole subtree); children left
// behind become roots that stay in the table. Destroys the owner.
void FlexPanel_FreeNode(FlexNode* node, bool recursive);
// Frees every node still in the table (those scripts made and never
// deleted) and empties it: the game is over.
void FlexPanel_FreeAll();
// The live node of the id, or null (never issued, or freed).
FlexNode* FlexPanel_NodeById(int64_t id);
FlexPanelUserRecord* FlexPanel_Record(const FlexNode* node);
// Nodes from the node up to its root, the node included (a root is 1).
int32_t FlexPanel_Depth(const FlexNode* node);
// Nodes on the longest path down from the node, the node included.
int32_t FlexPanel_Height(const FlexNode* node);
// The number of ids issued so far and the table's capacity.
int32_t FlexPanel_IdsIssued();
int32_t FlexPanel_TableCapacity();
// The table's slots (for reference checks), FlexPanel_IdsIssued() entries.
const void* const* FlexPanel_Slots();

// The script measure function stored for a node id (undefined when none);
// null for an id never issued.
const RValue* FlexPanel_MeasureFunction(int32_t id);
// Stores a copy (the previous value released).
void FlexPanel_SetMeasureFunction(int32_t id, const RValue* value);

// The text of the last unknown style key met while reading a struct.
const char* FlexPanel_LastError();
void FlexPanel_SetLastError(const char* text);

// A struct value, or null.
CScriptObject* FlexPanel_StructOf(const RValue* value);
