// Random text through the number readers and the getters' number
// conversion. None may read past the text's terminator or hit undefined
// behaviour, and the readers must agree with each other where their forms
// overlap.
#include "vm/ArgGetters.h"
#include "vm/NumberParse.h"

#include <cerrno>
#include <cmath>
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

bool PlainDecimal(const char* t)
{
    const char* p = t + (*t == '-' || *t == '+');
    if (!*p) return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

void Check(const char* text)
{
    g_StrictNumberParsing = true;
    int32_t i32;
    int64_t strict64, lenient64;
    double strictReal, lenientReal;
    const bool ok32 = String_ToInt32(text, &i32);
    const bool okStrict64 = String_ToInt64(text, &strict64);
    const bool okStrictReal = String_ToReal(text, &strictReal);
    g_StrictNumberParsing = false;
    const bool okLenient64 = String_ToInt64(text, &lenient64);
    const bool okLenientReal = String_ToReal(text, &lenientReal);
    g_StrictNumberParsing = true;

    // Strictness only decides success, never the value read.
    if (strict64 != lenient64) abort();
    if (okStrict64 && !okLenient64) abort();
    if (okStrictReal && !okLenientReal) abort();
    if (!(strictReal == lenientReal || (std::isnan(strictReal) && std::isnan(lenientReal)))) abort();
    // A whole-text int32 is a whole-text int64 within the int32 range.
    if (ok32 && (!okStrict64 || (strict64 > INT32_MIN && strict64 < INT32_MAX && strict64 != i32))) abort();

    // Plain decimal integers read as the C library reads them.
    if (PlainDecimal(text)) {
        errno = 0;
        const long long expected = strtoll(text, nullptr, 10);
        if (!okStrict64 || strict64 != expected) abort();
    }

    bool b = false;
    String_ToBool(text, &b);

    RValue n;
    JS_StringToNumber(text, false, &n);
    RValue n64;
    JS_StringToNumber(text, true, &n64);
    if (RValue_GetKind(&n) != RV_NUMBER && RValue_GetKind(&n) != RV_INT64) abort();

    // The getters take digit-led strings without raising.
    if (text[0] >= '0' && text[0] <= '9') {
        ScriptString record{const_cast<char*>(text), {1}, -1};
        RValue arg;
        arg.str = &record;
        arg.flags = 0;
        arg.kind = RV_STRING;
        QZGI32(&arg, 0);
        QZGU32(&arg, 0);
        QZGI64(&arg, 0);
        QZGR(&arg, 0);
        QZGF(&arg, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* text = Text(data, size);
    Check(text);
    free(text);
    return 0;
}
