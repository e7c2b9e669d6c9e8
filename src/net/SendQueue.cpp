#include "net/SendQueue.h"

#include "net/NetLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

// The charges that hold bytes, ordered by what they hold (the most first,
// of equals the oldest holder, whose bytes have waited longest), and what
// they hold together.
class SendQueueLedger {
public:
    static size_t Total() { return s_total.load(std::memory_order_relaxed); }

    // The charge now holds `bytes`; its place in the order moves with them.
    static void Change(SendQueueCharge& charge, size_t bytes)
    {
        if (!charge.m_holder) {
            charge.m_bytes = bytes;
            return;
        }
        s_total.fetch_add(bytes - charge.m_bytes, std::memory_order_relaxed);  // modular: falls as well
        // Its node is taken out and put back: a change allocates nothing.
        Holders& holders = Ordered();
        auto node = charge.m_bytes > 0 ? holders.extract(&charge) : Holders::node_type();
        if (charge.m_bytes == 0 && bytes > 0) charge.m_since = s_linked++;
        charge.m_bytes = bytes;
        if (bytes == 0) return;
        if (node) holders.insert(std::move(node));
        else holders.insert(&charge);
    }

    // The charge holding the most besides `other`.
    static SendQueueCharge* Largest(const SendQueueCharge* other)
    {
        const Holders& holders = Ordered();
        auto it = holders.begin();
        if (it != holders.end() && *it == other) ++it;
        return it == holders.end() ? nullptr : *it;
    }

private:
    struct MostFirst {
        bool operator()(const SendQueueCharge* a, const SendQueueCharge* b) const
        {
            if (a->m_bytes != b->m_bytes) return a->m_bytes > b->m_bytes;
            return a->m_since < b->m_since;
        }
    };
    using Holders = std::set<SendQueueCharge*, MostFirst>;

    static inline std::atomic<size_t> s_total{0};
    // Never destroyed: a charge may go after the program's statics.
    static Holders& Ordered()
    {
        static Holders& holders = *new Holders;
        return holders;
    }

    static inline uint64_t s_linked = 0;
};

size_t SendQueue_Total() { return SendQueueLedger::Total(); }

SendQueueCharge::~SendQueueCharge() { Set(0); }

void SendQueueCharge::Set(size_t bytes)
{
    if (bytes > m_bytes) MakeWay(bytes - m_bytes);
    SendQueueLedger::Change(*this, bytes);
}

void SendQueueCharge::MakeWay(size_t more)
{
    if (!m_holder) return;
    while (SendQueueLedger::Total() + more > kMaxSendQueueTotal) {
        SendQueueCharge* most = SendQueueLedger::Largest(this);
        if (!most) return;
        most->m_holder->EndForRoom();
        if (most->m_bytes > 0) return;  // it could not let go
    }
}

SendRefusal SendQueueCharge::MakeRoom(size_t count, size_t limit)
{
    if (m_bytes + count > limit) return SendRefusal::kConnection;
    // With nothing waiting the bytes go: what the OS does not take finds
    // its room as it is queued.
    if (!m_holder || m_bytes == 0 || SendQueueLedger::Total() + count <= kMaxSendQueueTotal) return SendRefusal::kNone;
    const SendQueueCharge* most = SendQueueLedger::Largest(nullptr);
    return most == this || m_bytes + count > most->m_bytes ? SendRefusal::kTotal : SendRefusal::kNone;
}

void SendQueue_LogRefused(int32_t socketId, size_t count, size_t waiting, SendRefusal why)
{
    if (why == SendRefusal::kTotal)
        NetLog_Remote("Socket(%d): send of %zu bytes refused, %zu bytes still wait to go on all connections (limit %zu)\n",
                      socketId, count, SendQueue_Total(), kMaxSendQueueTotal);
    else
        NetLog_Remote("Socket(%d): send of %zu bytes refused, %zu bytes still wait to go (limit %zu)\n", socketId, count,
                      waiting, kMaxSendQueue);
}

void SendQueue_LogEnded(int32_t socketId, size_t waiting)
{
    NetLog_Remote("Socket(%d): %zu bytes still wait to go, the most of all connections (limit %zu together): "
                  "connection ended to make room\n",
                  socketId, waiting, kMaxSendQueueTotal);
}

void SendQueue::Append(const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        if (m_blocks.empty() || m_tail == kBlockSize) {
            m_blocks.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[kBlockSize]));
            m_tail = 0;
        }
        const size_t n = std::min(count, kBlockSize - m_tail);
        memcpy(m_blocks.back().get() + m_tail, bytes, n);
        m_tail += n;
        m_size += n;
        bytes += n;
        count -= n;
    }
    m_charge.Set(m_size);
}

const uint8_t* SendQueue::Front(size_t* count) const
{
    if (m_size == 0) {
        *count = 0;
        return nullptr;
    }
    const size_t end = m_blocks.size() == 1 ? m_tail : kBlockSize;
    *count = end - m_head;
    return m_blocks.front().get() + m_head;
}

void SendQueue::Consume(size_t count)
{
    count = std::min(count, m_size);
    m_size -= count;
    m_head += count;
    while (!m_blocks.empty() && (m_head >= kBlockSize || m_size == 0)) {
        if (m_size == 0) {
            Clear();
            return;
        }
        m_blocks.pop_front();
        m_head -= kBlockSize;
    }
    m_charge.Set(m_size);
}

void SendQueue::Clear()
{
    m_blocks.clear();
    m_head = m_tail = m_size = 0;
    m_charge.Set(0);
}
