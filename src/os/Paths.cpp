/*
 * Answers questions about paths and creates, checks, lists and moves files and folders through
 * direct system calls. Failures come back as values: an empty string, false, an error number or a
 * reason in words. Per-user temporary folders are built level by level, and a level is checked
 * before anything is made inside it. Moves work on open folder descriptors instead of full paths,
 * so a folder renamed meanwhile does not redirect the later steps.
 */
#include "os/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace os {

std::string Path_ProgramFile()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    // readlink writes no terminator, so the length must come from its result.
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
    // The search for a character other than a dot refuses "." and "..", and also longer runs such
    // as "...".
    return !name.empty() && name.size() <= kFolderNameMaxBytes && name.find_first_not_of('.') != std::string::npos &&
           name.find_first_of("/\\") == std::string::npos;
}

namespace {

// 64-bit FNV-1a: two names that differ only past the kept start still get
// different folders.
uint64_t NameHash(const std::string& name)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Needs flat to be longer than kFolderNameMaxBytes, so that flat[keep] exists. The suffix is 17
// characters without its terminator, so at most 200 - 17 = 183 bytes of the name are kept. The
// hash covers the name before its separators were replaced, so long names that differ just there
// stay apart.
std::string Shortened(const std::string& flat, const std::string& whole)
{
    char suffix[18];
    snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(NameHash(whole)));
    size_t keep = kFolderNameMaxBytes - (sizeof suffix - 1);
    // Whole UTF-8 characters only: no continuation byte starts the cut.
    while (keep > 0 && (static_cast<unsigned char>(flat[keep]) & 0xC0) == 0x80) --keep;
    return flat.substr(0, keep) + suffix;
}

}  // namespace

std::string Path_PlainFolderName(const std::string& name)
{
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::replace(flat.begin(), flat.end(), '\\', '_');
    // ".." becomes "__"; max gives the empty name its single underscore.
    if (flat.find_first_not_of('.') == std::string::npos) flat.assign(std::max<size_t>(flat.size(), 1), '_');
    return flat.size() > kFolderNameMaxBytes ? Shortened(flat, name) : flat;
}

std::string Path_SystemTemp()
{
    const char* dir = getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current directory.
    std::string base = dir && dir[0] == '/' ? dir : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

std::string Dir_MakePrivate(const std::string& path)
{
    // An existing entry is no error yet: the checks below decide whether it can be used.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return strerror(errno);
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and report its target, and the
    // link test could not match.
    if (lstat(path.c_str(), &st) != 0) return strerror(errno);
    if (S_ISLNK(st.st_mode)) return "it is a link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != geteuid()) return "it belongs to another user";
    // Reading by others is accepted: mode 0755 passes, 0775 does not.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write to it";
    return std::string();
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
    // stat follows links, so a link to a readable file counts, and a dangling link does not.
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
        // lstat does not follow links, so a link is listed but is never marked as a plain file.
        const bool ok = lstat((path + "/" + name).c_str(), &st) == 0;
        const bool plain = ok && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) && name[0] != '.';
        entries.push_back({name, plain});
    }
    closedir(dir);
    return entries;
}

bool Dir_Create(const std::string& path, unsigned mode)
{
    return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
}

bool Dir_CreateAll(const std::string& path, unsigned mode)
{
    // The search starts at 1 to skip a leading slash: "/a/b/c" makes "/a", then "/a/b", and the
    // last call makes the whole path.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (!Dir_Create(path.substr(0, at), mode)) return false;
    return Dir_Create(path, mode);
}


std::string Dir_UserTemp(const std::string& kind, const std::string& folder, std::string* why)
{
    std::string path = Path_SystemTemp() + "/ravlin-" + std::to_string(geteuid());
    // The empty first level checks the user's own folder before kind and folder are added. For
    // user 1000 under /tmp the path grows from "/tmp/ravlin-1000" by one part per round.
    for (const std::string& level : {std::string(), "/" + kind, "/" + folder}) {
        path += level;
        const std::string problem = Dir_MakePrivate(path);
        if (!problem.empty()) {
            *why = path + ": " + problem;
            return std::string();
        }
    }
    why->clear();
    return path + "/";
}

namespace {

// The folder below dir, made when missing; -1 with errno set when it cannot
// be made or opened (ELOOP: it is a link).
int OpenOrMakeBelow(int dir, const std::string& name)
{
    if (mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    // O_NOFOLLOW makes the open fail when the name is a link, even if the link points to a folder.
    const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) return sub;
    // Saved because fstatat may overwrite errno. The open can report a link as ENOTDIR, so the
    // entry is looked at again to give callers ELOOP.
    const int error = errno;
    struct stat st;
    errno = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : error;
    return -1;
}

// renameat2 with RENAME_NOREPLACE; where the file system has no such
// rename, a hard link (which never replaces) and the old name's removal.
int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the file system or the kernel lacks this rename. Other errors,
    // EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
    return unlinkat(fromDir, from.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace

int File_MoveBelow(const std::string& folder, const std::string& name, const std::string& relative)
{
    const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return errno;
    // dir is the folder reached so far. For "a/b/c.txt" it goes from top to a, then to b, and
    // "c.txt" is left as the new name. top stays open throughout, because the source name is
    // looked up in it.
    int dir = top;
    int error = 0;
    size_t start = 0;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
        const int sub = OpenOrMakeBelow(dir, relative.substr(start, slash - start));
        // Taken before close, which could change errno.
        if (sub < 0) error = errno;
        if (dir != top) close(dir);
        // On failure dir returns to top, so the descriptor just closed is not closed again after
        // the loop.
        dir = sub < 0 ? top : sub;
        if (sub < 0) break;
        start = slash + 1;
    }
    if (error == 0) error = MoveNoReplace(top, name, dir, relative.substr(start));
    if (dir != top) close(dir);
    close(top);
    return error;
}

}  // namespace os
