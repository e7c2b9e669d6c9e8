// The per-run temporary folder and the game's cache folder.
#include "platform/OSInfo.h"

#include "core/DebugConsole.h"
#include "os/ExitFolder.h"
#include "os/Paths.h"
#include "platform/Files.h"
#include "startup/GameHeader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string g_tempDirectory;
std::string g_cacheDirectory;

std::string SystemTempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    if (base.back() != '/') base += '/';
    return base;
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
    const std::string project = g_GameHeader.projectName.empty() ? "Vantorix" : g_GameHeader.projectName;
    const std::string base = SystemTempFolder() + project + ".";
    if (!os::Path_IsPlainFolderName(project)) {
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

const std::string& File_CacheDirectory(const std::string& projectName)
{
    if (!g_cacheDirectory.empty() || projectName.empty()) return g_cacheDirectory;
    const std::string path = SystemTempFolder() + projectName + "/";
    const bool plain = os::Path_IsPlainFolderName(projectName);
    if (!plain || (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
        g_OutputConsole.Output("Unable to create cache directory %s (%u)\n", path.c_str(),
                              static_cast<unsigned>(plain ? errno : EINVAL));
        return g_cacheDirectory;
    }
    GrantFolder(path);
    g_cacheDirectory = path;
    return g_cacheDirectory;
}

void File_ForgetCacheDirectory() { g_cacheDirectory.clear(); }
