// Native libraries loaded at run time: open, look up a symbol, close.
#pragma once

#include <string>

namespace os {

// Opens the library at `path` with every symbol bound at once and kept
// local to it; null on failure, with the reason in Library_LastError().
void* Library_Open(const char* path);
// The address of an exported symbol, or null.
void* Library_Symbol(void* library, const char* name);
void Library_Close(void* library);
// The loader's text for the last failure of this thread ("" when none).
std::string Library_LastError();

}  // namespace os
