// Runtime errors: the universal raise.
#pragma once

// Formats the message and raises it as a script error. Returns only when
// errors are suppressed or the error was shown as a non-fatal choice.
void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));
