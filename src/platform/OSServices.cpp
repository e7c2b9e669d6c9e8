/*
 * Answers a game's questions to the machine and the desktop, each handler writing its result into
 * r. The URL built-ins share one path: the argument is checked, then either resolved as a local
 * file or normalised, and Launch starts the opener. News of a pause moves in two steps, noted when
 * it comes and taken by the frame's input step, so scripts see one steady answer. The adapter
 * description waits in a global until a script asks for system information. The cloud and
 * analytics handlers send nothing themselves; an accepted cloud call gets a request id.
 */
#include "platform/OSServices.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "os/Shell.h"
#include "os/X11Desktop.h"
#include "platform/ExtensionCallbacks.h"
#include "platform/Files.h"
#include "platform/PlatformHandlers.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/AsyncRequest.h"

#include <strings.h>

#include <cstring>

namespace {

std::string g_adapter;
// Holds from OS_NotePause until the next OS_TakePauseForFrame, so several pauses before one frame
// count as one.
bool g_pausePending = false;
bool g_pausedThisFrame = false;

void SetBool(RValue& r, bool on)
{
    Platform_SetReal(r, on ? 1 : 0);
    // Only the tag changes here: the 1 or 0 stored by Platform_SetReal stays as the payload, so
    // the tag has to be set after that call.
    r.kind = RV_BOOL;
}

void SetText(RValue& r, const std::string& text) { RValue_SetString(&r, text.c_str()); }

// --- URLs ------------------------------------------------------------------------------

double Launch(const std::string& url)
{
    // The sense is inverted against a bool: 0 means the opener started, and scripts receive this
    // number unchanged.
    if (os::Shell_OpenUrl(url) == 0) return 0;
    g_DebugConsole.Output("OpenURL: could not start xdg-open\n");
    return 1;
}

bool StartsWithNoCase(const std::string& text, const char* start)
{
    // The length of start limits the comparison to the prefix. A text shorter than the prefix does
    // not match, because its terminator already differs.
    return strncasecmp(text.c_str(), start, strlen(start)) == 0;
}

// A name without a scheme (or with only a drive letter's colon) is a file
// of the save area or the bundle.
bool NamesAFile(const std::string& url)
{
    const size_t colon = url.find(':');
    return colon == std::string::npos || colon == 1;
}

// The save area is tried before the bundle, so a saved file hides an included one of the same
// name. If neither has the file, r keeps the 0 that UrlOpen stored.
void OpenFile(RValue& r, const std::string& name)
{
    std::string path;
    if (File_ResolveSavePath(path, name.c_str()) < 0 || !File_ExistsAtPath(path))
        if (File_ResolveBundlePath(path, name.c_str()) < 0 || !File_ExistsAtPath(path)) path.clear();
    if (path.empty())
        return Error_Raise("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                           "included file.");
    // The path is absolute already: shortening its slashes would lose the
    // root ("file:///tmp" must not become "file://tmp").
    Platform_SetReal(r, Launch("file://" + path));
}

void UrlOpen(const char* name, RValue& r, int32_t argc, RValue* args)
{
    if (g_ProgramOptions.wallpaper) return Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    // Set ahead of the argument checks, so the errors below leave 0 as the result.
    Platform_SetReal(r, 0);
    if (argc < 1) return Error_Raise("Illegal argument count");
    if (RValue_GetKind(&args[0]) != RV_STRING) return Error_Raise("Illegal argument type");
    const std::string url = QZGS(args, 0);
    if (NamesAFile(url)) return OpenFile(r, url);
    if (StartsWithNoCase(url, "file:/") || StartsWithNoCase(url, "javascript:"))
        return Error_Raise("Requested URI protocol is not supported.");
    Platform_SetReal(r, OpenURL(url));
}

}  // namespace

PLATFORM_HANDLER(F_UrlOpen)
{
    if (argc != 1) return Error_Raise("Illegal argument count");
    UrlOpen("url_open", r, argc, args);
}
PLATFORM_HANDLER(F_UrlOpenExt) { UrlOpen("url_open_ext", r, argc, args); }
PLATFORM_HANDLER(F_UrlOpenFull) { UrlOpen("url_open_full", r, argc, args); }
PLATFORM_HANDLER(F_UrlGetDomain) { SetText(r, "localhost"); }

// --- System information ----------------------------------------------------------------

PLATFORM_HANDLER(F_OsGetInfo)
{
    // Stays the answer when the map hooks are not installed; otherwise the map's handle replaces
    // it at the end.
    Platform_SetReal(r, -1);
    const ExtensionDataHooks& maps = Extension_DataHooks();
    if (!maps.mapCreate) return;
    const int32_t map = maps.mapCreate(0, nullptr);
    maps.mapAddString(map, "video_adapter_description", g_adapter.c_str());
    // Stored as 0 rather than left out, so a script that looks up one of these keys finds a
    // number.
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        maps.mapAddReal(map, key, 0);
    const std::string id = OS_GetDeviceId();
    // Without a device id the key is absent altogether, so a script has to test for it. A long id
    // is cut to 2047 bytes.
    if (id != "NOT YET SUPPORTED") maps.mapAddString(map, "udid", id.substr(0, 2047).c_str());
    maps.mapAddReal(map, "is64bit", 1);
    // Platform_SetReal has already released r, so the handle may overwrite the number. The kind
    // must change with it, or the handle's bits would be read as a number.
    r.i64 = RefKind_MakeHandle(REFKIND_DS_MAP, map);
    r.kind = RV_REF;
}

PLATFORM_HANDLER(F_OsGetConfig) { SetText(r, g_GameHeader.configName); }
PLATFORM_HANDLER(F_OsGetLanguage) { SetText(r, os::Locale_Language().substr(0, 15)); }
PLATFORM_HANDLER(F_OsGetRegion) { SetText(r, os::Locale_Region().substr(0, 15)); }

PLATFORM_HANDLER(F_OsIsNetworkConnected)
{
    // Optional, and 1 when left out. The value is only checked to lie within 0 to 3; it does not
    // alter how the connection is tested.
    const int32_t attempt = argc > 0 ? QZGI32(args, 0) : 1;
    SetBool(r, false);
    if (attempt < 0 || attempt > 3)
        return Error_Raise("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n",
                           attempt);
    SetBool(r, os::Network_IsConnected());
}

PLATFORM_HANDLER(F_OsIsPaused) { Platform_SetReal(r, g_pausedThisFrame ? 1 : 0); }
PLATFORM_HANDLER(F_WindowHasFocus) { Platform_SetReal(r, Window_State()->hasFocus ? 1 : 0); }
PLATFORM_HANDLER(F_GetTimer) { Platform_SetReal(r, static_cast<double>(Timing_Time())); }

PLATFORM_HANDLER(F_AnalyticsEventExt)
{
    Platform_SetReal(r, 0);
    // The first argument is passed over and the rest are taken in pairs: with argc 5 these are 1
    // with 2, and 3 with 4.
    for (int32_t i = 1; i + 1 < argc; i += 2) {
        const uint32_t key = RValue_GetKind(&args[i]);
        const uint32_t value = RValue_GetKind(&args[i + 1]);
        if (key != RV_STRING || (value != RV_NUMBER && value != RV_INT32 && value != RV_INT64))
            return Error_Raise("malformed analytics parameter must be string, number pair");
    }
}

// --- Cloud -----------------------------------------------------------------------------

namespace {

bool CloudArguments(int32_t argc, RValue* args)
{
    if (argc != 2) {
        Error_Raise("Illegal argument count");
        return false;
    }
    if (RValue_GetKind(&args[0]) != RV_STRING && RValue_GetKind(&args[1]) != RV_STRING) {
        Error_Raise("Illegal argument type");
        return false;
    }
    return true;
}

}  // namespace

PLATFORM_HANDLER(F_CloudFileSave)
{
    Platform_SetReal(r, 0);
    if (!CloudArguments(argc, args)) return;
    const char* name = QZGS(args, 0);
    const std::string path = File_FindForReading(name);
    int32_t size = 0;
    // The load serves only as proof that the file can be read: the bytes are freed again unused,
    // and the script gets a request id.
    uint8_t* bytes = path.empty() ? nullptr : File_LoadWhole(path, &size);
    if (!bytes) {
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    Mem_Free(bytes);
    Platform_SetReal(r, AsyncRequest_NextId());
}

PLATFORM_HANDLER(F_CloudStringSave)
{
    Platform_SetReal(r, 0);
    // A rejected call answers 0 and uses up no request id.
    if (CloudArguments(argc, args)) Platform_SetReal(r, AsyncRequest_NextId());
}

PLATFORM_HANDLER(F_CloudSynchronise) { Platform_SetReal(r, AsyncRequest_NextId()); }

// --- Clipboard -------------------------------------------------------------------------

PLATFORM_HANDLER(F_ClipboardHasText) { Platform_SetReal(r, os::Clipboard_HasText() ? 1 : 0); }
PLATFORM_HANDLER(F_ClipboardGetText) { SetText(r, os::Clipboard_GetText()); }
PLATFORM_HANDLER(F_ClipboardSetText)
{
    Platform_SetReal(r, 0);
    os::Clipboard_SetText(argc > 0 ? QZGS(args, 0) : "");
}

PLATFORM_HANDLER(F_WindowHandle)
{
    // The old content has to be released before ptr overwrites it, or it could no longer be freed.
    RValue_Free(&r);
    r.ptr = g_MainWindow.handle;
    r.flags = 0;
    r.kind = RV_PTR;
}

// The window's native handle (the X11 window id on X11, else the SDL
// window's address): what the graphics device draws into.
PLATFORM_HANDLER(F_WindowDevice)
{
    RValue_Free(&r);
    r.ptr = reinterpret_cast<void*>(os::Window_NativeHandle(g_MainWindow.handle));
    r.flags = 0;
    r.kind = RV_PTR;
}

PLATFORM_HANDLER(F_ReturnZero) { Platform_SetReal(r, 0); }
PLATFORM_HANDLER(F_ReturnNothing) {}
PLATFORM_HANDLER(F_ExtensionStubString) { SetText(r, ""); }

std::string OS_NormaliseUrl(const std::string& url)
{
    std::string out;
    for (char c : url) {
        const char slash = c == '\\' ? '/' : c;
        // A "/" after a "/" is dropped unless the two follow a scheme's colon.
        if (slash == '/' && !out.empty() && out.back() == '/') {
            const bool afterColon = out.size() >= 2 && out[out.size() - 2] == ':';
            const bool third = out.size() >= 3 && out[out.size() - 2] == '/' && out[out.size() - 3] == ':';
            if (!afterColon || third) continue;
        }
        out.push_back(slash);
    }
    return out;
}

double OpenURL(const std::string& url) { return Launch(OS_NormaliseUrl(url)); }

// Null counts as no description, since a std::string must not be assigned a null pointer.
void OS_SetAdapterDescription(const char* text) { g_adapter = text ? text : ""; }
void OS_NotePause() { g_pausePending = true; }
// Meant for one call per frame: clearing the pending flag makes a pause visible for a single
// frame, and a second call within that frame would wipe it.
void OS_TakePauseForFrame()
{
    g_pausedThisFrame = g_pausePending;
    g_pausePending = false;
}

void OSServices_RegisterFunctions()
{
    Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
    Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
    Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
    Function_Add("window_handle", F_WindowHandle, 0);
    Function_Add("window_device", F_WindowDevice, 0);
}
