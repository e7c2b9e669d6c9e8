/*
 * Formats a message once and passes the text on in a fixed order: the settable hook, the overlay's
 * log, standard error, the channel's log file, then standard output. Only standard output gets
 * normalised line ends; the others see the text as formatted. The paths, the switch and the
 * settable hook are plain globals without a lock, while the overlay entry is atomic.
 */
#include "core/DebugConsole.h"

#include "os/Stdio.h"

#include <cstdio>
#include <cstring>
#include <string>

constinit DebugConsole g_OutputConsole{0};
constinit DebugConsole g_DebugConsole{1};

namespace {

constinit SilentConsole g_silentTrace;
constinit DebugConsole g_traceConsole{1};

// The settings are written during start-up, before other threads print.
std::string* g_outputLogPath = nullptr;
std::string* g_debugLogPath = nullptr;
bool g_outputDebugString = false;
ConsoleHook g_hook = nullptr;
constinit ConsoleHooks g_hooks;

void SetPath(std::string*& slot, const char* path)
{
    delete slot;
    // The slot owns its string, and a null slot is what AppendToLog reads as "log off".
    slot = path ? new std::string(path) : nullptr;
}

void AppendToLog(const std::string* path, const char* text)
{
    if (!path) return;
    // Opening and closing per message hands the text to the system before the call returns.
    FILE* f = fopen(path->c_str(), "a+");
    if (!f) return;  // skipped for this message only
    fprintf(f, "%s", text);
    fclose(f);
}

// Each "\r\n" and "\n\r" pair becomes one "\n"; lone CR and LF stay.
size_t NormaliseLineEnds(const char* in, char* out)
{
    size_t n = 0;
    for (size_t i = 0; in[i]; ++i) {
        char c = in[i];
        // in[i + 1] is at worst the terminator. "\r\n\r" gives "\n\r": the pair is consumed and
        // the last CR stands alone.
        if ((c == '\r' && in[i + 1] == '\n') || (c == '\n' && in[i + 1] == '\r')) {
            out[n++] = '\n';
            ++i;
        } else {
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return n;
}

}  // namespace

int DebugConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = OutputV(format, args);
    va_end(args);
    return rc;
}

int DebugConsole::OutputV(const char* format, va_list args)
{
    char text[kLineBytes];
    if (!format) {
        // Nothing is written for a missing format.
        snprintf(text, sizeof text, "\n");
        return 0;
    }
    vsnprintf(text, sizeof text, format, args);

    if (g_hook) g_hook(text);
    if (ConsoleHook log = g_hooks.overlayLog.load(std::memory_order_acquire)) log(text);
    if (g_outputDebugString) os::Stderr_Write(text, strlen(text));
    AppendToLog(m_logSelector == 0 ? g_outputLogPath : g_debugLogPath, text);

    char out[kLineBytes];
    size_t n = NormaliseLineEnds(text, out);
    os::Stdout_Write(out, n);
    // The result is that of the flush, not a character count as from printf.
    return os::Stdout_Flush();
}

IConsoleOutput& TraceConsole()
{
    // Chosen at each call, so a reference fetched before a log was named stays silent.
    if (g_debugLogPath) return g_traceConsole;
    return g_silentTrace;
}

void Console_WriteDebugOutputLog(const char* text) { AppendToLog(g_debugLogPath, text); }

void Console_SetOutputLog(const char* path) { SetPath(g_outputLogPath, path); }
void Console_SetDebugOutputLog(const char* path) { SetPath(g_debugLogPath, path); }
void Console_SetOutputDebugString(bool on) { g_outputDebugString = on; }
bool Console_OutputDebugString() { return g_outputDebugString; }
void Console_SetOutputHook(ConsoleHook hook) { g_hook = hook; }
ConsoleHooks& Console_Hooks() { return g_hooks; }
