/*
 * Checks how arrays of pointers grow, shrink and give up single items. CPtrArray only borrows what
 * it points to, while COwnedPtrArray frees the items it drops, which the tests observe through the
 * byte count of MemoryManager.
 */
#include "core/PtrArray.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

namespace ptr_array_test {

namespace {

TEST(PtrArray, GrowingKeepsItemsAndAddsNullSlots)
{
    int x = 1, y = 2;
    CPtrArray array;
    array.SetLength(2);
    array.items[0] = &x;
    array.items[1] = &y;
    array.SetLength(5);
    ASSERT_EQ(array.length, 5u);
    EXPECT_EQ(array.items[0], &x);
    EXPECT_EQ(array.items[1], &y);
    for (uint64_t i = 2; i < 5; ++i) EXPECT_EQ(array.items[i], nullptr);
    // A borrowing array only forgets what it drops.
    array.SetLength(1);
    EXPECT_EQ(array.length, 1u);
    EXPECT_EQ(array.items[0], &x);
    // A length of zero gives up the storage as well, so items becomes null.
    array.SetLength(0);
    EXPECT_EQ(array.items, nullptr);
}

TEST(PtrArray, ReleaseSlot)
{
    int x = 1;
    CPtrArray array;
    EXPECT_FALSE(array.ReleaseSlot(0));  // no storage
    array.SetLength(2);
    array.items[0] = &x;
    array.items[1] = &x;
    // Index 2 is one past the end of two items, so the call refuses and changes nothing.
    EXPECT_FALSE(array.ReleaseSlot(2));
    EXPECT_EQ(array.length, 2u);
    EXPECT_EQ(array.items[1], &x);
    EXPECT_TRUE(array.ReleaseSlot(1));
    EXPECT_EQ(array.items[1], nullptr);
    EXPECT_EQ(array.items[0], &x);
}

TEST(PtrArray, OwningArrayFreesItsItems)
{
    // Later checks return to this count exactly, so items and storage must both be gone by then.
    const int64_t baseline = MemoryManager::BytesInUse();
    auto fill = [](COwnedPtrArray& array, int count) {
        array.SetLength(static_cast<uint64_t>(count));
        for (int i = 0; i < count; ++i) array.items[i] = MM_ALLOC(1000);
    };
    {
        COwnedPtrArray array;
        fill(array, 3);
        const int64_t full = MemoryManager::BytesInUse();
        array.SetLength(1);  // frees two items
        // Two items of 1000 bytes go; the bound allows for a manager that counts more per block.
        EXPECT_LE(MemoryManager::BytesInUse(), full - 2000);
        EXPECT_NE(array.items[0], nullptr);
        array.SetLength(0);  // frees the last item and the storage
        EXPECT_EQ(array.items, nullptr);
        EXPECT_EQ(array.length, 0u);
        EXPECT_EQ(MemoryManager::BytesInUse(), baseline);

        fill(array, 4);
        array.Clear();
        EXPECT_EQ(MemoryManager::BytesInUse(), baseline);

        fill(array, 2);
    }
    // Destroying an owning array frees what it still holds, also through a
    // pointer to the base.
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    // Deleting through the base needs a virtual destructor, or the items would not be freed.
    CPtrArray* owned = new COwnedPtrArray;
    fill(*static_cast<COwnedPtrArray*>(owned), 2);
    delete owned;
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
}

}  // namespace

}  // namespace ptr_array_test
