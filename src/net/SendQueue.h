// Bytes a stream connection could not send yet, and the total that the
// send queues of all connections hold together. A queue keeps its bytes in
// blocks taken as they are needed: growing never clears, copies or moves
// what waits, and a block is given back once it has been sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

// Unsent bytes one stream connection may hold: a send that would pass it
// fails whole (-1), so a packet is never cut.
constexpr size_t kMaxSendQueue = 16u << 20;
// Unsent bytes all connections together may hold (the program's WebSocket
// clients included): past it a connection with bytes waiting is refused
// further sends, so peers that never read cannot grow the program without
// end. A connection with nothing waiting still sends, and queues what the
// OS does not take at once: a reader that keeps up is not refused for the
// ones that do not.
constexpr size_t kMaxSendQueueTotal = 64u << 20;

// The bytes all send queues hold.
size_t SendQueue_Total();

// A share of the total: what one holder has counted into it, given back
// when the holder goes.
class SendQueueCharge {
public:
    SendQueueCharge() = default;
    ~SendQueueCharge() { Set(0); }
    SendQueueCharge(const SendQueueCharge&) = delete;
    SendQueueCharge& operator=(const SendQueueCharge&) = delete;
    // The holder now has `bytes` waiting.
    void Set(size_t bytes);

private:
    size_t m_bytes = 0;
};

// Why a send does not fit: which bound it would pass.
enum class SendRefusal { kNone, kConnection, kTotal };

// Whether `count` more bytes may wait beside the `waiting` ones of a
// connection bound by `limit`; the total is asked only of a connection
// with bytes waiting.
SendRefusal SendQueue_Check(size_t waiting, size_t count, size_t limit = kMaxSendQueue);
// The line of a refused send (within the limit of lines that peers cause).
void SendQueue_LogRefused(int32_t socketId, size_t count, size_t waiting, SendRefusal why);

class SendQueue {
public:
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    void Append(const uint8_t* bytes, size_t count);
    // The first bytes waiting that lie together: their count in `count`.
    const uint8_t* Front(size_t* count) const;
    // The first `count` bytes went.
    void Consume(size_t count);
    void Clear();

private:
    static constexpr size_t kBlockSize = 16u << 10;
    std::deque<std::unique_ptr<uint8_t[]>> m_blocks;
    size_t m_head = 0;  // the first waiting byte in the first block
    size_t m_tail = 0;  // bytes used in the last block
    size_t m_size = 0;
    SendQueueCharge m_charge;
};
