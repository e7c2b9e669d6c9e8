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
bool Dir_Create(const std::string& path);
// Creates the folder and every missing parent.
bool Dir_CreateAll(const std::string& path);
bool File_Move(const std::string& from, const std::string& to);

// A name used as one folder inside a granted folder (a project's save or
// temporary folder): true when it already is one folder name (not empty,
// not "." or "..", no '/' or '\\').
bool Path_IsPlainFolderName(const std::string& name);
// The name flattened into one folder name: separators become '_', and a
// name of dots alone (or none) becomes underscores ("_" for "").
std::string Path_PlainFolderName(const std::string& name);
// The real path of a path that need not exist: its longest existing part
// with links resolved, the rest appended ("" when nothing resolves).
std::string Path_Real(const std::string& path);

}  // namespace os
