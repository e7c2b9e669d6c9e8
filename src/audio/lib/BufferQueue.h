// The two-block ring that carries a streamed sound from its decoder to its
// source. A decoder fills free blocks and pushes them filled; the mixer
// uploads filled blocks into their AL buffers, queues them on the source
// and gives them back free once played. Each side lets go with a flag;
// when both have, the queue is reset and returns to its pool.
#pragma once

#include "audio/lib/BufferData.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class BufferQueuePool;

// Flag bits of a queue.
enum : int32_t {
    QUEUE_STREAM_ENDED = 1,
    QUEUE_DECODER_RELEASED = 2,
    QUEUE_SOURCE_RELEASED = 4,
};

class BufferQueue {
public:
    static constexpr int kBlocks = 2;
    static constexpr uint64_t kBlockBytes = 16384;

    explicit BufferQueue(BufferQueuePool& pool);
    ~BufferQueue();
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    // Null while either side has let go.
    BufferData* PopFree();
    // Turns into a free while either side has let go, or when the decoder
    // has not yet taken the seek of the latest discard (the count its seek
    // message carried): the block holds what was decoded before the seek.
    void PushFilled(BufferData* block, uint32_t discardsTaken = 0);
    void PushFree(BufferData* block);
    BufferData* PopFilled();
    void RecycleBuffer(int32_t alBuffer);
    void DiscardFilled();
    uint32_t Discards();
    // The end of the stream, as the decoder saw it having taken the seeks
    // of the given number of discards: an end reached before a seek is not
    // the end of what plays after it.
    void EndOfStream(uint32_t discardsTaken);
    // Flags |= bits; the second side to let go resets the queue and hands
    // it back to the pool.
    void Release(int32_t bits);
    void ClearEndFlag() { m_flags.fetch_and(~QUEUE_STREAM_ENDED); }
    // A loop end the decoder had passed when it was set: the stream frame
    // from which what the source holds or will take is not to be heard,
    // until the block that starts the loop arrives. -1: none.
    void SetCut(int64_t streamFrame) { m_cut.store(streamFrame); }
    int64_t TakeCut() { return m_cut.exchange(-1); }
    int32_t GetFlags() const { return m_flags.load(); }
    void SetBufferNames(const char* name);

    BufferData& Block(int i) { return *m_blocks[i]; }

private:
    friend class BufferQueuePool;

    // A first-in first-out list of at most the queue's blocks: moving a
    // block from side to side never allocates.
    struct BlockList {
        BufferData* items[kBlocks] = {};
        int head = 0;
        int count = 0;
        void Push(BufferData* block);
        BufferData* Pop();
        void Clear() { head = count = 0; }
    };

    void Reset();
    void PutFree(BufferData* block);  // lock held

    BufferQueuePool& m_pool;
    uint8_t* m_memory;
    BlockList m_free;
    BlockList m_filled;
    std::unique_ptr<BufferData> m_blocks[kBlocks];
    void* m_lock;
    std::atomic<int32_t> m_flags{0};
    uint32_t m_discards = 0;  // under m_lock
    std::atomic<int64_t> m_cut{-1};
};

class BufferQueuePool {
public:
    static constexpr int kInitialQueues = 64;

    BufferQueuePool();
    ~BufferQueuePool();
    BufferQueuePool(const BufferQueuePool&) = delete;
    BufferQueuePool& operator=(const BufferQueuePool&) = delete;

    // The oldest available queue; a new one (not counted as available)
    // when none is.
    BufferQueue* Acquire();
    // Makes or destroys queues until there are n, then all are available
    // and reset. Only while no source and no decoder holds one; a queue
    // whose decoder was destroyed without letting go is usable again.
    void Resize(size_t n);
    size_t Size() const;
    size_t Available() const;

private:
    friend class BufferQueue;
    void GiveBack(BufferQueue* queue);

    std::deque<BufferQueue*> m_available;
    std::vector<std::unique_ptr<BufferQueue>> m_all;
    void* m_lock;
};

// Points the block's AL buffer at its bytes, format and rate, and shares
// its segments with the buffer. Errors go to the error word.
void BufferData_Upload(BufferData* block);
// The same for the mix thread, which leaves the game thread's error word
// alone: the error, or AL_NO_ERROR.
int32_t BufferData_TryUpload(BufferData* block);
