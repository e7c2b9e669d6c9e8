// The "Code Error" dialog: shows a script error and lets the user abort the
// game, ignore the error (when allowed), copy the text or clear it.
//
// The dialog is an SDL message box with one button per command. A message
// box closes on every button, so the commands that keep the dialog open
// (Copy, Clear) show it again with the current text.
#pragma once

#include <string>

// Command ids of the dialog's buttons.
enum ErrorDialogCommand : int {
    kErrorDialogAbort = 3,
    kErrorDialogIgnore = 4,
    kErrorDialogCopy = 1063,
    kErrorDialogClear = 1064,
};

// What the dialog is started with.
struct ErrorDialogParam {
    const char* text = nullptr;  // the dialog text (CR LF line ends)
    bool showIgnore = false;
};

// The open dialog: what its text control shows and how it ended.
struct ErrorDialogWindow {
    const char* text = nullptr;  // the text that Copy puts on the clipboard; null after Clear
    std::string shown;           // the text control
    bool ignoreVisible = false;
    int endCode = -1;            // -1 while open; 1 Abort, 0 Ignore
};

enum class ErrorDialogMessage { Init, Command };

// Shows a dialog and returns the command of the button pressed: one of the
// command ids, 0 when it was closed without one, below 0 when no dialog
// could be shown.
using ErrorDialogPresenter = int (*)(const ErrorDialogWindow& window);

// Turns an error text into the dialog text: a rule of underscores on top,
// tabs as 7 spaces, every line ended by CR LF ("\r\n" and "\n\r" end one line).
std::string Error_BuildDialogText(const char* text);

// The dialog's message handler. Returns whether the message was handled.
bool Error_DialogProc(ErrorDialogWindow* window, ErrorDialogMessage message, int command,
                      const ErrorDialogParam& param);

// True when a dialog can be shown: a presenter was installed, or a desktop
// display is there and the video driver was not forced to an invisible one.
bool Error_DialogAvailable();

// Shows the error dialog; true when the user chose Abort.
bool Error_ShowDialog(const char* text, bool showIgnore);

// The parameter of the dialog that is (or was last) shown.
const ErrorDialogParam& Error_DialogParam();

// Fills the error report's dialog hooks with this dialog. Main thread.
void ErrorDialog_InstallHooks();

// Replaces the SDL message box (tests, other front ends); null restores it.
void Error_SetDialogPresenter(ErrorDialogPresenter presenter);
