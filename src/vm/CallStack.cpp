/*
 * Turns the running script contexts into readable call stacks. One walk goes from the innermost
 * context outward, and its visitors shape each level into a heap string, lines on a file
 * descriptor or a script array. Nothing is kept between calls: each walk starts again from
 * g_pCurrentExec and reads the live frames. The descriptor writers format into stack buffers and
 * build no std::string.
 */
#include "vm/CallStack.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "os/CrashSignals.h"
#include "vm/ArgGetters.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/Listing.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Borrows its pointers from a code object, so it is used only during the visit. A null positions
// means no line is known, which the text forms show as -1.
struct Level {
    const char* name;
    const CBytecode* positions;
    const char* source;
    int32_t at;  // instruction offset
};

// Every level from the innermost outward: each context's running code, then
// the callers its frames saved. Stops when visit returns false.
template <class Visit>
void ForEachLevel(Visit visit)
{
    for (const CExecContext* c = g_pCurrentExec; c; c = c->outer) {
        // Through the code, as the error hooks read it (the register loop
        // completes the context's copies lazily).
        const CCodeObject* running = c->code;
        const Level level = running ? Level{running->m_name, running->m_positions, running->m_source, c->currentInstr}
                                    : Level{nullptr, nullptr, nullptr, c->currentInstr};
        // A false from visit ends the whole walk, outer contexts included.
        if (!visit(level)) return;
        for (const VMCallFrame* f = c->frame; f; f = VM_OuterFrame(c, f)) {
            // A frame with no saved code has no script caller in this context; the walk goes on
            // with the outer context.
            if (!f->savedCode) break;
            const CCodeObject* code = f->savedCode;
            // A caller is placed at the pc it resumes from, the running level at its current
            // instruction.
            if (!visit(Level{code->m_name, code->m_positions, code->m_source, f->savedPc})) return;
        }
    }
}

// The level must have positions; callers test that first.
int32_t LineOf(const Level& level)
{
    const CodePosition* p =
        Code_FindPosition(level.positions->Positions(), level.positions->PositionCount(), level.at);
    return Code_GetLineNumber(p, level.source, nullptr);
}

std::string LevelText(const Level& level)
{
    // The longest text, ":-2147483648", takes 13 bytes with its terminator.
    char line[16];
    snprintf(line, sizeof line, ":%d", level.positions ? LineOf(level) : -1);
    return std::string(level.name ? level.name : "") + line;
}

}  // namespace

// The caller owns the returned copy, also when no context runs.
char* VM_GetCallStackText()
{
    if (!g_pCurrentExec) return MemoryManager::StrDup("allocated_outside_vm:-1");
    std::string text;
    ForEachLevel([&](const Level& level) {
        text += LevelText(level);
        text += '\n';
        return true;
    });
    return MemoryManager::StrDup(text.c_str());
}

void VM_WriteCallStack(int fd)
{
    if (!g_pCurrentExec) {
        os::CrashSignals_Write(fd, "allocated_outside_vm:-1");
        return;
    }
    ForEachLevel([fd](const Level& level) {
        char line[512];
        snprintf(line, sizeof line, "%s:%d\n", level.name ? level.name : "", level.positions ? LineOf(level) : -1);
        os::CrashSignals_Write(fd, line);
        return true;
    });
}

// Needs only the running code's name, so it walks no frames; with no running code it writes
// nothing.
void VM_WriteFailingFunction(int fd)
{
    const CCodeObject* running = g_pCurrentExec ? g_pCurrentExec->code : nullptr;
    if (!running) return;
    os::CrashSignals_Write(fd, "Failing function is\n");
    os::CrashSignals_Write(fd, running->m_name ? running->m_name : "");
    os::CrashSignals_Write(fd, "\n");
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t maximum = argc > 0 ? QZGI32(args, 0) : 100;
    int32_t total = 0;
    ForEachLevel([&](const Level&) {
        ++total;
        return true;
    });
    // With 5 levels and a maximum of 3, n is 3 and the array gets 4 elements, counting the closing
    // 0. A negative maximum gives just that 0.
    const int32_t n = std::max(0, std::min(total, maximum));
    ScriptArray* array = Array_Create();
    RValue zero = {{0.0}, 0, RV_NUMBER};
    int32_t i = 0;
    ForEachLevel([&](const Level& level) {
        if (i >= n) return false;
        RValue element = {{0.0}, 0, RV_UNDEFINED};
        // Without a line table the level is its name alone.
        RValue_InitString(&element, level.positions ? LevelText(level).c_str() : (level.name ? level.name : ""));
        array->Push(&element);
        RValue_Free(&element);
        ++i;
        return true;
    });
    array->Push(&zero);
    // Releases what result held before the array replaces it.
    RValue_Free(&result);
    result.arr = array;
    result.flags = 0;
    result.kind = RV_ARRAY;
}

void CallStack_RegisterFunctions() { Function_Add("debug_get_callstack", F_DebugGetCallstack, 0); }
