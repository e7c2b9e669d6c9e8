// The desktop's services: opening a URL with the user's default handler,
// the clipboard, whether a network is up, and the user's language.
#pragma once

#include <string>

namespace os {

// Hands the URL to the desktop's opener ("xdg-open", found on PATH) as one
// argument, never through a shell. 0 when it started, else the error number.
int Shell_OpenUrl(const std::string& url);

bool Clipboard_HasText();
std::string Clipboard_GetText();
void Clipboard_SetText(const std::string& text);

// True when an interface is up, is not the loopback one and has an address.
bool Network_IsConnected();

// Language and region of the user's locale ($LC_ALL, else $LC_MESSAGES,
// else $LANG: "de_AT.UTF-8" gives "de" and "AT"); "" when not set.
std::string Locale_Language();
std::string Locale_Region();

}  // namespace os
