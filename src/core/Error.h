// Runtime errors: the universal raise, the script exception, the error
// report with its dialog, and the end of a game by an uncaught exception.
//
// Error_Raise composes the message with what is running (object, event,
// action number, source line, call stack) and throws it as the script
// exception ZAVOZIrorezedu, which script try/catch can catch. Before the
// game's variables exist the error is shown as fatal instead. Main thread.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CExecContext;
class CInstance;

// Formats the message and raises it as a script error. Returns only when
// errors are suppressed or the error was shown as a non-fatal choice.
void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fatal interpreter failure. Under error suppression the context gives up
// its code and the call returns; before the game's variables exist the
// process ends with -1.
void Error_FatalVM(CExecContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Composes the report of a message and throws it (or shows it as fatal
// before the game's variables exist). The two flags have no effect.
void Error_ComposeAndThrow(const char* message, bool flag1 = false, bool flag2 = false);

// Dialog (when possible), console line, last error text, and the end of the
// game when fatal.
void Error_Show(const char* text, bool fatal);

// Calls the game's unhandled-exception handler, or reports the value; then
// ends the process.
[[noreturn]] void Error_UnhandledException(const RValue* value);

// A printf-style line on the debug console (the extensions' debug print).
void Error_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Builds the exception struct into result: "message", "longMessage",
// "script", "line" and "stacktrace" (innermost entry first). The entries are
// engine-allocated texts, freed here as they are converted; self and other
// are not used.
void Exception_Create(RValue* result, CInstance* self, CInstance* other, const char* message,
                      const char* longMessage, const char* scriptName, int32_t line, char** entries,
                      int32_t entryCount);

// The script exception as thrown: one value holding the exception struct
// (or whatever a script threw).
class ZAVOZIrorezedu {
public:
    explicit ZAVOZIrorezedu(const RValue* value) { RValue_InitCopy(&m_value, value); }
    ZAVOZIrorezedu(const ZAVOZIrorezedu& other) { RValue_InitCopy(&m_value, &other.m_value); }
    ZAVOZIrorezedu& operator=(const ZAVOZIrorezedu&) = delete;
    ~ZAVOZIrorezedu() { RValue_Free(&m_value); }

    RValue m_value;
};

// Runs code from which no script can catch a script exception (a step of
// the program, a top-level event): one that escapes it goes to
// Error_UnhandledException.
template <class Code>
auto Error_RunUnhandled(Code code) -> decltype(code())
{
    try {
        return code();
    } catch (const ZAVOZIrorezedu& raised) {
        Error_UnhandledException(&raised.m_value);
    }
}

// Process-wide error state.
struct ErrorState {
    bool suppressed = false;  // Error_Raise and Error_FatalVM do not report
    bool happened = false;    // set by suppressed raises and every Error_FatalVM
    bool occurred = false;    // error_occurred
    RValue lastError = {{0.0}, 0, RV_UNDEFINED};  // error_last: a string once an error was shown
    bool gameEnding = false;  // a fatal error was shown; later errors are ignored
    int32_t exitCode = 0;
    RValue unhandledHandler = {{0.0}, 0, RV_UNDEFINED};  // exception_unhandled_handler
    // Switches: "-noerrors" clears dialogsEnabled, "-headless" sets headless,
    // the game options set allFatal, the "BreakOnError" debug event breakOnError.
    bool dialogsEnabled = true;
    bool headless = false;
    bool allFatal = false;
    bool breakOnError = false;
};

extern ErrorState g_ErrorState;

// Saves and restores the suppression around a quiet evaluation (numeric
// tests, debugger watches). Failed() tells whether an error happened inside.
class ErrorQuietScope {
public:
    ErrorQuietScope();
    ~ErrorQuietScope();
    ErrorQuietScope(const ErrorQuietScope&) = delete;
    ErrorQuietScope& operator=(const ErrorQuietScope&) = delete;
    bool Failed() const { return g_ErrorState.happened; }

private:
    bool m_suppressed;
    bool m_happened;
};

// One piece of running code as the report sees it.
struct ErrorCodeSite {
    const char* codeName = nullptr;    // the context's code name, or the frame's saved code name
    bool hasPositions = false;         // the code has a position table
    int32_t line = 0;                  // of the current instruction
    const char* fileName = nullptr;    // of that line; null when none
    const char* sourceLine = nullptr;  // the source text of that line
};

// Event kinds the report names specially; any other is an object event.
enum : int32_t {
    ERROR_EVENT_ROOM_CREATION = -2,
    ERROR_EVENT_SHADER = -1,
    ERROR_EVENT_TIMELINE = 100000,
};

// What the report reads of the parts that run scripts, filled in by them as
// they start. A null entry means the part is not there.
struct ErrorHooks {
    // Interpreter: the execution contexts from the current one outward
    // (context 0 is the current one) and the call frames of each, innermost
    // first.
    int32_t (*contextCount)() = nullptr;
    int32_t (*frameCount)(int32_t context) = nullptr;
    void (*describeContext)(int32_t context, ErrorCodeSite* out) = nullptr;
    void (*describeFrame)(int32_t context, int32_t frame, ErrorCodeSite* out) = nullptr;
    // Makes a context give up its code (pc at the end, call depth 0).
    void (*abandonCode)(CExecContext* context) = nullptr;

    // Game world: the running event and the names the header shows.
    void (*currentEvent)(int32_t* kind, int32_t* number, int32_t* objectIndex) = nullptr;
    const char* (*eventName)(int32_t kind, int32_t number) = nullptr;
    const char* (*objectName)(int32_t objectIndex) = nullptr;
    const char* (*roomName)() = nullptr;                   // null: no valid room
    const char* (*timelineName)(int32_t index) = nullptr;  // null: no such time line
    void (*clearInput)() = nullptr;
    void (*requestGameEnd)() = nullptr;  // the pending room becomes the game-end request
    void (*shutdownAudio)() = nullptr;
    void (*postQuit)() = nullptr;

    // Graphics: the shader being compiled.
    void (*shaderInfo)(const char** name, bool* vertexStage) = nullptr;

    // Debugger link: when connected, shows the text, pauses the game and
    // returns true after the debugger resumed it.
    bool (*debuggerPause)(const char* dialogText) = nullptr;

    // Platform: the error dialog. Without both entries no dialog is shown
    // and the report goes to the console only. showDialog returns true
    // when the user chose Abort.
    bool (*dialogAvailable)() = nullptr;
    bool (*showDialog)(const char* text, bool showIgnore) = nullptr;
};

// Each part fills its own entries: Error_Hooks().objectName = ...
extern ErrorHooks g_ErrorHooks;
inline ErrorHooks& Error_Hooks() { return g_ErrorHooks; }
void Error_SetHooks(const ErrorHooks& hooks);
