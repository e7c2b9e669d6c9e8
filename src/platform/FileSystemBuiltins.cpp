// The built-ins that work on whole files, folders and names: existence,
// delete, rename, copy, folders, listings, attributes, name parts, the
// command line and the environment.
#include "core/DebugConsole.h"
#include "platform/FileBuiltinsInternal.h"
#include "platform/Files.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The mask is 32 + 16 + 4 + 2 + 1. AttributesOf sets only the three named bits.
enum FileAttribute : int32_t {
    ATTR_READONLY = 1,
    ATTR_HIDDEN = 2,
    ATTR_DIRECTORY = 16,
    ATTR_MASK = 0x37,
};

// Gives "" for a name the resolver refuses. Callers rely on that: the existence checks answer
// false for an empty path, and the others test for it.
std::string SavePath(const char* name)
{
    std::string path;
    File_ResolveSavePath(path, name);
    return path;
}

std::string BundlePath(const char* name)
{
    std::string path;
    File_ResolveBundlePath(path, name);
    return path;
}

int32_t AttributesOf(const std::string& path)
{
    struct stat st;
    // lstat looks at a link itself, so a link to a folder does not count as a directory. The -1
    // keeps a missing entry apart from one with no bits set.
    if (path.empty() || lstat(path.c_str(), &st) != 0) return -1;
    int32_t bits = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : 0;
    if (access(path.c_str(), W_OK) != 0) bits |= ATTR_READONLY;
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Trailing slashes are gone by now, so "/a/.cfg/" is judged by ".cfg" and counts as hidden.
    // Without a slash, npos + 1 wraps to 0 and the first character is tested.
    if (name[name.find_last_of('/') + 1] == '.') bits |= ATTR_HIDDEN;
    return bits;
}

}  // namespace

int32_t File_GetAttributes(const char* name)
{
    // The save area's entry hides one of the same name in the bundle. A name found in neither
    // gives 0, the same as an entry with no bits set.
    int32_t bits = AttributesOf(SavePath(name));
    if (bits < 0) bits = AttributesOf(BundlePath(name));
    return bits < 0 ? 0 : bits & ATTR_MASK;
}

int32_t File_Rename(const char* from, const char* to) { return std::rename(from, to); }

namespace {

FILE_BUILTIN(F_FileExists)
{
    (void)argc;
    const char* name = QZGS(args, 0);
    File_ResultReal(result, File_ExistsInBundle(name) || File_ExistsAtPath(SavePath(name)) ? 1 : 0);
}

FILE_BUILTIN(F_FileDelete)
{
    (void)argc;
    const char* name = QZGS(args, 0);
    // Only the save area's file can go. A bundled file of the same name stays, and file_exists
    // then still gives 1. The existence check also turns folders away.
    File_ResultReal(result, File_ExistsAtPath(SavePath(name)) && File_Delete(name) ? 1 : 0);
}

FILE_BUILTIN(F_FileRename)
{
    (void)argc;
    const std::string from = SavePath(QZGS(args, 0));
    const std::string to = SavePath(QZGS(args, 1));
    // Both names resolve for writing, so a file that exists only in the bundle cannot be renamed.
    // The target's folder is not created, and on POSIX an existing target file is replaced.
    File_ResultReal(result, File_ExistsAtPath(from) && !to.empty() && File_Rename(from.c_str(), to.c_str()) == 0);
}

// Copies the stream: 0, or the errno value of the read or write that failed.
int CopyStream(FILE* from, FILE* to)
{
    char piece[4096];
    size_t n = 0;
    // Cleared so that an old value is not reported as the cause. A failure that sets no errno
    // becomes EIO, since 0 would mean success.
    errno = 0;
    while ((n = std::fread(piece, 1, sizeof piece, from)) > 0)
        if (std::fwrite(piece, 1, n, to) != n) return errno ? errno : EIO;
    // fread gives 0 at the end of the file as well as on an error; ferror tells them apart.
    return std::ferror(from) ? (errno ? errno : EIO) : 0;
}

FILE_BUILTIN(F_FileCopy)
{
    (void)argc;
    const char* source = QZGS(args, 0);
    const char* target = QZGS(args, 1);
    // The source may come from either area, the target only from where writing is allowed.
    const std::string from = File_FindForReading(source);
    const std::string to = SavePath(target);
    const std::string folder = Path_GetDirectory(to, false);
    if (!folder.empty()) File_CreateDirectoryChain(folder);
    // Every early return below leaves this -1 in place. Success is 0 here, unlike the 1 that most
    // built-ins in this group give.
    File_ResultReal(result, -1);
    FILE* in = File_OpenUtf8(from.c_str(), "rb");
    if (!in) {
        g_DebugConsole.Output("Unable to open source file %s\n", source ? source : "");
        return;
    }
    FILE* out = File_OpenUtf8(to.c_str(), "wb");
    if (!out) {
        g_DebugConsole.Output("Unable to open destination file %s\n", target ? target : "");
        if (!to.empty()) File_SayNotSaved(to, errno);
        std::fclose(in);
        return;
    }
    int error = CopyStream(in, out);
    std::fclose(in);
    // Closing flushes buffered bytes, so a full disk may show only now. An earlier error is kept,
    // as it came first.
    if (std::fclose(out) != 0 && error == 0) error = errno;
    if (error == 0) {
        File_ResultReal(result, 0);
    } else {
        File_SayNotSaved(to, error);
    }
}

FILE_BUILTIN(F_DirectoryExists)
{
    (void)argc;
    const char* name = QZGS(args, 0);
    File_ResultReal(result, File_IsDirectory(SavePath(name)) || File_IsDirectory(BundlePath(name)) ? 1 : 0);
}

FILE_BUILTIN(F_DirectoryCreate)
{
    (void)argc;
    const std::string path = SavePath(QZGS(args, 0));
    // A folder that already exists counts as created.
    File_ResultReal(result, !path.empty() && File_CreateDirectoryChain(path) ? 1 : 0);
}

FILE_BUILTIN(F_DirectoryDestroy)
{
    (void)argc;
    (void)result;
    const std::string path = SavePath(QZGS(args, 0));
    // Removes the folder with everything in it, so a refused name must stop at the check for an
    // empty path.
    if (!path.empty()) File_DeleteDirectoryTree(path.c_str());
}

// --- Listing -----------------------------------------------------------------------------

struct FileFindList {
    std::vector<std::string> names;
    size_t index = 0;
    bool active = false;
};
// There is one listing for the whole program: a new file_find_first discards the one in progress.
FileFindList g_find;

bool Wanted(int32_t entryBits, int32_t wanted)
{
    if (entryBits & ATTR_DIRECTORY) return (wanted & ATTR_DIRECTORY) != 0;
    // Plain files pass when no attributes or just the directory bit are asked for; otherwise they
    // must share a bit. So 16 lists folders and all files, 17 folders and read-only files, and 1
    // read-only files alone.
    return wanted == 0 || wanted == ATTR_DIRECTORY || (wanted & entryBits & ATTR_MASK) != 0;
}

// Adds the entries of the pattern's folder whose names match its last part.
void Collect(const std::string& pattern, int32_t wanted)
{
    const size_t slash = pattern.rfind('/');
    if (pattern.empty() || slash == std::string::npos) return;
    const std::string folder = pattern.substr(0, slash + 1);
    const std::string mask = pattern.substr(slash + 1);
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // With no flags set, "*" also matches names that begin with a dot, and case matters.
        if (name == "." || name == ".." || fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
        const int32_t bits = AttributesOf(folder + name);
        // The bits are negative if the entry vanished after readdir returned it.
        if (bits < 0 || !Wanted(bits, wanted)) continue;
        // A name present in both the save area and the bundle is listed once.
        if (std::find(g_find.names.begin(), g_find.names.end(), name) == g_find.names.end())
            g_find.names.push_back(name);
    }
    closedir(listing);
}

void EndListing()
{
    g_find = FileFindList();
}

FILE_BUILTIN(F_FileFindFirst)
{
    (void)argc;
    EndListing();
    const char* mask = QZGS(args, 0);
    const auto wanted = static_cast<int32_t>(QZGR(args, 1));
    Collect(SavePath(mask), wanted);
    Collect(BundlePath(mask), wanted);
    // The first name is handed out straight away at index 0, so file_find_next continues from
    // index 1.
    g_find.active = !g_find.names.empty();
    File_ResultText(result, g_find.active ? g_find.names[0] : std::string());
}

FILE_BUILTIN(F_FileFindNext)
{
    (void)argc;
    (void)args;
    // The index moves only while another name follows. With three names, two calls give the second
    // and third, and later ones keep giving "".
    const bool more = g_find.active && g_find.index + 1 < g_find.names.size();
    if (more) ++g_find.index;
    File_ResultText(result, more ? g_find.names[g_find.index] : std::string());
}

FILE_BUILTIN(F_FileFindClose)
{
    (void)argc;
    (void)args;
    (void)result;
    EndListing();
}

FILE_BUILTIN(F_FileAttributes)
{
    (void)argc;
    File_ResultReal(result, File_GetAttributes(QZGS(args, 0)) & QZGI32(args, 1));
}

// --- Names -------------------------------------------------------------------------------

FILE_BUILTIN(F_FilenameName)
{
    (void)argc;
    const std::string name = File_ArgText(args, 0);
    // Both separators count, so "a/b\c.txt" gives "c.txt". A name that ends in a separator gives
    // "".
    const size_t at = name.find_last_of("/\\");
    File_ResultText(result, at == std::string::npos ? name : name.substr(at + 1));
}

// The folder of a name with its final separator; a bare name takes the
// folder of the file the lookup for reading finds.
std::string FolderOf(const std::string& name)
{
    // A name with a separator is cut as text, without looking at the disk. A bare name needs an
    // existing file, else the result is "".
    if (name.find_first_of("/\\") != std::string::npos) return Path_GetDirectory(name, true);
    if (name.empty()) return std::string();
    return Path_GetDirectory(File_FindForReading(name.c_str()), true);
}

FILE_BUILTIN(F_FilenamePath)
{
    (void)argc;
    File_ResultText(result, FolderOf(File_ArgText(args, 0)));
}

FILE_BUILTIN(F_FilenameDir)
{
    (void)argc;
    std::string folder = FolderOf(File_ArgText(args, 0));
    // A lone "/" is kept, since removing it would leave nothing of the root folder.
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    File_ResultText(result, folder);
}

// Linux paths have no drive part.
FILE_BUILTIN(F_FilenameDrive)
{
    (void)argc;
    (void)args;
    File_ResultText(result, std::string());
}

FILE_BUILTIN(F_FilenameExt)
{
    (void)argc;
    File_ResultText(result, Path_GetExtension(File_ArgText(args, 0)));
}

FILE_BUILTIN(F_FilenameChangeExt)
{
    (void)argc;
    const std::string name = File_ArgText(args, 0);
    const std::string ext = File_ArgText(args, 1);
    const size_t dot = name.rfind('.');
    // Only the part from the last dot is replaced, and the new extension brings its own dot:
    // "a.tar.gz" with ".zip" gives "a.tar.zip". An empty one just removes the old.
    if (dot != std::string::npos) return File_ResultText(result, name.substr(0, dot) + ext);
    // Here a missing dot is added, so "save" with "txt" gives "save.txt", while an empty extension
    // leaves the name unchanged.
    File_ResultText(result, ext.empty() || ext[0] == '.' ? name + ext : name + "." + ext);
}

// --- Command line and environment --------------------------------------------------------

FILE_BUILTIN(F_ParameterCount)
{
    (void)argc;
    (void)args;
    File_ResultReal(result, CommandLine_TokenCount());
}

FILE_BUILTIN(F_ParameterString)
{
    (void)argc;
    const int32_t n = QZGI32(args, 0);
    // Valid numbers run from 0 to the count minus 1. Others give "" and do not reach
    // CommandLine_TokenAt.
    const bool inside = n >= 0 && n < CommandLine_TokenCount();
    File_ResultText(result, inside ? CommandLine_TokenAt(n) : "");
}

FILE_BUILTIN(F_EnvironmentGetVariable)
{
    (void)argc;
    const char* value = std::getenv(File_ArgText(args, 0).c_str());
    // getenv gives null for an unset variable, so a script cannot tell unset from empty.
    File_ResultText(result, value ? value : "");
}

constexpr FileFunctionEntry kFileSystemFunctions[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};

}  // namespace

void File_RegisterSystemFunctions()
{
    // Forgets a listing left over from before, so file_find_next gives "" until a new search
    // starts.
    EndListing();
    File_AddFunctions(kFileSystemFunctions);
}
