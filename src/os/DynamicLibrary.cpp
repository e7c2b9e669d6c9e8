/*
 * Wraps the dlopen family and keeps the reason for a failed open per thread.
 */
#include "os/DynamicLibrary.h"

#include <dlfcn.h>

namespace os {

namespace {
thread_local std::string t_lastError;
}

void* Library_Open(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror forgets its message once read, so it is called once and its text copied.
        const char* why = dlerror();
        t_lastError = why ? why : "";
    }
    return library;
}

void* Library_Symbol(void* library, const char* name)
{
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void Library_Close(void* library)
{
    if (library) dlclose(library);
}

std::string Library_LastError() { return t_lastError; }

}  // namespace os
