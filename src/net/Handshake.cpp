/*
 * Runs the client side of the handshake as a small state machine and provides the messages and the
 * check for the server side. ProcessVXSHandshake picks the work by handshake.step: 0 starts the
 * clock, 1 waits for the greeting and sends the answer, 3 waits for the confirmation. The state
 * lives in the caller's ClientHandshake, so calls return at once and are repeated until the result
 * is no longer kHandshakeGoingOn. Answer and confirmation are fixed words that both sides must
 * share.
 */
#include "net/Handshake.h"

#include "core/DebugConsole.h"
#include "net/PacketFraming.h"

#include <cstring>

const uint8_t kGreeting[kGreetingSize] = {'V', 'X', ':', 'S', 't', 'u', 'd', 'i', 'o',
                                          '-', 'C', 'o', 'n', 'n', 'e', 'c', 't', 0};
// Has no closing zero, so it must be sent by its size and not handled as a C string.
const uint8_t kBye[6] = {'V', 'X', ':', 'B', 'Y', 'E'};

namespace {

// The third word is the message's own length in bytes, 16 here and 12 in the confirmation.
constexpr uint32_t kAnswerWords[3] = {0xCAFEBABE, 0xDEADB00B, uint32_t(kAnswerSize)};
constexpr uint32_t kConfirmationWords[3] = {0xDEAFBEAD, 0xF00DBEEB, uint32_t(kConfirmationSize)};

void WriteWords(uint8_t* out, const uint32_t (&words)[3])
{
    // Word i goes to byte 4 * i, so the three words fill bytes 0 to 11.
    for (int i = 0; i < 3; ++i) Packet_WriteWord(out + 4 * i, words[i]);
}

bool MatchesWords(const uint8_t* at, const uint32_t (&words)[3])
{
    for (int i = 0; i < 3; ++i)
        if (Packet_ReadWord(at + 4 * i) != words[i]) return false;
    return true;
}

HandshakeResult WaitOrTimeOut(ClientHandshake& handshake, int64_t now, int64_t timeoutMillis, int step)
{
    // Whole milliseconds are compared and the limit itself still passes: with a timeout of 5000,
    // 5,000,999 microseconds go on waiting and 5,001,000 fail.
    if ((now - handshake.stepStart) / 1000 <= timeoutMillis) return kHandshakeGoingOn;
    g_DebugConsole.Output("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", handshake.socketId,
                          step, (long long)handshake.stepStart, (long long)now);
    return kHandshakeFailed;
}

HandshakeResult Start(ClientHandshake& handshake, int64_t now)
{
    handshake.stepStart = now;
    // A handshake that is not armed counts as complete at once, without any exchange, and its step
    // stays 0.
    if (!handshake.armed) {
        g_DebugConsole.Output("ProcessVXSHandshake shouldn't happen %d\n", handshake.socketId);
        return kHandshakeComplete;
    }
    g_DebugConsole.Output("Starting VXS handshake for socket(%d) at t=%lld\n", handshake.socketId, (long long)now);
    handshake.step = 1;
    return kHandshakeGoingOn;
}

HandshakeResult AwaitGreeting(ClientHandshake& handshake, HandshakeLink& link, int64_t now, int64_t timeoutMillis)
{
    uint8_t greeting[kGreetingSize];
    const ReceiveStatus status = link.ReceiveExact(greeting, kGreetingSize);
    if (status == ReceiveStatus::NotYet) return WaitOrTimeOut(handshake, now, timeoutMillis, 1);
    // The comparison covers all 18 bytes, so the closing zero must match as well.
    if (status == ReceiveStatus::Failed ||
        strncmp(reinterpret_cast<const char*>(greeting), reinterpret_cast<const char*>(kGreeting), kGreetingSize) != 0) {
        g_DebugConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", handshake.socketId);
        return kHandshakeFailed;
    }
    uint8_t answer[kAnswerSize] = {};
    Handshake_WriteAnswer(answer);
    link.SendAnswer(answer, kAnswerSize);
    g_DebugConsole.Output("Socket(%d): Handshake step 1 completed.\n", handshake.socketId);
    // The confirmation gets a full timeout of its own, not what the greeting left over.
    handshake.stepStart = now;
    // The number goes from 1 to 3, though the log calls the confirmation step 2; the switch in
    // ProcessVXSHandshake relies on 3.
    handshake.step = 3;
    return kHandshakeGoingOn;
}

HandshakeResult AwaitConfirmation(ClientHandshake& handshake, HandshakeLink& link, int64_t now,
                                  int64_t timeoutMillis)
{
    uint8_t confirmation[kConfirmationSize];
    const ReceiveStatus status = link.ReceiveExact(confirmation, kConfirmationSize);
    if (status == ReceiveStatus::NotYet) return WaitOrTimeOut(handshake, now, timeoutMillis, 2);
    if (status == ReceiveStatus::Received && MatchesWords(confirmation, kConfirmationWords)) {
        g_DebugConsole.Output("ProcessVXSHandshakeData2 returning true %d\n", handshake.socketId);
        g_DebugConsole.Output("Socket(%d): Handshake completed.\n", handshake.socketId);
        return kHandshakeComplete;
    }
    // The received words are logged only if bytes arrived, since after a failed read the array
    // holds nothing meaningful. They print as signed numbers, so words from 0x80000000 up appear
    // negative.
    if (status == ReceiveStatus::Received)
        g_DebugConsole.Output("ProcessVXSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n",
                              int(Packet_ReadWord(confirmation)), int(Packet_ReadWord(confirmation + 4)),
                              int(Packet_ReadWord(confirmation + 8)));
    g_DebugConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", handshake.socketId);
    return kHandshakeFailed;
}

}  // namespace

void Handshake_WriteAnswer(uint8_t* out)
{
    WriteWords(out, kAnswerWords);
    // Fills bytes 12 to 15, so out needs room for 16 bytes.
    Packet_WriteWord(out + 12, 0);
}

void Handshake_WriteConfirmation(uint8_t* out)
{
    WriteWords(out, kConfirmationWords);
}

bool Handshake_AnswerAccepted(const uint8_t* answer)
{
    // Compares the first 12 bytes only; whatever the client puts in the fourth word is accepted.
    return MatchesWords(answer, kAnswerWords);
}

HandshakeResult ProcessVXSHandshake(ClientHandshake& handshake, HandshakeLink& link, int64_t nowMicros,
                                    int64_t timeoutMillis)
{
    switch (handshake.step) {
    case 0: return Start(handshake, nowMicros);
    case 1: return AwaitGreeting(handshake, link, nowMicros, timeoutMillis);
    case 3: return AwaitConfirmation(handshake, link, nowMicros, timeoutMillis);
    // Any other step neither advances nor times out, so a caller that sets step itself must keep
    // to 0, 1 or 3.
    default: return kHandshakeGoingOn;
    }
}
