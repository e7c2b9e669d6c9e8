// The interpreter's process-wide state, in one record. The names the rest
// of the engine uses (g_pCurrentExec, g_CurrentArgs, ...) are references to
// its fields, bound at compile time, so reading them costs what reading a
// plain global costs. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>

class CExecContext;
class CScriptObject;
struct FunctionEntry;

// The exception dispatch that the object model's dispatcher leaves for the
// loops (set while a catch or finally target waits to run).
struct VMPendingDispatch {
    bool pending = false;
    CExecContext* target = nullptr;
    uint8_t* stackPosition = nullptr;
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    int32_t argc = 0;
    RValue* args = nullptr;
    int32_t ownerTop = 0;
};

struct VMStats {
    uint64_t loopEntries;
    uint64_t returns;
};

// A failed element access leaves the index and the length here for the
// caller, which raises "Variable Index [%d] out of range [%d]".
struct ArrayOutOfRange {
    bool flag;
    int32_t index;
    int32_t length;
};

// Where the error report's walk over frames stopped last: valid while the
// context heads the same frame in the same block.
struct VMFrameWalk {
    const void* head = nullptr;
    const uint8_t* block = nullptr;
    int32_t index = -1;
    void* frame = nullptr;
};

namespace vm {
// Largest stack block: a runaway recursion stops here with a script error.
// (Tools lower it through g_VMStackLimit.)
constexpr int64_t kStackLimit = 64ll * 1024 * 1024;
}  // namespace vm

struct VMState {
    CExecContext* currentExec = nullptr;  // chain head: the newest context
    RValue* currentArgs = nullptr;        // argument base of the running call
    int32_t currentArgCount = 0;
    const FunctionEntry* currentBuiltIn = nullptr;
    VMPendingDispatch pendingDispatch;
    // Script code run from native code run from script code: the depth.
    int32_t nesting = 0;
    // Raised around a constructor call by `new`.
    int32_t newAllowance = 0;
    uint32_t branchCount = 0;  // every 4,096th branch pumps the messages
    bool trace = false;        // -trace: name each script run and called
    bool listCode = false;     // list each code object before it runs
    // Preparation gives common runs of instructions one fused handler and
    // struct member accesses a guarded one (tests turn it off to compare
    // with the plain handlers).
    bool fuseRuns = true;
    int64_t stackLimit = vm::kStackLimit;
    VMStats stats = {};
    ArrayOutOfRange arrayOutOfRange = {false, 0, 0};
    CScriptObject* currentArrayHolder = nullptr;
    CScriptObject* savedArrayHolder = nullptr;  // savearef / restorearef
    // Set when a variable read through a target found no instance.
    bool variableNoInstance = false;
    // Caches: the `method` built-in's id, the error report's frame walk and
    // the texts of the sites it described (the report reads them later).
    int32_t methodBuiltIn = -1;
    VMFrameWalk frameWalk;
    std::string siteFile[3];
    std::string siteLine[3];
};

extern VMState g_VM;

inline constexpr CExecContext*& g_pCurrentExec = g_VM.currentExec;
inline constexpr RValue*& g_CurrentArgs = g_VM.currentArgs;
inline constexpr int32_t& g_CurrentArgCount = g_VM.currentArgCount;
inline constexpr const FunctionEntry*& g_CurrentBuiltIn = g_VM.currentBuiltIn;
inline constexpr VMPendingDispatch& g_VMPendingDispatch = g_VM.pendingDispatch;
inline constexpr int32_t& g_VMNewAllowance = g_VM.newAllowance;
inline constexpr uint32_t& g_VMBranchCount = g_VM.branchCount;
inline constexpr bool& g_VMTrace = g_VM.trace;
inline constexpr bool& g_VMListCode = g_VM.listCode;
inline constexpr int64_t& g_VMStackLimit = g_VM.stackLimit;
inline constexpr VMStats& g_VMStats = g_VM.stats;
inline constexpr ArrayOutOfRange& g_ArrayOutOfRange = g_VM.arrayOutOfRange;
inline constexpr CScriptObject*& g_CurrentArrayHolder = g_VM.currentArrayHolder;
inline constexpr bool& g_VariableNoInstance = g_VM.variableNoInstance;
