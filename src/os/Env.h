// Environment variables of the platform layer.
#pragma once

#include <string>

namespace os {

// True and the value when the variable is set.
bool Env_Get(const char* name, std::string* value);
bool Env_Set(const char* name, const char* value);
bool Env_Unset(const char* name);

}  // namespace os
