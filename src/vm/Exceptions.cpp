// The interpreter's side of script exceptions: try records in call frames,
// the search for an enclosing try block, unwinding to it and resuming at
// its catch or finally code, and the object model's other interpreter
// entries (script functions, constructors by id, the call stack text).
#include "vm/Exceptions.h"
#include "vm/RefKind.h"

#include "core/GCOwnerStack.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "vm/BuiltinVariables.h"
#include "vm/CallStack.h"
#include "vm/Calls.h"
#include "vm/CodeObject.h"
#include "vm/HandlerPrep.h"
#include "vm/Interpreter.h"
#include "vm/Methods.h"
#include "vm/ScriptEntry.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <string>

using namespace vm;

namespace {

uint8_t* FromEnd(const CExecContext* c, int32_t offset) { return c->BlockEnd() - offset; }
int32_t ToEnd(const CExecContext* c, const void* at)
{
    return static_cast<int32_t>(c->BlockEnd() - static_cast<const uint8_t*>(at));
}

// The target (catch first, else finally) the code lets the interpreter
// resume at for the record; -1 when it refuses both.
int32_t ResumeTarget(const CExecContext* c, const VMTryRecord* r)
{
    for (int32_t t : {r->catchTarget, r->finallyTarget}) {
        if (t >= 0 && VM_CheckResumeTarget(c, r->hookPc, t)) return t;
    }
    return -1;
}

// The first record of the frame that the interpreter can resume at; null
// when none. Each record's targets are checked once and the answer is kept
// in the records walked: code that keeps opening refused try blocks would
// otherwise have all of them checked again at every throw.
VMTryRecord* UsableRecord(const CExecContext* c, const VMCallFrame* frame, int32_t* target)
{
    VMTryRecord* found = nullptr;
    VMTryRecord* stop = frame->tryRecords;
    for (; stop && !stop->searched; stop = stop->next) {
        stop->resumeTarget = ResumeTarget(c, stop);
        if (stop->resumeTarget >= 0) {
            found = stop;
            break;
        }
    }
    if (stop && !found) found = stop->usable;
    const VMTryRecord* end = stop ? stop->next : nullptr;
    for (VMTryRecord* r = frame->tryRecords; r != end; r = r->next) {
        r->searched = true;
        r->usable = found;
    }
    if (found) *target = found->resumeTarget;
    return found;
}

// The code state of a frame that is not the running one is in the frame
// above it; the search reads it without popping anything.
struct FrameView {
    CExecContext probe;
    explicit FrameView(const CExecContext* c) : probe(*c) {}
    void Up(const VMCallFrame* frame)
    {
        probe.bytecode = frame->savedCode ? frame->savedCode->m_bytecode : nullptr;
        probe.pc = frame->savedPc;
    }
};

bool ContextHasHandler(const CExecContext* c)
{
    FrameView view(c);
    int32_t depth = c->callDepth, target;
    for (const VMCallFrame* f = c->frame; f; f = VM_OuterFrame(c, f)) {
        if (UsableRecord(&view.probe, f, &target)) return true;
        if (depth-- <= 0 || !f->savedCode) break;
        view.Up(f);
    }
    return false;
}

// Resumes the context at the record's target with the exception: its
// dead items above the hook position go, self and other are the hook's.
void ResumeAt(CExecContext* c, VMTryRecord* r, int32_t target)
{
    uint8_t* position = FromEnd(c, r->stackOffset);
    VM_ReleaseFrameDownTo(c, c->nativeTop, position);
    VMPendingDispatch& d = g_VMPendingDispatch;
    d.stackPosition = position;
    d.argc = r->argc;
    d.args = reinterpret_cast<RValue*>(FromEnd(c, r->argsOffset));
    d.ownerTop = r->ownerTop;
    c->self = r->self;
    c->other = r->other;
    VM_SetArrayOwner(c->self);
    // A catch block holds its exception on the stack: it is no longer
    // pending, however the block is left (a return, an exit, a branch out,
    // an error of its own) and whether or not it reaches its finish.
    if (target == r->catchTarget) Exception_Finish();
    // The record stays: the code leaves its try block by its own unhook.
    VM_Jump(c, target);
}

// The dispatcher only names the context to resume: its frames are popped
// when control is back in its loop, so that no native code still running
// in it (the throw built-in, a getter run from a handler) sees them go.
bool UnwindToHandler()
{
    if (!VM_FindTryFrame()) return false;
    for (CExecContext* c = g_pCurrentExec; c; c = c->outer) {
        if (!ContextHasHandler(c)) continue;
        VMPendingDispatch& d = g_VMPendingDispatch;
        d.pending = true;
        d.target = c;
        RValue_Free(&d.value);
        RValue_InitCopy(&d.value, &g_PendingException);
        return true;
    }
    return false;  // not reached: the search found one
}

// A catch block ended: the handler it resumed at is no longer current.
void FinishCatch()
{
    VMPendingDispatch& d = g_VMPendingDispatch;
    if (d.pending) return;
    d.target = nullptr;
    d.stackPosition = nullptr;
    d.args = nullptr;
    d.argc = 0;
    d.ownerTop = 0;
}

// A throw abandons the operation that raised it: the flags that would have
// reported its failed element or instance access afterwards go with it.
void ClearErrorRecovery()
{
    g_VM.arrayOutOfRange.flag = false;
    g_VM.variableNoInstance = false;
}

}  // namespace

void VM_OpenTry(int32_t catchTarget, int32_t finallyTarget)
{
    CExecContext* c = g_pCurrentExec;
    if (!c || !c->frame) return;
    VM_CheckFrame(c->frame);
    auto* r = static_cast<VMTryRecord*>(MemoryManager::AllocOrRaise(sizeof(VMTryRecord), __FILE__, __LINE__, false));
    r->next = c->frame->tryRecords;
    r->self = c->self;
    r->other = c->other;
    r->stackOffset = ToEnd(c, c->nativeTop);
    r->catchTarget = catchTarget;
    r->finallyTarget = finallyTarget;
    r->argc = c->argc;
    r->argsOffset = ToEnd(c, c->args);
    r->ownerTop = g_GCOwnerStack.count - 1;
    r->hookPc = c->pc;
    r->searched = false;
    r->usable = nullptr;
    r->resumeTarget = -1;
    c->frame->tryRecords = r;
}

namespace {

void CloseTry()
{
    CExecContext* c = g_pCurrentExec;
    if (!c || !c->frame || !c->frame->tryRecords) return;
    VMTryRecord* r = c->frame->tryRecords;
    c->frame->tryRecords = r->next;
    c->self = r->self;
    c->other = r->other;
    MemoryManager::Free(r);
}

const char* CallStackText()
{
    static std::string text;
    char* stack = VM_GetCallStackText();
    text = stack ? stack : "";
    MemoryManager::Free(stack);
    return text.c_str();
}

bool IsMethodOf(const RValue* v, const CScriptEntry* entry)
{
    return RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_METHOD &&
           static_cast<CScriptMethod*>(v->obj)->m_script == entry;
}

bool MethodForFunction(int32_t id, RValue* out)
{
    RValue number = MakeReal(id);
    if (!Method_IsCallable(&number)) return false;
    RValue_Free(out);
    RValue_NewMethod(out);
    return Method_SetCallable(static_cast<CScriptMethod*>(out->obj), id);
}

// `new` on a script id constructs what the global variable named after the
// script holds; the first such `new` makes that variable a method value.
bool ScriptConstructor(int32_t scriptId, RValue* out)
{
    if (scriptId < kScriptIdBase || scriptId >= kExtensionIdBase) return false;
    CScriptEntry* entry = VM_ScriptEntry(scriptId - kScriptIdBase);
    if (!entry) return false;
    const char* name = ScriptEntry_BareName(entry->m_name);
    const int32_t slot = name ? Variable_GetOrCreateId(name) : -1;
    RValue_Free(out);
    out->kind = RV_UNSET;
    if (slot >= 0) Variable_Global_GetBySlot(slot, kNoIndex, out, false, false);
    if (RValue_GetKind(out) == RV_UNSET) {
        if (!MethodForFunction(scriptId, out)) return false;
        if (slot >= 0) Variable_Global_SetBySlot(slot, kNoIndex, out);
    }
    if (!IsMethodOf(out, entry)) return true;
    auto* method = static_cast<CScriptMethod*>(out->obj);
    if (entry->m_code && (entry->m_code->m_codeFlags & CODE_FLAG_CONSTRUCTOR)) method->m_flags |= OBJ_CONSTRUCTOR;
    if (!method->m_constructionPrototype) method->m_constructionPrototype = Statics_GetForScript(scriptId);
    method->m_scriptName = entry->m_name;
    return true;
}

int RunScript(CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod* function, int32_t argc,
              RValue* args)
{
    CCodeObject* code = function && function->m_script ? function->m_script->m_code : nullptr;
    if (!code) return 0;
    CScriptObject* locals = (code->m_codeFlags & CODE_FLAG_NO_LOCALS) ? nullptr : Locals_Create(code->m_locals);
    if (locals && RValue_GetKind(&function->m_scope) == RV_OBJECT) locals->m_prev = function->m_scope.obj;
    struct Owned {
        CScriptObject* locals;
        bool keep;
        ~Owned()
        {
            if (locals && !keep) VM_FreeLocals(locals);
        }
    } owned{locals, (code->m_codeFlags & CODE_FLAG_KEEP_LOCALS) != 0};
    if (owned.keep) Locals_LeaveToCollector(locals);
    ++g_VMNewAllowance;  // a constructor reached through the object model runs
    struct Allowance {
        ~Allowance() { --g_VMNewAllowance; }
    } allowance;
    code->Execute(ObjectAsInstance(self), ObjectAsInstance(other), result, locals, argc, args, 0);
    return g_ExceptionPending ? 2 : 0;
}

}  // namespace

void VM_DropFrame(CExecContext* c)
{
    VM_ReleaseFrameDownTo(c, c->nativeTop, nullptr);
    c->nativeTop = nullptr;
    if (c->callDepth == 0) return;
    c->nativeTop = VM_PopFrame(c);
    c->currentInstr = VM_InstructionBefore(c, c->pc);  // the call
}

bool VM_UnwindToTry(CExecContext* c)
{
    for (;;) {
        int32_t target;
        if (VMTryRecord* r = UsableRecord(c, c->frame, &target)) {
            ResumeAt(c, r, target);
            return true;
        }
        if (c->callDepth == 0) return false;
        VM_DropFrame(c);
    }
}

bool VM_FindTryFrame()
{
    for (const CExecContext* c = g_pCurrentExec; c; c = c->outer) {
        if (ContextHasHandler(c)) return true;
    }
    return false;
}

void VM_FillObjectHooks()
{
    ObjectHooks& h = Object_Hooks();
    h.runScript = RunScript;
    h.openTry = VM_OpenTry;
    h.closeTry = CloseTry;
    h.unwindToHandler = UnwindToHandler;
    h.finishCatch = FinishCatch;
    h.clearErrorRecovery = ClearErrorRecovery;
    h.callStackText = CallStackText;
    h.scriptConstructor = ScriptConstructor;
    h.methodForFunction = MethodForFunction;
    h.refKindName = RefKind_GetName;
    h.copyStatic = Statics_Inherit;
    h.setStatic = Statics_SetOn;
}
