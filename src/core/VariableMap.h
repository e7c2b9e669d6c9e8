// The variables of a script object: variable id -> pointer to a value cell.
//
// A small map is one allocation: its first cells and its first eight entries
// live inside it, cells first, so marking an object with a few members reads
// the two adjacent cache lines that hold the cells rather than a table and a
// cell per member elsewhere. A map that outgrows them takes further entries
// from the heap and further cells from the value cell pool. Cells never move
// (nor does the map), so a cell pointer stays valid while the table grows or
// is rehashed.
//
// The cells of a map come from NewCell and go back through ReturnCell.
#pragma once

#include "core/HashMap.h"
#include "core/ValueCellPool.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

struct RValue;

// Counts every change that may take a variable's cell from its object: a
// variable removed, an object's values released (freed, or emptied for
// reuse), fixed slots moved or released. A cell found for an object's
// variable stays that variable's while the count stands, so a reader may
// remember it with the count. Bumped from any thread. It also stays above
// the version (below) of every map deleted so far.
extern std::atomic<uint64_t> g_VariableCellEpoch;

inline uint64_t VariableCells_Epoch() { return g_VariableCellEpoch.load(std::memory_order_relaxed); }
inline void VariableCells_Changed() { g_VariableCellEpoch.fetch_add(1, std::memory_order_relaxed); }
// The count raised above `version` unless it is already.
inline void VariableCells_Above(uint64_t version)
{
    uint64_t now = g_VariableCellEpoch.load(std::memory_order_relaxed);
    while (now <= version && !g_VariableCellEpoch.compare_exchange_weak(now, version + 1, std::memory_order_relaxed)) {
    }
}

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

// The cells inside a map; a base of VariableMap so that they come first.
struct VariableMapCells {
    // As many as the first table holds entries before it grows.
    static constexpr int32_t kInlineCells = 5;
    static constexpr uint32_t kAllFree = (1u << kInlineCells) - 1;
    static constexpr size_t kCellBytes = ValueCellPool::kCellSize;

    uint32_t freeCells = kAllFree;  // bit i: inline cell i is free
    int32_t pooledCells = 0;        // cells of the map taken from the pool
    alignas(8) unsigned char cells[kInlineCells * kCellBytes];
    // VariableMap::Version (after the cells: marking reads those first).
    uint64_t version = VariableCells_Epoch();
};

class VariableMap : private VariableMapCells, public RobinHoodTable<VariableMapOps, false, 8> {
    using Table = RobinHoodTable<VariableMapOps, false, 8>;

public:
    // Objects start their map with 8 entries (grow threshold 4).
    static constexpr int32_t kInitialCapacity = 8;
    using VariableMapCells::kInlineCells;

    using Table::Table;
    VariableMap(const VariableMap&) = delete;
    VariableMap& operator=(const VariableMap&) = delete;
    // Its address may hold another map next: every version that one takes
    // lies above every version this one had.
    ~VariableMap() { VariableCells_Above(version); }

    // The map's version: it changes with every change of its table (a
    // variable added or removed, the table rebuilt, emptied or grown) and
    // with the fixed slots of its object (Changed), and never comes back,
    // not even for another map at the same address later. A reader may so
    // remember the cell it found for a variable together with the map and
    // its version: while both are the same, the cell is that variable's.
    uint64_t Version() const { return version; }
    void Changed() { ++version; }

    // The table's changes, each counted in the version.
    void Init()
    {
        Changed();
        Table::Init();
    }
    void Insert(int32_t id, RValue* cell)
    {
        Changed();
        Table::Insert(id, cell);
    }
    bool Remove(int32_t id)
    {
        Changed();
        return Table::Remove(id);
    }
    bool Rehash(int32_t capacity)
    {
        Changed();
        return Table::Rehash(capacity);
    }
    bool Reserve(int32_t more)
    {
        Changed();
        return Table::Reserve(more);
    }
    template <class Release>
    void Clear(Release&& release)
    {
        Changed();
        Table::Clear(release);
    }
    void Swap(RobinHoodTable&) = delete;

    // A cell for a new variable, with leftover content (callers set kind and
    // payload): one inside the map while one is free, else one from the value
    // cell pool. Null when memory ran out.
    RValue* NewCell()
    {
        if (freeCells == 0) {
            RValue* cell = ValueCellPool_Alloc();
            if (cell) ++pooledCells;
            return cell;
        }
        const int index = std::countr_zero(freeCells);
        freeCells &= freeCells - 1;
        return reinterpret_cast<RValue*>(cells + index * kCellBytes);
    }

    // n cells for new variables into out, as n calls of NewCell would give
    // them but with the pool's part taken in one run. False when memory ran
    // out: the map then holds none of them.
    bool NewCells(RValue** out, int32_t n)
    {
        int32_t k = 0;
        for (; k < n && freeCells != 0; ++k) out[k] = NewCell();
        const int32_t pooled = ValueCellPool_AllocRun(out + k, n - k);
        pooledCells += pooled;
        if (k + pooled == n) return true;
        for (int32_t taken = 0; taken < k + pooled; ++taken) ReturnCell(out[taken]);
        return false;
    }

    // Takes back a cell of this map whose value the caller released.
    void ReturnCell(RValue* cell)
    {
        if (IsInlineCell(cell)) {
            freeCells |= 1u << ((reinterpret_cast<unsigned char*>(cell) - cells) / kCellBytes);
            return;
        }
        --pooledCells;
        ValueCellPool_Return(cell);
    }

    // True for a cell inside the map: it never goes to the value cell pool,
    // nor to anyone who would keep it past the map's life.
    bool IsInlineCell(const RValue* cell) const
    {
        const auto p = reinterpret_cast<uintptr_t>(cell);
        return p - reinterpret_cast<uintptr_t>(cells) < sizeof cells;
    }

    // Calls fn(RValue*) on every cell in use, in no particular order. When
    // all of them are inside the map it reads only those, not the entries.
    template <class Fn>
    void ForEachCell(Fn fn)
    {
        const uint32_t used = ~freeCells & kAllFree;
        if (pooledCells == 0 && std::popcount(used) == Count()) {
            for (uint32_t left = used; left != 0; left &= left - 1) {
                fn(reinterpret_cast<RValue*>(cells + std::countr_zero(left) * kCellBytes));
            }
            return;
        }
        VariableMapEntry* entries = Entries();
        for (int32_t i = 0; entries && i < Capacity(); ++i) {
            if (entries[i].hash > 0) fn(entries[i].value);
        }
    }

    // Empties the map for reuse: the first entries and every inline cell are
    // free again. The values must have been released.
    void Reset()
    {
        Init();
        freeCells = kAllFree;
        pooledCells = 0;
    }
};
