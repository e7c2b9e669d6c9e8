// The console's commands: a line cut into tokens, the first naming a
// callable or a built-in variable, the rest turned into argument values.
// There is no table of commands: whatever scripts can call, the console
// can. Main thread.
#include "debug/OverlayConsole.h"
#include "debug/OverlayConsoleInternal.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"
#include "core/TextBuffer.h"
#include "startup/AssetRegistry.h"
#include "startup/Scripts.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/NumberParse.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

char* SkipSpace(char* p)
{
    while (*p && Console_IsSpace(*p)) ++p;
    return p;
}

// The end of the token that starts at p.
char* TokenEnd(char* p)
{
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && Console_IsSpace(*p)) {
            break;
        }
    }
    return p;
}

int32_t CountTokens(char* line)
{
    int32_t count = 0;
    for (char* p = SkipSpace(line); *p; p = SkipSpace(TokenEnd(p))) ++count;
    return count;
}

void Print(const std::string& text) { g_DebugConsole.Output("%s\n", text.c_str()); }

CInstance* GlobalSelf() { return ObjectAsInstance(Object_GetGlobal()); }

std::string TextOf(const RValue* value)
{
    TextBuffer text;
    text.AppendValue(value);
    return text.data ? std::string(text.data, static_cast<size_t>(text.length)) : std::string();
}

// A quoted token is its text between the quotes; an unclosed quote loses
// the token's last character all the same.
void QuotedString(RValue* out, const char* token)
{
    const size_t length = strlen(token);
    const std::string inner = length >= 2 ? std::string(token + 1, length - 2) : std::string();
    RValue_InitString(out, inner.c_str());
}

void ArgumentValue(RValue* out, const char* token)
{
    RValue_SetUndefined(out);
    double number = 0;
    if (token[0] == '"') {
        QuotedString(out, token);
    } else if (strcmp(token, "global") == 0) {
        if (CScriptObject* global = Object_GetGlobal()) RValue_SetObject(out, global);
    } else if (Asset_GetIndexRef(token, out)) {
        return;
    } else if (strcmp(token, "true") == 0 || strcmp(token, "false") == 0) {
        out->real = token[0] == 't' ? 1.0 : 0.0;
        out->kind = RV_BOOL;
    } else if (String_ToReal(token, &number)) {
        RValue_SetReal(out, number);
    } else {
        RValue_InitString(out, token);
    }
}

// "ERROR : " with the exception's message and its stack lines.
std::string ExceptionText(const RValue& thrown)
{
    std::string text = "ERROR : ";
    CScriptObject* exception = RValue_GetKind(&thrown) == RV_OBJECT ? thrown.obj : nullptr;
    const RValue* message = exception ? exception->FindVariableByName("message") : nullptr;
    if (message && RValue_GetKind(message) == RV_STRING && message->str && message->str->text) text += message->str->text;
    text += "\n";
    const RValue* stack = exception ? exception->FindVariableByName("stacktrace") : nullptr;
    if (!stack || RValue_GetKind(stack) != RV_ARRAY || !stack->arr) return text;
    for (int32_t i = 0; i < stack->arr->length; ++i) {
        const RValue& entry = stack->arr->items[i];
        if (RValue_GetKind(&entry) == RV_STRING && entry.str && entry.str->text) text += entry.str->text;
        text += "\n";
    }
    return text;
}

// Runs the code, printing what a script error or anything else thrown says.
template <class Code>
void Guarded(Code code)
{
    try {
        code();
    } catch (const ZAVOZIrorezedu& raised) {
        Print(ExceptionText(raised.m_value));
    } catch (...) {
        Print("ERROR : unhandled exception");
    }
}

// A built-in variable's value. The global object stands in for self, so an
// instance variable, which only an instance has, reads as undefined.
void PrintVariable(int32_t slot)
{
    RValue value;
    RValue_SetUndefined(&value);
    Guarded([&] {
        const BuiltInGetter getter = g_BuiltInVariables[slot].getter;
        if (slot >= g_BuiltInInstanceMark && getter) getter(GlobalSelf(), 0, &value);
        Print(TextOf(&value));
    });
    RValue_Free(&value);
}

// The callable a name resolves to, or -1.
int32_t ResolveCallable(const char* name)
{
    int32_t id = -1;
    if (Function_Find(name, &id)) return id;
    return Script_FindByShortName(name);
}

// Built-ins read their declared arguments without looking at the count, so
// a short line is padded with undefined values.
int32_t ValueCount(int32_t id, int32_t count)
{
    const FunctionEntry* entry = Function_GetEntry(id);
    return entry && entry->argc >= 0 ? std::max(count, entry->argc + 1) : count;
}

void RunCallable(int32_t id, int32_t count, char** tokens)
{
    const int32_t n = ValueCount(id, count);
    auto* values = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<size_t>(n)));
    if (!values) return;
    RValue_SetReal(&values[0], id);
    for (int32_t i = 1; i < n; ++i) {
        if (i < count) {
            ArgumentValue(&values[i], tokens[i]);
        } else {
            RValue_SetUndefined(&values[i]);
        }
    }
    RValue result;
    RValue_SetUndefined(&result);
    Guarded([&] {
        int32_t execute = -1;
        if (Function_Find("script_execute", &execute))
            Function_Call(execute, result, GlobalSelf(), GlobalSelf(), count, values);
        Print(TextOf(&result));
    });
    RValue_Free(&result);
    for (int32_t i = 0; i < n; ++i) RValue_Free(&values[i]);
    MemoryManager::Free(values);
}

}  // namespace

void DebugOverlay_ConsoleTokenize(char* line, int32_t* count, char*** tokens)
{
    *count = CountTokens(line);
    *tokens = nullptr;
    if (*count == 0) return;
    *tokens = static_cast<char**>(MM_ALLOC(sizeof(char*) * static_cast<size_t>(*count)));
    if (!*tokens) {
        *count = 0;
        return;
    }
    int32_t i = 0;
    for (char* p = SkipSpace(line); *p; ++i) {
        (*tokens)[i] = p;
        char* end = TokenEnd(p);
        if (!*end) break;
        *end = '\0';
        p = SkipSpace(end + 1);
    }
}

void DebugOverlay_ConsoleExecute(int32_t count, char** tokens)
{
    if (count < 1 || !tokens || !tokens[0]) return;
    const int32_t id = ResolveCallable(tokens[0]);
    if (id >= 0) {
        RunCallable(id, count, tokens);
        return;
    }
    const int32_t slot = Variable_BuiltIn_Find(tokens[0]);
    if (slot >= 0 && slot < g_BuiltInVariableCount) {
        PrintVariable(slot);
        return;
    }
    g_DebugConsole.Output("ERROR : unknown command \"%s\"\n", tokens[0]);
}
