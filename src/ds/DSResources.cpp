// The data structure families as the script library's resource tables see
// them: which indices are live, and each table's counts.
#include "ds/DSCore.h"
#include "stdlib/ResourceTables.h"
#include "vm/RefKind.h"

namespace {

template <int32_t RefKind>
bool Exists(int32_t index)
{
    return DS_ReferenceIsValid(RefKind, index);
}

template <int32_t RefKind>
void ResourceCountsOf(ResourceCounts* out)
{
    *out = ResourceCounts();
    out->allocated = DS_TableCapacity(RefKind);
    // Live indices are found by testing each index below the table's count, because a destroyed
    // container leaves a gap. With indices 0 to 4 handed out and 1 and 4 destroyed, live is 3 and
    // maxIndex is 3.
    const int32_t handedOut = DS_TableCount(RefKind);
    for (int32_t i = 0; i < handedOut; ++i) {
        if (!DS_ReferenceIsValid(RefKind, i)) continue;
        ++out->live;
        out->maxIndex = i;
    }
}

// The kind is a template argument, so the stored callbacks already know their family and need no
// kind passed at call time.
template <int32_t RefKind>
void Fill(ResourceTableId table)
{
    ResourceLookup& lookup = Resource_Lookup(table);
    lookup.exists = Exists<RefKind>;
    lookup.counts = ResourceCountsOf<RefKind>;
}

}  // namespace

void DS_InstallResourceTables()
{
    Fill<REFKIND_DS_LIST>(RESOURCE_DS_LIST);
    Fill<REFKIND_DS_MAP>(RESOURCE_DS_MAP);
    Fill<REFKIND_DS_QUEUE>(RESOURCE_DS_QUEUE);
    Fill<REFKIND_DS_GRID>(RESOURCE_DS_GRID);
    Fill<REFKIND_DS_PRIORITY>(RESOURCE_DS_PRIORITY);
    Fill<REFKIND_DS_STACK>(RESOURCE_DS_STACK);
}
