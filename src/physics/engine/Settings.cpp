#include "physics/engine/Settings.h"

#include "core/MemoryManager.h"

#include <atomic>
#include <cstddef>

namespace physics {

b2AssertFunction b2AssertHook = b2AssertIgnore;

void b2AssertIgnore(bool, const char*) {}

namespace {
std::atomic<int64_t> allocCalls{0};
b2AllocRefusal allocRefusal = nullptr;
}  // namespace

void b2SetAllocRefusalForTesting(b2AllocRefusal refuse) { allocRefusal = refuse; }

int64_t b2AllocCallCount() { return allocCalls.load(std::memory_order_relaxed); }

void* b2Alloc(int32_t size)
{
    allocCalls.fetch_add(1, std::memory_order_relaxed);
    if (size != 0 && allocRefusal && allocRefusal(size)) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(static_cast<int64_t>(size)));
        return nullptr;
    }
    // A negative size is a caller's fault; widened, it fails and is
    // reported like any other failed request.
    return MemoryManager::AllocOrRaise(static_cast<size_t>(static_cast<int64_t>(size)), __FILE__, __LINE__, true);
}

void b2Free(void* p) { MemoryManager::Free(p); }

}  // namespace physics
