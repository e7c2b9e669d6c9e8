#include "vm/Verifier.h"

#include "vm/HandlerPrep.h"
#include "vm/Instruction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace vm;

namespace {

// Item classes. An item is the class in the low byte, 0x100 when an int32
// constant is known, and the constant in the high 32 bits.
enum Cat : uint8_t {
    kNone = VM_ITEM_NONE,
    kI4 = VM_ITEM_I4,
    kI8 = VM_ITEM_I8,
    kStr = VM_ITEM_STRING,
    kVar = VM_ITEM_VALUE,
    kWith = VM_ITEM_WITH,
};

constexpr uint64_t kHasConst = 0x100;

constexpr uint64_t ConstItem(int32_t value)
{
    return kI4 | kHasConst | (static_cast<uint64_t>(static_cast<uint32_t>(value)) << 32);
}

Cat CatOf(uint64_t item) { return static_cast<Cat>(item & 0xFF); }

bool ConstOf(uint64_t item, int32_t* value)
{
    if (!(item & kHasConst)) return false;
    *value = static_cast<int32_t>(item >> 32);
    return true;
}

// The class of a type code on the stack; kNone for codes without one.
Cat TypeCat(int type)
{
    switch (type) {
    case kTypeReal:
    case kTypeInt64:
        return kI8;
    case kTypeFloat:
    case kTypeInt32:
    case kTypeBool:
    case kTypeImmediate:
        return kI4;
    case kTypeVariable:
        return kVar;
    case kTypeString:
    case kTypeString2:
        return kStr;
    default:
        return kNone;
    }
}

int CatBytes(Cat c)
{
    switch (c) {
    case kI4:
        return 4;
    case kI8:
    case kStr:
        return 8;
    case kVar:
        return 16;
    default:
        return -1;  // a with-frame has no fixed size
    }
}

const char* CatName(Cat c)
{
    static const char* const names[] = {"nothing", "a 4-byte item", "an 8-byte number", "a string", "a value",
                                        "a with-frame"};
    return c <= kWith ? names[c] : "?";
}

// What the check may spend per instruction of the code (items pushed,
// popped and merged, instructions visited), with a floor for short code:
// compiled code needs a few per instruction; one dup of the largest count
// copies 32,768 items.
constexpr int64_t kBudgetPerInstruction = 16;
constexpr int64_t kBudgetFloor = int64_t{1} << 20;
constexpr int64_t kBudgetCeiling = INT32_MAX / 2;  // node numbers are int32

size_t HashOf(int32_t parent, uint64_t item)
{
    const uint64_t below = static_cast<uint32_t>(parent);
    uint64_t h = item * 0x9E3779B97F4A7C15u ^ below * 0xC2B2AE3D27D4EB4Fu;
    h ^= h >> 32;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<size_t>(h ^ h >> 29);
}

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t w;
    memcpy(&w, at, 4);
    return w;
}

// Pop forms whose value type (T2) a store takes.
Cat StoredCat(int type)
{
    switch (type) {
    case kTypeReal:
    case kTypeInt64:
        return kI8;
    case kTypeInt32:
    case kTypeBool:
        return kI4;
    case kTypeVariable:
        return kVar;
    case kTypeString:
        return kStr;
    default:
        return kNone;
    }
}

}  // namespace

// What one instruction does to the stack: where control goes next and with
// which stack.
struct VMVerifier::Step {
    bool fallThrough = false;
    int32_t fallState = -1;
    bool branch = false;
    int32_t target = 0;
    int32_t branchState = -1;
    uint8_t facts = 0;
    int32_t untouched = 0;  // the lowest depth its pops reached
};

VMVerifier::VMVerifier(const uint8_t* words, int32_t length, const int32_t* offsets, int32_t count,
                       const int32_t* wordIndex, uint8_t* facts)
    : m_words(words), m_length(length), m_offsets(offsets), m_count(count), m_wordIndex(wordIndex),
      m_facts(facts), m_state(static_cast<size_t>(count), -1), m_run(static_cast<size_t>(count), 0),
      m_untouched(static_cast<size_t>(count), 0),
      m_budget(std::min(kBudgetPerInstruction * count + kBudgetFloor, kBudgetCeiling))
{
    m_nodes.push_back({0, -1, 0});  // node 0: the empty stack
    m_slots.assign(64, -1);
}

int32_t VMVerifier::FindEndState(int32_t index) const
{
    const auto it = m_endFrom.find(index);
    if (it == m_endFrom.end()) return -1;
    m_lastEnd = {index, it->second};
    return it->second;
}

int32_t VMVerifier::Ancestor(int32_t node, int32_t depth) const
{
    while (node > 0 && m_nodes[static_cast<size_t>(node)].depth > depth) node = m_nodes[static_cast<size_t>(node)].parent;
    return node;
}

int32_t VMVerifier::ItemBytes(int32_t node) const
{
    return node > 0 ? CatBytes(CatOf(m_nodes[static_cast<size_t>(node)].item)) : 0;
}

int32_t VMVerifier::Bytes(int32_t node) const
{
    int32_t bytes = 0;
    for (; node > 0; node = m_nodes[static_cast<size_t>(node)].parent) {
        const int size = CatBytes(CatOf(m_nodes[static_cast<size_t>(node)].item));
        if (size < 0) return -1;
        bytes += size;
    }
    return bytes;
}

// Stacks are shared: the one node per (stack below, item).
int32_t VMVerifier::Push(int32_t state, uint64_t item)
{
    ++m_work;
    if (m_nodes.size() * 2 > m_slots.size()) GrowSlots();
    int32_t& slot = m_slots[SlotFor(state, item)];
    if (slot < 0) {
        slot = static_cast<int32_t>(m_nodes.size());
        m_nodes.push_back({item, state, m_nodes[static_cast<size_t>(state)].depth + 1});
    }
    return slot;
}

// The slot holding the node of (parent, item), or the free slot for it.
size_t VMVerifier::SlotFor(int32_t parent, uint64_t item) const
{
    const size_t mask = m_slots.size() - 1;
    size_t i = HashOf(parent, item) & mask;
    for (; m_slots[i] >= 0; i = (i + 1) & mask) {
        const Node& n = m_nodes[static_cast<size_t>(m_slots[i])];
        if (n.parent == parent && n.item == item) break;
    }
    return i;
}

void VMVerifier::GrowSlots()
{
    m_slots.assign(m_slots.size() * 2, -1);
    for (size_t node = 1; node < m_nodes.size(); ++node) {
        m_slots[SlotFor(m_nodes[node].parent, m_nodes[node].item)] = static_cast<int32_t>(node);
    }
}

bool VMVerifier::OverBudget() const
{
    return m_work > m_budget || static_cast<int64_t>(m_nodes.size()) > m_budget;
}

// Two stacks that meet: the same classes item by item; constants that
// differ are forgotten. The walk goes down both stacks to the node they
// share, then builds the merged stack back up: no recursion per item, so
// long stacks cannot exhaust the native stack.
bool VMVerifier::Merge(int32_t a, int32_t b, int32_t* out)
{
    std::vector<uint64_t>& items = m_mergeItems;
    items.clear();
    while (a != b) {
        const Node& na = m_nodes[static_cast<size_t>(a)];
        const Node& nb = m_nodes[static_cast<size_t>(b)];
        if (na.depth != nb.depth || na.depth == 0 || CatOf(na.item) != CatOf(nb.item)) return false;
        items.push_back(na.item == nb.item ? na.item : static_cast<uint64_t>(CatOf(na.item)));
        ++m_work;
        a = na.parent;
        b = nb.parent;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) a = Push(a, *it);
    *out = a;
    return true;
}

bool VMVerifier::Fail(int32_t offset, const char* what)
{
    if (m_error) {
        char text[160];
        snprintf(text, sizeof text, "%s at %08x", what, offset);
        *m_error = text;
    }
    return false;
}

bool VMVerifier::Reach(int32_t from, int32_t target, int32_t state, std::vector<int32_t>* work)
{
    if (target >= m_length) {
        // Off the end: the loop takes the top as the result and releases
        // the rest, by what the last instruction run left. (A branch at the
        // end that also falls through leaves the same stack both ways.)
        m_endFrom[from] = state;
        if (m_lastEnd.index == from) m_lastEnd.state = state;
        return true;
    }
    const int32_t index = m_wordIndex[target >> 2];
    if (index < 0) return Fail(target, "jump into the middle of an instruction");
    int32_t& at = m_state[static_cast<size_t>(index)];
    if (at < 0) {
        at = state;
        m_run[static_cast<size_t>(index)] = m_runId;
        work->push_back(index);
        return true;
    }
    if (at == state) return true;
    // States of earlier entries are final: running code relies on them.
    int32_t merged;
    if (m_run[static_cast<size_t>(index)] != m_runId || !Merge(at, state, &merged)) {
        return Fail(target, "paths meet with different stacks");
    }
    if (merged != at) {
        at = merged;
        work->push_back(index);
    }
    return true;
}

bool VMVerifier::VerifyEntry(int32_t entry, std::string* error)
{
    m_error = error;
    if (entry == m_length) return true;
    return VerifyFrom(entry, 0, error);
}

bool VMVerifier::VerifyFrom(int32_t entry, int32_t state, std::string* error)
{
    m_error = error;
    if (entry < 0 || entry >= m_length || (entry & 3) || m_wordIndex[entry >> 2] < 0) {
        return Fail(entry, "entry is not an instruction");
    }
    const int32_t first = m_wordIndex[entry >> 2];
    if (m_state[static_cast<size_t>(first)] == state) return true;  // entered before with this stack
    ++m_runId;
    m_work = 0;
    if (Run(entry, state)) return true;
    // What this run reached is not known to be sound: it is forgotten, so
    // that no later entry trusts it.
    for (size_t i = 0; i < m_state.size(); ++i) {
        if (m_run[i] == m_runId) m_state[i] = -1;
    }
    return false;
}

bool VMVerifier::Run(int32_t entry, int32_t state)
{
    std::vector<int32_t> work;
    if (!Reach(-1, entry, state, &work)) return false;
    while (!work.empty()) {
        const int32_t index = work.back();
        work.pop_back();
        const bool ok = Visit(index, &work);
        // A visit spends at most a dup's items or one merge's walk down
        // stacks already made, so looking after each visit keeps the
        // total within a small multiple of the budget.
        if (OverBudget()) return Fail(m_offsets[index], "too many stack states to check");
        if (!ok) return false;
    }
    return true;
}

bool VMVerifier::Visit(int32_t index, std::vector<int32_t>* work)
{
    ++m_work;
    Step step;
    if (!Effect(index, m_state[static_cast<size_t>(index)], &step)) return false;
    m_facts[index] = step.facts;
    m_untouched[static_cast<size_t>(index)] = step.untouched;
    const int32_t offset = m_offsets[index];
    const int32_t next = offset + Instr_Length(ReadWord(m_words + offset));
    if (step.fallThrough && !Reach(index, next, step.fallState, work)) return false;
    return !step.branch || Reach(index, step.target, step.branchState, work);
}

// The stack effect of one instruction. Rules marked "ends" are forms whose
// handler always raises a fatal error, so no path continues after them.
bool VMVerifier::Effect(int32_t index, int32_t state, Step* step)
{
    const int32_t offset = m_offsets[index];
    const uint32_t w = ReadWord(m_words + offset);
    const uint8_t* operand = m_words + offset + 4;
    const int t1 = Instr_Type1(w);
    const int t2 = Instr_Type2(w);
    const bool hasOperand = Instr_HasOperand(w);
    int32_t s = state;
    bool ok = true;
    step->untouched = m_nodes[static_cast<size_t>(state)].depth;
    auto popped = [&] { step->untouched = std::min(step->untouched, m_nodes[static_cast<size_t>(s)].depth); };

    if (s > 0 && CatOf(m_nodes[static_cast<size_t>(s)].item) == kVar) step->facts |= VM_FACT_TOP_VAR;

    auto pop = [&](Cat want, uint64_t* item = nullptr) {
        if (!ok) return;
        const Node& n = m_nodes[static_cast<size_t>(s)];
        if (n.depth == 0) {
            ok = Fail(offset, "stack underflow");
            return;
        }
        if (CatOf(n.item) != want) {
            char what[96];
            snprintf(what, sizeof what, "expected %s on the stack, found %s", CatName(want), CatName(CatOf(n.item)));
            ok = Fail(offset, what);
            return;
        }
        if (item) *item = n.item;
        s = n.parent;
        ++m_work;
        popped();
    };
    auto popAny = [&](uint64_t* item) {
        const Node& n = m_nodes[static_cast<size_t>(s)];
        if (n.depth == 0) return false;
        *item = n.item;
        s = n.parent;
        ++m_work;
        popped();
        return true;
    };
    auto push = [&](uint64_t item) {
        if (ok) s = Push(s, item);
    };
    auto needOperand = [&](int bytes) {
        if (ok && (!hasOperand || kOperandSize[t1] < bytes)) ok = Fail(offset, "missing operand");
    };
    auto typeCat = [&](int type) {
        const Cat c = TypeCat(type);
        if (c == kNone && ok) ok = Fail(offset, "type without a stack form");
        return c;
    };
    auto fall = [&] {
        step->fallThrough = ok;
        step->fallState = s;
    };
    auto branchTo = [&](int32_t branchState) {
        step->branch = true;
        step->target = Instr_BranchTarget(w, offset);
        step->branchState = branchState;
    };
    // The reference parts of a variable access (operand form): index, scope,
    // then the targets a -9 or -10 scope names.
    auto popReference = [&](uint32_t ref) {
        if ((ref & kVarNoIndex) == 0 || (ref & kVarModifier)) pop(kI4);
        int32_t scope;
        bool known = true;
        if (ref & kVarScopeImmediate) {
            scope = Instr_Immediate(w);
        } else {
            uint64_t item = 0;
            pop(kI4, &item);
            known = ConstOf(item, &scope);
        }
        if (!known) return;
        if (ref & kVarScopeInstance) scope += kScriptIdBase;
        if (scope != kScopeStackTarget && scope != kScopeKeyedTarget) return;
        if (!(ref & kVarScopeImmediate)) step->facts |= VM_FACT_STACK_TARGET;
        pop(kVar);
        if (scope == kScopeKeyedTarget) pop(kVar);
    };
    // The no-operand forms take an array index and a target from the stack.
    auto popStackReference = [&] {
        pop(kI4);
        pop(kVar);
    };

    switch (Instr_Operation(w)) {
    case kOperationPush:
        if (!hasOperand && t1 != kTypeVariable && t1 != kTypeImmediate) return Fail(offset, "missing operand");
        if (t1 == kTypeVariable) {
            if (hasOperand) {
                popReference(ReadWord(operand));
            } else {
                popStackReference();
            }
            push(kVar);
        } else if (t1 == kTypeInt32) {
            int32_t v;
            memcpy(&v, operand, 4);
            push(ConstItem(v));
        } else if (t1 == kTypeImmediate) {
            push(ConstItem(Instr_Immediate(w)));
        } else {
            push(typeCat(t1));
        }
        fall();
        break;
    case kOperationPushLocal:
    case kOperationPushGlobal:
    case kOperationPushBuiltin:
        needOperand(4);
        push(kVar);
        fall();
        break;
    case kOperationPushI:
        push(ConstItem(Instr_Immediate(w)));
        fall();
        break;
    case kOperationPop:
        if (t1 == kTypeImmediate) {
            // Move form: the top item goes below the n bytes of items above
            // it, then k bytes of items are dropped.
            const int size = kStackSize[t2];
            const int n = static_cast<int8_t>(w & 0xFF) * 4;
            const int k = static_cast<int8_t>((w >> 8) & 0xFF) * 4;
            uint64_t top = 0;
            if (!popAny(&top) || CatBytes(CatOf(top)) != size || size <= 0 || n < 0 || k < 0) {
                return Fail(offset, "malformed stack move");
            }
            std::vector<uint64_t> moved;
            for (int bytes = 0; bytes < n;) {
                uint64_t item;
                if (!popAny(&item) || CatBytes(CatOf(item)) < 0) return Fail(offset, "malformed stack move");
                bytes += CatBytes(CatOf(item));
                moved.push_back(item);
                if (bytes > n) return Fail(offset, "malformed stack move");
            }
            push(top);
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) push(*it);
            for (int bytes = 0; bytes < k;) {
                uint64_t item;
                if (!popAny(&item) || CatBytes(CatOf(item)) < 0) return Fail(offset, "malformed stack move");
                bytes += CatBytes(CatOf(item));
                if (bytes > k) return Fail(offset, "malformed stack move");
                // Dropped strings and values are released by the handler.
                if (CatOf(item) == kStr || CatOf(item) == kVar) step->facts |= VM_FACT_DEAD_ITEMS;
            }
            fall();
        } else if (t1 == kTypeInt32 || t1 == kTypeVariable) {
            const Cat value = StoredCat(t2);
            const bool check = t1 == kTypeVariable && t2 == kTypeListing8;
            const bool none = t1 == kTypeVariable && t2 == kTypeListing9;
            if (value == kNone && !check && !none) break;  // ends: "Pop :: Execution Engine"
            if (t1 == kTypeInt32) pop(value);
            if (hasOperand) {
                popReference(ReadWord(operand));
            } else {
                popStackReference();
            }
            if (t1 == kTypeVariable && value != kNone) pop(value);
            if (check) push(kVar);
            fall();
        }
        // Any other first type ends: "Pop :: Execution Error - Instruction malformed".
        break;
    case kOperationDup: {
        const int typeByte = (w >> 16) & 0xFF;
        if (typeByte > kTypeString) {
            fall();
            break;
        }
        const Cat c = TypeCat(typeByte);
        if (w & 0x8000) {
            // Swap form: only int32 and variable items move; the others
            // raise a catchable error and leave the stack as it was.
            if (typeByte == kTypeInt32 || typeByte == kTypeVariable) {
                const int a = w & 0x7FF;
                const int b = (w >> 11) & 0xF;
                std::vector<uint64_t> items(static_cast<size_t>(a + b));
                for (auto& item : items) pop(c, &item);
                // Top first: A1..Aa then B1..Bb; afterwards B1..Bb lie on top.
                for (int i = a - 1; i >= 0; --i) push(items[static_cast<size_t>(i)]);
                for (int i = a + b - 1; i >= a; --i) push(items[static_cast<size_t>(i)]);
            }
        } else {
            const int n = static_cast<int>(w & 0x7FFF) + 1;
            std::vector<uint64_t> items(static_cast<size_t>(n));
            const int32_t base = s;
            for (auto& item : items) pop(c, &item);
            s = base;
            for (int i = n - 1; i >= 0; --i) push(items[static_cast<size_t>(i)]);
        }
        // dup reads its items in place: an error in it has consumed nothing.
        step->untouched = m_nodes[static_cast<size_t>(state)].depth;
        fall();
        break;
    }
    case kOperationConv:
        pop(typeCat(t1));
        push(typeCat(t2));
        fall();
        break;
    case kOperationMul:
    case kOperationDiv:
    case kOperationRem:
    case kOperationMod:
    case kOperationAdd:
    case kOperationSub:
    case kOperationAnd:
    case kOperationOr:
    case kOperationXor:
    case kOperationShl:
    case kOperationShr: {
        // Operand 1 (T1) on top, operand 2 (T2) below. The result's slot
        // follows the declared types alone.
        const int op = Instr_Operation(w);
        pop(typeCat(t1));
        pop(typeCat(t2));
        Cat result = kI8;
        if (t1 == kTypeVariable || t2 == kTypeVariable) {
            result = kVar;
        } else if ((t1 == kTypeInt32 && t2 == kTypeInt32) ||
                   (op == kOperationAdd && t2 == kTypeInt32 && t1 == kTypeString) ||
                   ((op == kOperationAnd || op == kOperationOr || op == kOperationXor) && t1 == kTypeBool &&
                    t2 == kTypeBool)) {
            result = kI4;
        } else if ((op == kOperationAdd && t1 == kTypeString && t2 == kTypeString) ||
                   (op == kOperationMul && t1 == kTypeString && (t2 == kTypeReal || t2 == kTypeInt32))) {
            result = kStr;
        }
        push(result);
        fall();
        break;
    }
    case kOperationNeg:
    case kOperationNot: {
        const Cat c = typeCat(t1);
        pop(c);
        push(c == kStr ? kVar : c);  // a typed string becomes a real value
        fall();
        break;
    }
    case kOperationSet:
        pop(typeCat(t1));
        pop(typeCat(t2));
        push(kI4);
        fall();
        break;
    case kOperationB:
        branchTo(s);
        break;
    case kOperationBt:
    case kOperationBf:
        pop(kI4);
        fall();
        branchTo(s);
        break;
    case kOperationCall: {
        const int32_t argc = Instr_Immediate(w);
        if (argc < 0) return Fail(offset, "negative argument count");
        if (t1 == kTypeInt32) {
            needOperand(4);
        } else if (t1 == kTypeVariable) {
            pop(kVar);  // the callable
            pop(kVar);  // self
        } else {
            break;  // ends: "DoCall :: Execution Engine type error"
        }
        for (int32_t i = 0; i < argc && ok; ++i) pop(kVar);
        push(kVar);
        fall();
        break;
    }
    case kOperationPushEnv:
        if (w & kPushEnvStructBit) {
            pop(kVar);
        } else {
            uint64_t target = 0;
            int32_t value;
            pop(kI4, &target);
            if (ConstOf(target, &value) && value == kScopeStackTarget) {
                step->facts |= VM_FACT_STACK_TARGET;
                pop(kVar);
            }
            // A target with nothing to run skips to the foot with the frame pushed.
            if (ok) branchTo(Push(s, kWith));
        }
        push(kWith);
        fall();
        break;
    case kOperationPopEnv:
        if ((w & 0x00FF0000u) == kPopEnvExitBits) {
            pop(kWith);
            fall();
            break;
        }
        pop(kWith);
        if (ok) branchTo(Push(s, kWith));  // back to the body for the next instance
        fall();
        break;
    case kOperationRet:
        if (t1 != kTypeImmediate) pop(typeCat(t1));
        if (ok && m_nodes[static_cast<size_t>(s)].depth > 0) step->facts |= VM_FACT_DEAD_ITEMS;
        break;
    case kOperationExit:
        if (m_nodes[static_cast<size_t>(s)].depth > 0) step->facts |= VM_FACT_DEAD_ITEMS;
        break;
    case kOperationPopZ:
    case kOperationExtended:
        if (Instr_Opcode(w) != kOpExtended) {
            const Cat c = TypeCat(t1);
            if (c != kNone && t1 != kTypeImmediate) pop(c);
            fall();
            break;
        }
        switch (Instr_Immediate(w)) {
        case kExtBreak:
        case kExtSetStatic:
        case kExtSaveARef:
        case kExtRestoreARef:
            break;
        case kExtChkIndex: {
            uint64_t index = 0;
            pop(kI4, &index);
            push(index);  // read in place
            break;
        }
        case kExtPushAF:
        case kExtPushAC:
            pop(kI4);
            pop(kVar);
            push(kVar);
            break;
        case kExtPopAF:
            pop(kI4);
            pop(kVar);
            pop(kVar);
            break;
        case kExtSetOwner:
            pop(kI4);
            break;
        case kExtIsStaticOk:
            push(kI4);
            break;
        case kExtIsNullish:
            pop(kVar);
            push(kVar);  // read in place
            push(kI4);
            break;
        case kExtPushRef:
            needOperand(4);
            push(kVar);
            break;
        default:
            return ok;  // ends: "Unhandled break instruction %08x"
        }
        fall();
        break;
    default:
        break;
    }
    return ok;
}
