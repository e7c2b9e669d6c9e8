// WebSocket frames, one codec for both sides: the frame writer (unmasked
// server frames, masked client frames), the masking loop and the frame
// reader that keeps partial frames between reads and gathers fragments
// into whole messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum WebSocketOpcode : uint8_t {
    kWsContinuation = 0,
    kWsText = 1,
    kWsBinary = 2,
    kWsClose = 8,
    kWsPing = 9,
    kWsPong = 10,
};

// Frames and gathered messages above this are refused: the peer is dropped.
// Both sides hold a message whole until its packets are through, so it is
// the same bound as a framed packet's.
constexpr uint64_t kWebSocketMaxMessage = 1u << 20;

// The header bytes of a frame of `length` payload bytes.
size_t WebSocket_HeaderSize(uint64_t length, bool masked);
// Appends one FIN frame of any opcode; masked with `key` when given.
void WebSocket_AppendFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                           const uint8_t* key);
// XORs bytes with the 4-byte key, byte i of the payload with key[(offset + i) % 4].
void WebSocket_Mask(uint8_t* bytes, size_t count, const uint8_t key[4], size_t offset = 0);

enum class WsFrame {
    None,      // every byte used, or the rest kept until more arrive
    Message,   // a whole message: `data`, `length`, `text`
    Ping,      // `data`, `length`: the ping's payload
    Pong,
    Close,     // `closeCode` -1 when the frame had no status
    Unknown,   // an unknown opcode: the rest of the run was dropped
    TooLarge,  // `announced`: the frame or message size; the rest was dropped
    ProtocolError,  // the peer broke the protocol (`reason`); the rest was dropped
};

struct WsFrameResult {
    WsFrame kind = WsFrame::None;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    bool text = false;
    int closeCode = -1;
    uint8_t opcode = 0;
    uint8_t first = 0;       // the frame's first byte
    uint64_t announced = 0;  // a refused size
    size_t remaining = 0;    // bytes left in the run at an unknown opcode
    const char* reason = nullptr;
    int failCode = 0;        // of a ProtocolError: the status to close with
};

// The statuses a side closes with when its peer breaks the protocol, or
// sends a close reason that is not UTF-8.
constexpr int kWsCloseProtocolError = 1002;
constexpr int kWsCloseInvalidData = 1007;
// Control frames carry at most this many payload bytes.
constexpr uint64_t kWsMaxControlPayload = 125;

// The receiving side of one connection.
struct WebSocketFrameReader {
    uint64_t limit = kWebSocketMaxMessage;
    // Set for one side: the protocol's rules are checked and a broken one
    // ends the connection. A client: server frames are never masked.
    bool refuseMasked = false;
    std::vector<uint8_t> kept;    // a partial frame from earlier reads
    size_t keptLength = 0;
    std::vector<uint8_t> message; // fragments of the message being gathered
    bool text = false;
    bool requireMasked = false;   // a server's client: its frames must be masked (its payloads are checked too)
    bool gathering = false;       // a fragmented message has begun
    bool backlog = false;         // kept bytes may hold whole frames not read yet
    // A server's client: the payload of the last ping not answered yet
    // (one pong a frame answers every ping before it).
    bool pongDue = false;
    std::vector<uint8_t> pong;
    bool closing = false;         // a close came: nothing more is delivered
};

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool WebSocket_IsUtf8(const uint8_t* bytes, size_t count);

// The bytes the reader's blocks hold: a partial frame, the fragments of a
// message. Both go once they are used (a large frame or message leaves
// nothing behind).
size_t WebSocket_HeldBytes(const WebSocketFrameReader& reader);
// A gathered message was passed on: its block goes.
void WebSocket_ReleaseMessage(WebSocketFrameReader& reader);

// Keeps [begin, end) for the next read, behind what is kept already,
// marked as a backlog.
void WebSocket_KeepRest(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end);

// The log lines of a refused frame on a socket: an unknown opcode, or a
// frame or message over the cap.
void WebSocket_LogUnknown(int32_t socketId, const WsFrameResult& frame);
void WebSocket_LogTooLarge(int32_t socketId, const WsFrameResult& frame);
void WebSocket_LogProtocolError(int32_t socketId, const WsFrameResult& frame);

// Takes frames from [begin, end) until one gives something to act on; the
// payload is unmasked in place. `begin` moves past what was used; after
// kept bytes were joined with the run, both point into the reader's buffer.
// Callers loop with the updated range until the result is None.
WsFrameResult WebSocket_NextFrame(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t*& end);
