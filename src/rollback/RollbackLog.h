// The netcode library's own log and assertion. The log is switched on by
// the environment ("ggpo_log", and "ggpo_log_file" for a file of its own);
// an assertion that fails is reported and ends the process with status 1.
// The switches are worked out once per process, safely against threads.
#pragma once

// One log line, printf style; nothing when the log is off.
void GGPO_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports the failed condition (log, then a warning box when a display is
// there) and ends the process with status 1.
[[noreturn]] void GGPO_AssertFailed(const char* condition, const char* file, int line);

#define GGPO_Assert(condition)                                                     \
    do {                                                                           \
        if (!(condition)) GGPO_AssertFailed(#condition, __FILE__, __LINE__);       \
    } while (0)

// Forgets the switches and closes the log file, so that the environment is
// read again (tests).
void GGPO_ResetLog();
