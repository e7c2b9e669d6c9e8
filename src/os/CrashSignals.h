// Fatal signals of the platform layer: a handler that writes a crash report
// through the given writer and ends the process.
#pragma once

namespace os {

// Called inside the signal handler with the signal number and the faulting
// address. It must only use async-signal-safe calls for its writes.
using CrashWriter = void (*)(int signal, const void* address);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
// After the writer returns the process ends with exit code 1; a writer that
// hangs is cut off after a few seconds.
void CrashSignals_Install(CrashWriter writer);

// Writes the native call stack of the calling thread to the descriptor.
void CrashSignals_WriteBacktrace(int fd);
// Writes a whole text (async-signal-safe).
void CrashSignals_Write(int fd, const char* text);
// Copies a file's bytes to the descriptor through a fixed buffer
// (async-signal-safe); a file that cannot be opened writes nothing.
void CrashSignals_CopyFile(int fd, const char* path);
// A new random UUID as 36 characters and a NUL, read from the kernel
// without allocating. False when it cannot be read.
bool CrashSignals_NewUuid(char out[37]);

}  // namespace os
