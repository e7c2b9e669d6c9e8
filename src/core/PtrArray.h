// Growable arrays of pointers. CPtrArray borrows its items; releasing a slot
// only clears it. COwnedPtrArray owns them: releasing a slot frees the item
// through the engine allocator. Subclasses override ReleaseSlot to tear
// down richer items; one whose release must also run on destruction calls
// Clear in its own destructor, as COwnedPtrArray does (the base destructor
// only sees the base release).
#pragma once

#include <cstdint>

class CPtrArray {
public:
    CPtrArray() = default;
    CPtrArray(const CPtrArray&) = delete;
    CPtrArray& operator=(const CPtrArray&) = delete;
    virtual ~CPtrArray();

    // Clears the slot; false when the index is out of range or there is no storage.
    virtual bool ReleaseSlot(uint64_t index);

    // Shrinking releases the dropped slots; growing adds null slots.
    void SetLength(uint64_t count);

    // Releases every slot, frees the storage, length 0.
    void Clear();

    uint64_t length = 0;
    void** items = nullptr;
};

class COwnedPtrArray : public CPtrArray {
public:
    ~COwnedPtrArray() override;

    bool ReleaseSlot(uint64_t index) override;
};
