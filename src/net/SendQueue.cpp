#include "net/SendQueue.h"

#include "net/NetLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<size_t>& Total()
{
    static std::atomic<size_t> total{0};
    return total;
}

}  // namespace

size_t SendQueue_Total() { return Total().load(std::memory_order_relaxed); }

void SendQueueCharge::Set(size_t bytes)
{
    if (bytes >= m_bytes) Total().fetch_add(bytes - m_bytes, std::memory_order_relaxed);
    else Total().fetch_sub(m_bytes - bytes, std::memory_order_relaxed);
    m_bytes = bytes;
}

SendRefusal SendQueue_Check(size_t waiting, size_t count, size_t limit)
{
    if (waiting + count > limit) return SendRefusal::kConnection;
    if (waiting > 0 && SendQueue_Total() + count > kMaxSendQueueTotal) return SendRefusal::kTotal;
    return SendRefusal::kNone;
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
