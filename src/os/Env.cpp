/*
 * Wraps the C environment calls. The getters accept a null value pointer when only the presence
 * matters, and leave *value untouched when they return false.
 */
#include "os/Env.h"

#include <cstdlib>

namespace os {

bool Env_Get(const char* name, std::string* value)
{
    const char* v = getenv(name);
    if (!v) return false;
    if (value) *value = v;
    return true;
}

bool Env_GetAbsolutePath(const char* name, std::string* value)
{
    const char* v = getenv(name);
    if (!v || v[0] != '/') return false;
    if (value) *value = v;
    return true;
}

bool Env_Set(const char* name, const char* value)
{
    return setenv(name, value, 1) == 0;
}

bool Env_Unset(const char* name)
{
    return unsetenv(name) == 0;
}

}  // namespace os
