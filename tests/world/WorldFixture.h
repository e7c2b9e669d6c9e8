// A small world for the tests of this folder: four object types (a base,
// a child of it, a grandchild and an unrelated one), instances made on demand, the world
// hooks installed and a harness to run assembled code.
#pragma once

#include "harness/VMHarness.h"
#include "vm/Values.h"

#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/VMHooks.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

enum : int32_t { kBase = 0, kChild = 1, kLoner = 2, kGrandchild = 3 };

class WorldTest : public testing::Test {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        harness = std::make_unique<VMHarness>();
        global = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Object_SetGlobal(global);
        const char* names[] = {"obj_base", "obj_child", "obj_loner", "obj_grandchild"};
        const int32_t parents[] = {-1, kBase, -1, kChild};
        for (int32_t i = 0; i < 4; ++i) {
            objects[i].m_name = names[i];
            objects[i].m_index = i;
            objects[i].m_parentIndex = parents[i];
            Object_Add(&objects[i]);
        }
        World_InstallHooks();
    }
    void TearDown() override
    {
        harness.reset();
        Instance_DeleteAll();
        Object_FreeAll();
        // No game runs, so the shared prototypes this test made were never
        // rooted: a later test's collection may free them.
        Object_ForgetSharedObjects();
        CScriptObject::Free(global, false);
        VM_ResetHooks();
        Object_Hooks().findInstance = nullptr;
        Object_Hooks().instanceId = nullptr;
        Variable_BuiltIn_Free();
        Function_Shutdown();
    }

    CInstance* Make(int32_t objectIndex) { return Instance_Create(0, 0, nextId++, objectIndex); }

    void SetVar(CScriptObject* object, const char* name, double value)
    {
        RValue v = Real(value);
        Variable_SetValueBySlot(object, Variable_GetOrCreateId(name), kNoIndex, &v);
    }
    std::string Var(CScriptObject* object, const char* name)
    {
        RValue v = {{0.0}, 0, RV_UNSET};
        Variable_GetValueBySlot(object, Variable_GetOrCreateId(name), kNoIndex, &v, false, false);
        std::string shown = ShowValue(v);
        RValue_Free(&v);
        return shown;
    }

    std::string Result(const std::string& text, CScriptObject* self = nullptr)
    {
        const VMRun run = harness->Run(text, {}, ObjectAsInstance(self));
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    std::unique_ptr<VMHarness> harness;
    CScriptObject* global = nullptr;
    CObjectType objects[4];
    int32_t nextId = 100001;
};
