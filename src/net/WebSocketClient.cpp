/*
 * Runs a WebSocket connection as a client without blocking on reads or writes, over a plain or TLS
 * stream. PollState drives Advance through connecting, sending the upgrade request and reading the
 * answer, until the phase is Open or Failed. After that, Send queues messages, SendPending moves
 * them out through m_out, and Receive also parses frames from m_in and answers pings. A link lost
 * after opening sets m_closed and leaves the phase at Open, so callers need HasClosed as well as
 * PollState. What waits unsent is charged to a total shared by all send queues.
 */
#include "net/WebSocketClient.h"

#include "core/DebugConsole.h"
#include "net/ClientStream.h"
#include "net/NetLog.h"
#include "net/SendQueue.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketUpgrade.h"
#include "os/Clock.h"
#include "os/Socket.h"
#include "os/SocketErrors.h"
#include "stdlib/Base64.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr size_t kReadChunk = 65536;
constexpr size_t kBodyLimit = 65536;
constexpr int kReadsPerCall = 4;  // a flooding server cannot hold a frame
// A refused upgrade's answer is shown up to this many bytes and lines.
constexpr size_t kShownBodyBytes = 1024;
constexpr size_t kShownBodyLines = 8;
constexpr size_t kProtocolLimit = 512;
constexpr unsigned kErrorBadAccept = 1;  // a 101 that does not complete the upgrade

// Phases move forward in this order, except that an accepted answer skips Body, which only
// collects a refusal's text before Failed. Open and Failed are final for Advance.
enum class Phase { Connecting, Request, Head, Body, Open, Failed };

// Masking keys and the handshake key, taken from the system's generator in blocks.
void RandomBytes(uint8_t* out, size_t count)
{
    static uint8_t pool[256];
    // Starts as used up, so the first call fills the pool. The pool is shared by all connections,
    // and each byte is handed out once per filling.
    static size_t used = sizeof pool;
    for (size_t i = 0; i < count; ++i) {
        if (used == sizeof pool) {
            size_t filled = 0;
            while (filled < sizeof pool) {
                const ssize_t n = getrandom(pool + filled, sizeof pool - filled, 0);
                if (n > 0) filled += size_t(n);
                else if (errno != EINTR) break;
            }
            used = 0;
        }
        out[i] = pool[used++];
    }
}

std::string NewKey()
{
    uint8_t raw[16];
    RandomBytes(raw, sizeof raw);
    // 16 bytes make 24 base64 characters, which fit with their terminating null.
    char text[32];
    base64_encode(raw, sizeof raw, text, sizeof text);
    return text;
}

struct Outgoing {
    std::vector<uint8_t> bytes;
    bool text;
};

class StreamWebSocket final : public WebSocketClient, public SendQueueHolder {
public:
    StreamWebSocket(int32_t socketId, const WebSocketUrl& url, const std::string* protocol);
    ~StreamWebSocket() override;

    int PollState() override;
    int WaitForConnection(int32_t millis) override;
    bool Send(const uint8_t* bytes, size_t count, bool text) override;
    bool Receive(const uint8_t** bytes, size_t* count, bool* text) override;
    // Sets the allowance rather than adding to it, so what one round leaves unread is not carried
    // over.
    void AllowReading(size_t bytes) override { m_readLeft = bytes; }
    void SendPending() override;
    bool HasClosed() override { return m_closed; }
    void EndForRoom() override;

private:
    void Advance();
    void StepConnect();
    void StepRequest();
    void StepHead();
    void TakeHead(size_t headLength);
    void StepBody();
    void Fail();
    void FailWith(const char* format, unsigned code);
    bool Flush();
    void StartNextMessage();
    bool ReadMore();
    void Lost();
    void RefuseFrame(const WsFrameResult& frame);
    void AppendControl(uint8_t opcode, const uint8_t* payload, size_t length);
    // Framed bytes not yet written, plus the payloads still in the queue. A message in flight
    // counts only through m_out.
    size_t Waiting() const { return m_out.size() - m_outPos + m_queuedBytes; }
    void AnswerPing();
    void ShowBody();
    bool NextMessage(const uint8_t** bytes, size_t* count, bool* text);

    int32_t m_id;
    WebSocketUrl m_url;
    std::string m_request;
    std::string m_key;
    Phase m_phase = Phase::Connecting;
    ClientStream m_stream;
    std::string m_head;
    std::string m_body;
    WebSocketResponse m_response;
    // Whole frames on their way out (the upgrade request before that), written from m_outPos on.
    std::vector<uint8_t> m_out;
    size_t m_outPos = 0;
    // The front of m_queue has been framed into m_out, and is removed from the queue once m_out
    // has drained.
    bool m_inFlight = false;
    std::deque<Outgoing> m_queue;
    size_t m_queuedBytes = 0;  // of the queued messages not in m_out yet
    bool m_pongDue = false;    // the last ping's payload waits for its pong
    std::vector<uint8_t> m_pong;
    size_t m_readLeft = SIZE_MAX;  // unbounded until the socket's reading starts
    std::vector<uint8_t> m_in;
    // The unparsed part of m_in. Both pointers go stale when m_in is filled again, so ReadMore may
    // run only once the parser has taken everything.
    uint8_t* m_pos = nullptr;
    uint8_t* m_end = nullptr;
    WebSocketFrameReader m_frames;
    bool m_closed = false;
    SendQueueCharge m_charge;  // what waits, counted into the total of all send queues
};

StreamWebSocket::StreamWebSocket(int32_t socketId, const WebSocketUrl& url, const std::string* protocol)
    : m_id(socketId), m_url(url), m_key(NewKey()), m_in(kReadChunk)
{
    // The protocol has only clients mask their frames, so a masked one from the server is an
    // error.
    m_frames.refuseMasked = true;
    m_charge.SetHolder(this);
    if (protocol && protocol->size() > kProtocolLimit) {
        FailWith("Socket(%d): Error add request headers (error code %u)\n", E2BIG);
        return;
    }
    m_request = WebSocket_ClientRequest(url, m_key, protocol);
    sockaddr_in6 address{};
    int status = 0;
    if (!os::Socket_Resolve(url.host.c_str(), &address, &status)) {
        FailWith("Socket(%d): Error opening WebSocket connection (error code %u)\n", unsigned(status));
        return;
    }
    address.sin6_port = htons(uint16_t(url.port));
    int error = 0;
    // The connect may still be under way when Start succeeds; Advance goes as far as it can now
    // and later polls do the rest.
    if (!m_stream.Start(address, &error)) FailWith("Socket(%d): WebSocket connection failed (error code %u)\n", error);
    else Advance();
}

StreamWebSocket::~StreamWebSocket()
{
    // A polite goodbye when the link is still up; nothing waits for it.
    if (m_phase == Phase::Open && !m_closed) {
        // Status 1000, a normal closure, high byte first: 3 * 256 + 232.
        const uint8_t normal[2] = {0x03, 0xE8};
        AppendControl(kWsClose, normal, sizeof normal);
        Flush();
    }
}

void StreamWebSocket::FailWith(const char* format, unsigned code)
{
    g_DebugConsole.Output(format, m_id, code);
    Fail();
}

void StreamWebSocket::Fail()
{
    m_phase = Phase::Failed;
    m_stream.Close();
}

void StreamWebSocket::Advance()
{
    // Repeats as long as a step changes the phase, so a fast server can take several phases in one
    // call. A step that has to wait leaves the phase alone and ends the loop. Starting from Failed
    // means that a failed connection does nothing here.
    for (Phase before = Phase::Failed; before != m_phase;) {
        before = m_phase;
        switch (m_phase) {
        case Phase::Connecting: StepConnect(); break;
        case Phase::Request: StepRequest(); break;
        case Phase::Head: StepHead(); break;
        case Phase::Body: StepBody(); break;
        default: return;
        }
    }
}

void StreamWebSocket::StepConnect()
{
    int error = 0;
    std::string reason;
    switch (m_stream.Open(m_url.secure, m_url.host, &error, &reason)) {
    case StreamStep::Waiting: return;
    case StreamStep::Failed:
        // A failed connect has no TLS reason worth showing, so it gets just the common line.
        if (reason == "connect") return FailWith("Socket(%d): WebSocket connection failed (error code %u)\n", error);
        g_DebugConsole.Output("Socket(%d): TLS handshake with %s failed (%s)\n", m_id, m_url.host.c_str(),
                              reason.c_str());
        return FailWith("Socket(%d): WebSocket connection failed (error code %u)\n", unsigned(error));
    case StreamStep::Done:
        m_out.assign(m_request.begin(), m_request.end());
        m_outPos = 0;
        m_phase = Phase::Request;
    }
}

void StreamWebSocket::StepRequest()
{
    if (!Flush()) return FailWith("Socket(%d): WebSocket connection failed (error code %u)\n", ECONNRESET);
    // Flush also succeeds when the stream takes no more for now, so only an empty m_out shows that
    // the whole request has gone.
    if (m_out.empty()) m_phase = Phase::Head;
}

void StreamWebSocket::StepHead()
{
    while (true) {
        const long n = m_stream.Read(m_in.data(), m_in.size());
        // -1 means nothing to read yet, and the next poll goes on from here. Zero and other
        // negative results mean that the stream ended or failed.
        if (n == -1) return;
        if (n <= 0) return FailWith("Socket(%d): Bad response (error code %u)\n", ECONNRESET);
        const size_t before = m_head.size();
        m_head.append(reinterpret_cast<const char*>(m_in.data()), size_t(n));
        // Only the new bytes (and the three before them) can end the head.
        const size_t from = before > 3 ? before - 3 : 0;
        // With 100 bytes already held the search starts at 97, so a blank line split between two
        // reads is still found. The offset is added back for the full head length.
        const size_t found = WebSocket_HeadLength(reinterpret_cast<const uint8_t*>(m_head.data()) + from,
                                                  m_head.size() - from);
        if (found) return TakeHead(from + found);
        // Tested after the search, so a head completed by the last read is still taken.
        if (m_head.size() > kUpgradeHeaderLimit)
            return FailWith("Socket(%d): Bad response (error code %u)\n", E2BIG);
    }
}

void StreamWebSocket::TakeHead(size_t headLength)
{
    if (!WebSocket_ParseResponse(m_head.data(), headLength, &m_response))
        return FailWith("Socket(%d): Error getting response status code (error code %u)\n", EPROTO);
    // Copied out before the head is cleared. The head can only have ended within the latest read,
    // so this rest is no longer than one read and fits m_in.
    const std::string rest = m_head.substr(headLength);
    m_head.clear();
    if (m_response.status != 101) {
        g_DebugConsole.Output("Socket(%d): Bad HTTP response code from server (%u)\n", m_id, unsigned(m_response.status));
        m_body = rest;
        m_phase = Phase::Body;
        return;
    }
    if (!WebSocket_ResponseAccepted(m_response, m_key))
        return FailWith("Socket(%d): WebSocket upgrade failed (error code %u)\n", kErrorBadAccept);
    g_DebugConsole.Output("Socket(%d): WebSocket connection established\n", m_id);
    // Frames that came with the answer are parsed first.
    memcpy(m_in.data(), rest.data(), rest.size());
    m_pos = m_in.data();
    m_end = m_pos + rest.size();
    m_phase = Phase::Open;
}

void StreamWebSocket::StepBody()
{
    bool ended = false;
    while (!ended) {
        // The length is negative when the answer gave none; then the body ends with the stream or
        // at the limit.
        if (m_response.contentLength >= 0 && m_body.size() >= size_t(m_response.contentLength)) break;
        if (m_body.size() >= kBodyLimit) break;
        const long n = m_stream.Read(m_in.data(), m_in.size());
        if (n == -1) return;
        if (n > 0) m_body.append(reinterpret_cast<const char*>(m_in.data()), size_t(n));
        else ended = true;
    }
    // The last read may have gone past the announced length or the limit, so both are cut back
    // before showing.
    if (m_response.contentLength >= 0 && m_body.size() > size_t(m_response.contentLength))
        m_body.resize(size_t(m_response.contentLength));
    if (m_body.size() > kBodyLimit) m_body.resize(kBodyLimit);
    ShowBody();
    Fail();
}

// An excerpt of a refused upgrade's answer, line by line: enough to see
// what the server meant, never the whole of what it sent.
void StreamWebSocket::ShowBody()
{
    const size_t shown = std::min(m_body.size(), kShownBodyBytes);
    size_t start = 0, lines = 0;
    for (; start < shown && lines < kShownBodyLines; ++lines) {
        // Without a further line break, find gives the largest size_t and the line ends at the
        // shown limit.
        size_t end = std::min(m_body.find('\n', start), shown);
        g_DebugConsole.Output("Socket(%d): %s\n", m_id, m_body.substr(start, end - start).c_str());
        start = end + 1;
    }
    if (start < m_body.size())
        g_DebugConsole.Output("Socket(%d): (%zu more bytes of the answer not shown)\n", m_id, m_body.size() - start);
}

// True when everything went or the stream takes no more for now; false only when the link is gone.
// What is left keeps its place through m_outPos, and the next call goes on from there.
bool StreamWebSocket::Flush()
{
    while (m_outPos < m_out.size()) {
        const long n = m_stream.Write(m_out.data() + m_outPos, m_out.size() - m_outPos);
        if (n == -1) return true;
        if (n <= 0) return false;
        m_outPos += size_t(n);
    }
    m_out.clear();
    m_outPos = 0;
    // The message leaves the queue only here, with its frame fully written. Control frames
    // appended behind it delay this until they have gone too.
    if (m_inFlight) {
        m_inFlight = false;
        m_queue.pop_front();
    }
    m_charge.Set(Waiting());
    return true;
}

// Only appends, so the caller has to flush. m_out holds whole frames, so a control frame can
// follow a half-written message but never split it. Every frame from a client needs a mask, and
// each gets a new key.
void StreamWebSocket::AppendControl(uint8_t opcode, const uint8_t* payload, size_t length)
{
    uint8_t key[4];
    RandomBytes(key, sizeof key);
    WebSocket_AppendFrame(m_out, opcode, payload, length, key);
}

void StreamWebSocket::StartNextMessage()
{
    // The queue must not be empty and nothing may be in flight. This reference is dead after
    // Flush, which may remove the message.
    const Outgoing& next = m_queue.front();
    // The bytes move from the queue's count to m_out; leaving them in both would make Waiting
    // count them twice.
    m_queuedBytes -= next.bytes.size();
    uint8_t key[4];
    RandomBytes(key, sizeof key);
    // Set before flushing, so that a message written in one go is removed from the queue right
    // there.
    m_inFlight = true;
    WebSocket_AppendFrame(m_out, next.text ? kWsText : kWsBinary, next.bytes.data(), next.bytes.size(), key);
    if (Flush()) return;
    g_DebugConsole.Output("Socket(%d): WebSocket send failed (error code %u)\n", m_id, unsigned(os::Socket_LastError()));
    m_inFlight = false;
    m_queue.pop_front();
    Lost();
}

void StreamWebSocket::Lost()
{
    // Logs the loss once, however many paths report it. The stream stays open here, so a caller
    // that wants it shut closes it after this.
    if (m_closed) return;
    NetLog_Remote("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
    m_closed = true;
}

// A frame the protocol forbids fails the connection: one line, a close
// with its status, and nothing of what follows is taken.
void StreamWebSocket::RefuseFrame(const WsFrameResult& frame)
{
    WebSocket_LogProtocolError(m_id, frame);
    const int code = frame.failCode ? frame.failCode : kWsCloseProtocolError;
    // The status goes high byte first: 1002 is sent as 0x03, 0xEA.
    const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code & 0xFF)};
    AppendControl(kWsClose, status, sizeof status);
    Flush();
    // Set directly instead of through Lost, since the refusal has already been logged.
    m_closed = true;
    m_stream.Close();
}

bool StreamWebSocket::ReadMore()
{
    if (m_readLeft == 0) return false;
    const long n = m_stream.Read(m_in.data(), std::min(m_in.size(), m_readLeft));
    if (n > 0) {
        // The largest value stands for no bound and is not counted down.
        if (m_readLeft != SIZE_MAX) m_readLeft -= size_t(n);
        m_pos = m_in.data();
        m_end = m_pos + n;
        return true;
    }
    // A read that merely has nothing yet keeps the connection; an end or an error loses it.
    if (n != -1) Lost();
    return false;
}

int StreamWebSocket::PollState()
{
    Advance();
    if (m_phase == Phase::Open) return kWsConnected;
    if (m_phase == Phase::Failed) {
        m_stream.Close();
        return kWsFailed;
    }
    return kWsConnecting;
}

int StreamWebSocket::WaitForConnection(int32_t millis)
{
    const int64_t start = os::Clock_Micros();
    while (true) {
        const int state = PollState();
        if (state != kWsConnecting) return state;
        // Tested after the poll, so even 0 milliseconds gives the connection one chance. A
        // negative time waits until it opens or fails.
        if (millis >= 0 && os::Clock_Micros() - start >= int64_t(millis) * 1000) return 0;
        os::Sleep_Millis(1);
    }
}

// True means that the message was accepted, not that it has arrived. The bytes are copied, so the
// caller may reuse its buffer at once.
bool StreamWebSocket::Send(const uint8_t* bytes, size_t count, bool text)
{
    bool connected = m_phase == Phase::Open;
    if (m_closed) {
        NetLog_Remote("Attempted to send packet on closed WebSocket\n");
        connected = false;
    }
    if (!connected) return false;
    // Flush updates the charge only when everything has gone, so it is brought up to date before
    // room is asked for.
    m_charge.Set(Waiting());
    if (const SendRefusal why = m_charge.MakeRoom(count, kWsClientSendQueue); why != SendRefusal::kNone) {
        SendQueue_LogRefused(m_id, count, Waiting(), why);
        return false;
    }
    m_queue.push_back({std::vector<uint8_t>(bytes, bytes + count), text});
    m_queuedBytes += count;
    m_charge.Set(Waiting());
    // Started at once only with nothing ahead of it. Otherwise SendPending takes the queue in
    // order, starting at most one message per call.
    if (m_queue.size() == 1 && !m_inFlight) StartNextMessage();
    return !m_closed;
}

// One pong for the pings a call read, with the last one's payload. It
// waits behind what is unsent; a server that lets that pass the bound (or
// the total refuses it) does not read, and the connection ends rather than
// wait for it.
void StreamWebSocket::AnswerPing()
{
    if (!m_pongDue || m_closed) return;
    m_pongDue = false;
    m_charge.Set(Waiting());
    // The room asked for includes the frame header with its mask, since the pong goes straight
    // into m_out.
    if (m_charge.MakeRoom(m_pong.size() + WebSocket_HeaderSize(m_pong.size(), true), kWsClientSendQueue) !=
        SendRefusal::kNone) {
        NetLog_Remote("Socket(%d): %zu bytes still wait to go (limit %zu), the server does not read: "
                      "connection closed\n", m_id, Waiting(), kWsClientSendQueue);
        Lost();
        m_stream.Close();
        return;
    }
    AppendControl(kWsPong, m_pong.data(), m_pong.size());
    if (!Flush()) Lost();
}

// Gives up all that waits, so that its share of the total becomes free. The connection ends with
// it, because the stream may have stopped in the middle of a frame.
void StreamWebSocket::EndForRoom()
{
    SendQueue_LogEnded(m_id, Waiting());
    m_queue.clear();
    m_queuedBytes = 0;
    m_out.clear();
    m_outPos = 0;
    // Cleared along with the queue, or a later Flush would remove a message from an empty queue.
    m_inFlight = false;
    m_charge.Set(0);
    Lost();
    m_stream.Close();
}

void StreamWebSocket::SendPending()
{
    if (m_phase != Phase::Open || m_closed) return;
    if (!Flush()) Lost();
    // Flush may have lost the connection or finished the message in flight, so both are looked at
    // only now.
    if (!m_closed && !m_inFlight && !m_queue.empty()) StartNextMessage();
}

bool StreamWebSocket::Receive(const uint8_t** bytes, size_t* count, bool* text)
{
    if (m_phase != Phase::Open) return false;
    SendPending();
    const bool got = NextMessage(bytes, count, text);
    // Comes after the parsing, so several pings in one call get one pong. It touches neither m_in
    // nor the frame reader, and the message just found stays readable.
    AnswerPing();
    return got;
}

bool StreamWebSocket::NextMessage(const uint8_t** bytes, size_t* count, bool* text)
{
    // Control frames are handled on the way, and the loop goes on until a message is whole, the
    // data runs out or the connection ends.
    for (int reads = 0; !m_closed;) {
        const WsFrameResult frame = WebSocket_NextFrame(m_frames, m_pos, m_end);
        switch (frame.kind) {
        case WsFrame::Message:
            *bytes = frame.data;
            *count = size_t(frame.length);
            *text = frame.text;
            return true;
        case WsFrame::Ping:
            // Copied, because the next read may overwrite the buffer before the pong is written.
            m_pong.assign(frame.data, frame.data + frame.length);
            m_pongDue = true;
            break;
        case WsFrame::Pong: break;
        case WsFrame::Close: {
            const uint8_t* code = frame.closeCode >= 0 ? frame.data : nullptr;
            // Marks the connection closed first; the answer still goes out, since neither
            // AppendControl nor Flush looks at that mark. It repeats the server's two status
            // bytes, or is empty when there were none.
            Lost();
            AppendControl(kWsClose, code, code ? 2 : 0);
            Flush();
            return false;
        }
        case WsFrame::Unknown:
        case WsFrame::ProtocolError:
            RefuseFrame(frame);
            return false;
        case WsFrame::TooLarge:
            WebSocket_LogTooLarge(m_id, frame);
            Lost();
            m_stream.Close();
            return false;
        case WsFrame::None:
            // Reads happen with the counter at 0 to 3. After the fourth, running out of frames
            // again ends the call and the rest waits for the next one.
            if (reads++ >= kReadsPerCall || !ReadMore()) return false;
            break;
        }
    }
    return false;
}

}  // namespace

// The constructor already resolves the host and starts connecting. The result is never null, and
// an attempt that failed at once shows in the first PollState.
std::unique_ptr<WebSocketClient> WebSocketClient_Create(int32_t socketId, const WebSocketUrl& url,
                                                        const std::string* protocol)
{
    return std::make_unique<StreamWebSocket>(socketId, url, protocol);
}
