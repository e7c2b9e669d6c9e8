/*
 * Writes the netcode's log lines, each stamped with the time since the first one, and ends the
 * process when an assertion fails. One LogState holds the switches, the start time and the file;
 * the switches are read on the first GGPO_Log call and the file is opened by the first line that
 * needs it. A failed assertion goes through the same log before any dialog or debugger break.
 */
#include "rollback/RollbackLog.h"

#include "os/Debugger.h"
#include "os/Env.h"
#include "os/MessageBox.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

struct LogState {
    std::once_flag switches;
    bool enabled = false;
    bool toFile = false;
    std::once_flag start;
    int64_t startMs = 0;
    FILE* file = nullptr;
};

LogState* g_log = new LogState();

// A switch is on when set and either a non-zero number or "true" in any case.
bool SwitchOn(const char* name)
{
    // "1", "-1" and "TRUE" switch on; "0", "yes" and an empty value do not.
    std::string value;
    if (!os::Env_Get(name, &value)) return false;
    if (value.size() > 1024) value.resize(1024);
    return std::atoi(value.c_str()) != 0 || strcasecmp(value.c_str(), "true") == 0;
}

FILE* LogFile()
{
    if (!g_log->toFile) return nullptr;
    // If the file cannot be opened the pointer stays null, so the line goes to stdout and the next
    // one tries again.
    if (!g_log->file) {
        char name[64];
        std::snprintf(name, sizeof name, "log-%d.log", static_cast<int>(getpid()));
        g_log->file = std::fopen(name, "w");
    }
    return g_log->file;
}

}  // namespace

void GGPO_Log(const char* format, ...)
{
    std::call_once(g_log->switches, [] {
        g_log->enabled = SwitchOn("ggpo_log");
        if (g_log->enabled) g_log->toFile = SwitchOn("ggpo_log_file");
    });
    if (!g_log->enabled) return;
    std::call_once(g_log->start, [] { g_log->startMs = Timing_Time() / 1000; });
    const int64_t elapsed = Timing_Time() / 1000 - g_log->startMs;
    FILE* file = LogFile();
    FILE* out = file ? file : stdout;
    // Seconds and milliseconds: 61234 ms prints as 61.234.
    std::fprintf(out, "%d.%03d : ", static_cast<int>(elapsed / 1000), static_cast<int>(elapsed % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    if (file) std::fflush(file);
}

void GGPO_ResetLog()
{
    if (g_log->file) std::fclose(g_log->file);
    delete g_log;
    // A once_flag cannot be rearmed, so the whole state is replaced.
    g_log = new LogState();
}

void GGPO_AssertFailed(const char* condition, const char* file, int line)
{
    char message[1023];
    std::snprintf(message, sizeof message, "Assertion: %s @ %s:%d (pid:%d)", condition, file, line,
                  static_cast<int>(getpid()));
    GGPO_Log("%s\n\n\n\n", message);
    if (!g_ProgramOptions.headless && Platform_DialogsVisible()) {
        Platform_ShowWarning("GGPO Assertion Failed", message);
    }
    if (os::Debugger_IsAttached()) os::Debugger_Break();
    // An assertion is a failure: the process ends with status 1, not 0.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}
