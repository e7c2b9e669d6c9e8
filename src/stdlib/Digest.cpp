/*
 * Computes MD5 and SHA-1 digests of memory, strings and files, and offers them to scripts together
 * with base64. A digest starts from a fresh context, takes data in pieces of any size, is finished
 * once and is then read as lowercase hex. The contexts hold a partly filled 64-byte block between
 * calls, so the way the data is cut up does not change the result. The "unicode" built-ins first
 * turn UTF-8 text into 16-bit units and hash their bytes, which gives other digests than the
 * "utf8" ones for the same non-empty text.
 */
#include "stdlib/Digest.h"

#include "platform/Files.h"
#include "stdlib/Base64.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// n must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One additive constant for each of the 64 steps, picked by the step number in MD5_Transform. A
// change to any entry breaks agreement with standard MD5.
const uint32_t kMD5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Four rotations for each round, used in turn. Step 18 lies in round 1 and takes entry 1 * 4 + 2 =
// 6, a rotation by 14.
const int kMD5Shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

std::string Hex(const uint8_t* bytes, int32_t n)
{
    std::string text;
    // Two digits and the terminator.
    char two[3];
    for (int32_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

}  // namespace

// Mixes one 64-byte block into the state. The words are put together byte by byte, lowest first,
// so neither the host's byte order nor the block's alignment matters.
void MD5_Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each round has its own mixing function and its own order g through the 16 words. The
        // mask is a modulo by 16: step 17 reads word (5 * 17 + 1) & 15 = 6.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        // Worked out before the registers shift, because it needs the old values of all four.
        const uint32_t next = b + Rotl(a + f + kMD5Sines[i] + x[g], kMD5Shifts[(i / 16) * 4 + (i & 3)]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the earlier state, not stored over it, so the digest depends
    // on all blocks so far.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Fills the pending block and transforms it whenever it reaches 64 bytes. A block is never left
// full between calls, which MD5_Final relies on.
void MD5_Update(MD5Context& context, const void* bytes, size_t length)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    // The fill level comes from the bit count, so it must be read before the count is advanced.
    // After 70 bytes the count is 560 and the index (560 >> 3) & 63 = 6.
    size_t index = (context.count[0] >> 3) & 63;
    // Joined to 64 bits so that a carry out of the low word reaches the high one.
    const uint64_t bits = (uint64_t(context.count[1]) << 32 | context.count[0]) + uint64_t(length) * 8;
    context.count[0] = uint32_t(bits);
    context.count[1] = uint32_t(bits >> 32);
    while (length > 0) {
        // Takes what still fits: with 60 bytes pending, 100 new ones go in as 4, 64 and 32.
        const size_t take = std::min(length, 64 - index);
        memcpy(context.block + index, in, take);
        index += take;
        in += take;
        length -= take;
        if (index == 64) {
            MD5_Transform(context.state, context.block);
            index = 0;
        }
    }
}

// Pads the message and writes the digest. Call it once for each context, because a second call
// would hash the padding as data.
void MD5_Final(MD5Context& context)
{
    uint8_t bits[8];
    // The length is saved first, since the padding goes through MD5_Update and advances the count.
    for (int i = 0; i < 8; ++i) bits[i] = uint8_t(context.count[i / 4] >> (8 * (i & 3)));
    const size_t index = (context.count[0] >> 3) & 63;
    static const uint8_t kPad[64] = {0x80};
    // Pads up to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is
    // added: 10 pending bytes take 46, and 56 take 64, the most ever needed from kPad.
    MD5_Update(context, kPad, index < 56 ? 56 - index : 120 - index);
    // These 8 bytes complete the block and so trigger the last transform.
    MD5_Update(context, bits, 8);
    for (int i = 0; i < 16; ++i) context.digest[i] = uint8_t(context.state[i / 4] >> (8 * (i & 3)));
}

// Mixes the full block into the state. The words are read highest byte first, the reverse of MD5.
void SHA1_Transform(SHA1Context& context)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = context.block + 4 * i;
        w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // Extends the 16 message words to the 80 the steps use; each new word depends only on earlier
    // ones.
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = context.state[0], b = context.state[1], c = context.state[2], d = context.state[3],
             e = context.state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
    context.state[4] += e;
    // The block is used up, so SHA1_Input and SHA1_Final can go on filling from its start.
    context.index = 0;
}

// Adds data byte by byte. Once the digest is finished or the length has overflowed, further input
// is ignored.
void SHA1_Input(SHA1Context& context, const void* bytes, size_t length)
{
    if (context.computed || context.corrupted) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        context.block[context.index++] = in[i];
        context.lengthLow += 8;
        // The length is counted in bits across two fields: a low part that wraps to zero carries
        // into the high one, and a wrap of both marks the context corrupted.
        if (context.lengthLow == 0 && ++context.lengthHigh == 0) {
            context.corrupted = true;
            return;
        }
        if (context.index == 64) SHA1_Transform(context);
    }
}

// Pads and finishes the digest. The computed flag makes a second call harmless, as padding again
// would alter the state.
void SHA1_Final(SHA1Context& context)
{
    if (context.computed) return;
    // There is room for this byte, because SHA1_Input empties a block as soon as it is full.
    context.block[context.index++] = 0x80;
    // Beyond 56 the length no longer fits, so this block is filled up and a further one carries
    // it. With 55 data bytes the index is 56 and one block is enough; with 56 it is 57 and two are
    // needed.
    if (context.index > 56) {
        while (context.index < 64) context.block[context.index++] = 0;
        SHA1_Transform(context);
    }
    while (context.index < 56) context.block[context.index++] = 0;
    // The bit length goes last, high part first and each part highest byte first.
    for (int i = 0; i < 4; ++i) {
        context.block[56 + i] = uint8_t(context.lengthHigh >> (24 - 8 * i));
        context.block[60 + i] = uint8_t(context.lengthLow >> (24 - 8 * i));
    }
    SHA1_Transform(context);
    context.computed = true;
}

std::string MD5_Text(const MD5Context& finished) { return Hex(finished.digest, 16); }

std::string SHA1_Text(const SHA1Context& finished)
{
    char text[41];
    // Each write puts 8 digits and a terminator, which the next write covers. The last terminator
    // lands at index 40, the end of the array.
    for (int i = 0; i < 5; ++i) snprintf(text + 8 * i, 9, "%08x", finished.state[i]);
    return text;
}

std::string MD5_Of(const void* bytes, size_t length)
{
    MD5Context c;
    MD5_Update(c, bytes, length);
    MD5_Final(c);
    return MD5_Text(c);
}

std::string SHA1_Of(const void* bytes, size_t length)
{
    SHA1Context c;
    SHA1_Input(c, bytes, length);
    SHA1_Final(c);
    return SHA1_Text(c);
}

namespace {

// One code point; a sequence cut short by the terminator stops at it
// rather than reading past it.
uint32_t NextCodePoint(const uint8_t*& p)
{
    const uint8_t lead = *p++;
    int more = 0;
    uint32_t value = lead;
    if (lead >= 0x80) {
        // The four-byte form has to be tested first, because its lead byte also has the 0x20 bit
        // set. The bytes E2 82 AC take the three-byte branch and give 0x20AC.
        if ((lead & 0xF8) == 0xF0) { more = 3; value = lead & 0x07; }
        else if (lead & 0x20) { more = 2; value = lead & 0x0F; }
        else { more = 1; value = lead & 0x1F; }
    }
    for (; more > 0; --more) {
        if (*p == 0) return 0;
        value = (value << 6) | (*p++ & 0x3F);
    }
    return value;
}

// Walks the text as 16-bit units. Counting and writing share this walk, so the two always agree on
// the number. A null text has no units.
template <class Visit>
void ForEachUnit(const char* text, Visit visit)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (p && *p) {
        const uint32_t cp = NextCodePoint(p);
        if (cp == 0) break;
        visit(uint16_t(cp));
        if (cp > 0xFFFF) visit(uint16_t(cp >> 16));
    }
}

}  // namespace

int32_t UTF8_CountUnits16(const char* text)
{
    int32_t n = 0;
    ForEachUnit(text, [&](uint16_t) { ++n; });
    return n;
}

// Writes a closing zero as well, so out needs room for UTF8_CountUnits16(text) + 1 units.
void UTF8_ToUnits16(const char* text, uint16_t* out)
{
    ForEachUnit(text, [&](uint16_t u) { *out++ = u; });
    *out = 0;
}

// Hashes a file in blocks, feeding only the context that was asked for. If the file is not found
// or can't be opened, it returns false and leaves out untouched; an empty file still gives the
// digest of no bytes.
bool Digest_File(const char* name, bool sha1, std::string& out)
{
    const std::string path = File_FindForReading(name);
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    MD5Context md5;
    SHA1Context sha;
    uint8_t block[2048];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
        if (sha1) SHA1_Input(sha, block, n);
        else MD5_Update(md5, block, n);
    }
    std::fclose(f);
    if (sha1) SHA1_Final(sha);
    else MD5_Final(md5);
    out = sha1 ? SHA1_Text(sha) : MD5_Text(md5);
    return true;
}

namespace {

void SetText(RValue& result, const std::string& text) { RValue_InitString(&result, text.c_str()); }

// The 16-bit unit form as little-endian bytes.
std::vector<uint8_t> UnitBytes(const char* text)
{
    // The extra unit is for the terminator that UTF8_ToUnits16 writes.
    std::vector<uint16_t> units(size_t(UTF8_CountUnits16(text)) + 1);
    UTF8_ToUnits16(text, units.data());
    std::vector<uint8_t> bytes;
    // Stops before the terminator so that it isn't hashed. The text "A" gives the bytes 41 00.
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        bytes.push_back(uint8_t(units[i]));
        bytes.push_back(uint8_t(units[i] >> 8));
    }
    return bytes;
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* text = QZGS(args, 0);
    const int32_t n = static_cast<int32_t>(strlen(text));
    std::vector<char> out(size_t(Base64_EncodedLength(n)) + 1);
    base64_encode(text, n, out.data(), static_cast<int32_t>(out.size()));
    RValue_InitString(&result, out.data());
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* text = QZGS(args, 0);
    const int32_t n = Base64_DecodedLength(text);
    // A length of zero or less still leaves one byte, and the buffer starts zeroed, so there is
    // always something to point at.
    std::vector<uint8_t> out(size_t(n > 0 ? n : 0) + 1);
    Base64_Decode(text, static_cast<int32_t>(out.size()), out.data(), true);
    // Passed on as a zero-terminated string, so the result ends at the first zero byte of the
    // decoded data.
    RValue_InitString(&result, reinterpret_cast<const char*>(out.data()));
}

void F_MD5Utf8(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* text = QZGS(args, 0);
    SetText(result, MD5_Of(text, strlen(text)));
}

void F_MD5Unicode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::vector<uint8_t> bytes = UnitBytes(QZGS(args, 0));
    SetText(result, MD5_Of(bytes.data(), bytes.size()));
}

void F_SHA1Utf8(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* text = QZGS(args, 0);
    SetText(result, SHA1_Of(text, strlen(text)));
}

void F_SHA1Unicode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::vector<uint8_t> bytes = UnitBytes(QZGS(args, 0));
    SetText(result, SHA1_Of(bytes.data(), bytes.size()));
}

// One body for md5_file and sha1_file. The outcome of Digest_File is not checked: when it fails,
// text is still empty and the script receives an empty string.
template <bool kSha1>
void F_FileDigest(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    std::string text;
    Digest_File(QZGS(args, 0), kSha1, text);
    SetText(result, text);
}

}  // namespace

void InitDigestFunctions()
{
    Function_Add("base64_encode", F_Base64Encode, 1);
    Function_Add("base64_decode", F_Base64Decode, 1);
    Function_Add("md5_string_utf8", F_MD5Utf8, 1);
    Function_Add("md5_string_unicode", F_MD5Unicode, 1);
    Function_Add("md5_file", F_FileDigest<false>, 1);
    Function_Add("sha1_string_utf8", F_SHA1Utf8, 1);
    Function_Add("sha1_string_unicode", F_SHA1Unicode, 1);
    Function_Add("sha1_file", F_FileDigest<true>, 1);
}
