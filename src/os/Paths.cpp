#include "os/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace os {

std::string Path_ProgramFile()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    return std::string(buffer, static_cast<size_t>(n));
}

std::string Path_CurrentDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string Path_Full(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    return Path_CurrentDirectory() + "/" + path;
}

bool Path_IsPlainFolderName(const std::string& name)
{
    return !name.empty() && name.find_first_not_of('.') != std::string::npos &&
           name.find_first_of("/\\") == std::string::npos;
}

std::string Path_PlainFolderName(const std::string& name)
{
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::replace(flat.begin(), flat.end(), '\\', '_');
    if (flat.find_first_not_of('.') == std::string::npos) flat.assign(std::max<size_t>(flat.size(), 1), '_');
    return flat;
}

std::string Path_Real(const std::string& path)
{
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(Path_Full(path)), error);
    return error ? std::string() : p.string();
}

bool File_CanRead(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

bool Path_IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<DirEntry> Dir_List(const std::string& path)
{
    std::vector<DirEntry> entries;
    DIR* dir = opendir(path.c_str());
    if (!dir) return entries;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        const bool ok = lstat((path + "/" + name).c_str(), &st) == 0;
        const bool plain = ok && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) && name[0] != '.';
        entries.push_back({name, plain});
    }
    closedir(dir);
    return entries;
}

bool Dir_Create(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

bool Dir_CreateAll(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (!Dir_Create(path.substr(0, at))) return false;
    return Dir_Create(path);
}

bool File_Move(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

}  // namespace os
