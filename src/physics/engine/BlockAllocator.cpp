#include "physics/engine/BlockAllocator.h"

#include "physics/engine/Settings.h"

#include <array>
#include <cstring>

namespace physics {

struct b2Chunk {
    int32_t blockSize;
    b2Block* blocks;
};

// A free block holds the link to the next free block of its class.
struct b2Block {
    b2Block* next;
};

namespace {

constexpr int32_t kBlockSizes[b2_blockSizes] = {16, 32, 64, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640};

// Request size (1 to 640) to the smallest class that holds it, built once
// for every allocator of the process.
constexpr std::array<uint8_t, b2_maxBlockSize + 1> BuildSizeLookup()
{
    std::array<uint8_t, b2_maxBlockSize + 1> lookup{};
    int32_t sizeClass = 0;
    for (int32_t size = 1; size <= b2_maxBlockSize; ++size) {
        if (size > kBlockSizes[sizeClass]) ++sizeClass;
        lookup[static_cast<size_t>(size)] = static_cast<uint8_t>(sizeClass);
    }
    return lookup;
}

constexpr std::array<uint8_t, b2_maxBlockSize + 1> kSizeLookup = BuildSizeLookup();

bool Pooled(int32_t size) { return 0 < size && size <= b2_maxBlockSize; }

}  // namespace

int32_t b2BlockAllocator::SizeClassOf(int32_t size) { return kSizeLookup[static_cast<size_t>(size)]; }

int32_t b2BlockAllocator::SizeOfClass(int32_t sizeClass) { return kBlockSizes[sizeClass]; }

b2BlockAllocator::b2BlockAllocator() : m_chunkCount(0), m_chunkSpace(b2_chunkArrayIncrement)
{
    m_chunks = static_cast<b2Chunk*>(b2Alloc(m_chunkSpace * static_cast<int32_t>(sizeof(b2Chunk))));
    for (b2Block*& list : m_freeLists) list = nullptr;
}

b2BlockAllocator::~b2BlockAllocator()
{
    for (int32_t i = 0; i < m_chunkCount; ++i) b2Free(m_chunks[i].blocks);
    b2Free(m_chunks);
}

void* b2BlockAllocator::Allocate(int32_t size)
{
    if (size == 0) return nullptr;
    // Negative sizes go to b2Alloc too, which reports them as failures.
    if (!Pooled(size)) return b2Alloc(size);
    const int32_t sizeClass = SizeClassOf(size);
    if (b2Block* block = m_freeLists[sizeClass]) {
        m_freeLists[sizeClass] = block->next;
        return block;
    }
    return Refill(sizeClass);
}

void b2BlockAllocator::Free(void* p, int32_t size)
{
    if (size == 0) return;
    if (!Pooled(size)) {
        b2Free(p);
        return;
    }
    b2Block* block = static_cast<b2Block*>(p);
    const int32_t sizeClass = SizeClassOf(size);
    block->next = m_freeLists[sizeClass];
    m_freeLists[sizeClass] = block;
}

// Cuts a new chunk into blocks of the class, keeps all but the first on the
// free list and returns the first; null when memory ran out.
b2Block* b2BlockAllocator::Refill(int32_t sizeClass)
{
    if (m_chunkCount == m_chunkSpace) GrowChunkArray();
    if (m_chunkCount == m_chunkSpace) return nullptr;
    char* memory = static_cast<char*>(b2Alloc(b2_chunkSize));
    if (!memory) return nullptr;
    const int32_t blockSize = kBlockSizes[sizeClass];
    b2Chunk* chunk = m_chunks + m_chunkCount++;
    chunk->blockSize = blockSize;
    chunk->blocks = reinterpret_cast<b2Block*>(memory);
    const int32_t blockCount = b2_chunkSize / blockSize;
    for (int32_t i = 0; i < blockCount - 1; ++i)
        reinterpret_cast<b2Block*>(memory + blockSize * i)->next = reinterpret_cast<b2Block*>(memory + blockSize * (i + 1));
    reinterpret_cast<b2Block*>(memory + blockSize * (blockCount - 1))->next = nullptr;
    m_freeLists[sizeClass] = chunk->blocks->next;
    return chunk->blocks;
}

void b2BlockAllocator::GrowChunkArray()
{
    const int32_t space = m_chunkSpace + b2_chunkArrayIncrement;
    // b2Alloc zero-fills, so the new records start empty.
    b2Chunk* chunks = static_cast<b2Chunk*>(b2Alloc(space * static_cast<int32_t>(sizeof(b2Chunk))));
    if (!chunks) return;
    std::memcpy(chunks, m_chunks, static_cast<size_t>(m_chunkCount) * sizeof(b2Chunk));
    b2Free(m_chunks);
    m_chunks = chunks;
    m_chunkSpace = space;
}

}  // namespace physics
