/*
 * Saves and restores the virtual-key table as one block of marker, count and keys. Loading and
 * skipping share ReadBlock, and ReadKey must take the fields in the order and widths WriteKey
 * uses.
 */
#include "ds/VirtualKeyRecords.h"

#include "ds/SaveRecord.h"
#include "input/VirtualKeys.h"

namespace {

constexpr int32_t kMarker = 854;
constexpr int32_t kKeyBytes = 2 * 2 + 10 * 4;

void WriteKey(IBuffer* b, const VirtualKey& k)
{
    Record_WriteS16(b, static_cast<int16_t>(k.flags));
    Record_WriteS16(b, k.index);
    for (const int32_t v : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.spare1, k.spare2, k.key, k.button})
        Record_WriteS32(b, v);
}

void ReadKey(RecordReader& r, VirtualKey& k)
{
    k.flags = static_cast<uint16_t>(r.S16());
    k.index = r.S16();
    for (int32_t* v : {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.spare1, &k.spare2, &k.key, &k.button})
        *v = r.S32();
}

// Reads the block over a copy of the table, so that a damaged one changes
// nothing.
bool ReadBlock(IBuffer* b, VirtualKeyTable* out)
{
    RecordReader r(b);
    if (r.S32() != kMarker) return false;
    const int32_t n = r.S32();
    // The capacity test keeps the loop inside keys; Count rejects a negative n, a failed read and
    // a count the bytes left cannot hold, at 44 bytes a key: 3 keys need 132.
    if (n > kVirtualKeyCapacity || !r.Count(n, kKeyBytes)) return false;
    out->count = n;
    for (int32_t i = 0; i < n; ++i) ReadKey(r, out->keys[i]);
    return r.Ok();
}

}  // namespace

void VirtualKeys_Save(IBuffer* b)
{
    const VirtualKeyTable& table = VirtualKeys_Table();
    Record_WriteS32(b, kMarker);
    Record_WriteS32(b, table.count);
    for (int32_t i = 0; i < table.count; ++i) WriteKey(b, table.keys[i]);
}

bool VirtualKeys_Load(IBuffer* b)
{
    // Starts from the live table so that keys past the block's count keep their values.
    VirtualKeyTable loaded = VirtualKeys_Table();
    if (!ReadBlock(b, &loaded)) return false;
    VirtualKeys_Table() = loaded;
    return true;
}

bool VirtualKeys_SkipRecord(IBuffer* b)
{
    VirtualKeyTable scratch;
    return ReadBlock(b, &scratch);
}
