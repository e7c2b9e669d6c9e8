// The frame codec and the upgrade checks in process: the RFC's sample key,
// header name rules, frame sizes at each length form, masking, fragments,
// frames split across reads and refused sizes.
#include "net/WebSocketFrames.h"
#include "net/WebSocketUpgrade.h"
#include "net/WebSocketUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web_socket_frames_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame as a client sends it: `first` goes out as given, the mask bit 0x80 is joined to
// the length, and the key is fixed at 1 2 3 4. The payload must stay at or below 125 bytes,
// because 126 and 127 in the length bits announce longer length fields that this helper does not
// write.
Bytes Masked(uint8_t first, const std::string& payload)
{
    Bytes frame = {first, uint8_t(0x80 | payload.size()), 1, 2, 3, 4};
    // The key is read back from bytes 2 to 5 of the frame itself, so payload bytes 0 and 4 both
    // meet frame[2]. The payload "Z" (0x5A) goes out as 0x5B.
    for (size_t i = 0; i < payload.size(); ++i) frame.push_back(uint8_t(payload[i] ^ frame[2 + i % 4]));
    return frame;
}

// Every result of one run, in order, with messages as text.
std::vector<std::string> Parse(WebSocketFrameReader& reader, Bytes run)
{
    // `run` is this call's own copy and is gone on return. A frame or message left unfinished can
    // therefore continue in a later call only from what the reader has kept, which is what the
    // split and fragment tests rely on.
    std::vector<std::string> seen;
    uint8_t* begin = run.data();
    uint8_t* end = begin + run.size();
    while (true) {
        const WsFrameResult r = WebSocket_NextFrame(reader, begin, end);
        // None is the only way out of the loop, so after an error or a refused size the reader
        // must also come to None, or the test would never end.
        if (r.kind == WsFrame::None) return seen;
        // The text is copied before the next call and for every kind of result, so data and length
        // must describe a readable range even where only the code or the size is printed.
        std::string text(reinterpret_cast<const char*>(r.data), size_t(r.length));
        switch (r.kind) {
        case WsFrame::Message: seen.push_back((r.text ? "text:" : "binary:") + text); break;
        case WsFrame::Ping: seen.push_back("ping:" + text); break;
        case WsFrame::Close: seen.push_back("close:" + std::to_string(r.closeCode)); break;
        case WsFrame::Unknown: seen.push_back("unknown:" + std::to_string(r.opcode)); break;
        case WsFrame::TooLarge: seen.push_back("large:" + std::to_string(r.announced)); break;
        case WsFrame::ProtocolError: seen.push_back(std::string("error:") + r.reason + ":" + std::to_string(r.failCode)); break;
        // A kind not named above still leaves an entry, so it breaks the comparison in the test
        // instead of passing unnoticed.
        default: seen.push_back("other"); break;
        }
    }
}

TEST(WebSocketUpgrade, SampleKeyAndHeaderRules)
{
    EXPECT_EQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", WebSocket_AcceptValue("dGhlIHNhbXBsZSBub25jZQ=="));
    struct Case {
        const char* headers;
        const char* reason;  // none: accepted
    };
    // The third case shows that the server compares header names by case: a lower-case
    // "connection" counts as not sent. The second shows that the Connection value may be a list
    // with Upgrade as one of its entries.
    const Case cases[] = {
        {"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n", nullptr},
        {"Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: k\r\n", nullptr},
        {"Upgrade: websocket\r\nconnection: upgrade\r\nSec-WebSocket-Key: k\r\n", "'Connection' was not sent"},
        {"Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Key: k\r\n",
         "'Connection' does not contain 'Upgrade'"},
        {"Upgrade: h2c\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n", "'Upgrade' is not 'websocket'"},
        {"Upgrade: websocket\r\nConnection: Upgrade\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"Connection: Upgrade\r\nSec-WebSocket-Key: k\r\n", "'Upgrade' was not sent"},
    };
    for (const Case& c : cases) {
        const std::string request = std::string("GET / HTTP/1.1\r\n") + c.headers + "\r\n";
        std::string key;
        const char* reason =
            WebSocket_CheckUpgrade(reinterpret_cast<const uint8_t*>(request.data()), request.size(), &key);
        // EXPECT_STREQ takes two null pointers as equal and a null and a string as different, so
        // this one line checks both the accepted and the refused cases.
        EXPECT_STREQ(c.reason, reason) << c.headers;
        if (!reason) {
            EXPECT_EQ("k", key);
        }
    }
}

TEST(WebSocketUpgrade, ClientChecksTheServersAnswer)
{
    WebSocketUrl url;
    url.host = "example.org";
    url.port = 9000;
    url.path = "/chat";
    const std::string empty;
    // The protocol is passed by pointer: a pointer that is not null puts the
    // Sec-WebSocket-Protocol header into the request, while null, as below, leaves it out.
    const std::string request = WebSocket_ClientRequest(url, "key", &empty);
    EXPECT_NE(std::string::npos, request.find("GET /chat HTTP/1.1\r\nHost: example.org:9000\r\n"));
    EXPECT_NE(std::string::npos, request.find("Sec-WebSocket-Protocol: \r\n"));
    EXPECT_EQ(std::string::npos, WebSocket_ClientRequest(url, "key", nullptr).find("Protocol"));
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The client reads the answer more loosely than the server reads a request: the header name
    // "upgrade" and the value "WebSocket" are both accepted in this spelling.
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    WebSocketResponse response;
    ASSERT_TRUE(WebSocket_ParseResponse(good.data(), good.size(), &response));
    EXPECT_TRUE(WebSocket_ResponseAccepted(response, key));
    // The same answer fails with another key, since the accept value has to match the key that
    // this client sent.
    EXPECT_FALSE(WebSocket_ResponseAccepted(response, "another"));
    const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 22\r\n\r\n";
    // Parsing and accepting are separate steps: a 404 parses well, so that its status and body
    // length can be reported, and only text that is not an HTTP answer fails to parse, as the last
    // check shows.
    ASSERT_TRUE(WebSocket_ParseResponse(missing.data(), missing.size(), &response));
    EXPECT_EQ(404, response.status);
    EXPECT_EQ(22, response.contentLength);
    EXPECT_FALSE(WebSocket_ParseResponse("SMTP ready\r\n\r\n", 14, &response));
}

TEST(WebSocketFrames, BuildsEachLengthForm)
{
    struct Case {
        size_t length;
        Bytes head;
    };
    // Lengths up to 125 sit in the second byte, 126 there announces two length bytes, and 127
    // announces eight, high byte first. 70000 is 0x11170, hence the ending 1, 0x11, 0x70. 0x82 is
    // the final-frame bit with the binary opcode 2.
    const Case cases[] = {
        {5, {0x82, 5}}, {125, {0x82, 125}}, {126, {0x82, 126, 0, 126}}, {70000, {0x82, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70}}};
    for (const Case& c : cases) {
        const Bytes payload(c.length, 'x');
        Bytes frame;
        WebSocket_AppendFrame(frame, kWsBinary, payload.data(), c.length, nullptr);
        // This has to hold before the head is cut out below, because a shorter frame would put the
        // end iterator past its bytes.
        ASSERT_EQ(c.head.size() + c.length, frame.size());
        EXPECT_EQ(c.head.size(), WebSocket_HeaderSize(c.length, false));
        EXPECT_EQ(c.head, Bytes(frame.begin(), frame.begin() + long(c.head.size()))) << c.length;
    }
    Bytes pong;
    WebSocket_AppendFrame(pong, kWsPong, reinterpret_cast<const uint8_t*>("Z"), 1, nullptr);
    // 0x8A is the final-frame bit with the pong opcode 0xA. With no key the length byte carries no
    // mask bit and the payload stays plain.
    EXPECT_EQ((Bytes{0x8A, 0x01, 'Z'}), pong);
}

TEST(WebSocketFrames, MaskingMatchesTheByteLoopAtEveryOffset)
{
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    for (size_t offset = 0; offset < 4; ++offset) {
        // 37 is not a multiple of 4, 8 or 16, so masking in larger steps has to deal with a tail
        // as well. The fill below runs up to 36 * 7 = 252 and so gives each position a different
        // byte.
        Bytes fast(37), slow(37);
        for (size_t i = 0; i < fast.size(); ++i) fast[i] = slow[i] = uint8_t(i * 7);
        WebSocket_Mask(fast.data(), fast.size(), key, offset);
        // The offset says where in the message the data starts, which moves the key along: at
        // offset 3 the first byte meets 0x78 and the second 0x12.
        for (size_t i = 0; i < slow.size(); ++i) slow[i] ^= key[(offset + i) % 4];
        EXPECT_EQ(slow, fast) << offset;
    }
}

TEST(WebSocketFrames, ReadsMessagesControlFramesAndFragments)
{
    WebSocketFrameReader reader;
    // The first bytes in order: 0x89 a ping, 0x81 a whole text, 0x02 a binary message that goes
    // on, 0x80 its last fragment, 0x88 a close whose payload 0x03E9 is status 1001.
    Bytes run = Masked(0x89, "Z");
    for (const Bytes& more : {Masked(0x81, "hello"), Masked(0x02, "one-"), Masked(0x80, "two"), Masked(0x88, "\x03\xe9")})
        run.insert(run.end(), more.begin(), more.end());
    // The fragments come out once, when the last one is read, and take their type from the first,
    // since a continuation frame carries no type of its own.
    EXPECT_EQ((std::vector<std::string>{"ping:Z", "text:hello", "binary:one-two", "close:1001"}), Parse(reader, run));
    // Bytes after a close or an unknown opcode are dropped with it.
    Bytes unknown = Masked(0x83, "zz");
    const Bytes after = Masked(0x81, "gone");
    unknown.insert(unknown.end(), after.begin(), after.end());
    // This reader has neither refuseMasked nor requireMasked set by the test and reports the
    // opcode as Unknown. With refuseMasked set, the same opcode is a protocol error, as the client
    // test below expects.
    EXPECT_EQ((std::vector<std::string>{"unknown:3"}), Parse(reader, unknown));
    EXPECT_EQ((std::vector<std::string>{"text:next"}), Parse(reader, Masked(0x81, "next")));
}

TEST(WebSocketFrames, AFrameSplitAcrossReadsComesOnceWithTheLastPart)
{
    const Bytes whole = Masked(0x81, "split-frame");
    // The frame has 17 bytes, 6 of header and 11 of payload, so the cuts at 1 to 5 fall inside the
    // header or key and the later ones at or after the payload's start. Each cut gets a new
    // reader, so no state passes between them.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        WebSocketFrameReader reader;
        EXPECT_TRUE(Parse(reader, Bytes(whole.begin(), whole.begin() + long(cut))).empty()) << cut;
        EXPECT_EQ((std::vector<std::string>{"text:split-frame"}), Parse(reader, Bytes(whole.begin() + long(cut), whole.end())))
            << cut;
    }
}

TEST(WebSocketFrames, HugeFramesAndMessagesAreRefusedBeforeTheyArrive)
{
    WebSocketFrameReader reader;
    // Only the 14 header bytes exist, so the refusal must come from the announced length alone.
    // That length is 2 to the power 63, one more than a signed 64-bit number holds, and it must be
    // reported without turning negative.
    Bytes huge = {0x82, 0x80 | 127, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ((std::vector<std::string>{"large:9223372036854775808"}), Parse(reader, huge));
    // The limit applies to the whole message, not to one frame: each fragment of 4 bytes fits into
    // 6, but the second would make 8, and that sum is what gets reported.
    reader.limit = 6;
    EXPECT_EQ((std::vector<std::string>{"large:8"}), Parse(reader, [] {
                  Bytes run = Masked(0x02, "abcd");
                  const Bytes rest = Masked(0x80, "efgh");
                  run.insert(run.end(), rest.begin(), rest.end());
                  return run;
              }()));
}

Bytes Unmasked(uint8_t first, const std::string& payload)
{
    // Without a mask bit there is no key either, and the payload follows the length byte at once.
    // Here too it must stay at or below 125 bytes: 126 and 127 are length markers, and from 128 on
    // the mask bit would be set.
    Bytes frame = {first, uint8_t(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// The program's client fails the connection (status 1002) at the first
// frame a server must not send, and takes nothing behind it.
TEST(WebSocketFrames, TheClientRefusesWhatAServerMustNotSend)
{
    struct Case {
        Bytes frame;
        const char* reason;
    };
    // 0xC1 is a final text frame with the reserved bit 0x40 added. 0x80 continues a message
    // although "before" was already complete. 0x09 is a ping without the final-frame bit, and
    // control frames may not be split.
    const Case cases[] = {
        {Masked(0x81, "masked"), "masked frame"},
        {Unmasked(0x83, "zz"), "reserved opcode"},
        {Unmasked(0xC1, "deflated"), "reserved bits set"},
        {Unmasked(0x80, "tail"), "continuation without a message"},
        {Unmasked(0x09, "ping"), "oversized or fragmented control frame"},
    };
    for (const Case& c : cases) {
        WebSocketFrameReader client;
        client.refuseMasked = true;
        Bytes run = Unmasked(0x81, "before");
        run.insert(run.end(), c.frame.begin(), c.frame.end());
        const Bytes after = Unmasked(0x81, "after");
        run.insert(run.end(), after.begin(), after.end());
        // The message ahead of the bad frame still arrives. The error is then the last result, so
        // neither the bad frame's payload nor "after" is seen.
        EXPECT_EQ((std::vector<std::string>{"text:before", std::string("error:") + c.reason + ":1002"}), Parse(client, run))
            << c.reason;
    }
}

// A server's client: text that is not UTF-8 is a message like any other
// (a framed packet's header is binary), while a close reason must still be
// UTF-8 and a frame unmasked is still refused.
TEST(WebSocketFrames, TheServerDeliversAnyTextAndChecksTheRest)
{
    WebSocketFrameReader server;
    server.requireMasked = true;
    EXPECT_EQ((std::vector<std::string>{"text:\xDE\xC0\xAD\xDE\xff"}), Parse(server, Masked(0x81, "\xDE\xC0\xAD\xDE\xff")));
    // The status 0x03E8 is 1000 and valid, but 0xFF can occur nowhere in UTF-8, so the failure is
    // about the reason text and carries 1007 instead of 1002.
    EXPECT_EQ((std::vector<std::string>{"error:close reason that is not UTF-8:1007"}),
              Parse(server, Masked(0x88, "\x03\xe8\xff")));
    // A new reader keeps this result independent of the error just reported by the other one.
    WebSocketFrameReader again;
    again.requireMasked = true;
    EXPECT_EQ((std::vector<std::string>{"error:unmasked frame:1002"}), Parse(again, Unmasked(0x81, "plain")));
}

}  // namespace

}  // namespace web_socket_frames_test
