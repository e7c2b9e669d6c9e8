// Random bytes through the UTF-8 routines. They do not validate, but none
// may read past the terminator of its text, and encoding what was decoded
// must decode back to the same code point.
#include "core/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// An exactly sized NUL-terminated heap copy, so that AddressSanitizer sees
// any read beyond the terminator.
char* Text(const uint8_t* data, size_t size)
{
    auto* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    return text;
}

void Walk(const char* text)
{
    const size_t bytes = strlen(text);
    if (static_cast<size_t>(UTF8_Length(text)) > bytes) abort();
    const char* p = text;
    size_t steps = 0;
    for (;;) {
        int c = UTF8_NextChar(&p);
        if (c == 0) break;
        if (++steps > bytes) abort();
        char encoded[4];
        UTF8Writer writer{encoded};
        writer.PutChar(static_cast<uint32_t>(c));
        if (writer.cursor - encoded > 4) abort();
        if (UTF8_DecodeChar(encoded) != c) abort();
    }
    // A decoded 0 (an overlong or cut-off sequence) may end the walk early,
    // but never beyond the terminator.
    if (p > text + bytes + 1) abort();
    for (const char* q = text; *q; ++q) {
        UTF8_DecodeChar(q);
        UTF8_IsSpaceAt(q);
    }
    UTF8_FindLastOf(text, '/', '\\');
    UTF8_FindLastOf(text, '\0', 'a');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t half = size / 2;
    char* a = Text(data, half);
    char* b = Text(data + half, size - half);
    Walk(a);
    Walk(b);
    UTF8_CompareNoCase(a, b);
    UTF8_CompareNoCase(b, a);
    UTF8_CompareN(a, b, static_cast<int>(size));
    UTF8_CompareN(b, a, 3);
    free(a);
    free(b);
    return 0;
}
