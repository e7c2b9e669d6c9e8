// A fixture that gives each test a clean object world with fresh variable
// tables, empty hooks and an empty collector.
#pragma once

#include "core/Error.h"
#include "core/ScriptObject.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Every test starts with no objects, no shared prototypes, a fresh error
// state and hooks, and ends by freeing what it made.
class ObjectTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static int32_t Id(const char* name);
    static RValue Real(double d) { return {{d}, 0, RV_NUMBER}; }
    static RValue Undefined() { return {{0.0}, 0, RV_UNDEFINED}; }
    static RValue Str(const char* text);
    static RValue Obj(CScriptObject* o);
    static std::string Text(const RValue* v);
    static CScriptObject* NewStruct();
};

// Frees every object in the slot table and forgets the shared ones.
void FreeAllObjects();
