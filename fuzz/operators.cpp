// Random operand pairs through the operator handlers: any types, any
// payload bits, variables of every kind that holds no live pointer (plus
// strings and real arrays). Errors are suppressed, so every failure path
// runs to its end. No input may hit undefined behaviour, leak a string, or
// leave a result of another size than its types declare.
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/Interpreter.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the input from the front and gives zeros once it is empty, so a round begun on the last
// byte still gets all its operands.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_size == 0; }
    uint8_t Byte()
    {
        if (!m_size) return 0;
        --m_size;
        return *m_data++;
    }
    // Puts the first byte lowest: 0x34 then 0x12 read as 0x1234. n must not exceed 8, or the shift
    // would pass the width of the value.
    uint64_t Bits(size_t n)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t{Byte()} << (8 * i);
        return v;
    }
    // One character from '0' to code 127, repeated 0 to 7 times. It is never NUL, so c_str() keeps
    // the full length, and digits give strings that read as numbers, such as "555".
    std::string Text() { return std::string(Byte() % 8, static_cast<char>('0' + Byte() % 80)); }

private:
    const uint8_t* m_data;
    size_t m_size;
};

constexpr uint8_t kOpcodes[] = {vm::kOpConv, vm::kOpMul, vm::kOpDiv, vm::kOpRem, vm::kOpMod,
                                vm::kOpAdd,  vm::kOpSub, vm::kOpAnd, vm::kOpOr,  vm::kOpXor,
                                vm::kOpNeg,  vm::kOpNot, vm::kOpShl, vm::kOpShr, vm::kOpSet};
// Runs parallel to kOpcodes: one index picks both, so an entry added to or moved in one table
// needs the same change in the other.
constexpr VMHandler kHandlers[] = {DoConv, DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd,
                                   DoOr,   DoXor, DoNeg, DoNot, DoShl, DoShr, DoSet};
constexpr uint32_t kKinds[] = {RV_NUMBER, RV_STRING, RV_ARRAY, RV_PTR, RV_VEC3, RV_UNDEFINED, RV_OBJECT,
                               RV_INT32,  RV_INT64,  RV_NULL,  RV_BOOL, RV_REF, RV_ITERATOR, RV_UNSET};

// No pointer to the string is kept here, so the handler has to release it or pass it on in its
// result.
ScriptString* NewString(Input& in) { return ScriptString_Create(in.Text().c_str()); }

// Pushes one operand of the given stack type and returns the new top; the stack grows downwards.
// Only strings and arrays get a real pointer, while the other kinds keep their random payload
// bits.
uint8_t* PushItem(uint8_t* sp, uint32_t type, Input& in)
{
    switch (type) {
    case vm::kTypeVariable: {
        RValue v;
        v.i64 = static_cast<int64_t>(in.Bits(8));
        v.flags = 0;
        v.kind = kKinds[in.Byte() % std::size(kKinds)];
        if (v.kind == RV_STRING) v.str = NewString(in);
        if (v.kind == RV_ARRAY) {  // one array for every run: the collector never runs here
            static ScriptArray* const array = Array_Create();
            // Each push adds a reference for the handler to drop, while the one from creation
            // keeps the shared array alive.
            ScriptArray_AddRef(array);
            v.arr = array;
        }
        return vm::StackPush(sp, v);
    }
    case vm::kTypeString:
    case vm::kTypeString2:
        return vm::StackPush(sp, NewString(in));
    default:
        sp -= vm::kStackSize[type];
        const uint64_t bits = in.Bits(static_cast<size_t>(vm::kStackSize[type]));
        memcpy(sp, &bits, static_cast<size_t>(vm::kStackSize[type]));
        return sp;
    }
}

// Brings a count within -4095 to 4095; the remainder keeps the sign, so -5000 becomes -904.
void SmallCount(uint8_t* slot, uint32_t type)
{
    if (type == vm::kTypeInt32 || type == vm::kTypeBool) {
        vm::StackPut(slot, vm::StackGet<int32_t>(slot) % 4096);
    } else if (type == vm::kTypeInt64) {
        vm::StackPut(slot, vm::StackGet<int64_t>(slot) % 4096);
    } else if (type == vm::kTypeReal) {
        // The slot's bits are read as an integer and stored as a whole double, since random bits
        // taken as a double could be huge or NaN.
        vm::StackPut(slot, static_cast<double>(vm::StackGet<int64_t>(slot) % 4096));
    } else if (type == vm::kTypeVariable) {
        RValue v = vm::StackGet<RValue>(slot);
        if (v.kind == RV_NUMBER || v.kind == RV_BOOL) v.real = static_cast<double>(v.i64 % 4096);
        if (v.kind == RV_INT32 || v.kind == RV_INT64) v.i64 %= 4096;
        vm::StackPut(slot, v);
    }
}

bool IsString(uint32_t t) { return t == vm::kTypeString || t == vm::kTypeString2; }

// The bytes the result takes, and whether an 8-byte result is a string.
int32_t ResultBytes(uint8_t opcode, uint32_t t1, uint32_t t2, bool* isString)
{
    *isString = false;
    if (opcode == vm::kOpConv) {
        *isString = t2 == vm::kTypeString;
        return t2 == vm::kTypeVariable ? 16 : vm::kStackSize[t2];
    }
    // A string operand turns into a whole variable here, while other types keep their size.
    if (opcode == vm::kOpNeg || opcode == vm::kOpNot) return IsString(t1) ? 16 : vm::kStackSize[t1];
    if (opcode == vm::kOpSet) return 4;
    // Must come before the string cases: a string times a variable gives a variable, which is
    // freed as one and not as a bare string pointer.
    if (t1 == vm::kTypeVariable || t2 == vm::kTypeVariable) return 16;
    // A string plus an int32 gives 4 bytes, but a string times an int32 falls through to 8 bytes
    // holding a new string.
    if (t2 == vm::kTypeInt32 && (t1 == vm::kTypeInt32 || (opcode == vm::kOpAdd && t1 == vm::kTypeString))) return 4;
    const bool logic = opcode == vm::kOpAnd || opcode == vm::kOpOr || opcode == vm::kOpXor;
    if (logic && t1 == vm::kTypeBool && t2 == vm::kTypeBool) return 4;
    *isString = (opcode == vm::kOpAdd && t1 == vm::kTypeString && t2 == vm::kTypeString) ||
                (opcode == vm::kOpMul && t1 == vm::kTypeString && (t2 == vm::kTypeReal || t2 == vm::kTypeInt32));
    return 8;
}

// The result belongs to the fuzzer once the handler returns. Results of 4 bytes, and 8-byte ones
// that are no string, hold nothing to release.
void ReleaseResult(uint8_t* sp, int32_t bytes, bool isString)
{
    if (bytes == 16) {
        RValue v = vm::StackGet<RValue>(sp);
        RValue_Free(&v);
    } else if (bytes == 8 && isString) {
        if (ScriptString* s = vm::StackGet<ScriptString*>(sp)) ScriptString_Release(s);
    }
}

// The stack types compilers produce for operators.
constexpr uint32_t kTypes[] = {vm::kTypeReal, vm::kTypeFloat, vm::kTypeInt32, vm::kTypeInt64,
                               vm::kTypeBool, vm::kTypeVariable, vm::kTypeString, vm::kTypeString2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        return true;
    }();
    (void)started;
    Input in(data, size);
    ErrorQuietScope quiet;
    while (!in.Empty()) {
        const size_t which = in.Byte() % std::size(kOpcodes);
        const uint8_t opcode = kOpcodes[which];
        const uint32_t t1 = kTypes[in.Byte() % std::size(kTypes)];
        uint32_t t2 = kTypes[in.Byte() % std::size(kTypes)];
        if (opcode == vm::kOpConv) t2 = in.Byte() % 16;  // any destination
        const auto low = static_cast<uint16_t>(in.Bits(2));
        const bool unary = opcode == vm::kOpNeg || opcode == vm::kOpNot;

        // Filled from the end downwards. Two variables of 16 bytes each are the largest operands,
        // so the rest is room for the handler.
        alignas(16) uint8_t block[128];
        uint8_t* const end = block + sizeof block;
        uint8_t* sp = end;
        // Unary operators and conversions take only the t1 operand; for a conversion t2 names the
        // destination. Otherwise t2 goes in first and t1 ends on top.
        if (!unary && opcode != vm::kOpConv) {
            sp = PushItem(sp, t2, in);
            // A repeat count below a string stays small: a script may ask
            // for gigabytes, the fuzzer's memory may not.
            if (opcode == vm::kOpMul) SmallCount(sp, t2);
        }
        sp = PushItem(sp, t1, in);
        sp = kHandlers[which](vm::Instr_Make(opcode, static_cast<uint8_t>(t1), static_cast<uint8_t>(t2), low), sp,
                              nullptr, nullptr);
        bool isString;
        const int32_t bytes = ResultBytes(opcode, t1, t2, &isString);
        // The handler must have popped its operands and left just the result: two variables put in
        // 32 bytes and leave 16. This is checked before the release, which reads the slot by that
        // size.
        if (end - sp != bytes) abort();
        ReleaseResult(sp, bytes, isString);
    }
    return 0;
}
