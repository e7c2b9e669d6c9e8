// The recursive folder delete: every step works relative to an open folder
// descriptor, so a link swapped in on the way is removed, not followed.
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Folders nested deeper than this are left alone rather than recursing on.
constexpr int kMaxDepth = 256;

bool DeleteContents(int folder, int depth);

// A folder (never a link to one) opened to be emptied; -1 when it is none.
int OpenFolder(int at, const char* name)
{
    const int folder = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder without write permission could not lose its entries.
    struct stat st;
    if (folder >= 0 && fstat(folder, &st) == 0 && !(st.st_mode & S_IWUSR))
        fchmod(folder, (st.st_mode & 07777) | S_IRWXU);
    return folder;
}

bool DeleteEntry(int folder, const char* name, int depth)
{
    if (unlinkat(folder, name, 0) == 0) return true;
    const int child = OpenFolder(folder, name);
    if (child < 0) return false;
    const bool emptied = depth < kMaxDepth && DeleteContents(child, depth + 1);
    return emptied && unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

// Takes ownership of the descriptor.
bool DeleteContents(int folder, int depth)
{
    DIR* listing = fdopendir(folder);
    if (!listing) {
        close(folder);
        return false;
    }
    bool ok = true;
    while (ok) {
        const dirent* entry = readdir(listing);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // Removing a file needs no permission on the file itself, so a
        // read-only file goes like any other.
        ok = DeleteEntry(dirfd(listing), entry->d_name, depth);
    }
    closedir(listing);
    return ok;
}

}  // namespace

bool File_DeleteDirectoryTree(const char* path)
{
    if (!path || !*path) return false;
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") return false;
    const int fd = OpenFolder(AT_FDCWD, folder.c_str());
    if (fd < 0) return false;
    return DeleteContents(fd, 0) && rmdir(folder.c_str()) == 0;
}
