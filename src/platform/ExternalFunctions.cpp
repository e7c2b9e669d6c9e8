/*
 * Loads native libraries, binds their exports to records and calls them with script values.
 * DLL_Load turns a name into a module, ExternalFunction_Define looks up the export and appends a
 * record to g_functions, and the record's position is the index ExternalFunction_Call takes. A
 * call hands the script values straight to a handler export, or converts them to slots for a typed
 * call. The resolved path is the shared key: it finds a module that is already open, an existing
 * record, and the records to release.
 */
#include "platform/ExternalFunctions.h"

#include "core/DebugConsole.h"
#include "core/RValue.h"
#include "core/ScriptString.h"
#include "os/DynamicLibrary.h"
#include "platform/ExtensionInternal.h"
#include "platform/ExternalCall.h"
#include "platform/Files.h"
#include "platform/LibraryDiagnose.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/ValueMakers.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ExternalFunction {
    std::string path;  // the key the library is known by
    void* module = nullptr;
    std::string name;
    void* entry = nullptr;
    int32_t kind = EXTERNAL_PLAIN;
    int32_t argc = 0;
    int32_t argKinds[kExtensionMaxArgs] = {};
    bool resultIsText = false;
};

using HandlerEntry = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Records are appended and not erased, so an index keeps its meaning after a library is released.
// Each is allocated on its own, so a reference to one survives growth of the vector.
std::vector<std::unique_ptr<ExternalFunction>> g_functions;

// The path last diagnosed and what was found, so a library that keeps
// failing is inspected once.
struct DiagnosisCache {
    std::string path;
    std::string text;
} g_diagnosis;

// Names tried after the name as given, %s being the name without its last
// extension.
constexpr const char* kVariants[] = {"%s.so",        "lib%s.so",     "%s_x64.so",   "lib%s_x64.so",
                                     "%s_arm.so",    "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};

// Before the sandbox knows the game's folder, names resolve to themselves: a
// bare one that exists is taken from the working folder, where the loader
// (which searches only the system's library folders) would not look.
std::string Absolute(const std::string& path)
{
    char absolute[PATH_MAX];
    if (path.find('/') == std::string::npos && realpath(path.c_str(), absolute)) return absolute;
    return path;
}

std::string Resolve(const char* name)
{
    // The save area is tried before the bundle, so a library there hides a bundled one of the same
    // name. When neither holds the file, the name itself goes to the loader, cut to 1023
    // characters.
    std::string path;
    if (File_ResolveSavePath(path, name) >= 0 && File_ExistsAtPath(path)) return Absolute(path);
    if (File_ResolveBundlePath(path, name) >= 0 && File_ExistsAtPath(path)) return Absolute(path);
    return std::string(name).substr(0, kLibraryPathBytes - 1);
}

void* LoadedModule(const std::string& path)
{
    // Records of a released library have a null module and are passed over, so a later load opens
    // the library again.
    for (const auto& f : g_functions)
        if (f->module && f->path == path) return f->module;
    return nullptr;
}

void* LoadVariants(const std::string& name)
{
    // Only a name with a dot gets variants: "gfx.dll" has the stem "gfx" and tries "gfx.so", then
    // "libgfx.so" and so on; the first that loads wins.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    const std::string stem = name.substr(0, dot);
    for (const char* variant : kVariants) {
        char candidate[kLibraryPathBytes];
        snprintf(candidate, sizeof candidate, variant, stem.c_str());
        if (void* module = DLL_LoadResolved(candidate, nullptr)) return module;
    }
    return nullptr;
}

void ReportLoadFailure(const std::string& path, const std::string& reason)
{
    if (path != g_diagnosis.path) {
        g_diagnosis.path = path;
        g_diagnosis.text = DLL_Diagnose(path);
    }
    const std::string& found = g_diagnosis.text;
    g_DebugConsole.Output("dlopen(\"%s\") failed with error code %d (\"%s\")%s%s\n", path.c_str(), 0,
                          reason.empty() ? "?" : reason.c_str(), found.empty() ? "" : ". ", found.c_str());
}

// Adds up the number in a sized export name, a text counting 4 bytes and a real 8: kinds {1, 0, 0}
// give 4 + 8 + 8 = 20. Null kinds give 0.
int32_t ArgumentBytes(int32_t argc, const int32_t* kinds)
{
    int32_t bytes = 0;
    for (int32_t i = 0; i < argc && kinds; ++i) bytes += kinds[i] == 1 ? 4 : 8;
    return bytes;
}

// Why the platform's native calls cannot take these arguments; null when they can.
bool RefuseArguments(const char* name, int32_t argc, const int32_t* kinds)
{
    // This limit keeps the argument count within the fixed argKinds and slots arrays.
    if (argc > kExtensionMaxArgs) {
        g_OutputConsole.Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n", name,
                               argc);
        return true;
    }
    bool text = false;
    for (int32_t i = 0; i < argc && kinds; ++i) text = text || kinds[i] == 1;
    // From five arguments up the typed calls pass doubles only, so a single text among them rules
    // the export out.
    if (argc > 4 && text) {
        g_OutputConsole.Output("ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n",
                               name);
        return true;
    }
    return false;
}

void SetSignature(ExternalFunction* f, int32_t argc, const int32_t* kinds, bool resultIsText)
{
    f->argc = argc;
    // Positions past argc are set to 0, so a redefinition with fewer arguments leaves no old kinds
    // behind.
    for (int32_t i = 0; i < kExtensionMaxArgs; ++i) f->argKinds[i] = kinds && i < argc ? kinds[i] : 0;
    f->resultIsText = resultIsText;
}

int32_t FindRecord(const std::string& path, const char* name)
{
    for (size_t i = 0; i < g_functions.size(); ++i)
        if (g_functions[i]->path == path && g_functions[i]->name == name) return static_cast<int32_t>(i);
    return -1;
}

void AfterDefinition(const ExternalFunction& f)
{
    // The match is on a part of the name, and a repeated definition makes the call again.
    if (f.entry && f.name.find("RegisterCallbacks") != std::string::npos) Extension_RegisterCallbacks(f.entry);
}

// Both slots of one argument: the export reads the one its kind names.
ExternalSlot ExternalSlotOf(const RValue* args, int32_t i)
{
    const RValue& v = args[i];
    const uint32_t kind = RValue_GetKind(&v);
    if (kind == RV_NUMBER) return {v.real, nullptr};
    // The slot that does not fit the value stays 0 or null: a string given for a real argument
    // arrives as 0, a number given for a text arrives as a null pointer.
    ExternalSlot slot = {0, nullptr};
    switch (kind) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: slot.real = QZGR(args, i); break;
    case RV_STRING: slot.text = v.str ? v.str->text : nullptr; break;
    case RV_PTR: slot.text = static_cast<const char*>(v.ptr); break;
    default: break;
    }
    return slot;
}

void CallNative(const ExternalFunction& f, int32_t argc, RValue* args, RValue* result)
{
    // Returning here leaves the real 0 that ExternalFunction_Call has already stored as the
    // result.
    if (argc != f.argc || g_ProgramOptions.extensionsOff) return;
    ExternalSlot slots[kExtensionMaxArgs];
    for (int32_t i = 0; i < argc; ++i) slots[i] = ExternalSlotOf(args, i);
    if (!f.resultIsText) {
        result->real = ExternalCall_Real(f.entry, argc, f.argKinds, slots);
        return;
    }
    const char* text = ExternalCall_Text(f.entry, argc, f.argKinds, slots);
    // A null text from the export becomes an empty string for the script.
    RValue_SetString(result, text ? text : "");
}

}  // namespace

void* DLL_LoadResolved(const char* name, std::string* path)
{
    const std::string resolved = Resolve(name);
    // Set before the load is tried, so the caller has the path even on failure.
    if (path) *path = resolved;
    if (void* module = LoadedModule(resolved)) return module;
    return os::Library_Open(resolved.c_str());
}

void* DLL_Load(const char* name, std::string* path)
{
    if (g_ProgramOptions.wallpaper) {
        g_DebugConsole.Output("Unable to load DLL %s in Live Wallpaper\n", name);
        return nullptr;
    }
    if (void* module = DLL_LoadResolved(name, path)) return module;
    // Taken before the variants are tried, because their failed loads would replace the error of
    // the name as given.
    const std::string reason = os::Library_LastError();
    // *path keeps the name as first resolved, not the variant that loaded, so loading or freeing
    // by the same name later finds the same records.
    if (void* module = LoadVariants(name)) return module;
    ReportLoadFailure(path ? *path : Resolve(name), reason);
    return nullptr;
}

void* DLL_FindExport(void* module, const char* name, int32_t* kind, int32_t argc, const int32_t* argKinds)
{
    if (void* entry = os::Library_Symbol(module, name)) {
        *kind = EXTERNAL_PLAIN;
        return entry;
    }
    // Two more spellings are tried in turn. For "foo" with one text and one real they are
    // "_foo@12" and "_Z3fooR6RValueP9CInstanceS2_iPS_", where the 3 is the name's length as C++
    // mangling requires.
    char decorated[512];
    snprintf(decorated, sizeof decorated, "_%s@%d", name, ArgumentBytes(argc, argKinds));
    if (void* entry = os::Library_Symbol(module, decorated)) {
        *kind = EXTERNAL_SIZED;
        return entry;
    }
    // The built-in handler signature (RValue&, CInstance*, CInstance*, int, RValue*).
    snprintf(decorated, sizeof decorated, "_Z%zu%sR6RValueP9CInstanceS2_iPS_", strlen(name), name);
    if (void* entry = os::Library_Symbol(module, decorated)) {
        *kind = EXTERNAL_HANDLER;
        return entry;
    }
    return nullptr;
}

int32_t ExternalFunction_Define(void* module, const std::string& path, const char* name, int32_t kind, int32_t argc,
                                const int32_t* argKinds, bool resultIsText)
{
    if (!module || !name) return -1;
    const int32_t existing = FindRecord(path, name);
    if (existing >= 0) {
        ExternalFunction& f = *g_functions[static_cast<size_t>(existing)];
        // A known path and name keep their index, entry and kind; only the signature is replaced.
        SetSignature(&f, argc, argKinds, resultIsText);
        AfterDefinition(f);
        return existing;
    }
    void* entry = DLL_FindExport(module, name, &kind, argc, argKinds);
    // The lookup comes first because it sets the kind: a handler takes its values as one array, so
    // the limits of typed calls do not apply to it.
    if (kind != EXTERNAL_HANDLER && RefuseArguments(name, argc, argKinds)) return -1;
    if (!entry) {
        if (argKinds) ExternalFunction_ReportNotFound(path, name, argc, argKinds);
        return -1;
    }
    auto f = std::make_unique<ExternalFunction>();
    f->path = path;
    f->module = module;
    f->name = name;
    f->entry = entry;
    f->kind = kind;
    SetSignature(f.get(), argc, argKinds, resultIsText);
    g_functions.push_back(std::move(f));
    AfterDefinition(*g_functions.back());
    return static_cast<int32_t>(g_functions.size() - 1);
}

void ExternalFunction_ReportNotFound(const std::string& path, const char* name, int32_t argc, const int32_t* argKinds)
{
    std::string kinds;
    for (int32_t i = 0; i < argc && i < kExtensionMaxArgs && argKinds; ++i)
        kinds += (i ? ", " : "") + std::to_string(argKinds[i]);
    g_DebugConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", name, path.c_str(),
                          kinds.c_str());
}

void ExternalFunction_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args,
                           RValue* result)
{
    // The old value is released and a real 0 put in its place, which is the answer of each early
    // return below. CallNative relies on the kind set here, as it writes only the number for a
    // real result.
    RValue_Free(result);
    result->kind = RV_NUMBER;
    result->flags = 0;
    result->real = 0;
    if (index < 0 || static_cast<size_t>(index) >= g_functions.size()) return;
    const ExternalFunction& f = *g_functions[static_cast<size_t>(index)];
    if (!f.module) return;
    if (f.kind == EXTERNAL_HANDLER) {
        reinterpret_cast<HandlerEntry>(f.entry)(*result, self, other, argc, args);
        return;
    }
    CallNative(f, argc, args, result);
}

void ExternalFunction_Free(const char* name)
{
    const std::string path = Resolve(name ? name : "");
    bool closed = false;
    for (auto& f : g_functions) {
        if (!f->module || f->path != path) continue;
        // Records of one library share its module, so it is closed at the first match and the
        // others are only cleared.
        if (!closed) os::Library_Close(f->module);
        closed = true;
        f->module = nullptr;
    }
}

void* ExternalFunction_Entry(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_functions.size()) return nullptr;
    const ExternalFunction& f = *g_functions[static_cast<size_t>(index)];
    // The entry address stays in the record after a release, so the module decides whether it may
    // still be used.
    return f.module ? f.entry : nullptr;
}

