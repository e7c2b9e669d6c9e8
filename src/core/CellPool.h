// The face that every pool of fixed-size cells shows the allocator.
//
// A pool's blocks are registered with MemoryManager::RegisterRange and begin
// with {next block, owning pool}, so that MemoryManager::Free can hand a cell
// back to whichever pool it came from.
#pragma once

#include <cstddef>
#include <cstdint>

class CellPool {
public:
    constexpr CellPool() = default;
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    // Walks the pool's free cells and returns how many there are; a cell
    // outside every block of the pool stops the process.
    virtual int64_t Validate() = 0;
    virtual size_t CellSize() const = 0;
    // Takes p back when it is one of the pool's cells.
    virtual bool FreeCell(void* p) = 0;

protected:
    ~CellPool() = default;
};
