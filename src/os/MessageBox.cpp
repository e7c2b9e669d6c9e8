/*
 * Shows text in an SDL message box where one can be seen, and otherwise writes it to standard
 * error or tells the caller. The functions that show a box share one visibility test. The display
 * name is process-wide state, read at the moment a box opens.
 */
#include "os/MessageBox.h"

#include "os/Env.h"
#include "os/Stdio.h"

#include <SDL.h>

#include <cstring>
#include <string>

namespace {

// The title of a box shown before the game has named itself.
constexpr const char* kProgramTitle = "Ravlin";

// Allocated once and never deleted, so the name stays usable while static objects are destroyed at
// exit.
std::string& DisplayName()
{
    static std::string* name = new std::string();
    return *name;
}

}  // namespace

void Platform_SetDisplayName(const char* utf8) { DisplayName() = utf8 ? utf8 : ""; }
// The pointer holds until the next Platform_SetDisplayName, which may reallocate the string.
const char* Platform_DisplayName() { return DisplayName().c_str(); }

bool Platform_DialogsVisible()
{
    std::string value;
    const bool display = (os::Env_Get("DISPLAY", &value) && !value.empty()) ||
                         (os::Env_Get("WAYLAND_DISPLAY", &value) && !value.empty());
    if (!display) return false;
    // The driver running, else the one the environment names for later.
    const char* running = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    std::string driver = running ? running : "";
    if (!running) os::Env_Get("SDL_VIDEODRIVER", &driver);
    return driver != "offscreen" && driver != "dummy";
}

int Platform_ShowMessage(const char* utf8)
{
    const char* text = utf8 ? utf8 : "";
    // When SDL fails to show the box, control falls through to standard error, so the text is not
    // lost.
    if (Platform_DialogsVisible() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, Platform_DisplayName(), text, nullptr) == 0) {
        return 1;
    }
    os::Stderr_Write(text, strlen(text));
    os::Stderr_Write("\n", 1);
    return 1;
}

int Platform_ShowStartupError(const char* utf8)
{
    const char* text = utf8 ? utf8 : "";
    // Written before the box, which blocks until it is dismissed and may fail to open.
    os::Stderr_Write(text, strlen(text));
    os::Stderr_Write("\n", 1);
    const char* title = Platform_DisplayName()[0] ? Platform_DisplayName() : kProgramTitle;
    if (Platform_DialogsVisible()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
    return 1;
}

bool Platform_ShowWarning(const char* title, const char* utf8)
{
    if (!Platform_DialogsVisible()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, utf8 ? utf8 : "", nullptr) == 0;
}
