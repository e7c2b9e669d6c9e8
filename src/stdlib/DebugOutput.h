// The script's own diagnostics: debug messages on the output console (and
// to an attached debugger), the debug overlay switches, and debug_event.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// show_debug_message(value, [values...]): with a string and further values
// the string is a placeholder format for their texts. Without arguments an
// empty line.
void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Prints a text as one line of the output console: a text over 1024 bytes
// goes out in 1023-byte pieces, the line end after the last. The text is
// also posted to the debugger unless the game switched that off.
void DebugOutput_PrintLine(const char* text);
// Whether the game's header lets script messages reach the debugger.
bool DebugOutput_PostsEvents();
// Registers the debug output built-ins (the "Misc.." category), debug_event
// included.
void InitDebugOutputFunctions();
void InitDebugEventFunctions();

// The private (anonymous) memory of the process in bytes from the text of
// /proc/self/status ("RssAnon:  N kB"); -1 when the line is missing.
int64_t DebugEvent_ParseRssAnon(const char* status);
