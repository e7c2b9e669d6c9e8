// The drawing built-ins as scripts reach them: registered by the real
// registrar into a fresh function table and called by name.
#pragma once

#include "support/MainThread.h"
#include "vm/RaiseCapture.h"
#include "vm/Values.h"

#include "core/RValue.h"
#include "draw/DrawBuiltins.h"
#include "gfx/DrawColour.h"
#include "vm/FunctionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct DrawCalls {
    static void Register()
    {
        Function_Shutdown();
        InitGraphicFunctions();
    }
    // Calls the built-in; the caller frees the result.
    static RValue Call(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, self, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static double Number(const char* name, std::vector<RValue> args = {})
    {
        const RValue r = Call(name, std::move(args));
        EXPECT_EQ(RV_NUMBER, RValue_GetKind(&r)) << name;
        return r.real;
    }
    // The message the call raises ("" when none).
    static std::string Raised(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr)
    {
        return RaisedBy([&] {
            RValue r = Call(name, args, self);
            RValue_Free(&r);
        });
    }
};
