// Native libraries and their bound exports: loading (with the reasons a
// load failed in the log), export lookup under the plain, the sized and the
// handler-signature names, the table of bound exports, and calls with
// script values. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CInstance;
struct RValue;

constexpr int32_t kLibraryPathBytes = 1024;
constexpr int32_t kExtensionMaxArgs = 16;

// Export lookup kinds: 0 plain, 1 the sized name "_%s@%d", 2 the built-in
// handler signature (called with result, self, other, count, values).
enum ExternalCallKind : int32_t { EXTERNAL_PLAIN = 0, EXTERNAL_SIZED = 1, EXTERNAL_HANDLER = 2 };

// Loads a library by name (bundle or save-area file, else as given; then
// the platform's name variants). *path receives the resolved path. Null
// (and one log line with the reason) when nothing loads.
void* DLL_Load(const char* name, std::string* path);
void* DLL_LoadResolved(const char* name, std::string* path);
// The entry of an export; *kind says under which name it was found.
void* DLL_FindExport(void* module, const char* name, int32_t* kind, int32_t argc, const int32_t* argKinds);

// Binds an export; its index, or -1 (with a log line) when it cannot be.
// A null `argKinds` means no arguments and no report of a missing export.
int32_t ExternalFunction_Define(void* module, const std::string& path, const char* name, int32_t kind, int32_t argc,
                                const int32_t* argKinds, bool resultIsText);
void ExternalFunction_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args,
                           RValue* result);
void ExternalFunction_ReportNotFound(const std::string& path, const char* name, int32_t argc, const int32_t* argKinds);
// Unloads the named library; its records stay and answer 0 from then on.
void ExternalFunction_Free(const char* name);
// The entry of a bound export (null when unbound or released).
void* ExternalFunction_Entry(int32_t index);

// Registers external_define, external_call and external_free.
void ExternalFunction_RegisterBuiltins();
