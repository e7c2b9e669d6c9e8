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

}  // namespace os
