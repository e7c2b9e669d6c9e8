// The engine's own compact image: a 12-byte header and a stream of run,
// index, delta and set operations over 32-bit pixels, optionally packed
// with bzip2. Every read is bounded by the data and every write by the
// block sized from the outer header: short data and overshooting runs end
// the decode as a failure or at the last pixel.
#include "draw/ImageDecode.h"

#include "core/MemoryManager.h"

#include <bzlib.h>

#include <cstring>

namespace {

constexpr uint32_t kPlain = 0x716F6966;   // "fioq"
constexpr uint32_t kPacked = 0x716F7A32;  // "2zoq"
constexpr int32_t kHeader = 12;
// The most bytes one pixel can take in the stream (a full set operation),
// and the most pixels one byte can give (half a long run).
constexpr int64_t kMostBytesPerPixel = 5;
constexpr int64_t kMostPixelsPerByte = 8224 / 2;

// A stream of `bytes` bytes can make the pixels (so the block is never
// larger than the data can fill).
bool CanFill(int64_t bytes, int64_t pixels) { return pixels <= (bytes - kHeader) * kMostPixelsPerByte; }

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A two's-complement field of `bits` bits.
int Signed(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return static_cast<int>(value ^ sign) - static_cast<int>(sign);
}

struct QoifDecoder {
    const uint8_t* in;
    int64_t size;
    int64_t at = kHeader;
    uint32_t* out;
    int64_t count;
    int64_t done = 0;
    uint8_t px[4] = {0, 0, 0, 255};
    uint32_t table[64] = {};

    uint32_t Pixel() const { return px[0] | px[1] << 8 | px[2] << 16 | static_cast<uint32_t>(px[3]) << 24; }
    bool Has(int64_t n) const { return at + n <= size; }

    void Emit(int64_t n)
    {
        if (n > count - done) n = count - done;
        const uint32_t value = Pixel();
        for (int64_t i = 0; i < n; ++i) out[done + i] = value;
        done += n;
    }

    void EmitAndStore()
    {
        table[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63] = Pixel();
        Emit(1);
    }

    void Add(int c, int delta) { px[c] = static_cast<uint8_t>(px[c] + delta); }

    bool Set(uint8_t op)
    {
        int needed = 0;
        for (int bit = 3; bit >= 0; --bit) needed += (op >> bit) & 1;
        if (!Has(needed)) return false;
        for (int c = 0; c < 4; ++c)
            if (op & (8 >> c)) px[c] = in[at++];
        return true;
    }

    bool Step();
    bool Run()
    {
        while (done < count)
            if (!Step()) return false;
        return true;
    }
};

bool QoifDecoder::Step()
{
    if (!Has(1)) return false;
    const uint8_t op = in[at++];
    if (op < 0x40) {
        const uint32_t v = table[op];
        memcpy(px, &v, 4);
        Emit(1);
    } else if (op < 0x60) {
        Emit((op & 0x1F) + 1);
    } else if (op < 0x80) {
        if (!Has(1)) return false;
        Emit(((op & 0x1F) << 8 | in[at++]) + 33);
    } else if (op < 0xC0) {
        Add(0, Signed(op >> 4, 2));
        Add(1, Signed(op >> 2, 2));
        Add(2, Signed(op, 2));
        EmitAndStore();
    } else if (op < 0xE0) {
        if (!Has(1)) return false;
        const uint8_t b = in[at++];
        Add(0, Signed(op, 5));
        Add(1, Signed(b >> 4, 4));
        Add(2, Signed(b, 4));
        EmitAndStore();
    } else if (op < 0xF0) {
        if (!Has(2)) return false;
        const uint32_t bits = static_cast<uint32_t>(op) << 16 | in[at] << 8 | in[at + 1];
        at += 2;
        Add(0, Signed(bits >> 15, 5));
        Add(1, Signed(bits >> 10, 5));
        Add(2, Signed(bits >> 5, 5));
        Add(3, Signed(bits, 5));
        EmitAndStore();
    } else {
        if (!Set(op)) return false;
        EmitAndStore();
    }
    return true;
}

// The bzip2 content: a whole plain image whose size matches the outer header.
uint8_t* Unpack(const uint8_t* p, int32_t size, int64_t pixels, uint32_t* unpackedSize)
{
    const uint32_t declared = U32(p + 8);
    const int64_t most = kHeader + pixels * kMostBytesPerPixel;
    if (declared < kHeader || declared > most) return nullptr;
    auto* inner = static_cast<uint8_t*>(MM_ALLOC(declared));
    unsigned int length = declared;
    const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(inner), &length,
                                              const_cast<char*>(reinterpret_cast<const char*>(p + kHeader)),
                                              static_cast<unsigned int>(size - kHeader), 0, 0);
    const bool agrees = rc == BZ_OK && length >= kHeader && U32(inner) == kPlain && CanFill(length, pixels) &&
                        U16(inner + 4) == U16(p + 4) && U16(inner + 6) == U16(p + 6);
    if (!agrees) {
        MemoryManager::Free(inner);
        return nullptr;
    }
    *unpackedSize = length;
    return inner;
}

}  // namespace

uint8_t* Image_ReadQoif(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size < kHeader) return nullptr;
    const uint32_t magic = U32(p);
    const int32_t w = U16(p + 4), h = U16(p + 6);
    if ((magic != kPlain && magic != kPacked) || w == 0 || h == 0) return nullptr;
    const int64_t pixels = static_cast<int64_t>(w) * h;
    if (pixels > kImageMostPixels || (magic == kPlain && !CanFill(size, pixels))) return nullptr;
    uint32_t innerSize = static_cast<uint32_t>(size);
    uint8_t* inner = magic == kPacked ? Unpack(p, size, pixels, &innerSize) : nullptr;
    if (magic == kPacked && !inner) return nullptr;
    auto* block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(pixels) * 4));
    QoifDecoder decoder{inner ? inner : p, innerSize, kHeader, reinterpret_cast<uint32_t*>(block), pixels};
    const bool ok = decoder.Run();
    MemoryManager::Free(inner);
    if (!ok) {
        MemoryManager::Free(block);
        return nullptr;
    }
    *width = w;
    *height = h;
    return block;
}
