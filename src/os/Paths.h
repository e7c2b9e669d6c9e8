// Files and folders of the platform layer: the program's own path, full
// paths, existence tests, folder listing, folder creation and moves.
#pragma once

#include <string>
#include <vector>

namespace os {

// The program file's full path ("" when the system does not say).
std::string Path_ProgramFile();
// The path resolved against the current directory (not required to exist).
std::string Path_Full(const std::string& path);
// The current directory.
std::string Path_CurrentDirectory();
// True when the file exists and can be opened for reading.
bool File_CanRead(const std::string& path);
bool Path_IsDirectory(const std::string& path);

struct DirEntry {
    std::string name;
    bool plainWritableFile;  // a regular file, not hidden, that its owner may write
};
// The entries of a folder (without "." and ".."); empty when it cannot be read.
std::vector<DirEntry> Dir_List(const std::string& path);
// Creates one folder; an existing folder is fine.
bool Dir_Create(const std::string& path, unsigned mode = 0777);
// Creates the folder and every missing parent.
bool Dir_CreateAll(const std::string& path, unsigned mode = 0777);


// Longest folder name made from a project's name: a file name holds at most
// 255 bytes, and the temporary folder appends a dot and a counter.
constexpr size_t kFolderNameMaxBytes = 200;

// A name used as one folder inside a granted folder (a project's save or
// temporary folder): true when it already is one folder name (not empty,
// not "." or "..", no '/' or '\\', not longer than kFolderNameMaxBytes).
bool Path_IsPlainFolderName(const std::string& name);
// The name flattened into one folder name: separators become '_', a name
// of dots alone (or none) becomes underscores ("_" for ""), and a longer
// name keeps its start (whole UTF-8 characters) followed by '-' and the
// 16 hexadecimal digits of a hash of the whole name.
std::string Path_PlainFolderName(const std::string& name);
// The system's temporary folder: $TMPDIR when it is an absolute path, else
// "/tmp"; without a trailing '/'.
std::string Path_SystemTemp();
// A folder the user alone may change: made with mode 0700 when it is
// missing (its parent must exist), then checked. "" when it is usable,
// else why not ("it is a link", "it is not a folder", "it belongs to
// another user", "others may write to it", or the system's reason).
std::string Dir_MakePrivate(const std::string& path);
// "<system temporary folder>/ravlin-<user id>/<kind>/<folder>/", each level
// made and checked with Dir_MakePrivate: where a user without a home folder
// (or whose own folder is not usable) keeps a save area or a cache. "" and
// *why when a level is not usable.
std::string Dir_UserTemp(const std::string& kind, const std::string& folder, std::string* why);
// Moves folder/name to folder/relative, making the missing folders of
// relative on the way. Never replaces an existing file and never passes
// through a link below folder. 0, or the error number (EEXIST: the target
// exists; ELOOP: a link is in the way).
int File_MoveBelow(const std::string& folder, const std::string& name, const std::string& relative);
// The real path of a path that need not exist: its longest existing part
// with links resolved, the rest appended ("" when nothing resolves).
std::string Path_Real(const std::string& path);

}  // namespace os
