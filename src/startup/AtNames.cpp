/*
 * Moves files whose names spell a path with "@" to that path. Unpack_AtNames lists the folder,
 * AtName_Path checks and splits each name, and Unpack passes the move to the file layer and
 * reports its result. A refused name or a failed move concerns that one file, and the loop goes
 * on.
 */
#include "startup/AtNames.h"

#include "os/Paths.h"
#include "os/Stdio.h"

#include <cerrno>
#include <cstring>

namespace {

bool SegmentRefused(const std::string& segment)
{
    return segment.empty() || segment == "." || segment == "..";
}

void Say(const std::string& text) { os::Stderr_Write(text.data(), text.size()); }

void Refuse(const std::string& name, const std::string& why) { Say("Not unpacking \"" + name + "\": " + why + "\n"); }

void Unpack(const std::string& folder, const std::string& name, const std::string& path)
{
    const int error = os::File_MoveBelow(folder, name, path);
    if (error == 0) {
        Say("Unpacked \"" + name + "\" to \"" + path + "\"\n");
    } else if (error == EEXIST) {
        Refuse(name, path + " exists already");
    } else if (error == ELOOP) {
        Refuse(name, "a link is in the way to " + path);
    } else {
        Refuse(name, "it could not be moved to " + path + " (" + strerror(error) + ")");
    }
}

}  // namespace

bool AtName_Path(const std::string& name, std::string* path, std::string* why)
{
    path->clear();
    // Success with an empty path tells the caller that there is nothing to move.
    if (name.find('@') == std::string::npos) return true;
    if (name.find('\\') != std::string::npos) {
        *why = "backslashes are not allowed in its path";
        return false;
    }
    std::string segment;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '@') {
            segment += name[i];
            continue;
        }
        if (SegmentRefused(segment)) {
            *why = "its path has an empty, \".\" or \"..\" part and could leave the game's folder";
            // Segments before the refused one are already in the path.
            path->clear();
            return false;
        }
        *path += (path->empty() ? "" : "/") + segment;
        segment.clear();
    }
    return true;
}

void Unpack_AtNames(const std::string& folder)
{
    for (const os::DirEntry& entry : os::Dir_List(folder)) {
        if (!entry.plainWritableFile) continue;
        std::string path;
        std::string why;
        if (!AtName_Path(entry.name, &path, &why)) {
            Refuse(entry.name, why);
        } else if (!path.empty()) {
            Unpack(folder, entry.name, path);
        }
    }
}
