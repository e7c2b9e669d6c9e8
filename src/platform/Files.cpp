#include "platform/Files.h"

#include "core/DebugConsole.h"
#include "os/Paths.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace {

std::vector<std::string> g_writePrefixes;

bool SandboxOff() { return (g_GameHeader.optionFlags >> OPTION_NO_SANDBOX) & 1u; }

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    if (s.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), s.begin(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

bool OnWriteList(const std::string& path)
{
    return std::any_of(g_writePrefixes.begin(), g_writePrefixes.end(),
                       [&](const std::string& p) { return StartsWithNoCase(path, p); });
}

// Games may use backslashes; "." and ".." fold away.
std::string Normal(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return std::filesystem::path(name).lexically_normal().string();
}

// The part after a folder prefix and the separator that follows it.
std::string After(const std::string& full, const std::string& folder)
{
    size_t at = folder.size();
    if (at < full.size() && full[at] == '/') ++at;
    return full.substr(std::min(at, full.size()));
}

std::string CurrentDirectory() { return os::Path_CurrentDirectory(); }

}  // namespace

int32_t File_ResolveBundlePath(std::string& out, const char* name)
{
    out.clear();
    if (!name) return -1;
    std::string full = Normal(name);
    if (full.empty() || full[0] != '/') full = Normal(CurrentDirectory() + "/" + full);
    const std::string& bundle = Game_GetBundleDirectory();
    const std::string cwd = CurrentDirectory();
    if (StartsWith(full, cwd)) {
        out = StartsWith(full, bundle) ? full : bundle + After(full, cwd);
    } else if (SandboxOff()) {
        out = full;
    }
    return 0;
}

int32_t File_ResolveSavePath(std::string& out, const char* name)
{
    out.clear();
    if (!name || !*name) return -1;
    const std::string& prefix = Game_GetSavePrePend();
    std::string combined = Normal(name);
    if (combined[0] != '/') combined = Normal(prefix + combined);
    const bool listed = OnWriteList(combined);
    if (!SandboxOff()) {
        const std::string cwd = CurrentDirectory();
        if (StartsWith(combined, prefix)) {
            out = combined;
        } else if (StartsWith(combined, cwd)) {
            out = prefix + After(combined, cwd);
        }
        if (!out.empty()) {
            if (listed) g_DebugConsole.Output("Warning! Save location - redirected to: '%s'\n", out.c_str());
            return 0;
        }
    }
    if (SandboxOff() || listed) {
        out = combined;
    } else {
        g_DebugConsole.Output("Error! not allowing file operation with filename '%s'.\n", combined.c_str());
    }
    return 0;
}

bool File_ExistsAtPath(const std::string& path)
{
    if (path.empty() || os::Path_IsDirectory(path)) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

uint8_t* File_LoadWhole(const std::string& path, int32_t* size)
{
    if (path.empty() || os::Path_IsDirectory(path)) return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    uint8_t* block = nullptr;
    // A file too large for the int32 sizes is refused rather than cut.
    if (length >= 0 && length < std::numeric_limits<int32_t>::max()) {
        block = static_cast<uint8_t*>(Mem_AllocOrReport(static_cast<int32_t>(length) + 1));
    }
    if (block && std::fread(block, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
        Mem_Free(block);
        block = nullptr;
    }
    std::fclose(f);
    if (block && size) *size = static_cast<int32_t>(length);
    return block;
}

bool File_SaveWhole(const char* name, const void* bytes, int32_t size)
{
    std::string path;
    File_ResolveSavePath(path, name);
    if (path.empty() || size < 0) return false;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) os::Dir_CreateAll(path.substr(0, slash));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(bytes, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    return std::fclose(f) == 0 && ok;
}

std::string File_FindForReading(const char* name)
{
    std::string path;
    File_ResolveSavePath(path, name);
    if (File_ExistsAtPath(path)) return path;
    File_ResolveBundlePath(path, name);
    return File_ExistsAtPath(path) ? path : std::string();
}

void File_AddWritePrefix(const char* prefix)
{
    if (prefix && *prefix) g_writePrefixes.emplace_back(Normal(prefix));
}

void File_ClearPathLists() { g_writePrefixes.clear(); }

std::string OS_GetDeviceId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id) && !id.empty()) {
            while (!id.empty() && (id.back() == '\r' || id.back() == '\n')) id.pop_back();
            if (!id.empty()) return id;
        }
    }
    return "NOT SUPPORTED";
}
