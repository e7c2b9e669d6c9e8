/*
 * Turns a failure message into a report that names the running event, object, action and source
 * line. Error_Raise and Error_FatalVM both lead to Error_ComposeAndThrow, which collects the
 * stack, composes the texts and throws a script exception, or shows a fatal error while the user
 * variable table does not exist yet. An exception that no script catches reaches
 * Error_UnhandledException, which ends the process. Knowledge of the game comes through
 * g_ErrorHooks, whose entries are tested before they are called, and g_ErrorState carries the
 * suppression and the game-ending flag from one call to the next.
 */
#include "core/Error.h"

#include "core/DebugConsole.h"
#include "core/ErrorTextBuffer.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "os/ExitFolder.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

ErrorState g_ErrorState;

ErrorHooks g_ErrorHooks;

namespace {

// Size of a stack buffer with its terminator, so a raised message keeps at most 1,023 bytes.
// kHeaderBytes instead limits the length of each formatted piece, terminator not counted.
constexpr size_t kMessageBytes = 1024;
constexpr size_t kHeaderBytes = 32767;
constexpr char kObjectCodePrefix[] = "vxl_Object_";
constexpr char kExceptionClass[] = "ZAVOZIrorezedu";
// The stack entries an error lists, innermost first; one more entry says
// how many it left out. Code that overflows the stack is thousands of
// frames deep, and each error it raises, catches and raises again in a
// loop would otherwise make a text for every frame, until the frame's end
// lets the collector free them.
constexpr size_t kMostStackEntries = 100;

// Keeps null away from "%s". Nested calls give an order of preference: the file name, then the
// code name, then an empty text.
const char* Or(const char* text, const char* fallback) { return text ? text : fallback; }

std::string FormatV(size_t limit, const char* format, va_list args)
{
    // The first pass only measures and uses up its list, so it gets a copy. A formatting error or
    // an empty result both end as an empty string.
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    vsnprintf(text.data(), text.size() + 1, format, args);
    if (text.size() > limit) text.resize(limit);
    return text;
}

std::string Format(size_t limit, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string Format(size_t limit, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(limit, format, args);
    va_end(args);
    return text;
}

// Object event code is named after its object, event and action; the
// digits at the end are the action number.
void TakeActionNumber(const char* fileName, int32_t* action)
{
    // Any other name leaves *action as it was, so callers can offer every piece of running code in
    // turn.
    if (!fileName || strncmp(fileName, kObjectCodePrefix, sizeof kObjectCodePrefix - 1) != 0) return;
    const char* end = fileName + strlen(fileName);
    const char* digits = end;
    while (digits > fileName && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    // "vxl_Object_oBall_Create_0_12" gives 12, because the scan back from the end stops at the
    // underscore. A name without final digits gives 0, and a number too long for the type
    // saturates and is then clamped to INT32_MAX.
    const long long n = strtoll(digits, nullptr, 10);
    *action = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The running code, as the report composes it.
struct Composition {
    bool hasContext = false;
    ErrorCodeSite current;
    // The number reported when no object event code with positions is running.
    int32_t action = 1;
    std::vector<std::string> entries;
};

bool StackFull(const Composition& c) { return c.entries.size() >= kMostStackEntries; }

void CollectStack(Composition& c)
{
    // Without both entries the count is 0, and the report is made as if no script were running.
    const int32_t contexts = g_ErrorHooks.contextCount && g_ErrorHooks.describeContext ? g_ErrorHooks.contextCount() : 0;
    c.hasContext = contexts > 0;
    if (!c.hasContext) return;
    g_ErrorHooks.describeContext(0, &c.current);
    // Only a first answer: object code found in the frames below overwrites it, the last one found
    // winning. If this code ends in 1 and an outer frame's in 4, the report says 4.
    if (c.current.hasPositions) TakeActionNumber(c.current.fileName, &c.action);

    int64_t leftOut = 0;
    for (int32_t i = 0; i < contexts; ++i) {
        ErrorCodeSite context;
        g_ErrorHooks.describeContext(i, &context);
        if (StackFull(c)) {
            ++leftOut;
        } else {
            c.entries.push_back(Format(kHeaderBytes, "%s (line %d)", Or(context.fileName, Or(context.codeName, "")),
                                       context.line));
        }
        const int32_t frames = g_ErrorHooks.frameCount && g_ErrorHooks.describeFrame ? g_ErrorHooks.frameCount(i) : 0;
        for (int32_t f = 0; f < frames; ++f) {
            ErrorCodeSite frame;
            g_ErrorHooks.describeFrame(i, f, &frame);
            // Every frame is looked at: the outermost object code names the action.
            if (frame.hasPositions) TakeActionNumber(frame.fileName, &c.action);
            if (StackFull(c)) {
                ++leftOut;
            } else if (frame.hasPositions) {
                c.entries.push_back(Format(kHeaderBytes, "%s (line %d) - %s",
                                           Or(frame.fileName, Or(frame.codeName, "")), frame.line,
                                           Or(frame.sourceLine, "")));
            } else {
                c.entries.push_back(Or(frame.codeName, ""));
            }
        }
    }
    // One context with 150 frames makes 151 places: 100 are listed, 51 are counted, and the list
    // ends with "... 51 more" as entry 101.
    if (leftOut > 0) c.entries.push_back(Format(kHeaderBytes, "... %lld more", static_cast<long long>(leftOut)));
}

std::string ComposeHeader(const Composition& c, const char* message)
{
    // These values stand when no hook reports an event. Kind 0 is none of the special kinds, so
    // the object header at the end is used, with index -1.
    int32_t kind = 0, number = 0, objectIndex = -1;
    if (g_ErrorHooks.currentEvent) g_ErrorHooks.currentEvent(&kind, &number, &objectIndex);
    if (kind == ERROR_EVENT_ROOM_CREATION) {
        const char* room = g_ErrorHooks.roomName ? g_ErrorHooks.roomName() : nullptr;
        return Format(kHeaderBytes, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      Or(room, "<undefined>"), message);
    }
    if (kind == ERROR_EVENT_SHADER) {
        const char* shader = nullptr;
        bool vertex = false;
        if (g_ErrorHooks.shaderInfo) g_ErrorHooks.shaderInfo(&shader, &vertex);
        const char* stage = vertex ? "FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                                   : "FATAL ERROR in Fragment Shader compilation\n\nShaderName: ";
        return Format(kHeaderBytes, "%s%s\n\n\n%s\n", stage, Or(shader, ""), message);
    }
    if (kind == ERROR_EVENT_TIMELINE) {
        // For a time line event the object index carries the time line's index, and number is the
        // time step.
        const char* timeline = g_ErrorHooks.timelineName ? g_ErrorHooks.timelineName(objectIndex) : nullptr;
        return Format(kHeaderBytes, "%sERROR in action number %d\nat time step%d of time line %s:\n%s", "",
                      c.action, number, Or(timeline, "<undefined>"), message);
    }
    const char* event = g_ErrorHooks.eventName ? g_ErrorHooks.eventName(kind, number) : nullptr;
    const char* object = g_ErrorHooks.objectName ? g_ErrorHooks.objectName(objectIndex) : nullptr;
    return Format(kHeaderBytes, "%sERROR in action number %d\nof %s for object %s:\n%s", "", c.action,
                  Or(event, "<undefined>"), Or(object, "<undefined>"), message);
}

std::string ComposeLongText(const Composition& c, const std::string& header)
{
    std::string text = header + "\n";
    // Without a running script there is no position to add. ThrowComposed then stores the bare
    // header as the long message, not this text.
    if (!c.hasContext) return text;
    const ErrorCodeSite& s = c.current;
    if (s.hasPositions) {
        text += Format(kHeaderBytes, " at %s (line %d) - %s\n", Or(s.fileName, Or(s.codeName, "")), s.line,
                       Or(s.sourceLine, ""));
    } else {
        text += Format(kHeaderBytes, "at %s\n", Or(s.codeName, ""));
    }
    return text;
}

[[noreturn]] void ThrowComposed(Composition& c, const char* message, const std::string& header,
                                const std::string& longText)
{
    const ErrorCodeSite& s = c.current;
    const char* script = "unknown";
    // The file name counts only together with a position table; next comes the code name, and
    // "unknown" stays when neither is there.
    if (c.hasContext && s.hasPositions && s.fileName) {
        script = s.fileName;
    } else if (c.hasContext && s.codeName) {
        script = s.codeName;
    }
    const int32_t line = c.hasContext && s.hasPositions ? s.line : 0;
    std::vector<char*> entries;
    // Exception_Create frees each entry through MemoryManager as it converts it, so it needs
    // copies from that allocator rather than pointers into c.entries.
    for (const std::string& e : c.entries) entries.push_back(MemoryManager::StrDup(e.c_str()));

    RValue exception = {{0.0}, 0, RV_UNDEFINED};
    Exception_Create(&exception, nullptr, nullptr, message, c.hasContext ? longText.c_str() : header.c_str(),
                     script, line, entries.data(), static_cast<int32_t>(entries.size()));
    ZAVOZIrorezedu thrown(&exception);
    // Nothing after the throw would run, so the local value is released first; thrown holds a copy
    // of its own.
    RValue_Free(&exception);
    throw thrown;
}

void SetString(RValue* cell, const char* text)
{
    // The old value goes first, so text must not point into the string the cell holds now.
    RValue_Free(cell);
    cell->str = ScriptString_Create(text);
    cell->flags = 0;
    cell->kind = RV_STRING;
}

[[noreturn]] void EndProcess(int32_t code)
{
    g_ErrorState.exitCode = code;
    // _Exit runs no exit handlers or static destructors and need not flush streams, so the flush
    // and the removal of the exit folder have to happen here, before it.
    fflush(nullptr);
    os::ExitFolder_Remove();
    std::_Exit(code);
}

}  // namespace

void Error_SetHooks(const ErrorHooks& hooks) { g_ErrorHooks = hooks; }

ErrorQuietScope::ErrorQuietScope() : m_suppressed(g_ErrorState.suppressed), m_happened(g_ErrorState.happened)
{
    // The outer values are already saved by the initialisers, which lets scopes nest.
    g_ErrorState.suppressed = true;
    // Failed() answers for this evaluation only.
    g_ErrorState.happened = false;
}

ErrorQuietScope::~ErrorQuietScope()
{
    g_ErrorState.suppressed = m_suppressed;
    // Failed() reads the shared flag, so ask it before the scope ends. A failure inside a nested
    // scope does not mark the outer one as failed.
    g_ErrorState.happened = m_happened;
}

void Error_Raise(const char* format, ...)
{
    // Leaves before any formatting: a suppressed raise costs only the flag, and the caller carries
    // on after the call, so it must cope with a return.
    if (g_ErrorState.suppressed) {
        g_ErrorState.happened = true;
        return;
    }
    char message[kMessageBytes];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (!g_ErrorState.suppressed) Error_ComposeAndThrow(message);
}

void Error_FatalVM(CExecContext* context, const char* format, ...)
{
    // Set even when the error is about to be thrown, unlike in Error_Raise, which sets it only
    // under suppression.
    g_ErrorState.happened = true;
    if (g_ErrorState.suppressed) {
        // The call returns to the interpreter here, so the context is made to give up its code
        // instead of running on past the failure.
        if (context && g_ErrorHooks.abandonCode) g_ErrorHooks.abandonCode(context);
        return;
    }
    char message[kMessageBytes];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_ErrorState.suppressed) return;
    Error_ComposeAndThrow(message);
    // Reached only when the call above returned, which means that no user variable table existed
    // and the error was shown instead of thrown.
    EndProcess(-1);
}

void Error_ComposeAndThrow(const char* message, bool, bool)
{
    if (!message) message = "";
    Composition c;
    CollectStack(c);
    const std::string header = ComposeHeader(c, message);
    const std::string longText = ComposeLongText(c, header);
    // ThrowComposed does not return, so the line after it serves only the time before the table
    // exists.
    if (Variable_UserTableExists()) ThrowComposed(c, message, header, longText);
    Error_Show(longText.c_str(), true);
}

namespace {

bool DialogAvailable() { return g_ErrorHooks.showDialog && g_ErrorHooks.dialogAvailable && g_ErrorHooks.dialogAvailable(); }

}  // namespace

void Error_Show(const char* text, bool fatal)
{
    ErrorState& e = g_ErrorState;
    // Once a fatal error has been shown, later ones change nothing, not even the last error text.
    if (e.gameEnding) return;
    if (!text) text = "";
    // Decided before the dialog, so with allFatal set the dialog offers no way to ignore the
    // error.
    if (e.allFatal) fatal = true;
    // An attached debugger takes the error in place of the dialog: the game
    // pauses there and the debugger gets the text.
    const bool debugged = !e.suppressed && g_ErrorHooks.debuggerPause && g_ErrorHooks.debuggerPause(text);
    if (!debugged && e.dialogsEnabled && !e.headless && DialogAvailable()) {
        if (fatal) {
            g_ErrorHooks.showDialog(text, false);
        } else {
            // True means the user chose Abort. Any other answer leaves the error non-fatal, and
            // the function returns before the game-end steps.
            fatal = g_ErrorHooks.showDialog(text, true);
        }
    }
    if (g_ErrorHooks.clearInput) g_ErrorHooks.clearInput();
    SetString(&e.lastError, text);
    // Suppression holds back the debugger and this line only; the last error text and the occurred
    // flag are set either way.
    if (!e.suppressed) g_OutputConsole.Output("ERROR!!! :: %s\n", text);
    e.occurred = true;
    if (!fatal) return;
    // Set before the hooks run, so an error shown from inside one of them returns at the top
    // instead of starting the shutdown again.
    e.gameEnding = true;
    if (g_ErrorHooks.requestGameEnd) g_ErrorHooks.requestGameEnd();
    if (g_ErrorHooks.shutdownAudio) g_ErrorHooks.shutdownAudio();
    if (g_ErrorHooks.postQuit) g_ErrorHooks.postQuit();
}

void Error_DebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    g_DebugConsole.OutputV(format, args);
    va_end(args);
}

// --- The exception struct ------------------------------------------------------------

namespace {

CScriptObject* NewExceptionPrototype()
{
    CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
    prototype->m_flags |= OBJ_EXTENSIBLE;
    // The brackets make this differ from kExceptionClass, so IsExceptionStruct does not take the
    // prototype itself for an exception.
    prototype->m_className = "[[ZAVOZIrorezedu]]";
    prototype->SetDefaultHooks();
    prototype->AddObject("toString", Function_MakeNative(Struct_ToStringHandler, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    return prototype;
}

// An array value of the entries, filled from the last to the first; each
// entry text is freed once converted.
void MakeStackArray(RValue* out, char** entries, int32_t count)
{
    ScriptArray* array = Array_Create();
    out->arr = array;
    out->flags = 0;
    out->kind = RV_ARRAY;
    // out is already an array value here, so with no entries the member is still an array, only an
    // empty one.
    if (!array || count <= 0) return;
    if (!array->Reserve(count)) return;
    array->length = count;
    for (int32_t i = count - 1; i >= 0; --i) {
        RValue& cell = array->items[i];
        // Entry i goes to index i: filling backwards does not reverse the order, and the innermost
        // entry stays at 0.
        cell.str = ScriptString_Create(entries[i]);
        cell.flags = 0;
        cell.kind = RV_STRING;
        MemoryManager::Free(entries[i]);
        // The caller's list still holds this slot; null keeps it from pointing at freed memory.
        entries[i] = nullptr;
    }
}

}  // namespace

void Exception_Create(RValue* result, CInstance*, CInstance*, const char* message, const char* longMessage,
                      const char* scriptName, int32_t line, char** entries, int32_t entryCount)
{
    CScriptObject* objectPrototype = Object_CreatePrototype();
    CScriptObject* prototype = NewExceptionPrototype();

    CScriptObject* exception = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    exception->m_flags |= OBJ_EXTENSIBLE;
    exception->SetDefaultHooks();
    // Made as a plain object first, then turned into the exception class.
    exception->SetPrototype(objectPrototype);
    exception->m_className = kExceptionClass;
    exception->SetPrototype(prototype);

    exception->AddString("message", Or(message, ""));
    exception->AddString("longMessage", Or(longMessage, ""));
    exception->AddString("script", Or(scriptName, "unknown"));
    exception->AddReal("line", line);
    RValue stack = {{0.0}, 0, RV_UNDEFINED};
    MakeStackArray(&stack, entries, entryCount);
    exception->AddRValue("stacktrace", &stack, 0);
    RValue_Free(&stack);

    // result is released before it is overwritten, so the caller must pass an initialised value,
    // such as the undefined one in ThrowComposed.
    RValue_Free(result);
    RValue_SetObject(result, exception);
}

// --- Uncaught exceptions ------------------------------------------------------------------

namespace {

bool IsExceptionStruct(const RValue* value)
{
    // The kind is tested before obj is read, as that field has a meaning only for objects. The
    // class name then tells exceptions built by Exception_Create from other structs a script may
    // throw.
    return RValue_GetKind(value) == RV_OBJECT && value->obj && value->obj->m_className &&
           strcmp(value->obj->m_className, kExceptionClass) == 0;
}

const char* StringMember(CScriptObject* object, const char* name)
{
    RValue* cell = object->FindVariableByName(name);
    // A missing member, or one that holds something other than a string, reads as empty. The
    // pointer belongs to the member's string, so use it before the member changes.
    return cell && RValue_GetKind(cell) == RV_STRING && cell->str && cell->str->text ? cell->str->text : "";
}

void AppendValueText(ErrorTextBuffer& buffer, const RValue* value)
{
    RValue text = {{0.0}, 0, RV_UNDEFINED};
    try {
        JS_ToString(&text, value);
    } catch (const ZAVOZIrorezedu&) {
        // A toString that fails leaves the text empty.
    }
    const bool isText = RValue_GetKind(&text) == RV_STRING && text.str && text.str->text;
    // A value that did not become a string still adds its line end, so it shows as a blank line.
    buffer.Printf("%s\n", isText ? text.str->text : "");
    RValue_Free(&text);
}

void ReportException(ErrorTextBuffer& buffer, CScriptObject* exception)
{
    const std::string rule(92, '#');
    buffer.Printf("%s\n", rule.c_str());
    // A long message made without a running script is the header alone,
    // with no line end of its own.
    const char* text = StringMember(exception, "longMessage");
    const size_t length = strlen(text);
    // "abc" gets a line end, "abc\n" does not get a second one, and an empty text adds nothing
    // before the closing rule.
    buffer.Printf("%s%s", text, length > 0 && text[length - 1] != '\n' ? "\n" : "");
    buffer.Printf("%s\n", rule.c_str());
    RValue* stack = exception->FindVariableByName("stacktrace");
    // The report simply ends here when the member is gone or no longer an array; the long message
    // is already in the buffer.
    if (!stack || RValue_GetKind(stack) != RV_ARRAY || !stack->arr || !stack->arr->items) return;
    for (int32_t i = 0; i < stack->arr->length; ++i) {
        const RValue* entry = &stack->arr->items[i];
        if (RValue_GetKind(entry) == RV_STRING && entry->str && entry->str->text) {
            buffer.Printf("%s\n", entry->str->text);
        } else {
            AppendValueText(buffer, entry);
        }
    }
}

// Shows the report of an uncaught value; the process exit code.
int32_t ReportUncaught(const RValue* value)
{
    ErrorTextBuffer buffer;
    if (IsExceptionStruct(value)) {
        ReportException(buffer, value->obj);
    } else {
        AppendValueText(buffer, value);
    }
    // Text() may be null, hence the fallback. Passing true makes Error_Show run the game-end hooks
    // before the caller ends the process.
    Error_Show(buffer.Text() ? buffer.Text() : "", true);
    return 1;
}

int32_t ToExitCode(const RValue* value)
{
    double d = 0;
    switch (RValue_GetKind(value)) {
    case RV_NUMBER:
    case RV_BOOL:
        d = value->real;
        break;
    case RV_INT32:
        return value->i32;
    case RV_INT64:
    case RV_REF:
        // Keeps the low 32 bits: 4294967297 becomes 1.
        return static_cast<int32_t>(value->i64);
    default:
        // Undefined, strings, arrays and structs count as success.
        return 0;
    }
    // Converting a double outside the 64-bit range is undefined. The test is negated because each
    // comparison with NaN is false, which sends NaN here too.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;  // NaN, infinities, beyond 64 bits
    // Cuts towards zero, then keeps the low 32 bits: -1.7 gives -1, and 4294967301.0 gives 5.
    return static_cast<int32_t>(static_cast<int64_t>(d));
}

}  // namespace

void Error_UnhandledException(const RValue* value)
{
    int32_t code = 1;
    RValue& handler = g_ErrorState.unhandledHandler;
    if (JS_IsCallable(&handler)) {
        // Starts at 1, so a call that leaves the result untouched ends the process with exit code
        // 1.
        RValue result = {{1.0}, 0, RV_NUMBER};
        RValue argument = {{0.0}, 0, RV_UNDEFINED};
        RValue_InitCopy(&argument, value);
        CScriptObject* global = Object_GetGlobal();
        try {
            ScriptFunction_InvokeValue(global, global, &result, &handler, 1, &argument);
            // The handler has dealt with the error, so raises from here on only set the happened
            // flag and throw nothing.
            g_ErrorState.suppressed = true;
            code = ToExitCode(&result);
        } catch (const ZAVOZIrorezedu& raised) {
            // The handler itself failed: that failure is what goes unhandled.
            code = ReportUncaught(&raised.m_value);
        }
        RValue_Free(&argument);
        RValue_Free(&result);
    } else {
        code = ReportUncaught(value);
    }
    // Both paths meet here with their code: the handler's result, or 1 after a report.
    EndProcess(code);
}
