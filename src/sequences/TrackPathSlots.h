// The map slots one track occurrence looks up every frame, one per channel
// of each keyframe (its path: the stack at the occurrence, the keyframe,
// the data). Found once and reused while the map keeps its layout and the
// path down to the occurrence is the same: a slot is a function of the
// layout and the path's pointers, so a reused one is what a search would
// find. Steady frames neither hash, compare keys nor allocate. Main thread
// only.
#pragma once

#include "sequences/TrackPath.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class TrackPathSlots {
public:
    // Starts a pass of lookups in the map at the current path stack.
    template <class Map>
    void Begin(const Map& map)
    {
        const void* const* stack = Sequence_TrackPathEntries();
        const auto depth = static_cast<size_t>(Sequence_TrackPathDepth());
        m_next = 0;
        if (map.LayoutStamp() == m_layout && m_path.size() == depth && std::equal(m_path.begin(), m_path.end(), stack))
            return;
        m_path.assign(stack, stack + depth);
        m_layout = map.LayoutStamp();
        m_items.clear();
    }

    // The slot of the stack, the keyframe and the data in the map (-1 when
    // absent), in the order of the previous pass.
    template <class Map>
    int32_t Find(const Map& map, const void* keyframe, const void* data)
    {
        if (map.LayoutStamp() != m_layout) m_layout = 0;  // changed in the pass: search all again next time
        if (m_next < m_items.size() && m_layout != 0) {
            const Item& item = m_items[m_next];
            if (item.keyframe == keyframe && item.data == data) return ++m_next, item.slot;
        }
        Sequence_PushTrackPath(keyframe);
        Sequence_PushTrackPath(data);
        const Item item{keyframe, data, map.FindCurrentSlot()};
        Sequence_PopTrackPath();
        Sequence_PopTrackPath();
        if (m_next < m_items.size()) m_items[m_next] = item;
        else m_items.push_back(item);
        ++m_next;
        return item.slot;
    }

private:
    struct Item {
        const void* keyframe;
        const void* data;
        int32_t slot;
    };
    std::vector<const void*> m_path;
    std::vector<Item> m_items;
    uint64_t m_layout = 0;
    size_t m_next = 0;
};
