#include "skeleton/SkeletonMemoryHooks.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SkeletonMemoryHooks, EngineHooksUseTheEngineAllocator)
{
    SkeletonRuntime_InstallEngineHooks();
    const SkeletonMemoryHooks& hooks = SkeletonRuntime_MemoryHooks;
    const int64_t baseline = MemoryManager::BytesInUse();

    auto* block = static_cast<char*>(hooks.allocate(100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline + 100);
    memcpy(block, "skeleton", 9);
    block = static_cast<char*>(hooks.reallocate(block, 5000));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "skeleton");
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline + 5000);
    hooks.free(block);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
}

}  // namespace
