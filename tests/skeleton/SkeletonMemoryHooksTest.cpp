/*
 * Checks that the skeleton runtime's allocations can be moved onto the engine's allocator, where
 * MemoryManager counts them. One test calls the hooks directly; the other goes through a game
 * load, before and after Skeleton_Install. Both change global hooks and restore them.
 */
#include "skeleton/SkeletonMemoryHooks.h"
#include "skeleton/Skeletons.h"

#include "core/MemoryManager.h"
#include "skeleton/runtime/SkeletonAlloc.h"
#include "startup/LoaderSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace skeleton_memory_hooks_test {

namespace {

TEST(SkeletonMemoryHooks, EngineHooksUseTheEngineAllocator)
{
    const SkeletonMemoryHooks cHeapHooks = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_InstallEngineHooks();
    const SkeletonMemoryHooks& hooks = SkeletonRuntime_MemoryHooks;
    const int64_t baseline = MemoryManager::BytesInUse();

    auto* block = static_cast<char*>(hooks.allocate(100, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    // The count rises by the bytes asked for, with no overhead included.
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline + 100);
    // Nine bytes: eight letters and the terminating zero.
    memcpy(block, "skeleton", 9);
    block = static_cast<char*>(hooks.reallocate(block, 5000));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "skeleton");
    // The old 100 bytes are gone from the count; a leaked block would give 5100.
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline + 5000);
    hooks.free(block);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    SkeletonRuntime_MemoryHooks = cHeapHooks;
}

using loader_test::LoaderTest;

// A game load moves the runtime onto the engine allocator before its chunks
// are read; unfilled, the slots stay on the C heap.
TEST_F(LoaderTest, GameLoadPutsTheSkeletonRuntimeOnTheEngineAllocator)
{
    const LoadHooks saved = Load_Hooks();
    const SkeletonMemoryHooks cHeap = SkeletonRuntime_MemoryHooks;
    ASSERT_NE(cHeap.allocate, Skeleton_EngineAllocate);
    // Loading without the install step must leave the hooks as they were.
    ASSERT_TRUE(Load(SmallGame())) << g_WadFile.error;
    EXPECT_EQ(SkeletonRuntime_MemoryHooks.allocate, cHeap.allocate);

    Skeleton_Install();
    const bool loaded = Load(SmallGame());
    // Restored before the assertion, which could otherwise leave the test early.
    Load_Hooks() = saved;
    ASSERT_TRUE(loaded) << g_WadFile.error;
    EXPECT_EQ(SkeletonRuntime_MemoryHooks.allocate, Skeleton_EngineAllocate);
    EXPECT_EQ(SkeletonRuntime_MemoryHooks.free, Skeleton_EngineFree);
    EXPECT_EQ(SkeletonRuntime_MemoryHooks.reallocate, Skeleton_EngineReallocate);

    const int64_t baseline = MemoryManager::BytesInUse();
    char* text = SK_STRDUP("runtime");
    // Seven letters and the terminating zero.
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline + 8);
    Skeleton_Free(text);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    SkeletonRuntime_MemoryHooks = cHeap;
}

}  // namespace

}  // namespace skeleton_memory_hooks_test
