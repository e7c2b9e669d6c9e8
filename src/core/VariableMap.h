// The variables of a script object: variable id -> pointer to a value cell.
//
// The cells live outside the table (they come from the value cell pool), so
// a cell pointer stays valid while the table grows or is rehashed.
#pragma once

#include "core/HashMap.h"

struct RValue;

struct VariableMapEntry {
    RValue* value;
    int32_t key;  // variable id
    int32_t hash;
};

struct VariableMapOps {
    using Key = int32_t;
    using Entry = VariableMapEntry;
    // Ids are below 0x7FFFFFFF, so (id + 1) without bit 31 is unique per id;
    // the id test only matters for ids no script can produce.
    static int32_t Hash(int32_t id) { return hashmap_detail::Finish(static_cast<uint32_t>(id) + 1u); }
    static bool Same(const Entry& e, int32_t id, int32_t) { return e.key == id; }
};

class VariableMap : public RobinHoodTable<VariableMapOps, false> {
public:
    // Objects start their map with 8 entries (grow threshold 4).
    static constexpr int32_t kInitialCapacity = 8;

    using RobinHoodTable<VariableMapOps, false>::RobinHoodTable;
};
