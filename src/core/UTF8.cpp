#include "core/UTF8.h"

#include <cstddef>
#include <cstring>
#include <cwctype>

namespace {

// Decodes the sequence at p and stores its byte count in *size. A NUL
// inside a multi-byte sequence ends it early (the NUL is not part of it), so
// a text cut off mid-character is never read past its terminator.
inline int Decode(const unsigned char* p, int* size)
{
    unsigned lead = p[0];
    if (lead < 0x80) {
        *size = 1;
        return static_cast<int>(lead);
    }
    int count;
    unsigned code;
    if ((lead & 0xF8) == 0xF0) {
        count = 4;
        code = lead & 0x07;
    } else if (lead & 0x20) {
        count = 3;
        code = lead & 0x0F;
    } else {
        count = 2;
        code = lead & 0x1F;
    }
    int i = 1;
    for (; i < count && p[i] != 0; ++i) code = code << 6 | (p[i] & 0x3F);
    *size = i;
    return static_cast<int>(code << (6 * (count - i)));
}

inline const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

int Next(const char*& p)
{
    int size;
    int code = Decode(Bytes(p), &size);
    p += size;
    return code;
}

}  // namespace

int UTF8_DecodeChar(const char* p)
{
    int size;
    return Decode(Bytes(p), &size);
}

int UTF8_NextChar(const char** p) { return Next(*p); }

int UTF8_NextChar(char** p)
{
    const char* q = *p;
    int code = Next(q);
    *p += q - *p;
    return code;
}

int UTF8_EncodeChar(char* out, uint32_t c)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18 & 0x07));
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

int UTF8_Length(const char* text)
{
    // Find the end first so that the word loop never touches a byte past the
    // terminator, then count continuation bytes eight at a time: bit 7 set
    // and bit 6 clear in the same byte.
    size_t n = strlen(text);
    const unsigned char* p = Bytes(text);
    size_t continuation = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        continuation += static_cast<size_t>(__builtin_popcountll(w & ~(w << 1) & 0x8080808080808080ull));
    }
    for (; i < n; ++i) continuation += (p[i] & 0xC0) == 0x80;
    return static_cast<int>(n - continuation);
}

int UTF8_CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        int ca = Next(a);
        int cb = Next(b);
        // Lower-case mappings compare as 16-bit units, so two code points can
        // match here yet differ; ending on either text's NUL keeps the walk
        // inside both texts.
        bool same = static_cast<uint16_t>(towlower(static_cast<wint_t>(ca))) ==
                    static_cast<uint16_t>(towlower(static_cast<wint_t>(cb)));
        if (!same || ca == 0 || cb == 0) return ca - cb;
    }
}

int UTF8_CompareN(const char* a, const char* b, int n)
{
    for (;;) {
        int ca = Next(a);
        int cb = Next(b);
        if (ca != cb || n <= 1) return ca - cb;
        --n;
        if (ca == 0) return 0;
    }
}

bool UTF8_IsSpaceAt(const char* p)
{
    int c = UTF8_DecodeChar(p);
    if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x2060: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200D;
    }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2)
{
    const int want1 = static_cast<signed char>(c1);
    const int want2 = static_cast<signed char>(c2);
    const char* p = text + strlen(text);
    for (;;) {
        int c = UTF8_DecodeChar(p);
        if (c == want1 || c == want2) return p;
        if (p == text) return nullptr;
        // Back to the lead byte of the previous character, never before the start.
        do --p;
        while (p != text && (*Bytes(p) & 0xC0) == 0x80);
    }
}
