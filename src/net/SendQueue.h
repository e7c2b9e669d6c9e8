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
// clients included, a debugger's replies not): it is never passed. A
// connection with nothing waiting sends, and what the OS does not take at
// once is queued, the connections that hold the most ended to make room
// for it: a reader that keeps up is never refused for the ones that do not
// read. A connection with bytes waiting whose send would pass the total
// ends the one holding the most when it would then hold no more than that
// one held, and is refused otherwise: peers that never read only take
// turns at holding the total.
constexpr size_t kMaxSendQueueTotal = 64u << 20;

// The bytes all send queues hold.
size_t SendQueue_Total();

// Whose waiting bytes count into the total: it can be ended to make room.
class SendQueueHolder {
public:
    // Drops every byte waiting (its charge falls to 0), says so and ends
    // the connection as lost.
    virtual void EndForRoom() = 0;

protected:
    ~SendQueueHolder() = default;
};

// Why a send does not fit: which bound it would pass.
enum class SendRefusal { kNone, kConnection, kTotal };

// A share of the total: what one holder has counted into it, given back
// when the holder goes. Without a holder nothing is counted.
// Used under the networking lock.
class SendQueueCharge {
public:
    SendQueueCharge() = default;
    ~SendQueueCharge();
    SendQueueCharge(const SendQueueCharge&) = delete;
    SendQueueCharge& operator=(const SendQueueCharge&) = delete;
    // Set before anything is counted.
    void SetHolder(SendQueueHolder* holder) { m_holder = holder; }
    // The holder now has `bytes` waiting; past the total, the holders with
    // the most are ended first.
    void Set(size_t bytes);
    size_t Bytes() const { return m_bytes; }
    // Whether `count` more bytes may wait beside these, under a bound of
    // `limit` for the connection and the total for all: connections that
    // hold the most may be ended for it, as kMaxSendQueueTotal says.
    SendRefusal MakeRoom(size_t count, size_t limit);

private:
    friend class SendQueueLedger;
    // Ends the others holding the most until `more` bytes fit in the total.
    void MakeWay(size_t more);
    size_t m_bytes = 0;
    SendQueueHolder* m_holder = nullptr;
    uint64_t m_since = 0;  // when it last began to hold bytes: of equals the oldest goes first
};

// The line of a refused send (within the limit of lines that peers cause).
void SendQueue_LogRefused(int32_t socketId, size_t count, size_t waiting, SendRefusal why);
// The line of a connection ended to make room.
void SendQueue_LogEnded(int32_t socketId, size_t waiting);

class SendQueue {
public:
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // Counts the queue into the total, the holder ended to make room.
    void SetHolder(SendQueueHolder* holder) { m_charge.SetHolder(holder); }
    SendRefusal MakeRoom(size_t count, size_t limit = kMaxSendQueue) { return m_charge.MakeRoom(count, limit); }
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
