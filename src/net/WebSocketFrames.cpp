#include "net/WebSocketFrames.h"

#include "net/NetLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kFin = 0x80;
constexpr uint8_t kMaskBit = 0x80;

void WriteLength(uint8_t* out, uint64_t length, bool masked)
{
    const uint8_t mask = masked ? kMaskBit : 0;
    if (length <= 125) {
        out[0] = uint8_t(mask | length);
    } else if (length < 65536) {
        out[0] = mask | 126;
        out[1] = uint8_t(length >> 8);
        out[2] = uint8_t(length);
    } else {
        out[0] = mask | 127;
        for (int i = 0; i < 8; ++i) out[1 + i] = uint8_t(length >> (56 - 8 * i));
    }
}

// The measured header of the frame at the front of a run.
struct FrameHead {
    bool complete = false;  // the header (and key) are all there
    size_t headerSize = 0;
    uint64_t length = 0;
    const uint8_t* key = nullptr;
};

FrameHead ReadHead(const uint8_t* at, size_t run)
{
    FrameHead head;
    if (run < 2) return head;
    const bool masked = at[1] & kMaskBit;
    const uint8_t low = at[1] & 0x7F;
    size_t size = 2 + (low == 126 ? 2 : low == 127 ? 8 : 0);
    if (run < size) return head;
    if (low == 126) head.length = uint64_t(at[2]) << 8 | at[3];
    else if (low == 127)
        for (int i = 0; i < 8; ++i) head.length = head.length << 8 | at[2 + i];
    else head.length = low;
    if (masked) {
        if (run < size + 4) return head;
        head.key = at + size;
        size += 4;
    }
    head.headerSize = size;
    head.complete = true;
    return head;
}

// A kept block larger than its use by more than this is made anew.
constexpr size_t kKeptSlack = 64u << 10;

void JoinKept(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t*& end)
{
    const size_t run = size_t(end - begin);
    const size_t total = reader.keptLength + run;
    if (reader.kept.size() < total) {
        reader.kept.reserve(total);  // exactly: the frame's size was reserved when it was first kept
        reader.kept.resize(total);
    }
    if (run) memmove(reader.kept.data() + reader.keptLength, begin, run);
    reader.keptLength = 0;
    begin = reader.kept.data();
    end = begin + total;
}

// Keeps an incomplete frame for the next read, in a block as large as the
// frame announces (when within the limit): its later pieces join it
// without growing it, and a block far larger than its use is made anew.
WsFrameResult Keep(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end, const FrameHead& head)
{
    const size_t run = size_t(end - begin);
    const uint64_t whole = head.complete && head.length <= reader.limit ? head.headerSize + head.length : 0;
    const size_t room = std::max(run, size_t(whole));
    if (reader.kept.size() < room || reader.kept.size() - room > kKeptSlack) {
        std::vector<uint8_t> block;
        block.reserve(room);
        block.assign(begin, end);
        block.resize(room);
        reader.kept.swap(block);
    } else {
        memmove(reader.kept.data(), begin, run);
    }
    reader.keptLength = run;
    begin = end;
    return {};
}

WsFrameResult Keep(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end)
{
    return Keep(reader, begin, end, ReadHead(begin, size_t(end - begin)));
}

WsFrameResult DropRest(uint8_t*& begin, uint8_t* end, WsFrameResult result)
{
    result.remaining = size_t(end - begin);
    begin = end;
    return result;
}

WsFrameResult Refuse(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end, uint64_t announced)
{
    reader.message.clear();
    WsFrameResult result;
    result.kind = WsFrame::TooLarge;
    result.announced = announced;
    return DropRest(begin, end, result);
}

constexpr uint8_t kReservedBits = 0x70;

bool KnownOpcode(uint8_t opcode) { return opcode <= kWsBinary || (opcode >= kWsClose && opcode <= kWsPong); }

// What a peer must not send: frames masked the wrong way for its side (a
// client masks every frame, a server none), reserved bits (no extension is
// agreed), reserved opcodes, large or fragmented control frames, a new data
// frame inside a fragmented message or a continuation outside one. None
// when the frame is sound.
const char* ProtocolFault(const WebSocketFrameReader& reader, const FrameHead& head, uint8_t first)
{
    const uint8_t opcode = first & 0x0F;
    if (reader.requireMasked && !head.key) return "unmasked frame";
    if (reader.refuseMasked && head.key) return "masked frame";
    if (first & kReservedBits) return "reserved bits set";
    if (!KnownOpcode(opcode)) return "reserved opcode";
    if (opcode >= kWsClose && (head.length > kWsMaxControlPayload || !(first & kFin))) return "oversized or fragmented control frame";
    if ((opcode == kWsText || opcode == kWsBinary) && reader.gathering) return "data frame inside a fragmented message";
    if (opcode == kWsContinuation && !reader.gathering) return "continuation without a message";
    return nullptr;
}

WsFrameResult Fail(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end, const char* reason, int code)
{
    reader.message.clear();
    reader.gathering = false;
    WsFrameResult result;
    result.kind = WsFrame::ProtocolError;
    result.reason = reason;
    result.failCode = code;
    return DropRest(begin, end, result);
}

// The statuses a peer may close with: the defined ones that may travel in
// a frame, and those left to libraries and applications.
bool SendableCloseCode(int code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

struct PayloadFault {
    const char* reason = nullptr;
    int code = kWsCloseProtocolError;
};

// What a peer must not put in a close frame's payload: one byte, an
// undefined status or a reason that is not UTF-8. No reason when the
// payload is sound. A text message is delivered whatever its bytes: the
// framed packets a game sends as text carry a binary header.
PayloadFault FindPayloadFault(const WsFrameResult& frame)
{
    if (frame.kind != WsFrame::Close) return {};
    if (frame.length == 1) return {"close frame of one byte"};
    if (frame.length >= 2 && !SendableCloseCode(frame.closeCode)) return {"undefined close status"};
    if (frame.length > 2 && !WebSocket_IsUtf8(frame.data + 2, size_t(frame.length) - 2))
        return {"close reason that is not UTF-8", kWsCloseInvalidData};
    return {};
}

// Checks a finished frame on a side that checks the protocol; a fault
// replaces it and drops the rest of the run.
WsFrameResult Checked(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end, const WsFrameResult& frame)
{
    if (!reader.requireMasked && !reader.refuseMasked) return frame;
    const PayloadFault fault = FindPayloadFault(frame);
    return fault.reason ? Fail(reader, begin, end, fault.reason, fault.code) : frame;
}

// A data frame's payload: a whole message, or a fragment gathered.
bool TakeData(WebSocketFrameReader& reader, uint8_t opcode, bool fin, uint8_t* payload, uint64_t length,
              WsFrameResult& result)
{
    if (opcode == kWsText) reader.text = true;
    else if (opcode == kWsBinary) reader.text = false;
    if (fin && opcode != kWsContinuation) {
        reader.message.clear();
        reader.gathering = false;
        result = {WsFrame::Message, payload, length, reader.text};
        return true;
    }
    if (opcode != kWsContinuation) reader.message.clear();
    reader.message.insert(reader.message.end(), payload, payload + length);
    reader.gathering = !fin;
    if (!fin) return false;
    result = {WsFrame::Message, reader.message.data(), reader.message.size(), reader.text};
    return true;
}

}  // namespace

bool WebSocket_IsUtf8(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count;) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) extra = 1, code = lead & 0x1F, least = 0x80;
        else if ((lead & 0xF0) == 0xE0) extra = 2, code = lead & 0x0F, least = 0x800;
        else if ((lead & 0xF8) == 0xF0) extra = 3, code = lead & 0x07, least = 0x10000;
        else return false;
        if (count - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

void WebSocket_KeepRest(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t* end)
{
    // Behind what is kept already, when a run comes while a backlog waits.
    if (begin != end) {
        if (reader.keptLength) JoinKept(reader, begin, end);
        Keep(reader, begin, end);
    }
    reader.backlog = true;
}

size_t WebSocket_HeaderSize(uint64_t length, bool masked)
{
    const size_t base = length <= 125 ? 2 : length < 65536 ? 4 : 10;
    return base + (masked ? 4 : 0);
}

void WebSocket_AppendFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                           const uint8_t* key)
{
    // The payload is appended, never cleared first and then copied over.
    const size_t header = WebSocket_HeaderSize(length, key != nullptr);
    uint8_t head[14] = {uint8_t(kFin | opcode)};
    WriteLength(head + 1, length, key != nullptr);
    if (key) memcpy(head + header - 4, key, 4);
    const size_t at = out.size() + header;
    out.insert(out.end(), head, head + header);
    if (!length) return;
    out.insert(out.end(), payload, payload + length);
    if (key) WebSocket_Mask(out.data() + at, length, key);
}

void WebSocket_Mask(uint8_t* bytes, size_t count, const uint8_t key[4], size_t offset)
{
    uint8_t pattern[8];
    for (int i = 0; i < 8; ++i) pattern[i] = key[(offset + size_t(i)) & 3];
    uint64_t word = 0;
    memcpy(&word, pattern, 8);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t chunk;
        memcpy(&chunk, bytes + i, 8);
        chunk ^= word;
        memcpy(bytes + i, &chunk, 8);
    }
    for (; i < count; ++i) bytes[i] ^= pattern[i & 7];
}

void WebSocket_LogUnknown(int32_t socketId, const WsFrameResult& frame)
{
    NetLog_Remote("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", socketId,
                          int(frame.opcode), unsigned(frame.first), int(frame.remaining));
}

void WebSocket_LogProtocolError(int32_t socketId, const WsFrameResult& frame)
{
    NetLog_Remote("Socket(%d): WebSocket protocol error (%s), closing with %d\n", socketId, frame.reason,
                          frame.failCode ? frame.failCode : kWsCloseProtocolError);
}

void WebSocket_LogTooLarge(int32_t socketId, const WsFrameResult& frame)
{
    NetLog_Remote("Socket(%d): WebSocket frame too large (%llu bytes)\n", socketId,
                          (unsigned long long)frame.announced);
}

size_t WebSocket_HeldBytes(const WebSocketFrameReader& reader)
{
    return reader.kept.capacity() + reader.message.capacity();
}

void WebSocket_ReleaseMessage(WebSocketFrameReader& reader)
{
    if (!reader.gathering) std::vector<uint8_t>().swap(reader.message);
}

WsFrameResult WebSocket_NextFrame(WebSocketFrameReader& reader, uint8_t*& begin, uint8_t*& end)
{
    WebSocket_ReleaseMessage(reader);
    if (reader.keptLength) JoinKept(reader, begin, end);
    while (begin < end) {
        const size_t run = size_t(end - begin);
        const FrameHead head = ReadHead(begin, run);
        if (!head.complete) return Keep(reader, begin, end, head);
        const uint8_t first = begin[0];
        const uint8_t opcode = first & 0x0F;
        // Sizes are checked before waiting for the payload, so a huge
        // announcement never holds memory.
        if (head.length > reader.limit) return Refuse(reader, begin, end, head.length);
        const bool data = opcode <= kWsBinary;
        if (data && opcode == kWsContinuation && reader.message.size() + head.length > reader.limit)
            return Refuse(reader, begin, end, reader.message.size() + head.length);
        if (reader.requireMasked || reader.refuseMasked) {
            if (const char* fault = ProtocolFault(reader, head, first))
                return Fail(reader, begin, end, fault, kWsCloseProtocolError);
        }
        if (head.length > run - head.headerSize) return Keep(reader, begin, end, head);
        uint8_t* payload = begin + head.headerSize;
        const uint64_t length = head.length;
        if (head.key) WebSocket_Mask(payload, size_t(length), head.key);
        begin = payload + length;
        WsFrameResult result;
        result.opcode = opcode;
        result.first = first;
        if (data) {
            if (TakeData(reader, opcode, first & kFin, payload, length, result)) return Checked(reader, begin, end, result);
            continue;
        }
        if (opcode == kWsPing || opcode == kWsPong) {
            result.kind = opcode == kWsPing ? WsFrame::Ping : WsFrame::Pong;
            result.data = payload;
            result.length = length;
            return result;
        }
        if (opcode == kWsClose) {
            result.kind = WsFrame::Close;
            result.data = payload;
            result.length = length;
            if (length >= 2) result.closeCode = payload[0] << 8 | payload[1];
            result = Checked(reader, begin, end, result);
            begin = end;
            return result;
        }
        result.kind = WsFrame::Unknown;
        begin = payload - head.headerSize;
        return DropRest(begin, end, result);
    }
    // Every byte was used: the block of a large frame goes with it.
    std::vector<uint8_t>().swap(reader.kept);
    begin = end = nullptr;
    return {};
}
