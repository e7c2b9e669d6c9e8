// A capture ring of a random capacity under a random run of writes and
// reads of any size: bytes come out in the order they went in, only whole
// samples move, the ring never holds more than its room, and (under the
// address sanitizer) nothing outside it is touched.
#include "audio/lib/CaptureRingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Next(uint32_t bytes)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes && at < size; ++i) v = v << 8 | data[at++];
        return v;
    }
};

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const size_t capacity = in.Next(2) % 70000;
    CaptureRingBuffer ring(capacity);
    std::vector<uint8_t> scratch;
    uint8_t written = 0, read = 0;
    size_t held = 0;
    while (in.at < in.size) {
        const uint32_t op = in.Next(1);
        const size_t n = in.Next(2) % 140000;
        scratch.resize(n);
        size_t k;
        if (op & 1) {
            for (size_t i = 0; i < n; ++i) scratch[i] = static_cast<uint8_t>(written + i);
            k = ring.Write(scratch.data(), n);
            written = static_cast<uint8_t>(written + k);
            held += k;
        } else {
            k = ring.Read(scratch.data(), n);
            for (size_t i = 0; i < k; ++i) Check(scratch[i] == static_cast<uint8_t>(read + i));
            read = static_cast<uint8_t>(read + k);
            held -= k;
        }
        Check(k % CaptureRingBuffer::kSampleBytes == 0 && k <= n);
        Check(held == ring.Readable() && (held == 0 || held + CaptureRingBuffer::kSampleBytes <= ring.Capacity()));
    }
    return 0;
}
