#pragma once

#include "core/MemoryPoison.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A death-test child that cannot get a 2 MB block, for tests that need a
// large allocation to fail rather than abort the address checker. The address checker
// maps far more than it uses, so there the child starts afresh with the
// checker refusing (not failing on) blocks over 2 MB; elsewhere it caps its
// address space at what it uses and eats the heap's spare room.
class ChildWithoutLargeBlocks {
public:
    ChildWithoutLargeBlocks()
    {
        if (!kMemoryPoisoning) return;
        const char* options = getenv("ASAN_OPTIONS");
        m_options = options ? options : "";
        setenv("ASAN_OPTIONS", (m_options + ":max_allocation_size_mb=2:allocator_may_return_null=1").c_str(), 1);
        m_style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~ChildWithoutLargeBlocks()
    {
        if (!kMemoryPoisoning) return;
        setenv("ASAN_OPTIONS", m_options.c_str(), 1);
        GTEST_FLAG_SET(death_test_style, m_style);
    }
    ChildWithoutLargeBlocks(const ChildWithoutLargeBlocks&) = delete;
    ChildWithoutLargeBlocks& operator=(const ChildWithoutLargeBlocks&) = delete;

    // In the child.
    void CapMemory() const
    {
        if (kMemoryPoisoning) return;
        unsigned long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        ASSERT_NE(statm, nullptr);
        ASSERT_EQ(fscanf(statm, "%lu", &pages), 1);
        fclose(statm);
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        cap.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
        ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
        while (malloc(1 << 16)) {
        }
    }

private:
    std::string m_options;
    std::string m_style;
};
