// Arrays, strings and callables for the array and string built-in tests,
// and a compact text of results: 1, 'a', u (undefined), [1,'a'].
#pragma once

#include "LibraryFixture.h"

#include "core/ScriptMethod.h"
#include "ds/DSValue.h"
#include "stdlib/ArrayBuiltins.h"
#include "core/ScriptObject.h"
#include "vm/ValueMakers.h"

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

// The containers' order and sort, as the program installs them.
class SortHooksEnvironment : public testing::Environment {
public:
    void SetUp() override { Array_SortHooks() = {RValue_Compare, DS_SortCells}; }
};
inline testing::Environment* const g_sortHooksEnvironment = testing::AddGlobalTestEnvironment(new SortHooksEnvironment);

// A string value whose record lives as long as the test program (its
// count never reaches zero), so that arguments need no freeing.
inline RValue Str(const char* text)
{
    struct Kept {
        std::string text;
        ScriptString record;
    };
    static std::deque<Kept> kept;
    Kept& k = kept.emplace_back();
    k.text = text;
    k.record.text = k.text.data();
    k.record.refCount = 1 << 30;
    k.record.length = -1;
    RValue v = MakeValue(RV_STRING, 0);
    v.str = &k.record;
    return v;
}

inline RValue Arr(std::initializer_list<RValue> values)
{
    ScriptArray* a = Array_Create();
    for (const RValue& v : values) a->Push(&v);
    RValue out = MakeValue(RV_ARRAY, 0);
    out.arr = a;
    return out;
}

inline RValue Reals(std::initializer_list<double> values)
{
    ScriptArray* a = Array_Create();
    for (double d : values) {
        const RValue v = Real(d);
        a->Push(&v);
    }
    RValue out = MakeValue(RV_ARRAY, 0);
    out.arr = a;
    return out;
}

// The built-in's result (the caller frees it), outside the fixture.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = Undefined();
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// The raised report holds the message as one whole line.
inline bool HasMessage(const std::string& raised, const std::string& message)
{
    return ("\n" + raised + "\n").find("\n" + message + "\n") != std::string::npos;
}

// A method object whose call runs the handler.
inline RValue Fn(TRoutine handler)
{
    RValue m = Undefined();
    RValue_NewMethod(&m);
    static_cast<CScriptMethod*>(m.obj)->m_builtin = handler;
    return m;
}

inline std::string Compact(const RValue& v)
{
    char text[64];
    switch (RValue_GetKind(&v)) {
    case RV_NUMBER:
    case RV_BOOL:
        snprintf(text, sizeof text, "%.10g", v.real);
        return text;
    case RV_INT32:
        return "i" + std::to_string(v.i32);
    case RV_INT64:
        return "l" + std::to_string(v.i64);
    case RV_STRING:
        return std::string("'") + (v.str && v.str->text ? v.str->text : "") + "'";
    case RV_UNDEFINED:
        return "u";
    case RV_UNSET:
        return "unset";
    case RV_ARRAY: {
        std::string all = "[";
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i) all += (i ? "," : "") + Compact(v.arr->items[i]);
        return all + "]";
    }
    default:
        snprintf(text, sizeof text, "kind %u", RValue_GetKind(&v));
        return text;
    }
}

// The compact text of a result, which is freed.
inline std::string Taken(RValue r)
{
    std::string text = Compact(r);
    RValue_Free(&r);
    return text;
}
