// A typed value stack for running single handlers: push items of any stack
// type, run a handler, read the item it left and compare it with an
// expected one.
#pragma once

#include "Values.h"
#include "core/RValue.h"
#include "vm/Instruction.h"
#include "vm/Interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

// One stack item: its type and value. Strings (typed, or variables of kind
// string) carry their text; a null text with isString is a null string.
struct Item {
    // One of the vm::kType values; it decides which member of v is meaningful.
    uint32_t type;
    // For an item with isString set, the pointer in here is a placeholder: Push creates the string
    // from text.
    RValue v;
    const char* text = nullptr;
    bool isString = false;
};

inline Item R(double d) { return {vm::kTypeReal, Real(d)}; }
// Stores the bits of the float, not its numeric value, where Push reads them as i32. Real(0)
// clears the remaining bytes first.
inline Item F(float f)
{
    Item it{vm::kTypeFloat, Real(0)};
    std::memcpy(&it.v.i64, &f, sizeof f);
    return it;
}
inline Item I(int32_t i) { return {vm::kTypeInt32, MakeValue(RV_INT32, i)}; }
inline Item L(int64_t i) { return {vm::kTypeInt64, MakeValue(RV_INT64, i)}; }
inline Item B(int32_t b) { return {vm::kTypeBool, MakeValue(RV_BOOL, b)}; }
inline Item S(const char* text) { return {vm::kTypeString, MakeValue(RV_STRING, 0), text, true}; }
// Variables.
inline Item V(const RValue& v) { return {vm::kTypeVariable, v}; }
inline Item VR(double d) { return V(Real(d)); }
inline Item VI(int32_t i) { return V(MakeValue(RV_INT32, i)); }
inline Item VL(int64_t i) { return V(MakeValue(RV_INT64, i)); }
// A bool inside a variable keeps its value as a real, unlike the typed bool of B, which is an
// int32.
inline Item VB(double d)
{
    RValue v = Real(d);
    v.kind = RV_BOOL;
    return V(v);
}
// For kinds without a maker of their own, with the payload given as raw bits.
inline Item VK(uint32_t kind, int64_t bits = 0) { return V(MakeValue(kind, bits)); }
inline Item VS(const char* text) { return {vm::kTypeVariable, MakeValue(RV_STRING, 0), text, true}; }

inline std::ostream& operator<<(std::ostream& os, const Item& it)
{
    // The mask drops flag bits, so the printed number is the bare kind.
    os << "type " << it.type << " kind " << (it.v.kind & RV_KIND_MASK);
    if (it.isString) return os << " \"" << (it.text ? it.text : "<null>") << "\"";
    // These types hold a double; the others are printed as the integer in i64, which for a float
    // item means its bits.
    if (it.type == vm::kTypeReal || (it.type == vm::kTypeVariable && (it.v.kind == RV_NUMBER || it.v.kind == RV_BOOL))) {
        return os << " " << it.v.real;
    }
    return os << " " << it.v.i64;
}

// The stack grows down from the end of m_block, as the handlers expect, and m_sp points at the top
// item. What is pushed has to fit in the 512 bytes.
class TypedStack {
public:
    TypedStack() : m_sp(m_block + sizeof m_block) {}

    void Push(const Item& it)
    {
        switch (it.type) {
        case vm::kTypeReal:
            m_sp = vm::StackPush(m_sp, it.v.real);
            break;
        case vm::kTypeInt64:
            m_sp = vm::StackPush(m_sp, it.v.i64);
            break;
        // All three travel as 32 bits; a float goes as its bit pattern.
        case vm::kTypeFloat:
        case vm::kTypeInt32:
        case vm::kTypeBool:
            m_sp = vm::StackPush(m_sp, it.v.i32);
            break;
        case vm::kTypeString:
            // The new string belongs to the stack item until a handler, ReleaseItem or TopIs
            // releases it.
            m_sp = vm::StackPush(m_sp, NewString(it));
            break;
        default: {
            // Works on a copy, because the item is const and may be pushed again with a string of
            // its own.
            RValue v = it.v;
            if (it.isString) v.str = NewString(it);
            m_sp = vm::StackPush(m_sp, v);
        }
        }
    }

    template <class T>
    void PushRaw(const T& value)
    {
        m_sp = vm::StackPush(m_sp, value);
    }

    // Pushes a (below) then b (top) and runs the handler with the word.
    uint8_t* Run(VMHandler handler, uint32_t word, const Item& a, const Item& b)
    {
        Push(a);
        Push(b);
        return Run(handler, word);
    }
    uint8_t* Run(VMHandler handler, uint32_t word)
    {
        // The handler returns the new stack top. Its last two arguments are null, so this suits
        // handlers that work on the stack alone.
        m_sp = handler(word, m_sp, nullptr, nullptr);
        return m_sp;
    }

    uint8_t* Top() const { return m_sp; }
    // Pops the top item, of the given type, releasing what it holds.
    void ReleaseItem(uint32_t type)
    {
        // Variables and non-null strings hold references; the other types are simply stepped over.
        if (type == vm::kTypeVariable) {
            RValue v = vm::StackGet<RValue>(m_sp);
            RValue_Free(&v);
        } else if ((type == vm::kTypeString || type == vm::kTypeString2) && vm::StackGet<ScriptString*>(m_sp)) {
            ScriptString_Release(vm::StackGet<ScriptString*>(m_sp));
        }
        m_sp += vm::kStackSize[type];
    }
    // Bytes in use, 0 for an empty stack.
    int32_t Depth() const { return static_cast<int32_t>(m_block + sizeof m_block - m_sp); }

    // Whether the top item is the expected one, as its type stores it; the
    // item is released afterwards.
    ::testing::AssertionResult TopIs(const Item& expected)
    {
        const int32_t size = vm::kStackSize[expected.type];
        // The result must be the sole item, so an operand left behind by the handler fails here.
        if (Depth() != size) return ::testing::AssertionFailure() << "stack holds " << Depth() << " bytes, not " << size;
        // Starts as a copy to take over the type; the value is then overwritten from the stack.
        Item got = expected;
        got.isString = false;
        got.text = nullptr;
        switch (expected.type) {
        case vm::kTypeReal:
            got.v.real = vm::StackGet<double>(m_sp);
            break;
        case vm::kTypeInt64:
            got.v.i64 = vm::StackGet<int64_t>(m_sp);
            break;
        case vm::kTypeFloat:
        case vm::kTypeInt32:
        case vm::kTypeBool:
            // Widened to i64 so that the printed value is right for negative numbers as well.
            got.v.i64 = vm::StackGet<int32_t>(m_sp);
            break;
        case vm::kTypeString:
            got.v.str = vm::StackGet<ScriptString*>(m_sp);
            got.isString = true;
            break;
        default:
            got.v = vm::StackGet<RValue>(m_sp);
            got.isString = RValue_GetKind(&got.v) == RV_STRING;
            break;
        }
        if (got.isString) got.text = got.v.str ? got.v.str->text : nullptr;
        const bool same = Same(expected, got);
        // Comparing and printing come before the release, because got.text points into the string
        // being released.
        const std::string shown = Show(got);
        Release(got);
        m_sp += size;
        if (same) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got " << shown;
    }

private:
    static ScriptString* NewString(const Item& it) { return it.text ? ScriptString_Create(it.text) : nullptr; }

    static bool Same(const Item& e, const Item& g)
    {
        // Variables must agree in kind before their values count, so an int32 5 does not match a
        // real 5.
        if (e.type == vm::kTypeVariable && (e.v.kind & RV_KIND_MASK) != (g.v.kind & RV_KIND_MASK)) return false;
        if (e.isString || g.isString) {
            // A null string is compared as empty text, so the two count as equal.
            const std::string et = e.text ? e.text : "";
            const std::string gt = g.text ? g.text : "";
            return e.isString == g.isString && et == gt;
        }
        const bool real = e.type == vm::kTypeReal ||
                          (e.type == vm::kTypeVariable && (e.v.kind == RV_NUMBER || e.v.kind == RV_BOOL));
        // NaN is unequal to itself, so two NaNs are accepted explicitly.
        if (real) return (std::isnan(e.v.real) && std::isnan(g.v.real)) || e.v.real == g.v.real;
        // Compares bits, so 0.0f and -0.0f differ here, while the real comparison above treats
        // them as equal.
        if (e.type == vm::kTypeFloat) return e.v.i32 == g.v.i32;
        if (e.type == vm::kTypeInt32 || e.type == vm::kTypeBool ||
            (e.type == vm::kTypeVariable && e.v.kind == RV_INT32)) {
            // Only the low 32 bits carry the value; the rest of i64 is ignored.
            return e.v.i32 == g.v.i32;
        }
        return e.v.i64 == g.v.i64;
    }

    static std::string Show(const Item& it)
    {
        std::ostringstream os;
        os << it;
        return os.str();
    }

    static void Release(Item& it)
    {
        if (it.type == vm::kTypeString && it.v.str) ScriptString_Release(it.v.str);
        if (it.type == vm::kTypeVariable) RValue_Free(&it.v);
    }

    // 512 is a multiple of 16, so the end of the block, where the stack starts, is aligned as
    // well.
    alignas(16) uint8_t m_block[512];
    uint8_t* m_sp;
};
