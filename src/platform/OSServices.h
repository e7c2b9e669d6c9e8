// What a game asks of the machine and the desktop: system information,
// language, network, timer, focus and pause, the clipboard, URLs opened in
// the user's browser, and the mobile, cloud, store and analytics built-ins
// that on this platform only check their arguments. Main thread only.
#pragma once

#include <string>

// The form a URL is handed to the opener in: "\" as "/", runs of "/"
// shortened to one except the two after a scheme's colon.
std::string OS_NormaliseUrl(const std::string& url);
// Hands the URL to the desktop's opener; 0 when it started, else 1.
double OpenURL(const std::string& url);

// The adapter description the graphics device reports ("" before it does).
void OS_SetAdapterDescription(const char* text);

// A pause was seen (the window lost focus); the frame's input step takes it.
void OS_NotePause();
void OS_TakePauseForFrame();

// Registers the whole platform vocabulary at once: the platform table with
// its stubs, the Windows 8 and UWP names, the OS services and the display
// and window families.
void Platform_RegisterVocabulary();
