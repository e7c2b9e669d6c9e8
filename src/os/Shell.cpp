/*
 * Reaches desktop services through SDL, the C library and a spawned opener. Opener processes are
 * not waited for: their pids collect in a shared list, and finished ones are cleared when the next
 * URL is opened. The language and region are cut from one locale name.
 */
#include "os/Shell.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace os {

namespace {

// Openers still running: reaped once they end, without waiting for them.
std::vector<pid_t> g_openers;

void ReapOpeners()
{
    // Nonzero covers both a child reaped just now and an error, so a pid that is no longer our
    // child leaves the list too.
    std::erase_if(g_openers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::string LocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (value && *value) return value;
    }
    return "";
}

}  // namespace

int Shell_OpenUrl(const std::string& url)
{
    char program[] = "xdg-open";
    // argv takes pointers to writable characters, hence the copy of the URL and the array above.
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = -1;
    const int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
    ReapOpeners();
    if (error) return error;
    g_openers.push_back(child);
    return 0;
}

bool Clipboard_HasText() { return SDL_HasClipboardText() == SDL_TRUE; }

std::string Clipboard_GetText()
{
    char* text = SDL_GetClipboardText();
    // Copied because the text belongs to SDL and is freed on the next line.
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

void Clipboard_SetText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

bool Network_IsConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (const ifaddrs* i = list; i && !up; i = i->ifa_next)
        up = i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    return up;
}

std::string Locale_Language()
{
    const std::string name = LocaleName();
    if (name == "C" || name == "POSIX") return "";
    // Without a separator the search gives npos, and substr keeps the whole name.
    return name.substr(0, name.find_first_of("_.@"));
}

std::string Locale_Region()
{
    const std::string name = LocaleName();
    const size_t underscore = name.find('_');
    if (underscore == std::string::npos) return "";
    // For "de_AT.UTF-8" the underscore is at 2 and the dot at 5, so 5 - 2 - 1 = 2 characters are
    // taken. Without a dot or "@" the count is huge, and substr stops at the end.
    return name.substr(underscore + 1, name.find_first_of(".@", underscore) - underscore - 1);
}

}  // namespace os
