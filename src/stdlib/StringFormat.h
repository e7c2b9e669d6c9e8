// The numbered-placeholder formatter of string_ext and the debug output
// built-ins: "{0}" takes the first value text, "{1}" the second, ...
#pragma once

#include <string>
#include <vector>

// With escapes, "{{" and "}}" become single braces. A placeholder without a
// value and a lone brace stay as they are; value texts are not rescanned.
std::string String_FormatPlaceholders(const char* format, const std::vector<std::string>& values, bool escapes);
