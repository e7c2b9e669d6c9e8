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

// Only keys 0-31 can be touched: the touch mask has 32 bits.
constexpr int32_t kVirtualKeyTouchable = 32;
enum : uint16_t { VIRTUAL_KEY_IN_USE = 0x1, VIRTUAL_KEY_VISIBLE = 0x2 };

struct VirtualKeyTable {
    VirtualKey keys[kVirtualKeyCapacity];
    int32_t count = 0;           // records that exist from the start of keys
    uint32_t previousMask = 0;   // keys touched in the previous step
};

VirtualKeyTable& VirtualKeys_Table();
// Start-up: 128 empty records, each numbered with its slot.
void VirtualKeys_Init();
// Once per step after the latch: touches and the held left button inside
// a key press, hold and release its key (or mouse button).
void VirtualKeys_Update();

// virtual_key_add .. virtual_key_hide (the platform registrar's rows).
void InitVirtualKeyFunctions();
