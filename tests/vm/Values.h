// Value makers for the tests of this folder.
#pragma once

#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptString.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline RValue MakeValue(uint32_t kind, int64_t payload)
{
    RValue v;
    v.i64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}
inline RValue Real(double d)
{
    RValue v = MakeValue(RV_NUMBER, 0);
    v.real = d;
    return v;
}
inline RValue Bool(double d)
{
    RValue v = MakeValue(RV_BOOL, 0);
    v.real = d;
    return v;
}
inline RValue Int32(int32_t i) { return MakeValue(RV_INT32, static_cast<uint32_t>(i)); }
inline RValue Int64(int64_t i) { return MakeValue(RV_INT64, i); }
inline RValue Ref(int32_t code, int32_t index)
{
    return MakeValue(RV_REF, static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32 |
                                                 static_cast<uint32_t>(index)));
}
inline RValue Undefined() { return MakeValue(RV_UNDEFINED, 0); }
inline RValue Kind(uint32_t kind) { return MakeValue(kind, 0); }

// A string value over a static text that nothing frees (negative length).
struct StaticString {
    ScriptString record;
    explicit StaticString(const char* text) : record{const_cast<char*>(text), {1}, -1} {}
    RValue Value()
    {
        RValue v = MakeValue(RV_STRING, 0);
        v.str = &record;
        return v;
    }
};

// Values a test makes and uses to its end (strings, call results), released
// together when the fixture tears down.
class KeptValues {
public:
    RValue Keep(RValue v)
    {
        m_values.push_back(v);
        return v;
    }
    void FreeAll()
    {
        for (RValue& v : m_values) RValue_Free(&v);
        m_values.clear();
    }

private:
    std::vector<RValue> m_values;
};

// A result as text for comparisons: "real 3", "bool 1", "int64 5",
// "string abc", "undefined", "array [real 1] [real 2]", else "kind N".
// realFormat prints reals ("%g", or "%.17g" where every digit matters).
inline std::string ShowValue(const RValue& v, const char* realFormat = "%g")
{
    char text[64];
    switch (RValue_GetKind(&v)) {
    case RV_NUMBER:
        return std::string("real ") + (snprintf(text, sizeof text, realFormat, v.real), text);
    case RV_BOOL:
        snprintf(text, sizeof text, "bool %g", v.real);
        return text;
    case RV_INT64:
        snprintf(text, sizeof text, "int64 %lld", static_cast<long long>(v.i64));
        return text;
    case RV_STRING:
        return std::string("string ") + (v.str && v.str->text ? v.str->text : "");
    case RV_UNDEFINED:
        return "undefined";
    case RV_ARRAY: {
        std::string all = "array";
        for (int32_t i = 0; i < v.arr->length; ++i) all += " [" + ShowValue(v.arr->items[i], realFormat) + "]";
        return all;
    }
    default:
        snprintf(text, sizeof text, "kind %u", RValue_GetKind(&v));
        return text;
    }
}
