// The folder a run owns (the game's temporary folder): a normal end removes
// it through its owner; every other way out removes it here, the immediate
// end after a fatal script error and the fatal and terminating signals
// included. Main thread sets it; the removal is async-signal-safe.
#pragma once

namespace os {

// Deepest folder nesting the removal walks into; deeper entries stay.
constexpr int kExitFolderMaxDepth = 32;
// Longest folder path that is kept; a longer one is not guarded.
constexpr int kExitFolderMaxPath = 4096;

// Guards the folder (null or "": none). The first guard installs handlers
// for SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT where
// none is installed; they remove the folder and end the process by the
// signal as before. SIGTERM and SIGINT are the stop signals' (below): the
// first asks for the orderly end, whose owner removes the folder.
void ExitFolder_Set(const char* path);
// Removes the guarded folder and its contents now and forgets it.
void ExitFolder_Remove();

// The signals that ask the program to stop (SIGTERM, SIGINT). The first
// asks for the orderly end: the event pump reports it as a quit, so the game
// ends at its next frame. A frame that runs long (a script stuck in a loop)
// never gets there: a second signal, or the grace time after the first,
// ends the process at once. The guarded folder is removed first (files
// already saved stay whole: saves replace files by renaming), then the
// signal ends the process (exit status 128 + the signal's number).

// Seconds after the first stop signal until the process is ended without
// waiting for the orderly end.
constexpr unsigned kStopSignalGraceSeconds = 10;

// Installs the handlers (at the program's start, before the window layer,
// which then leaves them in place).
void StopSignals_Install();
// True once per stop signal's request for the orderly end.
bool StopSignals_TakeRequest();
// The stop signal whose request for the orderly end was taken (0: none):
// the run ends because of it, no return game follows, and the process's
// exit status is 128 + its number, as the shells report a run a signal
// ended.
int StopSignals_Taken();

}  // namespace os
