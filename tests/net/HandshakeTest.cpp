// The client side of the handshake over a scripted link: the greeting is
// answered, the confirmation completes it, wrong bytes fail it, and each
// waiting step times out on the given clock, counted from its own start.
#include "support/CaptureFd.h"

#include "net/Handshake.h"
#include "net/PacketFraming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace handshake_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes become readable only whole, as an exact-size read sees them.
class ScriptedLink : public HandshakeLink {
public:
    // Each element is one delivery. A read takes from the front element alone, so a message split
    // over two elements is never joined.
    std::deque<Bytes> incoming;
    std::vector<Bytes> sent;
    // Checked before the queue, so a read fails even while bytes are waiting.
    bool failRead = false;

    ReceiveStatus ReceiveExact(uint8_t* out, size_t size) override
    {
        if (failRead) return ReceiveStatus::Failed;
        // A front delivery shorter than the request stays untouched and reads as not yet there,
        // like a partly arrived message.
        if (incoming.empty() || incoming.front().size() < size) return ReceiveStatus::NotYet;
        memcpy(out, incoming.front().data(), size);
        incoming.front().erase(incoming.front().begin(), incoming.front().begin() + long(size));
        // The used-up element must go, or its zero bytes would keep the deliveries behind it from
        // being read.
        if (incoming.front().empty()) incoming.pop_front();
        return ReceiveStatus::Received;
    }
    void SendAnswer(const uint8_t* answer, size_t size) override { sent.emplace_back(answer, answer + size); }
};

Bytes Greeting()
{
    return Bytes(kGreeting, kGreeting + kGreetingSize);
}

Bytes Confirmation()
{
    Bytes out(kConfirmationSize);
    Handshake_WriteConfirmation(out.data());
    return out;
}

ClientHandshake Armed(int id)
{
    // The other fields keep their defaults, so the handshake begins at its first step. Without the
    // armed flag it would complete at once and test nothing.
    ClientHandshake handshake;
    handshake.socketId = id;
    handshake.armed = true;
    return handshake;
}

TEST(Handshake, GreetingIsAnsweredAndConfirmationCompletes)
{
    ScriptedLink link;
    link.incoming = {Greeting(), Confirmation()};
    ClientHandshake handshake = Armed(3);
    CaptureFd out;
    // Both messages are queued from the start, yet two calls still report going on and the third
    // completes, so a caller has to keep polling.
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 100, 1000), kHandshakeGoingOn);
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 200, 1000), kHandshakeGoingOn);
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 300, 1000), kHandshakeComplete);
    const std::string log = out.Finish();
    EXPECT_NE(log.find("Starting VXS handshake for socket(3) at t=100\n"), std::string::npos);
    EXPECT_NE(log.find("Socket(3): Handshake step 1 completed.\n"), std::string::npos);
    EXPECT_NE(log.find("Socket(3): Handshake completed.\n"), std::string::npos);
    ASSERT_EQ(link.sent.size(), 1u);
    // The literal bytes pin the order on the wire: the third word, 16, goes out as 16, 0, 0, 0.
    EXPECT_EQ(link.sent[0], (Bytes{0xBE, 0xBA, 0xFE, 0xCA, 0x0B, 0xB0, 0xAD, 0xDE, 16, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Handshake_AnswerAccepted(link.sent[0].data()));
}

TEST(Handshake, WrongBytesOrFailedReadsFailTheirStep)
{
    Bytes badGreeting = Greeting();
    badGreeting[3] = 'X';
    Bytes badConfirmation = Confirmation();
    // The answer carries 16 at this same offset. A confirmation holding it there is refused, and
    // that happens in step 2 because the greeting before it was good.
    badConfirmation[8] = 16;
    struct Case {
        const char* name;
        std::deque<Bytes> incoming;
        bool failRead;
        const char* line;
    };
    // A failed read is reported with the same line as wrong bytes, so the second case expects the
    // format mismatch text.
    const Case cases[] = {
        {"greeting", {badGreeting}, false, "Socket(5): Handshake step 1 failed (format mismatch).\n"},
        {"failed read", {}, true, "Socket(5): Handshake step 1 failed (format mismatch).\n"},
        {"confirmation", {Greeting(), badConfirmation}, false, "Socket(5): Handshake step 2 failed (format mismatch).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.incoming = c.incoming;
        link.failRead = c.failRead;
        ClientHandshake handshake = Armed(5);
        CaptureFd out;
        HandshakeResult result = kHandshakeGoingOn;
        // A good handshake needs three calls. The bound of four ends a handshake that never
        // settles, which then fails the expectation below.
        for (int i = 0; i < 4 && result == kHandshakeGoingOn; ++i) result = ProcessVXSHandshake(handshake, link, 0, 1000);
        EXPECT_EQ(result, kHandshakeFailed);
        EXPECT_NE(out.Finish().find(c.line), std::string::npos);
    }
}

TEST(Handshake, EachStepTimesOutFromItsOwnStart)
{
    ScriptedLink link;
    ClientHandshake handshake = Armed(9);
    CaptureFd out;
    // The clock counts microseconds and the limit milliseconds. At 2'000'999 the wait is 1'000'999
    // microseconds, 1000 whole milliseconds, which is not past 1000.
    ASSERT_EQ(ProcessVXSHandshake(handshake, link, 1'000'000, 1000), kHandshakeGoingOn);
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 2'000'999, 1000), kHandshakeGoingOn);  // 1000 ms is not over
    link.incoming = {Greeting()};
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 2'000'999, 1000), kHandshakeGoingOn);  // step 2 starts now
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 3'000'000, 1000), kHandshakeGoingOn);
    // Step 2 began at 2'000'999, so 1'001'001 microseconds have passed: 1001 whole milliseconds,
    // one past the limit.
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 3'002'000, 1000), kHandshakeFailed);
    EXPECT_NE(out.Finish().find("Socket(9): Handshake step 2 timed out (start=2000999, now=3002000).\n"),
              std::string::npos);
}

TEST(Handshake, UnarmedSocketCompletesAtOnceAndAnswersAreCheckedByTheirThreeWords)
{
    ScriptedLink link;
    ClientHandshake handshake;
    CaptureFd out;
    // The link holds no greeting, so completion here shows that an unarmed handshake waits for
    // nothing.
    EXPECT_EQ(ProcessVXSHandshake(handshake, link, 0, 1000), kHandshakeComplete);
    out.Finish();

    uint8_t answer[kAnswerSize];
    Handshake_WriteAnswer(answer);
    Packet_WriteWord(answer + 12, 0x12345678);  // the free word
    EXPECT_TRUE(Handshake_AnswerAccepted(answer));
    // The third word must be 16. With 12 the answer is refused although its first two words are
    // still right.
    Packet_WriteWord(answer + 8, 12);
    EXPECT_FALSE(Handshake_AnswerAccepted(answer));
}

}  // namespace

}  // namespace handshake_test
