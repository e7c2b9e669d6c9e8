// The overlay's "Log" window, the in-game console. Its log keeps what the
// engine's console channels print once the overlay exists, written from
// any thread and cut to whole lines below 10240 bytes. Its command line
// runs a callable (script, extension function or built-in) with arguments
// typed as text, or prints a built-in variable, and prints the result; it
// suggests names on Tab and remembers earlier lines.
#pragma once

#include <cstdint>
#include <string>

// The console channels' overlay entry: appends the text to the log. Any
// thread.
void DebugOverlay_ConsoleLogHook(const char* text);
// Fills the console channels' overlay entry with the log hook; from then on
// everything printed reaches the log. Called when the overlay is created.
void DebugOverlay_InstallConsoleLogHook();
// A copy of the log text.
std::string DebugOverlay_ConsoleLogText();
// Empties the log (the window's "Clear").
void DebugOverlay_ConsoleClearLog();

// Splits the line in place: tokens are runs of non-whitespace, where
// whitespace between double quotes (which stay in the token) does not end
// one. *tokens is an engine-allocated array of *count pointers into the
// line (null when there is none); the caller frees it with Mem_Free.
void DebugOverlay_ConsoleTokenize(char* line, int32_t* count, char*** tokens);
// Runs one command line: the first token names a callable (run with the
// global object as self and other, the other tokens as arguments) or a
// built-in variable. Prints the result, or what went wrong. Main thread.
void DebugOverlay_ConsoleExecute(int32_t count, char** tokens);
