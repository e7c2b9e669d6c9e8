// Asking the player: message, question, text, number and login dialogs,
// modal or answered later as asynchronous dialog events, and the file
// pickers. Dialogs run in a process of their own (see os/DialogBackend.h);
// the asynchronous ones are shown one at a time, oldest first. Main thread.
#pragma once

#include <string>
#include <vector>

// The zenity arguments of a file picker for a game's filter
// ("Text files|*.txt|All|*.*"), default name, folder and caption.
std::vector<std::string> Dialog_FileArguments(const char* filter, const char* name, const char* directory,
                                              const char* caption, bool save);
// A save filter's default extension: after the first '.' that follows the
// first '|', up to the next '|' ("png;*.jpg" for "Images|*.png;*.jpg").
std::string Dialog_DefaultExtension(const char* filter);

// Reads the answer of the dialog on screen, once a frame.
void Dialogs_Pump();
// Forgets the queue (a new game; the requests go with the request list).
void Dialogs_Reset();
void Dialogs_RegisterFunctions();

// Around every blocking modal dialog (show_message, show_question,
// get_string, get_integer): an attached debugger keeps being served while
// the main thread waits. Unfilled: nothing.
struct DialogDebuggerHooks {
    void (*opening)() = nullptr;
    void (*closed)() = nullptr;
};
DialogDebuggerHooks& Dialog_DebuggerHooks();
