/*
 * Finishes operator instructions that failed and supplies the text helpers their messages need.
 * The failed result is first turned into text if it quotes a string, then the popped operands are
 * released, a zero result takes their place on the stack, and only then is an error raised. A
 * raise may throw, so by that point no popped item still holds a reference.
 */
#include "vm/Operand.h"

#include "core/Error.h"

#include <cstdio>
#include <cstring>

namespace vm {

int32_t Operand_TextLength(const ScriptString* s)
{
    if (!s || !s->text) return 0;
    // A negative length means none is stored, so the bytes are counted, up to INT32_MAX to fit the
    // result.
    return s->length >= 0 ? s->length : static_cast<int32_t>(strnlen(s->text, INT32_MAX));
}

void Op_FormatParseMessage(OpStatus status, const ScriptString* s, char* buffer, size_t size)
{
    const char* target = status == kOpParseInt64 ? "int64" : status == kOpParseBool ? "bool" : "float";
    snprintf(buffer, size, "unable to convert string \"%s\" to %s", Operand_Text(s), target);
}

namespace {

constexpr size_t kParseMessageBytes = 1024;

bool IsParseFailure(OpStatus status)
{
    return status == kOpParseFloat || status == kOpParseInt64 || status == kOpParseBool;
}

uint8_t* StoreZero(uint8_t* end, int32_t bytes)
{
    // The size picks the form: 16 bytes become a variable holding real 0, while 4 or 8 become
    // plain zero bytes.
    if (bytes == static_cast<int32_t>(sizeof(RValue))) {
        StackPut(end - bytes, MakeReal(0.0));
    } else {
        memset(end - bytes, 0, static_cast<size_t>(bytes));
    }
    return end - bytes;
}

}  // namespace

uint8_t* Op_Failed(CExecContext* context, const OpResult& r, const char* fatalText,
                   std::initializer_list<PoppedItem> popped, uint8_t* end, int32_t resultBytes)
{
    // The message quotes the string, which the release below may free.
    char parseMessage[kParseMessageBytes];
    const bool parseFailed = IsParseFailure(r.status);
    if (parseFailed) Op_FormatParseMessage(r.status, r.value.s, parseMessage, sizeof parseMessage);
    for (const PoppedItem& p : popped) Operand_Release(p.type, p.slot);
    uint8_t* top = StoreZero(end, resultBytes);
    if (r.status == kOpOutOfMemory) {
        // Here value.i64 holds a byte count.
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(r.value.i64));
        return top;
    }
    if (parseFailed) {
        Error_Raise("%s", parseMessage);
        // Still here: errors are suppressed (or the player chose to go on).
        // Suppressed, the operation's own failure ends the code.
        if (!g_ErrorState.suppressed) return top;
    }
    if (fatalText) Error_FatalVM(context, "%s", fatalText);
    return top;
}

}  // namespace vm
