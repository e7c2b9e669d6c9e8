// The three-message handshake that opens a framed stream connection: the
// server greets, the client answers, the server confirms. The client side
// advances one step per call; the server side checks the answer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kGreetingSize = 18;
constexpr size_t kAnswerSize = 16;
constexpr size_t kConfirmationSize = 12;
extern const uint8_t kGreeting[kGreetingSize];  // "VX:Studio-Connect" and a zero
extern const uint8_t kBye[6];                   // "VX:BYE", sent to a refused client

void Handshake_WriteAnswer(uint8_t* out);
void Handshake_WriteConfirmation(uint8_t* out);
// The server's check of a client's 16-byte answer (the fourth word is free).
bool Handshake_AnswerAccepted(const uint8_t* answer);

enum class ReceiveStatus { Received, NotYet, Failed };

// The client socket as the handshake sees it.
class HandshakeLink {
public:
    virtual ~HandshakeLink() = default;
    // Reads exactly `size` bytes once that many are pending.
    virtual ReceiveStatus ReceiveExact(uint8_t* out, size_t size) = 0;
    virtual void SendAnswer(const uint8_t* answer, size_t size) = 0;
};

struct ClientHandshake {
    int socketId = -1;
    int step = 0;             // 0 not started, 1 greeting awaited, 3 confirmation awaited
    int64_t stepStart = 0;    // microseconds
    bool armed = false;
};

enum HandshakeResult { kHandshakeFailed = 0, kHandshakeGoingOn = 1, kHandshakeComplete = 2 };

// Advances the handshake one step; each waiting step times out on its own
// after `timeoutMillis` counted from its start.
HandshakeResult ProcessVXSHandshake(ClientHandshake& handshake, HandshakeLink& link, int64_t nowMicros,
                                    int64_t timeoutMillis);
