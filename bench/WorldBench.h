// The world the benchmarks of instances and frames run in: built-in
// variables, a harness to compile event code, a global struct and the
// world's hooks and variables.
#pragma once

#include "core/ObjectOps.h"
#include "harness/VMHarness.h"
#include "vm/BuiltinVariables.h"
#include "world/EventBuiltins.h"
#include "world/Instance.h"

inline VMHarness* WorldBench_Start()
{
    Variable_BuiltIn_Init();
    Variable_BuiltIn_AddInstance();
    Variable_BuiltIn_AddGlobals();
    VMHarness* vm = new VMHarness();
    Object_SetGlobal(CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT));
    World_InstallHooks();
    World_InstallVariables();
    return vm;
}
