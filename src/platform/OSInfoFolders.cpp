// The per-run temporary folder and the game's cache folder.
#include "platform/OSInfo.h"

#include "core/DebugConsole.h"
#include "os/Env.h"
#include "os/ExitFolder.h"
#include "os/Paths.h"
#include "platform/Files.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace {

std::string g_tempDirectory;
std::string g_cacheDirectory;

std::string SystemTempFolder() { return os::Path_SystemTemp() + "/"; }

// The folder name of a project; false for a name that would leave the
// folder it is made in. A name too long for a file name is shortened, and
// said so.
bool ProjectFolder(const std::string& project, std::string* folder)
{
    *folder = project.empty() ? std::string(kUnnamedProjectFolder) : project;
    if (os::Path_IsPlainFolderName(*folder)) return true;
    if (folder->find_first_of("/\\") != std::string::npos || folder->find_first_not_of('.') == std::string::npos)
        return false;
    *folder = os::Path_PlainFolderName(project);
    g_OutputConsole.Output("The project name is too long for a folder name (%u bytes): using \"%s\"\n",
                           static_cast<unsigned>(project.size()), folder->c_str());
    return true;
}

void GrantFolder(const std::string& folder)
{
    PathList_Add(READ_PATH_LIST, folder.c_str(), true);
    PathList_Add(WRITE_PATH_LIST, folder.c_str(), true);
}

}  // namespace

const std::string& File_CreateTempDirectory()
{
    if (!g_tempDirectory.empty()) return g_tempDirectory;
    std::string project;
    const bool plain = ProjectFolder(g_GameHeader.projectName, &project);
    const std::string base = SystemTempFolder() + project + ".";
    if (!plain) {
        g_OutputConsole.Output("Unable to create temporary directory %s (%u)\n", base.c_str(),
                               static_cast<unsigned>(EINVAL));
        return g_tempDirectory;
    }
    for (long long counter = static_cast<long long>(std::time(nullptr));; ++counter) {
        const std::string path = base + std::to_string(counter) + "/";
        if (path.size() > kFileMaxPath) break;
        if (mkdir(path.c_str(), 0700) == 0) {
            g_tempDirectory = path;
            GrantFolder(path);
            os::ExitFolder_Set(path.c_str());
            return g_tempDirectory;
        }
        if (errno != EEXIST) {
            g_OutputConsole.Output("Unable to create temporary directory %s (%u)\n", path.c_str(),
                                   static_cast<unsigned>(errno));
            break;
        }
    }
    return g_tempDirectory;
}

const std::string& File_TempDirectory() { return g_tempDirectory; }

void File_RemoveTempDirectory()
{
    if (g_tempDirectory.empty()) return;
    os::ExitFolder_Set(nullptr);
    File_DeleteDirectoryTree(g_tempDirectory.c_str());
    g_tempDirectory.clear();
}

namespace {

// $XDG_CACHE_HOME, else ~/.cache (made private when missing); a relative
// value does not count.
bool CacheHome(std::string* base)
{
    if (!os::Env_GetAbsolutePath("XDG_CACHE_HOME", base)) {
        std::string home;
        if (!os::Env_GetAbsolutePath("HOME", &home)) return false;
        *base = home + "/.cache";
    }
    os::Dir_CreateAll(*base, 0700);
    return true;
}

// The user's own cache folder of the project, else (no home folder, or a
// folder another user owns or may write) a private one under the system's
// temporary folder; "" with a console line naming the cause when neither
// is usable.
std::string PrivateCacheFolder(const std::string& folder)
{
    std::string base;
    if (CacheHome(&base)) {
        const std::string path = base + "/" + folder;
        const std::string why = os::Dir_MakePrivate(path);
        if (why.empty()) return path + "/";
        g_OutputConsole.Output("Not using the cache directory %s/: %s\n", path.c_str(), why.c_str());
    }
    std::string why;
    const std::string path = os::Dir_UserTemp("cache", folder, &why);
    if (path.empty()) g_OutputConsole.Output("Unable to create cache directory: %s\n", why.c_str());
    return path;
}

}  // namespace

const std::string& File_CacheDirectory(const std::string& projectName)
{
    if (!g_cacheDirectory.empty() || projectName.empty()) return g_cacheDirectory;
    std::string folder;
    if (!ProjectFolder(projectName, &folder)) {
        g_OutputConsole.Output("Unable to create cache directory %s (%u)\n", projectName.c_str(),
                               static_cast<unsigned>(EINVAL));
        return g_cacheDirectory;
    }
    g_cacheDirectory = PrivateCacheFolder(folder);
    if (!g_cacheDirectory.empty()) GrantFolder(g_cacheDirectory);
    return g_cacheDirectory;
}

const std::string& File_MadeCacheDirectory() { return g_cacheDirectory; }

void File_ForgetCacheDirectory() { g_cacheDirectory.clear(); }
