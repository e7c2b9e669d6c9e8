// Console channels: every diagnostic line of the program goes through one.
//
// A channel formats one message into at most 4,096 bytes (longer text is
// cut to 4,095) and sends it to the output hook, to standard error when the
// debug-output switch is on, to the channel's log file when one was named,
// and to standard output.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

class IConsoleOutput {
public:
    constexpr IConsoleOutput() = default;
    virtual ~IConsoleOutput() = default;
    virtual bool IsEnabled() { return true; }
    virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class DebugConsole : public IConsoleOutput {
public:
    static constexpr int kLineBytes = 4096;

    // logSelector: 0 writes to the output log file, 1 to the debug output log.
    constexpr explicit DebugConsole(uint8_t logSelector) : m_logSelector(logSelector) {}
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int OutputV(const char* format, va_list args);

private:
    void* m_reserved = nullptr;
    uint8_t m_logSelector;
};

// Swallows everything.
class SilentConsole : public IConsoleOutput {
public:
    constexpr SilentConsole() = default;
    int Output(const char*, ...) override { return 0; }
};

// The channels. The trace channel is silent until a debug output log is named.
extern DebugConsole g_OutputConsole;
extern DebugConsole g_DebugConsole;
IConsoleOutput& TraceConsole();

using ConsoleHook = void (*)(const char* text);

// Settings from the command line ("-output", "-debugoutput",
// "-outputdebugstring") and from the debug overlay (the hook). A null path
// switches the log off.
void Console_SetOutputLog(const char* path);
void Console_SetDebugOutputLog(const char* path);
void Console_SetOutputDebugString(bool on);
bool Console_OutputDebugString();
void Console_SetOutputHook(ConsoleHook hook);
// Appends the text to the debug output log alone (nothing when none is
// named): for other libraries' messages, which stay off the terminal.
void Console_WriteDebugOutputLog(const char* text);

// Where the channels call up besides the hook above: every formatted text
// goes to each filled entry first, on the thread that prints. Any thread
// prints, so entries are read atomically. Unfilled: the text goes only
// where the channel's settings send it.
struct ConsoleHooks {
    // The debug overlay's log (filled when the overlay is created).
    std::atomic<ConsoleHook> overlayLog{nullptr};
};
ConsoleHooks& Console_Hooks();
