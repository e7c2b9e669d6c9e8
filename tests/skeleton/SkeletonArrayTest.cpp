/*
 * Checks how the runtime's arrays grow: appending and resizing past the capacity leave spare room,
 * while ensuring a capacity allocates just what was asked and leaves the size alone.
 */
#include "skeleton/runtime/SkeletonArray.h"

#include <gtest/gtest.h>

namespace skeleton_array_test {

namespace {

TEST(SkeletonArray, GrowthRules)
{
    FloatArray* grown = SkeletonArray_Create<float>(0);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 15; ++i) {
        SkeletonArray_Add(grown, static_cast<float>(i));
        if (capacities.empty() || capacities.back() != grown->capacity) capacities.push_back(grown->capacity);
    }
    // Fifteen adds are the fewest that show three capacities: the ninth outgrows 8 and the
    // fifteenth outgrows 14. The steps fit a factor of 1.75 rounded down, as 14 * 1.75 = 24.5
    // gives 24.
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 14, 24}));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(grown->items[i], static_cast<float>(i));
    SkeletonArray_Dispose(grown);

    struct Case {
        bool ensure;  // EnsureCapacity, else SetSize
        int32_t start, request, capacity, size;
    };
    // SetSize to 10 gives 10 * 1.75 = 17, but to 4 gives 8, not 7, so growth has a floor of 8.
    const Case cases[] = {
        {false, 4, 10, 17, 10},
        {false, 4, 3, 4, 3},
        {false, 2, 4, 8, 4},
        {true, 4, 5, 5, 0},
        {true, 4, 2, 4, 0},
    };
    for (const Case& c : cases) {
        ShortArray* array = SkeletonArray_Create<int16_t>(c.start);
        if (c.ensure) SkeletonArray_EnsureCapacity(array, c.request);
        else SkeletonArray_SetSize(array, c.request);
        EXPECT_EQ(array->capacity, c.capacity) << c.ensure << " " << c.request;
        EXPECT_EQ(array->size, c.size) << c.ensure << " " << c.request;
        SkeletonArray_Dispose(array);
    }
}

}  // namespace

}  // namespace skeleton_array_test
