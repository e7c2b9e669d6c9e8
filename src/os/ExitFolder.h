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
// signal as before. SIGTERM and SIGINT are the window layer's: they ask
// for the orderly end, whose owner removes the folder.
void ExitFolder_Set(const char* path);
// Removes the guarded folder and its contents now and forgets it.
void ExitFolder_Remove();

}  // namespace os
