/*
 * Supplies the built-in variables that describe the system, the browser size and the temporary and
 * cache folders. OSInfo_Install registers two steps: one adds the variable table, the other cleans
 * up the folders at exit. The getters work out their value on each read and store it in the
 * caller's RValue, the numeric ones through SetNumber.
 */
#include "platform/OSInfo.h"

#include "core/RValue.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/ValueMakers.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace {

OSInfoHooks g_hooks;

// This build runs on one system kind and in no browser.
constexpr double kOsType = 0;
constexpr double kNoDevice = -1;
constexpr double kNoBrowser = -1;

// The old value is released while its kind still says that it is counted; writing the new kind
// first would lose it.
bool SetNumber(RValue* out, double d)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

bool GV_OsType(CInstance*, int32_t, RValue* out) { return SetNumber(out, kOsType); }
bool GV_OsDevice(CInstance*, int32_t, RValue* out) { return SetNumber(out, kNoDevice); }
bool GV_OsVersion(CInstance*, int32_t, RValue* out) { return SetNumber(out, OS_GetVersion()); }
bool GV_OsBrowser(CInstance*, int32_t, RValue* out) { return SetNumber(out, kNoBrowser); }

template <bool Width>
bool GV_BrowserSize(CInstance*, int32_t, RValue* out)
{
    // Both sizes stay 0 until the graphics layer fills the hook.
    int32_t w = 0, h = 0;
    if (g_hooks.backBufferSize) g_hooks.backBufferSize(&w, &h);
    return SetNumber(out, Width ? w : h);
}

bool GV_TempDirectory(CInstance*, int32_t, RValue* out)
{
    // Reading the variable does not make the folder; until it exists the value is undefined.
    const std::string& dir = File_TempDirectory();
    if (dir.empty()) {
        if (RValue_IsCounted(out->kind)) RValue_Free(out);
        RValue_SetUndefined(out);
        return true;
    }
    RValue_SetString(out, dir.c_str());
    return true;
}

bool GV_CacheDirectory(CInstance*, int32_t, RValue* out)
{
    // The first read with a project name makes the folder, and later reads return the same path.
    const std::string& dir = File_CacheDirectory(g_GameHeader.projectName);
    if (dir.empty()) {
        if (RValue_IsCounted(out->kind)) RValue_Free(out);
        RValue_SetUndefined(out);
        return true;
    }
    RValue_SetString(out, dir.c_str());
    return true;
}

void InstallVariables()
{
    static const BuiltInAccessors kOwn[] = {
        {"os_type", GV_OsType, nullptr},
        {"os_device", GV_OsDevice, nullptr},
        {"os_version", GV_OsVersion, nullptr},
        {"os_browser", GV_OsBrowser, nullptr},
        {"browser_width", GV_BrowserSize<true>, nullptr},
        {"browser_height", GV_BrowserSize<false>, nullptr},
        {"temp_directory", GV_TempDirectory, nullptr},
        {"cache_directory", GV_CacheDirectory, nullptr},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}

// The temporary folder is deleted with its contents, while the cache folder is only forgotten and
// stays on disk.
void ForgetFolders()
{
    File_RemoveTempDirectory();
    File_ForgetCacheDirectory();
    File_ClearPathLists();
}

}  // namespace

OSInfoHooks& OSInfo_Hooks() { return g_hooks; }

// For "6.1.0-18-amd64" it reads 6 and 1 and returns 6 x 65536 + 1 = 393217. The rest is ignored.
double OS_VersionFromRelease(const char* release)
{
    char* end = nullptr;
    const long major = std::strtol(release, &end, 10);
    // Refuses a text without a leading number or without a dot right after it.
    if (end == release || *end != '.') return -1;
    const char* minorText = end + 1;
    const long minor = std::strtol(minorText, &end, 10);
    // A minor number above 65535 would spill into the major part.
    if (end == minorText || major < 0 || minor < 0 || minor > 65535) return -1;
    return static_cast<double>(major) * 65536 + static_cast<double>(minor);
}

double OS_GetVersion()
{
    utsname name{};
    if (uname(&name) != 0) return -1;
    return OS_VersionFromRelease(name.release);
}

void OSInfo_Install()
{
    Builtins_AddRegistrar(BUILTINS_PLATFORM, InstallVariables);
    Program_Steps().exitCleanup.Add(ForgetFolders);
}
