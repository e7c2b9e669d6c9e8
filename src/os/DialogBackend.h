// Dialogs in a process of their own (zenity, found on PATH), read without
// blocking, and the two message boxes SDL shows itself. Tests fill the hook
// to answer every dialog from a script. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace os {

struct DialogAnswer {
    bool ok = false;    // OK, Yes or a picked file; false: cancelled or not shown
    std::string text;   // what the dialog printed, line end removed
};

// Answers a dialog given its zenity arguments (the program's name first)
// instead of showing it; unfilled: dialogs are shown.
struct DialogBackendHooks {
    DialogAnswer (*answer)(const std::vector<std::string>& args) = nullptr;
};
DialogBackendHooks& Dialog_BackendHooks();

// A dialog being shown; Poll answers once it has closed.
class DialogProcess {
public:
    DialogProcess() = default;
    ~DialogProcess();
    DialogProcess(const DialogProcess&) = delete;
    DialogProcess& operator=(const DialogProcess&) = delete;

    // False (with why) when no dialog can be shown: none would be seen
    // (Platform_DialogsVisible), or no zenity.
    bool Start(const std::vector<std::string>& args, std::string* why);
    // True once the dialog has closed, with its answer.
    bool Poll(DialogAnswer* answer);
    // Waits for the dialog to close.
    DialogAnswer Wait();

private:
    int m_pid = -1;
    int m_fd = -1;
    std::string m_output;
    bool m_scripted = false;
    DialogAnswer m_answer;
};

// A top-most box with Yes and No; true for Yes. Where none would be seen: false.
bool MessageBox_Question(const char* title, const char* text);

}  // namespace os
