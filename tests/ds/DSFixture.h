// What the ds tests share: value makers, the raised-message reader and a
// fixture that calls the registered built-ins by name.
#pragma once

#include "vm/RaiseCapture.h"

#include "core/Error.h"
#include "ds/DSCore.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dstest {

inline RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }
inline RValue I32(int32_t i)
{
    RValue v = {{0.0}, 0, RV_INT32};
    v.i32 = i;
    return v;
}
inline RValue I64(int64_t i)
{
    RValue v = {{0.0}, 0, RV_INT64};
    v.i64 = i;
    return v;
}
inline RValue Ref(int32_t kind, int32_t index)
{
    RValue v = {{0.0}, 0, RV_REF};
    v.i64 = RefKind_MakeHandle(kind, index);
    return v;
}
inline RValue Undef() { return RValue{{0.0}, 0, RV_UNDEFINED}; }

// The raised message without the report's lines about where it happened.
inline std::string Raised(const std::function<void()>& code)
{
    std::string text = RaisedBy(code);
    const std::string marker = "for object <undefined>:\n";
    const size_t at = text.find(marker);
    if (at != std::string::npos) text = text.substr(at + marker.size());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
inline RValue Str(const char* s)
{
    RValue v = Undef();
    RValue_InitString(&v, s);
    return v;
}

class DS : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool registered = false;
        if (!registered) InitDSFunctions();
        registered = true;
    }
    // Every test starts from empty tables and leaves them so.
    void SetUp() override { DS_FreeAll(); }
    void TearDown() override { DS_FreeAll(); }

    // Calls a registered built-in by name; the result is owned by the caller.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undef();
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    }
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        return r.real;
    }
    static std::string Text(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::string s = RValue_GetKind(&r) == RV_STRING && r.str && r.str->text ? r.str->text : "";
        RValue_Free(&r);
        return s;
    }
    static RValue NewMap() { return Call("ds_map_create", {}); }
    static RValue NewList() { return Call("ds_list_create", {}); }
};

}  // namespace dstest
