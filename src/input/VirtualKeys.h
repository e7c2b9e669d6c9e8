// The virtual-key table: on-screen rectangles in GUI coordinates that stand
// for a key or a mouse button. Game saves carry it whole. Main thread only.
#pragma once

#include <cstdint>

struct VirtualKey {
    uint16_t flags = 0;  // bit 0 in use, bit 1 visible
    int16_t index = 0;   // the record's slot
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width = 0, height = 0;
    int32_t spare1 = 0, spare2 = 0;  // only kept through saves
    int32_t key = 0;                 // 0: the record raises a mouse button
    int32_t button = 0;
};

constexpr int32_t kVirtualKeyCapacity = 128;

struct VirtualKeyTable {
    VirtualKey keys[kVirtualKeyCapacity];
    int32_t count = 0;  // records in use from the start of keys
};

VirtualKeyTable& VirtualKeys_Table();
