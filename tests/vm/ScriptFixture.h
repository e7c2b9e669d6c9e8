// A fixture for programs run through the harness: the built-in variables
// (argument0 names an argument) and the built-in t_callstack, which gives
// the call stack text where it is called.
#pragma once

#include "core/MemoryManager.h"
#include "vm/BuiltinVariables.h"
#include "vm/CallStack.h"
#include "vm/FunctionTable.h"

#include <gtest/gtest.h>

class ScriptFixture : public ::testing::Test {
protected:
    static void CallStackText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
    {
        char* text = VM_GetCallStackText();
        result.str = ScriptString_Create(text);
        result.kind = RV_STRING;
        MemoryManager::Free(text);
    }

    void SetUp() override
    {
        Function_Shutdown();
        Function_Add("t_callstack", CallStackText, 0);
        CallStack_RegisterFunctions();
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
    }
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        Function_Shutdown();
    }
};
