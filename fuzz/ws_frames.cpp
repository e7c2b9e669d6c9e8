// Arbitrary bytes through the WebSocket frame reader of both sides, cut
// into two reads at a point the first byte picks: nothing may crash or read
// outside, no message passes the cap, kept bytes never outgrow the input,
// and once a read is used up no block is left that holds nothing.
#include "net/WebSocketFrames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Feed(WebSocketFrameReader& reader, std::vector<uint8_t> run, size_t input)
{
    uint8_t* begin = run.data();
    uint8_t* end = begin + run.size();
    while (true) {
        const WsFrameResult r = WebSocket_NextFrame(reader, begin, end);
        if (r.kind == WsFrame::None) break;
        if (r.kind == WsFrame::Message && r.length > reader.limit) __builtin_trap();
        volatile uint8_t sink = 0;
        for (uint64_t i = 0; i < r.length; ++i) sink = sink ^ r.data[i];
    }
    if (reader.keptLength > input) __builtin_trap();
    if (reader.keptLength == 0 && reader.kept.capacity() != 0) __builtin_trap();
    if (!reader.gathering && reader.message.capacity() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t cut = 1 + data[0] % size;
    const std::vector<uint8_t> first(data + 1, data + cut), second(data + cut, data + size);
    for (const bool client : {false, true}) {
        WebSocketFrameReader reader;
        reader.limit = 4096;
        reader.refuseMasked = client;
        Feed(reader, first, size);
        Feed(reader, second, size);
    }
    return 0;
}
