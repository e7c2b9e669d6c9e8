// Number text round trips: any text that reads as a finite number, and any
// 8 bytes taken as a double, must print as a text that reads back as the
// same double (text -> number -> text -> number), and printing that number
// again must give the same text.
#include "core/NumberText.h"
#include "core/RValue.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

double Read(const char* text)
{
    RValue v;
    JS_StringToNumber(text, false, &v);
    return RValue_GetKind(&v) == RV_INT64 ? static_cast<double>(v.i64) : v.real;
}

bool Same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

void RoundTrip(double d)
{
    char text[kNumberTextSize];
    char* end = JS_FormatNumber(d, text);
    if (end != text + strlen(text) || end >= text + kNumberTextSize) abort();
    const double back = Read(text);
    if (std::isnan(d)) {
        if (!std::isnan(back)) abort();
        return;
    }
    // Both zeros print as "0".
    if (d == 0 ? back != 0 || std::signbit(back) : !Same(back, d)) abort();
    char again[kNumberTextSize];
    JS_FormatNumber(back, again);
    if (strcmp(text, again) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exactly sized copy, so that AddressSanitizer sees any read past the
    // terminator.
    auto* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    RoundTrip(Read(text));
    free(text);
    if (size >= sizeof(double)) {
        double d;
        memcpy(&d, data, sizeof d);
        RoundTrip(d);
    }
    return 0;
}
