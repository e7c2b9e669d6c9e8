#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "startup/Program.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/Listing.h"
#include "vm/VMState.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set, clear and the lookup at a hit use the first 255 slots.
constexpr int32_t kUsableSlots = vm::kBreakpointSlots - 1;
constexpr uint32_t kVariableIdMask = 0x07FFFFFFu;
constexpr uint32_t kPatchWord = 0xC0070000u;
constexpr const char* kUnableToEvaluate = "Unable to evaluate";

// The conditions the slots point at, owned here.
std::vector<uint8_t> g_conditions[vm::kBreakpointSlots];

RValue MakeStringValue(const char* text)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    RValue_SetString(&v, text);
    return v;
}

VMBreakpoint* Slots() { return Debug_Link().vm.breakpoints; }

// Self and other of an expression run while no script runs: an instance of
// the debugger's own, in no list, made on first use and kept for the game.
// Only the debugger holds it, so the collector roots it through its hook.
CInstance* g_scratch = nullptr;

CInstance* Scratch()
{
    if (!g_scratch) g_scratch = new CInstance(0, 0, 0, 0, false);
    return g_scratch;
}

CScriptObject* WatchObject() { return g_scratch; }

// The game's end frees it with every other script object.
void ForgetScratch() { g_scratch = nullptr; }

// The word goes back first, so that clearing a slot whose break word is in
// the code (the poll thread's case) leaves the code as it was.
void ClearSlot(int32_t index)
{
    VMBreakpoint& slot = Slots()[index];
    if (slot.armed) std::memcpy(reinterpret_cast<void*>(slot.address), &slot.savedWord, 4);
    slot = VMBreakpoint{};
    g_conditions[index].clear();
    g_conditions[index].shrink_to_fit();
}

int32_t FindSlot(uint64_t address)
{
    for (int32_t i = 0; i < kUsableSlots; ++i)
        if (Slots()[i].address == address) return i;
    return -1;
}

void SetSlot(uint64_t address, const uint8_t* condition, uint32_t length)
{
    if (FindSlot(address) >= 0) return;  // the first condition stays
    if (!Debug_IsBreakpointAddress(uintptr_t(address))) return;
    const int32_t free = FindSlot(vm::kFreeBreakpoint);
    if (free < 0) return;
    VMBreakpoint& slot = Slots()[free];
    g_conditions[free].assign(condition, condition + length);
    slot.address = uintptr_t(address);
    std::memcpy(&slot.savedWord, reinterpret_cast<const void*>(slot.address), 4);
    slot.conditionLength = int32_t(length);
    slot.condition = length ? g_conditions[free].data() : nullptr;
}

// --- Compiled expressions ------------------------------------------------------------

class ExpressionStrings : public IStringTables {
public:
    std::vector<std::string> texts;
    const char* String(int32_t index) const override
    {
        return index >= 0 && size_t(index) < texts.size() ? texts[size_t(index)].c_str() : nullptr;
    }
    const char* SecondString(int32_t index) const override { return String(index); }
};

struct Expression {
    uint32_t watchId = 0;
    std::vector<uint8_t> code;
    ExpressionStrings strings;
    bool resolved = true;
    bool malformed = false;
};

// The word `at` bytes in, when the whole word lies inside the code.
uint8_t* WordAt(Expression& e, int64_t at)
{
    if (at < 0 || at + 4 > int64_t(e.code.size())) {
        e.malformed = true;
        return nullptr;
    }
    return e.code.data() + at;
}

void PatchWord(Expression& e, int64_t at, uint32_t keepMask, uint32_t value)
{
    uint8_t* w = WordAt(e, at);
    if (!w) return;
    uint32_t word;
    std::memcpy(&word, w, 4);
    word = (word & keepMask) | (value & ~keepMask);
    std::memcpy(w, &word, 4);
}

void ReadVariableGroups(DebugRequest& r, Expression& e)
{
    const uint32_t groups = r.Count(8);
    for (uint32_t g = 0; g < groups && !r.Truncated(); ++g) {
        const std::string name = r.String();
        const uint32_t k = r.Count(8);
        for (uint32_t i = 0; i < k; ++i) {
            const int32_t kind = r.S32();
            const int64_t offset = r.U32();
            const int32_t id = Variable_GetIdForKind(name.c_str(), kind);
            if (id < 0) e.resolved = false;
            PatchWord(e, offset + 4, ~kVariableIdMask, uint32_t(id));
        }
    }
}

void ReadFunctionGroups(DebugRequest& r, Expression& e, bool watch)
{
    const uint32_t groups = r.Count(8);
    for (uint32_t g = 0; g < groups && !r.Truncated(); ++g) {
        const std::string name = r.String();
        int32_t id = -1;
        if (!Function_Find(name.c_str(), &id)) id = -1;
        const uint32_t k = r.Count(4);
        for (uint32_t i = 0; i < k; ++i) PatchWord(e, int64_t(r.U32()) + (watch ? 0 : 4), 0, uint32_t(id));
    }
}

// Reads one compiled expression and applies its fix-ups.
Expression ReadExpression(DebugRequest& r, bool watch)
{
    Expression e;
    if (watch) e.watchId = r.U32();
    r.String();  // the source text is not needed
    const uint32_t length = r.U32();
    const uint8_t* code = r.Bytes(length);
    if (!code || length % 4 != 0) e.malformed = true;
    if (code) e.code.assign(code, code + length);
    ReadVariableGroups(r, e);
    ReadFunctionGroups(r, e, watch);
    const uint32_t strings = r.Count(4);
    for (uint32_t i = 0; i < strings; ++i) e.strings.texts.push_back(r.String());
    const uint32_t patches = r.Count(4);
    for (uint32_t i = 0; i < patches; ++i) PatchWord(e, int64_t(r.U32()) - 4, 0, kPatchWord);
    if (r.Truncated()) e.malformed = true;
    return e;
}

// Runs a compiled expression in the paused game, quietly: an error it
// raises, or code that does not verify, gives "Unable to evaluate".
void EvaluateExpression(Expression& e, RValue* result)
{
    *result = {{0.0}, 0, RV_UNSET};
    // Without a loaded game there is nothing to run the expression in.
    if (e.malformed || e.code.empty() || !Code_GetGameCode()) {
        *result = MakeStringValue(kUnableToEvaluate);
        return;
    }
    DebugLinkState& l = Debug_Link();
    CExecContext* current = g_pCurrentExec;
    CInstance* self = current ? current->self : Scratch();
    CInstance* other = current ? current->other : Scratch();
    const GameCodeTable* game = Code_GetGameCode();
    GameCodeTable withStrings = game ? *game : GameCodeTable{};
    withStrings.strings = &e.strings;
    const int32_t mode = l.vm.step.mode;
    l.vm.step.mode = VM_STEP_NONE;
    bool failed;
    {
        ErrorQuietScope quiet;
        g_ErrorState.happened = false;
        Code_SetGameCode(&withStrings);
        auto* bytecode = new CBytecode(int32_t(e.code.size()), 0, 0, e.code.data());
        CCodeObject code("watch", bytecode, 0, 0, 0, 0);
        code.Execute(self, other, result, current ? current->locals : nullptr, current ? current->argc : 0,
                     current ? current->args : nullptr);
        failed = quiet.Failed();
        Code_SetGameCode(game);
    }
    VM_MakeCurrent(current);
    l.vm.step.mode = mode;
    if (failed) {
        RValue_Free(result);
        *result = MakeStringValue(kUnableToEvaluate);
    }
}

void WriteUnevaluated(DebugReply& reply)
{
    RValue value = MakeStringValue(kUnableToEvaluate);
    Debug_WriteValue(value, reply);
    RValue_Free(&value);
}

void WriteWatch(Expression& e, CExecContext* current, DebugReply& reply)
{
    if (!e.resolved) return WriteUnevaluated(reply);
    RValue value;
    VM_MakeCurrent(current);
    EvaluateExpression(e, &value);
    Debug_WriteValue(value, reply);
    RValue_Free(&value);
}

bool EvaluateCodeBuffer(const uint8_t* bytes, int32_t length, RValue* result)
{
    DebugRequest request(bytes, size_t(length > 0 ? length : 0));
    Expression e = ReadExpression(request, false);
    if (e.malformed) return false;
    EvaluateExpression(e, result);
    return RValue_GetKind(result) != RV_STRING;
}

}  // namespace

void Debug_ClearBreakpoints()
{
    for (int32_t i = 0; i < vm::kBreakpointSlots; ++i) ClearSlot(i);
}

void Debug_SuspendBreakpoints()
{
    Debug_Link().vm.suspended = true;
    Debug_DisarmBreakpoints();
}

void Debug_ResumeBreakpoints()
{
    Debug_Link().vm.suspended = false;
    Debug_ArmBreakpoints();
}

void Debug_SetBreakpoints(DebugRequest& request)
{
    DebugLinkState& l = Debug_Link();
    request.Seek(kDebugRequestHeader);
    const uint32_t n = request.Count(16);
    l.breakpointsReceived = true;
    // Words change only while no break word is in the code; whatever was
    // armed is armed again afterwards.
    bool armed = false;
    for (const VMBreakpoint& slot : l.vm.breakpoints) armed |= slot.armed;
    Debug_DisarmBreakpoints();
    for (uint32_t i = 0; i < n && !request.Truncated(); ++i) {
        const uint64_t address = request.U64();
        const uint32_t set = request.U32();
        const uint32_t length = request.U32();
        const uint8_t* condition = request.Bytes(length);
        if (!condition) break;
        if (set == 0) {
            if (const int32_t slot = FindSlot(address); slot >= 0 && address != vm::kFreeBreakpoint) ClearSlot(slot);
        } else if (address != vm::kFreeBreakpoint) {
            SetSlot(address, condition, length);
        }
    }
    if (armed) Debug_ArmBreakpoints();
}

void Debug_StartStep(DebugRequest& request)
{
    DebugLinkState& l = Debug_Link();
    request.Seek(kDebugRequestHeader);
    const int32_t mode = request.S32();
    VM_RecordStepStart(&l.vm.step);
    l.paused = false;
    l.vm.step.mode = mode >= VM_STEP_INTO && mode <= VM_STEP_OUT ? mode : VM_STEP_INTO;
}

void Debug_EvaluateWatches(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(16);
    reply.U32(n);
    CExecContext* current = g_pCurrentExec;
    for (uint32_t i = 0; i < n; ++i) {
        Expression e = ReadExpression(request, true);
        reply.U32(e.watchId);
        // Past the reply limit a watch is not run, and answered as one that cannot be.
        reply.Item([&] { WriteWatch(e, current, reply); }, [&] { WriteUnevaluated(reply); });
    }
}

void Debug_InstallBreakpointHooks()
{
    VM_DebugHooks().evaluateCodeBuffer = EvaluateCodeBuffer;
    GC_Hooks().debuggerWatchObject = WatchObject;
    Program_Steps().freeGame.Add(ForgetScratch);
}
