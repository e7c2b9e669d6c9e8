// Environment entries for running the program with a library preloaded:
// in sanitizer builds the runtime refuses a library loaded ahead of it
// unless told not to check the order.
#pragma once

#include <cstdlib>
#include <string>

inline std::string PreloadAllowed()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") + "verify_asan_link_order=0";
}
