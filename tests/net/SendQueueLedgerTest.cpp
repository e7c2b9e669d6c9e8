// The ledger of all send queues on its own: holders that only count bytes,
// so that which one is ended for room shows without sockets.
#include "net/SendQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace send_queue_ledger_test {

namespace {

constexpr size_t kMiB = 1u << 20;

struct Holder : SendQueueHolder {
    Holder(char name, std::string* ended) : name(name), ended(ended) { charge.SetHolder(this); }
    void EndForRoom() override
    {
        *ended += name;
        charge.Set(0);
    }
    char name;
    std::string* ended;
    SendQueueCharge charge;
};

class SendLedger : public testing::Test {
protected:
    Holder& Add(char name)
    {
        m_holders.push_back(std::make_unique<Holder>(name, &m_ended));
        return *m_holders.back();
    }
    // The holders ended so far, in order.
    std::string Ended() { return std::exchange(m_ended, std::string()); }
    void TearDown() override
    {
        m_holders.clear();
        EXPECT_EQ(0u, SendQueue_Total());
    }

private:
    std::string m_ended;
    std::vector<std::unique_ptr<Holder>> m_holders;
};

// Which holder goes is decided by what each holds now and, of equals, by
// when it began to hold bytes: not by when its amount last changed.
TEST_F(SendLedger, EndsTheHoldersWithTheMostFirstOfEqualsTheOldest)
{
    Holder& a = Add('a');
    Holder& b = Add('b');
    Holder& c = Add('c');
    Holder& d = Add('d');
    a.charge.Set(8 * kMiB);
    b.charge.Set(20 * kMiB);
    c.charge.Set(20 * kMiB);
    a.charge.Set(20 * kMiB);  // grows to the others' amount: still the oldest
    b.charge.Set(0);
    b.charge.Set(20 * kMiB);  // begins anew: now the newest
    ASSERT_EQ(60 * kMiB, SendQueue_Total());
    d.charge.Set(4 * kMiB);
    EXPECT_EQ("", Ended()) << "the total is not passed";
    d.charge.Set(30 * kMiB);
    EXPECT_EQ("ac", Ended());
    EXPECT_EQ(50 * kMiB, SendQueue_Total());

    // A holder is never ended for its own bytes, and a refusal names the
    // bound passed.
    c.charge.Set(10 * kMiB);
    EXPECT_EQ(SendRefusal::kTotal, d.charge.MakeRoom(10 * kMiB, kMaxSendQueueTotal)) << "d holds the most";
    EXPECT_EQ(SendRefusal::kNone, c.charge.MakeRoom(10 * kMiB, kMaxSendQueueTotal)) << "c stays below d";
    EXPECT_EQ(SendRefusal::kConnection, c.charge.MakeRoom(kMaxSendQueue, kMaxSendQueue));
    EXPECT_EQ("", Ended());
}

}  // namespace

}  // namespace send_queue_ledger_test
