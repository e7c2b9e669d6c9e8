/*
 * Turns bytes into Base64 text and back without allocating: callers bring the buffers and can size
 * them with the two length functions. Encoding packs three bytes into a 24-bit group and writes it
 * as four characters; decoding gathers four 6-bit values into such a group and writes three bytes,
 * dropping what does not fit. Calls share no changing state.
 */
#include "stdlib/Base64.h"

#include "core/Error.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a character, -1 outside the alphabet (and for "=").
int32_t SixBits(uint8_t c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int32_t Base64_EncodedLength(int32_t length) { return length <= 0 ? 0 : (length + 2) / 3 * 4; }

void base64_encode(const void* bytes, int32_t length, char* output, int32_t capacity)
{
    const int32_t encoded = Base64_EncodedLength(length);
    if (encoded + 1 > capacity) {
        Error_Raise("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                    encoded, capacity);
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* out = output;
    for (int32_t i = 0; i < length; i += 3) {
        const int32_t left = length - i;
        // Bytes missing at the end count as zero bits: the single byte 0x4D gives the group
        // 0x4D0000 and the text "TQ==".
        const uint32_t group = (uint32_t(in[i]) << 16) | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0u) |
                               (left > 2 ? uint32_t(in[i + 2]) : 0u);
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = left > 2 ? kAlphabet[group & 63] : '=';
    }
    *out = '\0';
}

int32_t Base64_Decode(const char* text, int32_t capacity, uint8_t* output, bool terminate)
{
    const int32_t room = terminate ? capacity - 1 : capacity;
    int32_t stored = 0;
    uint32_t group = 0;
    int32_t have = 0;
    auto put = [&](uint8_t byte) {
        if (stored < room) output[stored++] = byte;
    };
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); text && *p; ++p) {
        const int32_t bits = SixBits(*p);
        if (bits < 0) break;
        group = (group << 6) | uint32_t(bits);
        if (++have == 4) {
            put(uint8_t(group >> 16));
            put(uint8_t(group >> 8));
            put(uint8_t(group));
            group = 0;
            have = 0;
        }
    }
    // Two leftover characters hold 12 bits, so a shift by 4 leaves one byte; three hold 18, giving
    // bytes at shifts 10 and 2. One alone is too short for a byte.
    if (have >= 2) put(uint8_t(group >> (6 * have - 8)));
    if (have == 3) put(uint8_t(group >> 2));
    if (terminate && capacity > 0) output[stored] = 0;
    return stored;
}

int32_t Base64_DecodedLength(const char* text)
{
    const int32_t length = text ? static_cast<int32_t>(strlen(text)) : 0;
    const int32_t rounded = (length + 3) / 4 * 4;
    int32_t last = 0;
    // Counts the valid characters after the first in the last group, which equals its bytes:
    // "TQ==" counts only the Q and gives 1.
    for (int32_t i = rounded - 3; i > 0 && i < length && SixBits(uint8_t(text[i])) >= 0; ++i) ++last;
    return 3 * (rounded - 4) / 4 + last;
}
