#include "platform/Files.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "os/Paths.h"
#include "os/Stdio.h"
#include "platform/OSInfo.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "vm/ValueMakers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

namespace {

struct PathListEntry {
    std::unique_ptr<PathListEntry> next;
    std::string text;
    bool prefix;
};

// New entries go to the front; entries stay until the lists are cleared.
std::unique_ptr<PathListEntry> g_pathLists[2];

// The game's options may switch the sandbox off, never in live-wallpaper mode.
bool SandboxOff() { return g_GameOptions.noSandbox && !g_ProgramOptions.wallpaper; }

// Games may use backslashes; "." and ".." fold away lexically (no links
// are followed).
std::string Normal(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return std::filesystem::path(name).lexically_normal().string();
}

std::string WithoutTrailingSeparator(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// True when path is the folder itself or lies below it: a separator must
// follow the folder's text, so "/g/game2" is not under "/g/game".
bool IsUnder(const std::string& path, const std::string& folder)
{
    const std::string f = WithoutTrailingSeparator(folder);
    if (f.empty() || path.compare(0, f.size(), f) != 0) return false;
    return path.size() == f.size() || f.back() == '/' || path[f.size()] == '/';
}

// The part of a path after a folder it lies under and the separator.
std::string After(const std::string& path, const std::string& folder)
{
    size_t at = WithoutTrailingSeparator(folder).size();
    if (at < path.size() && path[at] == '/') ++at;
    return path.substr(std::min(at, path.size()));
}

// The name as an absolute path, a relative one taken from the folder.
std::string InFolder(const std::string& folder, const std::string& name)
{
    const std::string normal = Normal(name);
    return normal.empty() || normal[0] != '/' ? Normal(folder + "/" + normal) : normal;
}

std::string AbsolutePath(const std::string& name) { return InFolder(File_GetCurrentDirectory(), name); }

bool WorkingDirectorySet() { return !g_ProgramOptions.gameFile.empty(); }
std::string WorkingDirectory() { return AbsolutePath(Game_GetBundleDirectory()); }
std::string BundleFolder()
{
    std::string bundle = WorkingDirectory();
    return bundle.back() == '/' ? bundle : bundle + "/";
}

// The folder whose names are the game's own: the game's folder, whatever
// folder the program was started from (a launcher may start it in the home
// folder or in "/"); the current directory while no game is set.
std::string GameFolder() { return WorkingDirectorySet() ? WorkingDirectory() : File_GetCurrentDirectory(); }

// The folders the program makes for the game (its temporary files and its
// cache) hold what the game writes there, wherever they lie.
bool InProgramFolder(const std::string& path)
{
    for (const std::string* folder : {&File_TempDirectory(), &File_MadeCacheDirectory()})
        if (!folder->empty() && IsUnder(path, *folder)) return true;
    return false;
}

bool TooLong(const char* name) { return std::char_traits<char>::length(name) > kFileMaxPath; }

// A link's target is where the bytes go: the real path (links of its
// existing part resolved) must stay inside one of the folders or a listed
// entry. A dangling link is refused, as its target cannot be checked. Null
// when it stays inside, else why not.
const char* WhyOutside(const std::string& path, PathList list, std::initializer_list<std::string> folders)
{
    if (SandboxOff()) return nullptr;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
        return "a link leads outside";
    const std::string real = os::Path_Real(path);
    if (real.empty()) return "its folder cannot be looked into";
    for (const std::string& folder : folders)
        if (!folder.empty() && IsUnder(real, os::Path_Real(folder))) return nullptr;
    return PathList_ContainsReal(list, real) ? nullptr : "a link leads outside";
}

// The path when it stays inside, else "" with a console line.
std::string Inside(std::string path, PathList list, std::initializer_list<std::string> folders)
{
    const char* why = path.empty() ? nullptr : WhyOutside(path, list, folders);
    if (!why) return path;
    g_DebugConsole.Output("Error! not allowing file operation with filename '%s': %s.\n", path.c_str(), why);
    return std::string();
}

int32_t Accept(std::string& out, std::string path)
{
    if (path.size() <= kFileMaxPath) out = std::move(path);
    return 0;
}

}  // namespace

int32_t File_ResolveBundlePath(std::string& out, const char* name)
{
    out.clear();
    if (!name) return -1;
    if (TooLong(name)) return 0;
    // A relative name is one of the game's files; an absolute one is read
    // where it is, when it lies in the game's folder or a granted place.
    const std::string game = GameFolder();
    const std::string full = InFolder(game, name);
    std::string path;
    if (IsUnder(full, game) || SandboxOff() || PathList_Contains(READ_PATH_LIST, full)) path = full;
    return Accept(out, Inside(std::move(path), READ_PATH_LIST, {BundleFolder()}));
}

namespace {

// Where a write inside the sandbox goes; "" when none of the sandbox's
// places holds the name. A write into the game's folder goes to the save
// area instead. A name already in the save area stays there, so that a
// save area below the game's folder is not nested into itself; one in a
// folder the program made for the game is not redirected at all.
std::string Redirected(const std::string& combined, const std::string& prefix)
{
    if (!prefix.empty() && IsUnder(combined, prefix)) return combined;
    if (InProgramFolder(combined)) return std::string();
    const std::string game = GameFolder();
    if (IsUnder(combined, game)) return prefix + After(combined, game);
    return prefix.empty() ? combined : std::string();
}

}  // namespace

int32_t File_ResolveSavePath(std::string& out, const char* name)
{
    out.clear();
    if (!name || !*name) return -1;
    if (TooLong(name)) return 0;
    // Compared as a normalised absolute folder, so that no spelling of the
    // save area's name makes a path look inside it.
    const std::string& given = Game_GetSavePrePend();
    const std::string prefix = given.empty() ? given : WithoutTrailingSeparator(AbsolutePath(given)) + "/";
    std::string combined = Normal(name);
    if (combined[0] != '/') combined = Normal(prefix + combined);
    const bool listed = PathList_Contains(WRITE_PATH_LIST, combined);
    // A game without a save area (none could be made) writes only where it
    // was granted; with no game at all nothing is granted to hold links to.
    const bool noSaveArea = prefix.empty() && WorkingDirectorySet();
    auto inside = [&](std::string path) {
        return prefix.empty() && !noSaveArea ? path : Inside(std::move(path), WRITE_PATH_LIST, {prefix});
    };
    if (!SandboxOff() && !noSaveArea) {
        std::string redirected = Redirected(combined, prefix);
        if (!redirected.empty()) {
            if (listed) g_DebugConsole.Output("Warning! Save location - redirected to: '%s'\n", redirected.c_str());
            return Accept(out, inside(std::move(redirected)));
        }
    }
    if (SandboxOff() || listed) return Accept(out, inside(combined));
    g_DebugConsole.Output("Error! not allowing file operation with filename '%s'.\n", combined.c_str());
    return 0;
}

bool File_ExistsAtPath(const std::string& path)
{
    if (path.empty() || File_IsDirectory(path)) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

bool File_ExistsInBundle(const char* name)
{
    std::string path;
    File_ResolveBundlePath(path, name);
    return File_ExistsAtPath(path);
}

std::string File_FindForReading(const char* name)
{
    std::string path;
    File_ResolveSavePath(path, name);
    if (File_ExistsAtPath(path)) return path;
    File_ResolveBundlePath(path, name);
    return File_ExistsAtPath(path) ? path : std::string();
}

void PathList_Add(PathList list, const char* path, bool prefix)
{
    if (!path || !*path) return;
    auto entry = std::make_unique<PathListEntry>();
    entry->text = Normal(path);
    if (!prefix) entry->text = WithoutTrailingSeparator(entry->text);
    entry->prefix = prefix;
    entry->next = std::move(g_pathLists[list]);
    g_pathLists[list] = std::move(entry);
}

bool PathList_Contains(PathList list, const std::string& path)
{
    for (const PathListEntry* e = g_pathLists[list].get(); e; e = e->next.get()) {
        if (e->prefix ? IsUnder(path, e->text) : path == e->text) return true;
    }
    return false;
}

bool PathList_WidenWrite(const char* path, bool prefix, const char* by)
{
    if (!path || path[0] != '/') {
        g_DebugConsole.Output("File sandbox: %s refused the write location \"%s\": not an absolute path\n", by,
                              path ? path : "");
        return false;
    }
    g_DebugConsole.Output("File sandbox: %s allows writing %s \"%s\"\n", by, prefix ? "under" : "to", path);
    PathList_Add(WRITE_PATH_LIST, path, prefix);
    return true;
}

bool PathList_ContainsReal(PathList list, const std::string& realPath)
{
    for (const PathListEntry* e = g_pathLists[list].get(); e; e = e->next.get()) {
        const std::string real = os::Path_Real(e->text);
        if (!real.empty() && (e->prefix ? IsUnder(realPath, real) : realPath == real)) return true;
    }
    return false;
}

bool PathList_CoversByPrefix(PathList list, const std::string& path)
{
    for (const PathListEntry* e = g_pathLists[list].get(); e; e = e->next.get()) {
        if (e->prefix && IsUnder(path, e->text)) return true;
    }
    return false;
}

void File_ClearPathLists()
{
    for (auto& head : g_pathLists) {
        // Unlinked one by one: a long list must not recurse in destructors.
        while (head) head = std::move(head->next);
    }
}

std::string Path_GetDirectory(const std::string& path, bool keepSeparator)
{
    const size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return std::string();
    return path.substr(0, keepSeparator ? at + 1 : at);
}

std::string Path_GetExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool File_IsDirectory(const std::string& path) { return !path.empty() && os::Path_IsDirectory(path); }

bool File_CreateDirectory(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0755) == 0; }

bool File_CreateDirectoryChain(const std::string& path)
{
    if (path.empty()) return false;
    if (File_IsDirectory(path)) return true;
    const std::string parent = Path_GetDirectory(WithoutTrailingSeparator(path), false);
    if (!parent.empty() && !File_CreateDirectoryChain(parent)) return false;
    if (File_IsDirectory(path) || File_CreateDirectory(path)) return true;
    g_DebugConsole.Output("Error creating directory %s (%s)\n", path.c_str(), std::strerror(errno));
    return false;
}

std::string File_GetCurrentDirectory() { return os::Path_CurrentDirectory(); }

uint8_t* File_LoadWhole(const std::string& path, int32_t* size)
{
    if (path.empty() || File_IsDirectory(path)) return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    static thread_local char buffer[32768];
    setvbuf(f, buffer, _IOFBF, sizeof buffer);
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
    if (!block) return nullptr;
    block[length] = 0;
    if (size) *size = static_cast<int32_t>(length);
    return block;
}

namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes to a temporary file beside the path and renames it over
// the path; the errno value of the step that failed, 0 when written.
int WriteReplacing(const std::string& path, const uint8_t* bytes, size_t size)
{
    std::string temporary;
    const int fd = File_CreateTemporaryBeside(path, &temporary);
    if (fd < 0) return errno;
    // An old file is replaced only once the new bytes are on the disk.
    const bool replacing = access(path.c_str(), F_OK) == 0;
    int error = WriteAll(fd, bytes, size) ? 0 : errno;
    if (error == 0 && replacing && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    return error;
}

}  // namespace

bool File_SaveWhole(const char* name, const void* bytes, int32_t size)
{
    std::string path;
    File_ResolveSavePath(path, name);
    return File_SaveWholeAtPath(path, bytes, size);
}

bool File_SaveWholeAtPath(const std::string& path, const void* bytes, int32_t size)
{
    if (path.empty() || size < 0 || (size > 0 && !bytes)) return false;
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty()) File_CreateDirectoryChain(folder);
    const int error = WriteReplacing(path, static_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
    if (error != 0) File_SayNotSaved(path, error);
    return error == 0;
}

void File_SayNotSaved(const std::string& path, int error)
{
    const std::string line = "could not save " + path + ": " + std::strerror(error) + "\n";
    os::Stderr_Write(line.data(), line.size());
}

int File_CreateTemporaryBeside(const std::string& path, std::string* temporary)
{
    *temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary->data());
    if (fd >= 0) fchmod(fd, 0644);
    return fd;
}

bool File_Delete(const char* name)
{
    std::string path;
    File_ResolveSavePath(path, name);
    return !path.empty() && !File_IsDirectory(path) && unlink(path.c_str()) == 0;
}

FILE* File_OpenUtf8(const char* path, const char* mode)
{
    if (!path || !*path || !mode) return nullptr;
    return std::fopen(path, mode);
}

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
