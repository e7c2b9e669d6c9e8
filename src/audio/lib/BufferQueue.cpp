/*
 * Passes blocks between a decoder and a source through a free and a filled list under one lock per
 * queue, and lends whole queues out of a pool. A block goes from free to the decoder, then to
 * filled, to the upload and back to free, cleared on its way back. Discards are counted, so that
 * blocks and stream ends from before a seek can be told from later ones. A queue that both sides
 * have released is reset before it joins the end of the pool's list.
 */
#include "audio/lib/BufferQueue.h"

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

namespace {

constexpr const char* kBufferQueueUnit = "QZAL/src/BufferQueue";

// Narrower than the table in BufferData.cpp: blocks with four or more channels get a format there,
// but their upload ends with AL_INVALID_ENUM.
bool Uploadable(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT: return true;
    default: return false;
    }
}

}  // namespace

void BufferQueue::BlockList::Push(BufferData* block)
{
    if (count == kBlocks) return;  // a queue never holds more than its own blocks
    // The slot wraps: with head 1 and count 1 the new block goes to (1 + 1) % 2 = 0.
    items[(head + count) % kBlocks] = block;
    ++count;
}

BufferData* BufferQueue::BlockList::Pop()
{
    if (count == 0) return nullptr;
    BufferData* block = items[head];
    head = (head + 1) % kBlocks;
    --count;
    return block;
}

BufferQueue::BufferQueue(BufferQueuePool& pool)
    : m_pool(pool), m_memory(static_cast<uint8_t*>(Host_Alloc(kBlocks * kBlockBytes))), m_lock(Host_Mutex().create())
{
    int32_t ids[kBlocks] = {};
    qzalGenBuffers(kBlocks, ids);
    CheckALError("Generating buffers", kBufferQueueUnit, "BufferQueue", __LINE__);
    for (int i = 0; i < kBlocks; ++i) {
        // Each block has a fixed slice of the shared memory, block 1 starting at byte 16384 of
        // 32768, and keeps its AL buffer for the queue's whole life.
        m_blocks[i] = std::make_unique<BufferData>(m_memory + i * kBlockBytes, kBlockBytes, ids[i]);
        m_free.Push(m_blocks[i].get());
    }
}

BufferQueue::~BufferQueue()
{
    int32_t ids[kBlocks];
    for (int i = 0; i < kBlocks; ++i) ids[i] = m_blocks[i]->ALBuffer();
    qzalDeleteBuffers(kBlocks, ids);
    CheckALError("Deleting buffers", kBufferQueueUnit, "~BufferQueue", __LINE__);
    Host_Free(m_memory);
    Host_Mutex().destroy(m_lock);
}

void BufferQueue::PutFree(BufferData* block)
{
    block->Clear();
    m_free.Push(block);
}

BufferData* BufferQueue::PopFree()
{
    HostLock hold(m_lock);
    if (GetFlags() & (QUEUE_DECODER_RELEASED | QUEUE_SOURCE_RELEASED)) return nullptr;
    return m_free.Pop();
}

void BufferQueue::PushFilled(BufferData* block, uint32_t discardsTaken)
{
    HostLock hold(m_lock);
    // After one DiscardFilled m_discards is 1, so a block decoded with count 0 goes back to free
    // instead of being heard after the seek.
    if ((GetFlags() & (QUEUE_DECODER_RELEASED | QUEUE_SOURCE_RELEASED)) || discardsTaken != m_discards) PutFree(block);
    else m_filled.Push(block);
}

void BufferQueue::PushFree(BufferData* block)
{
    // Clearing needs no lock, since the block is on neither list until it is pushed.
    block->Clear();
    HostLock hold(m_lock);
    m_free.Push(block);
}

BufferData* BufferQueue::PopFilled()
{
    HostLock hold(m_lock);
    // The release flags are not looked at here, so blocks filled before the decoder let go can
    // still be taken.
    return m_filled.Pop();
}

void BufferQueue::RecycleBuffer(int32_t alBuffer)
{
    HostLock hold(m_lock);
    for (auto& block : m_blocks)
        if (block->ALBuffer() == alBuffer) return PutFree(block.get());
}

void BufferQueue::DiscardFilled()
{
    HostLock hold(m_lock);
    // Counted under the same lock that empties the list: a late block with the old count is turned
    // away by PushFilled, however the two threads interleave.
    ++m_discards;
    while (BufferData* block = m_filled.Pop()) PutFree(block);
}

uint32_t BufferQueue::Discards()
{
    HostLock hold(m_lock);
    return m_discards;
}

void BufferQueue::EndOfStream(uint32_t discardsTaken)
{
    HostLock hold(m_lock);
    // Compared and set under the lock, so no discard can slip in between and leave an outdated end
    // flag.
    if (discardsTaken == m_discards) m_flags.fetch_or(QUEUE_STREAM_ENDED);
}

void BufferQueue::Reset()
{
    // Takes no lock, so the caller must have the queue to itself. Both lists are emptied first;
    // otherwise a block already listed as free could be listed twice and the other be refused by
    // the full list.
    m_free.Clear();
    m_filled.Clear();
    for (auto& block : m_blocks) PutFree(block.get());
    m_flags.store(0);
    m_cut.store(-1);
    m_discards = 0;
}

void BufferQueue::Release(int32_t bits)
{
    const int32_t both = QUEUE_DECODER_RELEASED | QUEUE_SOURCE_RELEASED;
    // The atomic fetch_or gives each caller the bits from just before its own, so of two releases
    // at once only one completes the pair: before 2 with bits 4 makes 6 and goes on, before 6
    // returns.
    const int32_t before = m_flags.fetch_or(bits);
    // Only the side whose bit completes the pair resets: a repeated
    // release of a side that already let go does nothing more.
    if ((before & both) == both || ((before | bits) & both) != both) return;
    // Reset comes before GiveBack, because once listed the queue may be acquired by another thread
    // at once.
    Reset();
    m_pool.GiveBack(this);
}

void BufferQueue::SetBufferNames(const char* name)
{
    for (auto& block : m_blocks) qzalBufferName(block->ALBuffer(), name);
}

BufferQueuePool::BufferQueuePool() : m_lock(Host_Mutex().create())
{
    for (int i = 0; i < kInitialQueues; ++i) {
        m_all.push_back(std::make_unique<BufferQueue>(*this));
        m_available.push_back(m_all.back().get());
    }
}

BufferQueuePool::~BufferQueuePool()
{
    m_all.clear();
    Host_Mutex().destroy(m_lock);
}

// Queues are made and destroyed outside the pool lock: their AL buffers take
// the context lock, and the mixer holds that lock when a stop hands a queue
// back through GiveBack.
BufferQueue* BufferQueuePool::Acquire()
{
    {
        HostLock hold(m_lock);
        if (!m_available.empty()) {
            BufferQueue* queue = m_available.front();
            m_available.pop_front();
            return queue;
        }
    }
    auto made = std::make_unique<BufferQueue>(*this);
    BufferQueue* queue = made.get();
    HostLock hold(m_lock);
    // The pool owns the new queue from here on, but it becomes available only when its two sides
    // release it.
    m_all.push_back(std::move(made));
    return queue;
}

void BufferQueuePool::Resize(size_t n)
{
    std::vector<std::unique_ptr<BufferQueue>> surplus;
    size_t missing = 0;
    {
        HostLock hold(m_lock);
        // These are bare pointers, so they go before the queues they point to are destroyed.
        m_available.clear();
        while (m_all.size() > n) {
            surplus.push_back(std::move(m_all.back()));
            m_all.pop_back();
        }
        // Cannot wrap, as the loop left at most n: 64 queues and n = 100 give 36 missing, while n
        // = 16 gives 48 surplus and 0 missing.
        missing = n - m_all.size();
    }
    surplus.clear();
    std::vector<std::unique_ptr<BufferQueue>> made;
    while (made.size() < missing) made.push_back(std::make_unique<BufferQueue>(*this));
    HostLock hold(m_lock);
    for (auto& queue : made) m_all.push_back(std::move(queue));
    // Emptied again so that a queue handed back between the two locked stretches is not listed
    // twice.
    m_available.clear();
    for (auto& queue : m_all) {
        queue->Reset();
        m_available.push_back(queue.get());
    }
}

size_t BufferQueuePool::Size() const
{
    HostLock hold(m_lock);
    return m_all.size();
}

size_t BufferQueuePool::Available() const
{
    HostLock hold(m_lock);
    return m_available.size();
}

void BufferQueuePool::GiveBack(BufferQueue* queue)
{
    HostLock hold(m_lock);
    m_available.push_back(queue);
}

int32_t BufferData_TryUpload(BufferData* block)
{
    ContextLock hold;
    ALbuffer* buffer = block->ALBuffer() != 0 ? ALbuffer_Find(block->ALBuffer()) : nullptr;
    if (!buffer || block->Used() == 0) return AL_INVALID_VALUE;
    if (!Uploadable(block->Format())) return AL_INVALID_ENUM;
    const int32_t error = ALbuffer_SetData(buffer, block->Data(), static_cast<int32_t>(block->Used()),
                                           block->Frequency(), block->Format());
    if (error != AL_NO_ERROR) return error;
    // Only the address is kept, and only after a successful upload: clearing the block also
    // empties the segments the buffer sees, so the block must stay untouched while its buffer
    // plays.
    buffer->segments = &block->Segments();
    return AL_NO_ERROR;
}

void BufferData_Upload(BufferData* block)
{
    if (const int32_t error = BufferData_TryUpload(block); error != AL_NO_ERROR) AL_SetError(error);
}
