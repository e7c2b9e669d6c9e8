/*
 * Turns a block of bytecode words into the tables the interpreter runs from, and uses the stack
 * layout worked out by the check to release what a frame still holds. CBytecode::VerifyEntry calls
 * Prepare, which takes the tables from a map keyed by code address or has Build make them, and
 * then lets the verifier judge the entry. Bytecodes over the same words and length share one
 * reference-counted VMPrepared, so a failure recorded in it reaches all of them. The VM_ functions
 * that work on a context turn its current instruction into an index through wordIndex and walk the
 * verifier's stack nodes from the top down. They depend on code that has been prepared first.
 */
#include "vm/HandlerPrep.h"
#include "vm/InterpreterDebug.h"

#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "vm/CodeObject.h"
#include "vm/FastOps.h"
#include "vm/RegisterForm.h"
#include "vm/VMHooks.h"
#include "vm/Verifier.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace vm;

namespace {

// Keys are code addresses; the hash is the address's low word + 1. The key
// itself is compared as well: two blocks whose addresses share a low word
// must not share handlers.
struct CodeMapOps {
    using Key = const void*;
    struct Entry {
        VMPrepared* value;
        const void* key;
        int32_t hash;
    };
    static int32_t Hash(const void* key)
    {
        // Only the low 32 bits of the address go into the hash, so two blocks exactly 4 GB apart
        // get equal hashes and are told apart by Same.
        return hashmap_detail::Finish(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) + 1u);
    }
    static bool Same(const Entry& e, const void* key, int32_t) { return e.key == key; }
};

RobinHoodTable<CodeMapOps, true>& Map()
{
    static RobinHoodTable<CodeMapOps, true> map(8);
    return map;
}

uint32_t ReadWord(const uint8_t* at)
{
    // Copied with memcpy because a byte pointer promises no alignment for a 32-bit read.
    uint32_t w;
    memcpy(&w, at, 4);
    return w;
}

// The spare entry after the last instruction is prefetched but never run;
// should it run, the code ends.
uint8_t* DoEndOfCode(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    context->pc = context->codeLength;
    return sp;
}

// push.v or pop.v.v of a variable named by the immediate scope, without an
// index (for -9, a member: the struct lies on top, under it for pop the
// value).
bool IsPlainAccess(uint32_t w, const uint8_t* operand, int32_t scope)
{
    const uint8_t op = Instr_Operation(w);
    if ((op != kOperationPush && op != kOperationPop) || !Instr_HasOperand(w) || Instr_Type1(w) != kTypeVariable ||
        Instr_Immediate(w) != scope) {
        return false;
    }
    // A pop also names the type of the value it stores; only a whole value counts as plain, so a
    // pop of a raw int or string keeps the general handler.
    if (op == kOperationPop && Instr_Type2(w) != kTypeVariable) return false;
    const uint32_t ref = ReadWord(operand);
    return (ref & kVarScopeImmediate) && (ref & kVarNoIndex) && !(ref & (kVarScopeInstance | kVarModifier));
}

// Picks the handler for one instruction by its word and, where it has one, its operand. For a last
// instruction without an operand, the operand pointer is already at the end of the code, so each
// test checks Instr_HasOperand before reading through it. A new fast path must keep that order.
VMHandler ChooseHandler(uint32_t w, const uint8_t* operand)
{
    const uint8_t op = Instr_Operation(w);
    if (op == kOperationPop && Instr_HasOperand(w) && Instr_Type1(w) == kTypeVariable &&
        Instr_Type2(w) == kTypeVariable && Instr_Immediate(w) == kScopeLocal) {
        // Only the immediate-scope form: with the scope popped, or the
        // modifier asking for an index, the general handler decodes.
        const uint32_t ref = ReadWord(operand);
        // Unlike IsPlainAccess, this does not ask for kVarNoIndex, so DoPopLocalFast receives
        // references with and without that bit.
        if ((ref & kVarScopeImmediate) && !(ref & (kVarScopeInstance | kVarModifier))) return DoPopLocalFast;
    }
    if (VM_IsConvIntToVar(w)) return DoConvIntToVarFast;
    if (g_VM.fuseRuns && IsPlainAccess(w, operand, kScopeStackTarget)) {
        return op == kOperationPush ? DoPushMemberFast : DoPopMemberFast;
    }
    if (g_VM.fuseRuns && op == kOperationPush && IsPlainAccess(w, operand, kScopeArgument)) return DoPushArgumentFast;
    if (g_VM.fuseRuns && op == kOperationPush && IsPlainAccess(w, operand, kScopeSelf)) return DoPushSelfFast;
    if (op == kOperationCall && Instr_Type1(w) == kTypeInt32 && Instr_HasOperand(w)) {
        int32_t id;
        memcpy(&id, operand, 4);
        // The unsigned cast makes one comparison reject ids below the base: with a base of 100000,
        // id 100007 gives 7 and passes, while 99999 gives -1, which wraps to 4294967295 and fails.
        if (static_cast<uint32_t>(id - kScriptIdBase) <= 400000u && id != kScriptByArgumentId) return DoCallScriptFast;
        if (id < kScriptIdBase) return DoCallBuiltinFast;
    }
    // The pointer is copied into the prepared table, so a later change to g_VMHandlers does not
    // reach code that is already prepared.
    return g_VMHandlers[op];
}

bool IsBranch(uint32_t w)
{
    switch (Instr_Operation(w)) {
    case kOperationB:
    case kOperationBt:
    case kOperationBf:
    case kOperationPushEnv:
        return true;
    case kOperationPopEnv:
        // With the exit bits set the word carries no branch distance, so CheckBranches must not
        // read one from it.
        return (w & 0x00FF0000u) != kPopEnvExitBits;
    default:
        return false;
    }
}

void SetError(VMPrepared* p, const char* what, int32_t offset)
{
    p->bad = true;
    snprintf(p->error, sizeof p->error, "%s at %08x", what, offset);
}

// Counts the instructions; false when one runs past the end.
bool CountInstructions(VMPrepared* p)
{
    // Comparing the bytes left, rather than at + size, keeps the sum from overflowing. The word is
    // read only once 4 bytes are known to remain. For example, 10 bytes holding two 4-byte
    // instructions stop at offset 8 with 2 bytes left, a truncated instruction. Success means the
    // instructions fill the length exactly, which lets Build walk the code again without bounds
    // checks.
    for (int32_t at = 0; at < p->length; ++p->count) {
        if (p->length - at < 4) {
            SetError(p, "truncated instruction", at);
            return false;
        }
        const int32_t size = Instr_Length(ReadWord(p->words + at));
        if (p->length - at < size) {
            SetError(p, "truncated operand", at);
            return false;
        }
        at += size;
    }
    return true;
}

bool CheckBranches(VMPrepared* p)
{
    for (int32_t i = 0; i < p->count; ++i) {
        const int32_t at = p->offsets[i];
        const uint32_t w = ReadWord(p->words + at);
        if (!IsBranch(w)) continue;
        // Distances count words from the branch itself: a branch at 16 with distance -2 goes to 8.
        // The 64-bit sum keeps a large distance from wrapping back into range.
        const int64_t target = static_cast<int64_t>(at) + static_cast<int64_t>(Instr_BranchOffset(w)) * 4;
        // A target equal to the length is allowed, since it means the spare entry that ends the
        // code. It must be excluded before the wordIndex lookup, where a negative entry means the
        // target is an operand word.
        if (target < 0 || target > p->length || (target < p->length && p->wordIndex[target >> 2] < 0)) {
            SetError(p, "branch out of the code", at);
            return false;
        }
    }
    return true;
}

// Always returns an object. On failure it is marked bad, holds the error text, has no verifier and
// may lack some or all tables, so callers test bad before using it, and Destroy has to cope with
// null members.
VMPrepared* Build(const uint8_t* words, int32_t length)
{
    auto* p = new VMPrepared();
    p->words = words;
    p->length = length;
    if (length <= 0 || !words) {
        SetError(p, "no code", 0);
        return p;
    }
    if (!CountInstructions(p)) return p;
    const int32_t wordCount = length / 4;
    p->handlers = static_cast<VMHandler*>(MemoryManager::CallocOrRaise(static_cast<size_t>(p->count) + 1, sizeof(VMHandler)));
    p->wordIndex = static_cast<int32_t*>(MemoryManager::CallocOrRaise(static_cast<size_t>(wordCount) + 1, sizeof(int32_t)));
    p->offsets = static_cast<int32_t*>(MemoryManager::CallocOrRaise(static_cast<size_t>(p->count), sizeof(int32_t)));
    p->facts = static_cast<uint8_t*>(MemoryManager::CallocOrRaise(static_cast<size_t>(p->count), 1));
    p->ops = static_cast<VMOp*>(MemoryManager::CallocOrRaise(static_cast<size_t>(p->count) + 1, sizeof(VMOp)));
    if (!p->handlers || !p->wordIndex || !p->offsets || !p->facts || !p->ops) {
        SetError(p, "out of memory", 0);
        return p;
    }
    // Covers the length / 4 real words only. The extra last entry is not set to -1, so a position
    // at the end of the code has to be recognised before the lookup, as CheckBranches and
    // VM_InstructionBefore do.
    for (int32_t i = 0; i < wordCount; ++i) p->wordIndex[i] = -1;
    int32_t at = 0;
    for (int32_t i = 0; i < p->count; ++i) {
        const uint32_t w = ReadWord(words + at);
        p->wordIndex[at >> 2] = i;
        p->offsets[i] = at;
        p->handlers[i] = ChooseHandler(w, words + at + 4);
        at += Instr_Length(w);
    }
    p->handlers[p->count] = DoEndOfCode;
    if (g_VM.fuseRuns) {
        // Runs upwards because VM_ChooseFused expects the entries after i to hold their own
        // handlers still. The returned run length is ignored on purpose: instructions inside a
        // fused run need a working entry of their own, as a branch may land there.
        for (int32_t i = 0; i < p->count; ++i) VM_ChooseFused(words, p->offsets, p->count, i, &p->handlers[i]);
    }
    // Comes before VM_ChooseOps, which stores branch targets as instruction indexes and so needs
    // each target to be an instruction or the end.
    if (!CheckBranches(p)) return p;
    if (g_VM.fuseRuns) VM_ChooseOps(p);
    p->verifier = new VMVerifier(words, length, p->offsets, p->count, p->wordIndex, p->facts);
    return p;
}

void Destroy(VMPrepared* p)
{
    // Tables that were never mapped must not remove the entry: it belongs to another VMPrepared
    // over the same words with a different length.
    if (p->mapped) CodeHandlerMap::Remove(p->words);
    delete p->verifier;
    RegisterForm_Free(p->registers);
    MemoryManager::Free(p->handlers);
    MemoryManager::Free(p->wordIndex);
    MemoryManager::Free(p->offsets);
    MemoryManager::Free(p->facts);
    MemoryManager::Free(p->ops);
    delete p;
}

}  // namespace

namespace CodeHandlerMap {

void Init() { Map().Init(); }

VMPrepared* Find(const uint8_t* words)
{
    const int32_t i = Map().FindIndex(words);
    return i < 0 ? nullptr : Map().Entries()[i].value;
}

// Scans the whole table, because an address in the middle of a block cannot be hashed to its
// start. Tables left out of the map are not found here, and the address just past the last word
// belongs to no block.
VMPrepared* FindContaining(const uint8_t* at)
{
    const auto* entries = Map().Entries();
    if (!entries) return nullptr;
    for (int32_t i = 0; i < Map().Capacity(); ++i) {
        VMPrepared* p = entries[i].hash > 0 ? entries[i].value : nullptr;
        if (p && at >= p->words && at < p->words + p->length) return p;
    }
    return nullptr;
}

void Insert(const uint8_t* words, VMPrepared* prepared) { Map().Insert(words, prepared); }
void Remove(const uint8_t* words) { Map().Remove(words); }
int32_t Count() { return Map().Count(); }

}  // namespace CodeHandlerMap

// The length is taken from the old word before it is overwritten, and the step over the operand
// keeps operand data from being renumbered. Run it before the code is prepared, since Build
// chooses handlers from the words as they are then.
bool VM_RenumberOldCode(uint8_t* words, int32_t length)
{
    for (int32_t at = 0; at < length;) {
        if (length - at < 4) return false;
        const uint32_t w = ReadWord(words + at);
        const int32_t size = Instr_Length(w);
        if (length - at < size) return false;
        const uint32_t renumbered = Instr_RenumberOld(w);
        memcpy(words + at, &renumbered, 4);
        at += size;
    }
    return true;
}

uint8_t* DoConvIntToVarFast(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*) { return Fast_ConvIntToVar(sp); }

// Has no checks of its own: the code must be prepared with a verifier, and currentInstr must be
// the start of an instruction, or wordIndex gives -1.
int32_t VM_StackStateNow(const CExecContext* context)
{
    const VMPrepared* p = context->bytecode->m_prepared;
    return p->verifier->StateAt(p->wordIndex[context->currentInstr >> 2]);
}

int32_t VM_StackStateAtEnd(const CExecContext* context)
{
    const VMPrepared* p = context->bytecode->m_prepared;
    return p->verifier->EndStateFrom(p->wordIndex[context->currentInstr >> 2]);
}

bool VM_StackTopIsValue(const CExecContext* context, int32_t node)
{
    return node > 0 && context->bytecode->m_prepared->verifier->Item(node) == VM_ITEM_VALUE;
}

void VM_ReleaseItems(const CExecContext* context, int32_t node, int32_t taken, uint8_t* sp)
{
    const VMVerifier& v = *context->bytecode->m_prepared->verifier;
    // Items already taken are skipped in the node chain without moving sp, which is past them
    // already. With an int32 above a string and taken at 1, the int32 node is passed over and sp
    // is read as the string.
    for (; node > 0 && taken > 0; --taken) node = v.Below(node);
    for (; node > 0; node = v.Below(node)) {
        switch (v.Item(node)) {
        case VM_ITEM_I4:
            sp += 4;
            break;
        case VM_ITEM_I8:
            sp += 8;
            break;
        case VM_ITEM_STRING:
            if (ScriptString* s = StackGet<ScriptString*>(sp)) ScriptString_Release(s);
            sp += 8;
            break;
        case VM_ITEM_VALUE: {
            // The value is freed through a local copy and the stack bytes keep their old contents,
            // so the same slot must not be released a second time.
            RValue value = StackGet<RValue>(sp);
            RValue_Free(&value);
            sp += sizeof(RValue);
            break;
        }
        case VM_ITEM_WITH:
            sp = VM_DiscardWithFrame(sp, nullptr);
            break;
        default:
            return;
        }
    }
}

namespace {

// The item at sp of node's class, released; returns the address below it
// (null at a with-frame that cannot be walked without a context).
uint8_t* ReleaseItem(const VMVerifier& v, int32_t node, uint8_t* sp)
{
    switch (v.Item(node)) {
    case VM_ITEM_WITH:
        return VM_DiscardWithFrame(sp, nullptr);
    case VM_ITEM_STRING:
        if (ScriptString* s = StackGet<ScriptString*>(sp)) ScriptString_Release(s);
        return sp + 8;
    case VM_ITEM_VALUE: {
        RValue value = StackGet<RValue>(sp);
        RValue_Free(&value);
        return sp + sizeof(RValue);
    }
    default:
        return sp + v.ItemBytes(node);
    }
}

}  // namespace

// Adds up the sizes of the items from the current state down to the first one the instruction
// leaves alone. An instruction consuming a 4-byte int above an 8-byte string gives sp + 12.
// Between instructions nothing is being consumed, so sp comes back unchanged.
uint8_t* VM_UntouchedTop(const CExecContext* context, uint8_t* sp)
{
    const VMPrepared* p = context->bytecode ? context->bytecode->m_prepared : nullptr;
    if (!p || !p->verifier || context->betweenInstructions) return sp;
    const VMVerifier& v = *p->verifier;
    const int32_t index = p->wordIndex[context->currentInstr >> 2];
    const int32_t keep = v.Ancestor(v.StateAt(index), v.Untouched(index));
    for (int32_t node = v.StateAt(index); node > 0 && node != keep; node = v.Below(node)) {
        const int32_t bytes = v.ItemBytes(node);
        if (bytes < 0) return nullptr;
        sp += bytes;
    }
    return sp;
}

void VM_ReleaseFrameDownTo(const CExecContext* context, uint8_t* top, const uint8_t* stop)
{
    const VMPrepared* p = context->bytecode ? context->bytecode->m_prepared : nullptr;
    if (!p || !p->verifier || !top) return;
    const VMVerifier& v = *p->verifier;
    const int32_t index = p->wordIndex[context->currentInstr >> 2];
    int32_t node = v.StateAt(index);
    // Has to start at the same item as VM_UntouchedTop did, otherwise top and node describe
    // different items. Between instructions that is the full state.
    if (!context->betweenInstructions) node = v.Ancestor(node, v.Untouched(index));
    // Lower items lie at higher addresses, so the walk ends once top reaches stop. It also ends
    // when ReleaseItem returns null, as the address of the next item is then unknown.
    for (; node > 0 && top && (!stop || top < stop); node = v.Below(node)) top = ReleaseItem(v, node, top);
}

// Range and alignment are tested before each wordIndex lookup. A target at the very end of the
// code is refused, and so is a hookPc of 0, which no call can precede.
bool VM_CheckResumeTarget(const CExecContext* context, int32_t hookPc, int32_t target)
{
    const VMPrepared* p = context->bytecode ? context->bytecode->m_prepared : nullptr;
    if (!p || !p->verifier || target < 0 || target >= p->length || (target & 3) || p->wordIndex[target >> 2] < 0)
        return false;
    if (hookPc <= 0 || hookPc >= p->length || (hookPc & 3) || p->wordIndex[hookPc >> 2] < 0) return false;
    const int32_t hookState = p->verifier->StateAt(p->wordIndex[hookPc >> 2]);
    // The exception value takes the place of the hook's result, so the checked stack at hookPc
    // must have a whole value on top.
    if (hookState <= 0 || p->verifier->Item(hookState) != VM_ITEM_VALUE) return false;
    std::string error;
    return p->verifier->VerifyFrom(target, hookState, &error);
}

// No stack pointer is passed in, so the top is computed from the frame: if the untouched items
// take 24 bytes, they start at frame - 24. Operands of the failing instruction are left out,
// because its handler may have consumed them already. The position is validated fully here, and an
// unusable one releases nothing.
void VM_ReleaseFrameOnError(const CExecContext* context)
{
    const VMPrepared* p = context->bytecode ? context->bytecode->m_prepared : nullptr;
    if (!p || !p->verifier || !context->frame) return;
    const int32_t at = context->currentInstr;
    if (at < 0 || at >= p->length || (at & 3) || p->wordIndex[at >> 2] < 0) return;
    const int32_t index = p->wordIndex[at >> 2];
    const VMVerifier& v = *p->verifier;
    // Before the instruction started its whole stack is intact.
    const int32_t node =
        context->betweenInstructions ? v.StateAt(index) : v.Ancestor(v.StateAt(index), v.Untouched(index));
    const int32_t bytes = node > 0 ? v.Bytes(node) : -1;
    if (bytes > 0) VM_ReleaseItems(context, node, 0, reinterpret_cast<uint8_t*>(context->frame) - bytes);
}

// The nodes describe the stack before the move while sp points at it afterwards, so the items are
// visited in their new order.
void VM_ReleaseDroppedItems(const CExecContext* context, uint32_t word, uint8_t* sp, int32_t drop)
{
    const VMVerifier& v = *context->bytecode->m_prepared->verifier;
    // Before the move the top item T lay above the moved items X; after it
    // the X come first, then T, then what lay below them.
    const int32_t top = VM_StackStateNow(context);
    // The low byte of the word counts 4-byte words: 4 means 16 bytes moved.
    const int32_t moved = static_cast<int8_t>(word & 0xFF) * 4;
    int32_t below = v.Below(top);
    int32_t xs[128];  // at most 127 words move
    int32_t count = 0;
    for (int32_t bytes = 0; bytes < moved && count < 128; below = v.Below(below)) {
        xs[count++] = below;
        bytes += v.ItemBytes(below);
    }
    auto release = [&](int32_t node) {
        const int32_t size = v.ItemBytes(node);
        // Stops once the dropped bytes are used up. If an 8-byte string was moved and drop is 8,
        // the string is released, drop becomes 0, and the former top item stays alive.
        if (drop <= 0) return;
        if (v.Item(node) == VM_ITEM_STRING) {
            if (ScriptString* s = StackGet<ScriptString*>(sp)) ScriptString_Release(s);
        } else if (v.Item(node) == VM_ITEM_VALUE) {
            RValue value = StackGet<RValue>(sp);
            RValue_Free(&value);
        }
        sp += size;
        drop -= size;
    };
    for (int32_t i = 0; i < count; ++i) release(xs[i]);
    release(top);
    for (; drop > 0 && below > 0; below = v.Below(below)) release(below);
}

int32_t VM_InstructionBefore(const CExecContext* context, int32_t pc)
{
    const VMPrepared* p = context->bytecode->m_prepared;
    // A call that is the last instruction returns to the end of the code, which has no instruction
    // index, so the last instruction is taken directly. Otherwise, with instructions at 0, 4 and
    // 12, pc 12 has index 2 and the result is offset 4. For pc 0 the result is 0.
    const int32_t index = pc >= p->length ? p->count - 1 : p->wordIndex[pc >> 2] - 1;
    return index >= 0 ? p->offsets[index] : 0;
}

// Needs prepared code and a currentInstr at an instruction start, as VM_StackStateNow does.
uint8_t VM_Facts(const CExecContext* context)
{
    const VMPrepared* p = context->bytecode->m_prepared;
    return p->facts[p->wordIndex[context->currentInstr >> 2]];
}

// --- CBytecode ----------------------------------------------------------------

CBytecode::CBytecode(int32_t length, int32_t locals, int32_t arguments, const uint8_t* words)
    : m_length(length), m_locals(locals), m_arguments(arguments), m_words(words)
{
}

// The last bytecode to let go destroys the tables and their map entry; the words themselves are
// not freed here.
CBytecode::~CBytecode()
{
    if (m_prepared && --m_prepared->refs == 0) Destroy(m_prepared);
}

// Builds at most once per bytecode. A failed build is kept and mapped as well, so the next
// bytecode over the same words gets the same error without another attempt. The tables refer to
// the words by address, so the words must stay in place while the tables are in use.
bool CBytecode::Prepare()
{
    if (!m_prepared) {
        VMPrepared* shared = CodeHandlerMap::Find(m_words);
        if (shared && shared->length == m_length) {
            m_prepared = shared;
        } else {
            m_prepared = Build(m_words, m_length);
            // Code over the same words with another length keeps its own tables.
            if (!shared && m_words) {
                CodeHandlerMap::Insert(m_words, m_prepared);
                m_prepared->mapped = true;
            }
        }
        // Build leaves the count at 0, so new and shared tables are both counted here, once per
        // bytecode.
        ++m_prepared->refs;
        m_handlers = m_prepared->handlers;
        m_wordIndex = m_prepared->wordIndex;
    }
    return !m_prepared->bad;
}

bool CBytecode::VerifyEntry(int32_t entry)
{
    // Every event runs its entry again: the verdict is kept.
    if (VM_EntryVerified(this, entry)) return true;
    // Preparing and checking read the code's own words, not armed break words.
    const BreakpointsOut plainCode;
    if (!Prepare()) return false;
    if (entry == m_checkedEntry) return true;
    std::string error;
    // The verdict changes what the callers keep of their callees (their
    // inline checks): they look again.
    VM_ScriptsChanged();
    if (m_prepared->verifier->VerifyEntry(entry, &error)) {
        // Only one accepted entry is remembered; accepting a different one replaces it, and going
        // back to the first runs the verifier again.
        m_checkedEntry = entry;
        return true;
    }
    // The tables are shared, so a rejected entry disables every bytecode using them, including
    // those whose own entry was accepted earlier: VM_EntryVerified tests this flag too.
    m_prepared->bad = true;
    // Passing the text as an argument keeps a percent sign in it from being read as a format;
    // longer text is cut to the buffer.
    snprintf(m_prepared->error, sizeof m_prepared->error, "%s", error.c_str());
    return false;
}


// Empty before preparation. The text lives in the shared tables, so the pointer must not be kept
// beyond the bytecode's life.
const char* CBytecode::Error() const { return m_prepared ? m_prepared->error : ""; }
