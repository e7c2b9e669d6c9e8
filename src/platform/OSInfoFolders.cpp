// The per-run temporary folder and the game's cache folder.
#include "platform/OSInfo.h"

#include "core/DebugConsole.h"
#include "platform/Files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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

// A project name is one folder name: separators or a parent step would
// put the folder (and the write access granted to it) outside $TMPDIR.
bool IsPlainFolderName(const std::string& name)
{
    return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

}  // namespace

const std::string& File_CreateTempDirectory()
{
    if (!g_tempDirectory.empty()) return g_tempDirectory;
    std::string pattern = SystemTempFolder() + "ravlin-XXXXXX";
    if (!mkdtemp(pattern.data())) return g_tempDirectory;
    g_tempDirectory = pattern + "/";
    File_AddWritePrefix(g_tempDirectory.c_str());
    return g_tempDirectory;
}

const std::string& File_TempDirectory() { return g_tempDirectory; }

void File_RemoveTempDirectory()
{
    if (g_tempDirectory.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_tempDirectory, ignored);
    g_tempDirectory.clear();
}

const std::string& File_CacheDirectory(const std::string& projectName)
{
    if (!g_cacheDirectory.empty() || projectName.empty()) return g_cacheDirectory;
    const std::string path = SystemTempFolder() + projectName + "/";
    const bool plain = IsPlainFolderName(projectName);
    if (!plain || (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
        g_OutputConsole.Output("Unable to create cache directory %s (%u)\n", path.c_str(),
                              static_cast<unsigned>(plain ? errno : EINVAL));
        return g_cacheDirectory;
    }
    File_AddWritePrefix(path.c_str());
    g_cacheDirectory = path;
    return g_cacheDirectory;
}

void File_ForgetCacheDirectory() { g_cacheDirectory.clear(); }
