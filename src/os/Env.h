// Environment variables of the platform layer.
#pragma once

#include <string>

namespace os {

// True and the value when the variable is set.
bool Env_Get(const char* name, std::string* value);
// True and the value when the variable holds an absolute path; a relative
// one is ignored, as the base-directory variables (XDG_...) must be.
bool Env_GetAbsolutePath(const char* name, std::string* value);
bool Env_Set(const char* name, const char* value);
bool Env_Unset(const char* name);

}  // namespace os
