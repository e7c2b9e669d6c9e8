// The base of everything a game builds in the overlay's debug views (views,
// sections, controls) and of the console's remembered command lines. Every
// item made takes the next id of one process-wide counter; the id scopes
// the item's widgets while it is drawn. Main thread only.
#pragma once

#include <cstdint>

struct json_object;

struct DbgItem {
    DbgItem();
    virtual ~DbgItem() = default;
    DbgItem(const DbgItem&) = delete;
    DbgItem& operator=(const DbgItem&) = delete;

    virtual void Draw() = 0;
    // Adds the item's watched values to a JSON object (controls only).
    virtual void CopyValue(json_object* object) = 0;
    // Writes a value back when the key is the item's (controls only).
    virtual void PasteValue(const char* key, json_object* value) = 0;

    DbgItem* next = nullptr;
    DbgItem* prev = nullptr;
    int32_t layoutFlags = 0;  // bit 0: spans the section's full width
    int32_t id = 0;
    int32_t layoutMask = 1;
};

// The id the next item will take.
int32_t DbgItem_PeekNextId();
