// The library's built-ins as scripts reach them: registered by the real
// registrars into a fresh function table and called by name, so that
// registration, argument getters and results are checked together.
#pragma once

#include "support/MainThread.h"
#include "vm/RaiseCapture.h"
#include "vm/Values.h"

#include "core/RValue.h"
#include "stdlib/Stdlib.h"
#include "vm/FunctionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Shutdown();
        InitMathFunctions();
        InitMiscFunctions();
    }
    void TearDown() override { Function_Shutdown(); }

    // Calls the built-in; the caller frees the result.
    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static double Number(const char* name, std::vector<RValue> args = {})
    {
        const RValue r = Call(name, std::move(args));
        EXPECT_TRUE(RValue_GetKind(&r) == RV_NUMBER || RValue_GetKind(&r) == RV_BOOL) << name << ": " << ShowValue(r);
        return r.real;
    }
    static std::string Shown(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        std::string text = ShowValue(r, "%.17g");
        RValue_Free(&r);
        return text;
    }
    // The message the call raises ("" when none).
    static std::string Raised(const char* name, std::vector<RValue> args = {})
    {
        return RaisedBy([&] {
            RValue r = Call(name, args);
            RValue_Free(&r);
        });
    }
};
