/*
 * Turns touches on screen rectangles into key and mouse button state. Once per step the active
 * touches become a bit mask of touched records, and comparing it with the previous step's mask
 * tells presses, holds and releases apart. The script functions claim, free and flag records in
 * the same table through handles that are the slot number plus one. VirtualKeys_Init must run
 * first: until then the table has a count of 0 and adding a key gives -1.
 */
#include "input/VirtualKeys.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "input/IOState.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cmath>

namespace {

// A touch position in GUI coordinates, truncated toward zero.
void ToGui(const TouchRecord& t, int32_t* x, int32_t* y)
{
    double gx = t.x, gy = t.y;
    // Without the hook, window coordinates serve as GUI coordinates.
    if (Input_Hooks().windowToGui) Input_Hooks().windowToGui(t.x, t.y, &gx, &gy);
    *x = static_cast<int32_t>(std::trunc(gx));
    *y = static_cast<int32_t>(std::trunc(gy));
}

// Gives one bit per key hit, and overlapping keys all count. Right and bottom edges are excluded:
// left 10 with width 20 covers 10 to 29. The visible flag is not looked at, so a hidden key can
// still be touched.
uint32_t KeysAt(const VirtualKeyTable& table, int32_t x, int32_t y)
{
    uint32_t mask = 0;
    const int32_t n = table.count < kVirtualKeyTouchable ? table.count : kVirtualKeyTouchable;
    for (int32_t j = 0; j < n; ++j) {
        const VirtualKey& k = table.keys[j];
        if ((k.flags & VIRTUAL_KEY_IN_USE) && x >= k.left && x < k.right && y >= k.top && y < k.bottom)
            mask |= 1u << j;
    }
    return mask;
}

// Every active touch of the snapshot, consumed as it is read.
uint32_t TouchedKeys(const VirtualKeyTable& table)
{
    uint32_t mask = 0;
    for (TouchRecord& t : g_TouchSnapshot) {
        if (!(t.state & kTouchActive)) continue;
        int32_t x, y;
        ToGui(t, &x, &y);
        mask |= KeysAt(table, x, y);
        // Consumed even when it hit no key, so later readers of the snapshot do not see this touch
        // as active.
        t.state = 0;
    }
    return mask;
}

// A key neither touched now nor just let go is left alone, so what the keyboard set for it in this
// step stays.
void RaiseKey(int32_t code, bool touched, bool changed)
{
    if (code < 0 || code >= kIOKeyCount) return;
    IOState& s = g_IOState;
    if (touched) {
        s.keyDown[code] = 1;
        if (changed) s.keyPressed[code] = 1;
    } else if (changed) {
        s.keyDown[code] = 0;
        s.keyReleased[code] = 1;
    }
}

// Sets one flag per call for a button of device 0: pressed in the first step of a touch, down in
// the following ones, released when it ends. Numbers outside 1 to kIOButtonCount do nothing.
void RaiseButton(int32_t button, bool touched, bool changed)
{
    if (button < 1 || button > kIOButtonCount) return;
    IOState& s = g_IOState;
    const int32_t b = button - 1;
    if (touched && changed) s.mousePressed[b] = 1;
    else if (touched) s.mouseDown[b] = 1;
    else if (changed) s.mouseReleased[b] = 1;
}

// A handle (slot + 1) of an existing key, or raises the error.
VirtualKey* KeyOf(RValue* args)
{
    VirtualKeyTable& table = VirtualKeys_Table();
    const int32_t handle = QZGI32(args, 0);
    // With the 128 records made at start-up, handles 1 to 128 pass.
    if (handle < 1 || handle > table.count) {
        Error_Raise("Illegal virtual key handle");
        return nullptr;
    }
    return &table.keys[handle - 1];
}

void Undefined(RValue& r) { RValue_SetUndefined(&r); }

void F_Add(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    VirtualKeyTable& table = VirtualKeys_Table();
    r.kind = RV_NUMBER;
    r.flags = 0;
    // The answer when no slot is free.
    r.real = -1;
    for (int32_t i = 0; i < table.count; ++i) {
        VirtualKey& k = table.keys[i];
        if (k.flags & VIRTUAL_KEY_IN_USE) continue;
        k.left = QZGI32(a, 0);
        k.top = QZGI32(a, 1);
        k.width = QZGI32(a, 2);
        k.height = QZGI32(a, 3);
        k.right = k.left + k.width;
        k.bottom = k.top + k.height;
        k.key = QZGI32(a, 4);
        // A record added with key 0 goes to RaiseButton with button 0, which is out of range and
        // raises nothing.
        k.spare1 = k.spare2 = k.button = 0;
        // Replaces the old flags whole, so a new key is not marked visible until virtual_key_show.
        k.flags = VIRTUAL_KEY_IN_USE;
        r.real = i + 1;
        return;
    }
}

void F_Delete(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    Undefined(r);
    // Clearing the flags frees the slot, and a later virtual_key_add may hand out the same handle
    // again.
    if (VirtualKey* k = KeyOf(a)) k->flags = 0;
}

void F_Show(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    Undefined(r);
    if (VirtualKey* k = KeyOf(a)) k->flags |= VIRTUAL_KEY_VISIBLE;
}

void F_Hide(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    Undefined(r);
    if (VirtualKey* k = KeyOf(a)) k->flags &= static_cast<uint16_t>(~VIRTUAL_KEY_VISIBLE);
}

}  // namespace

VirtualKeyTable& VirtualKeys_Table()
{
    static VirtualKeyTable table;
    return table;
}

void VirtualKeys_Init()
{
    VirtualKeyTable& table = VirtualKeys_Table();
    // Drops all keys and the previous touch mask, so no release is raised for keys of an earlier
    // run.
    table = VirtualKeyTable();
    table.count = kVirtualKeyCapacity;
    for (int32_t i = 0; i < kVirtualKeyCapacity; ++i) table.keys[i].index = static_cast<int16_t>(i);
}

void VirtualKeys_Update()
{
    VirtualKeyTable& table = VirtualKeys_Table();
    const uint32_t mask = TouchedKeys(table);
    // With a previous mask of 0101 and 0110 now, 0011 has changed: key 0 is released, key 1
    // pressed and key 2 held.
    const uint32_t changed = mask ^ table.previousMask;
    const int32_t n = table.count < kVirtualKeyTouchable ? table.count : kVirtualKeyTouchable;
    for (int32_t j = 0; j < n; ++j) {
        const VirtualKey& k = table.keys[j];
        if (!(k.flags & VIRTUAL_KEY_IN_USE)) continue;
        const bool touched = (mask >> j) & 1, flipped = (changed >> j) & 1;
        if (k.key != 0) RaiseKey(k.key, touched, flipped);
        else RaiseButton(k.button, touched, flipped);
    }
    // Stored after the loop, as the next step's basis for comparison.
    table.previousMask = mask;
}

void InitVirtualKeyFunctions()
{
    Function_Add("virtual_key_add", F_Add, 5);
    Function_Add("virtual_key_delete", F_Delete, 1);
    Function_Add("virtual_key_show", F_Show, 1);
    Function_Add("virtual_key_hide", F_Hide, 1);
}
