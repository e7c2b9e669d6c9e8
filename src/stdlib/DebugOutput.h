// The script's own diagnostics on the output console.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// show_debug_message(value, [values...]): with a string and further values
// the string is a placeholder format for their texts.
void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Prints a text as one line of the output console: a text over 1024 bytes
// goes out in 1023-byte pieces, the line end after the last.
void DebugOutput_PrintLine(const char* text);
// Registers the debug output built-ins (the "Misc.." category).
void InitDebugOutputFunctions();
