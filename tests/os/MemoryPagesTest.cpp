// The heap's start-up room on huge pages: the room is there, advised as a
// whole, large blocks are taken from it rather than mapped apart, and it
// stays when they are freed. Each case runs in a child of its own, since
// the settings last for the process.
#include "os/MemoryPages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace memory_pages_test {

namespace {

constexpr size_t kRoom = size_t{16} << 20;
constexpr size_t kLargest = size_t{32} << 20;
constexpr size_t kBlock = size_t{4} << 20;

bool UnderChecker()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// The "THPeligible" line of the mapping that holds `address` (-1: not found).
int HugePageEligible(const void* address)
{
    std::ifstream maps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') inside = from <= at && at < to;
        if (inside && line.rfind("THPeligible:", 0) == 0) return std::atoi(line.c_str() + 12);
    }
    return -1;
}

// Exits 0 when the reservation holds, else with the number of the check
// that failed.
[[noreturn]] void ReserveAndCheck()
{
    const size_t reserved = os::Heap_ReserveHugePages(kRoom, kLargest);
    // Less than the room only by the 2 MB rounding at both ends.
    if (reserved + (size_t{4} << 20) < kRoom) _exit(1);
    const auto top = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile block = malloc(kBlock);
    const auto at = reinterpret_cast<uintptr_t>(block);
    // Taken from the heap's room: below its end, no growth.
    if (!block || at >= top || top - at > kRoom + kBlock) _exit(2);
    if (reinterpret_cast<uintptr_t>(sbrk(0)) != top) _exit(3);
    // Its start may share the 2 MB before the room's first whole one.
    if (HugePageEligible(static_cast<char*>(block) + kBlock - 1) != 1) _exit(4);
    free(block);
    // Freed, the room is not given back.
    if (reinterpret_cast<uintptr_t>(sbrk(0)) != top) _exit(5);
    _exit(0);
}

}  // namespace

TEST(MemoryPages, TheHeapsRoomIsOnHugePagesAndHoldsLargeBlocks)
{
    if (UnderChecker()) GTEST_SKIP() << "the checkers' heaps are their own";
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(enabled, modes);
    if (modes.find("[never]") != std::string::npos || modes.empty()) GTEST_SKIP() << "no huge pages here";
    EXPECT_EXIT(ReserveAndCheck(), testing::ExitedWithCode(0), "");
}

}  // namespace memory_pages_test
