/*
 * Turns an error text into dialog text, keeps it in a global parameter and runs a modal loop over
 * it. In the loop a presenter shows the current dialog state and returns a command, and
 * Error_DialogProc applies that command until an end code is set. The presenter can be exchanged,
 * so the loop does not depend on SDL. The error report reaches all this through the hooks that
 * ErrorDialog_InstallHooks fills.
 */
#include "platform/ErrorDialog.h"

#include "core/Error.h"
#include "os/Clock.h"
#include "os/Debugger.h"
#include "os/MessageBox.h"

#include <SDL.h>

#include <string>

namespace {

ErrorDialogParam g_param;
std::string* g_dialogText = nullptr;  // owned by the parameter while a dialog is up

// SDL message boxes split lines at LF and show a CR as a glyph.
std::string WithLineFeeds(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\r') out += *p;
    }
    return out;
}

void PumpWindowEvents()
{
    // An error can occur before video is up, and then there are no events to pump.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

// The clipboard lives in the video subsystem.
void PutOnClipboard(const char* text)
{
    // Starts video when needed; if that fails, the copy is dropped silently.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_SetClipboardText(WithLineFeeds(text).c_str());
}

int ShowMessageBox(const ErrorDialogWindow& window)
{
    // Give the game window a moment to settle before the modal box.
    os::Sleep_Millis(100);
    PumpWindowEvents();
    os::Sleep_Millis(100);
    PumpWindowEvents();

    // Four slots are exactly enough for the case where Ignore is shown.
    SDL_MessageBoxButtonData buttons[4];
    int count = 0;
    buttons[count++] = {0, kErrorDialogAbort, "Abort"};
    if (window.ignoreVisible) buttons[count++] = {0, kErrorDialogIgnore, "Ignore"};
    buttons[count++] = {0, kErrorDialogCopy, "Copy"};
    buttons[count++] = {0, kErrorDialogClear, "Clear"};

    // Kept in a named variable because the SDL data only borrows its characters until the box
    // closes.
    std::string message = WithLineFeeds(window.shown.c_str());
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.title = "Code Error";
    data.message = message.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    // SDL reports -1 when the box is closed without a button. That becomes 0, because a negative
    // return means the box could not be shown.
    return pressed < 0 ? 0 : pressed;
}

ErrorDialogPresenter g_presenter = ShowMessageBox;

// Runs the dialog until a command ends it. A dialog that cannot be shown
// ends as if nothing was chosen (0).
int RunModal(const ErrorDialogParam& param)
{
    ErrorDialogWindow window;
    Error_DialogProc(&window, ErrorDialogMessage::Init, 0, param);
    // Copy, Clear and a close without a button leave endCode at -1, so the box comes up again.
    while (window.endCode < 0) {
        int command = g_presenter(window);
        if (command < 0) return 0;
        Error_DialogProc(&window, ErrorDialogMessage::Command, command, param);
    }
    return window.endCode;
}

}  // namespace

std::string Error_BuildDialogText(const char* text)
{
    std::string dialog = "\r\n" + std::string(43, '_') + "\r\n";
    std::string line;
    for (const char* p = text ? text : ""; *p; ++p) {
        char c = *p;
        if (c == '\t') {
            line.append(7, ' ');
        } else if (c == '\r' || c == '\n') {
            dialog += line;
            dialog += "\r\n";
            line.clear();
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else {
            line += c;
        }
    }
    dialog += line;
    return dialog;
}

bool Error_DialogProc(ErrorDialogWindow* window, ErrorDialogMessage message, int command,
                      const ErrorDialogParam& param)
{
    if (message == ErrorDialogMessage::Init) {
        window->text = param.text;
        window->ignoreVisible = param.showIgnore;
        window->shown = param.text ? param.text : "";
        return true;
    }
    switch (command) {
    case kErrorDialogAbort:
        window->endCode = 1;
        return true;
    case kErrorDialogIgnore:
        window->endCode = 0;
        return true;
    case kErrorDialogCopy:
        if (window->text) PutOnClipboard(window->text);
        return true;
    case kErrorDialogClear:
        // With the pointer null, a later Copy leaves the clipboard alone.
        window->text = nullptr;
        window->shown = " ";
        return true;
    default:
        return false;
    }
}

bool Error_ShowDialog(const char* text, bool showIgnore)
{
    delete g_dialogText;
    g_dialogText = new std::string(Error_BuildDialogText(text));
    // The parameter borrows the string's characters, so they stay valid until the next dialog
    // replaces the string.
    g_param = {g_dialogText->c_str(), showIgnore};

    const ErrorHooks& hooks = Error_Hooks();
    // When the debugger takes the error, no box appears and the answer is not to abort.
    if (hooks.debuggerPause && hooks.debuggerPause(g_param.text)) {
        g_param = {};
        return false;
    }
    if (g_ErrorState.breakOnError) os::Debugger_Break();
    return RunModal(g_param) == 1;
}

bool Error_DialogAvailable()
{
    if (g_presenter != ShowMessageBox) return true;
    return Platform_DialogsVisible();
}

const ErrorDialogParam& Error_DialogParam() { return g_param; }

void ErrorDialog_InstallHooks()
{
    ErrorHooks& hooks = Error_Hooks();
    hooks.dialogAvailable = Error_DialogAvailable;
    hooks.showDialog = Error_ShowDialog;
}

void Error_SetDialogPresenter(ErrorDialogPresenter presenter)
{
    g_presenter = presenter ? presenter : ShowMessageBox;
}
