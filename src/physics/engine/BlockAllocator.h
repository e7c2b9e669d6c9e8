// The world's pool of small fixed-size objects: fourteen size classes up
// to 640 bytes, each refilled a 16 KiB chunk at a time. Blocks go back to
// their class's free list and chunks only with the allocator.
#pragma once

#include <cstdint>

namespace physics {

constexpr int32_t b2_chunkSize = 16 * 1024;
constexpr int32_t b2_maxBlockSize = 640;
constexpr int32_t b2_blockSizes = 14;
constexpr int32_t b2_chunkArrayIncrement = 128;

struct b2Block;
struct b2Chunk;

class b2BlockAllocator {
public:
    b2BlockAllocator();
    ~b2BlockAllocator();
    b2BlockAllocator(const b2BlockAllocator&) = delete;
    b2BlockAllocator& operator=(const b2BlockAllocator&) = delete;

    // Size 0 gives null; sizes above 640 come from b2Alloc.
    void* Allocate(int32_t size);
    // size must be the size the block was allocated with.
    void Free(void* p, int32_t size);

    int32_t ChunkCount() const { return m_chunkCount; }
    int32_t ChunkSpace() const { return m_chunkSpace; }
    // The size class that serves a request of 1 to 640 bytes, and its size.
    static int32_t SizeClassOf(int32_t size);
    static int32_t SizeOfClass(int32_t sizeClass);

private:
    b2Block* Refill(int32_t sizeClass);
    void GrowChunkArray();

    b2Chunk* m_chunks;
    int32_t m_chunkCount;
    int32_t m_chunkSpace;
    b2Block* m_freeLists[b2_blockSizes];
};

}  // namespace physics
