// The file sandbox and the whole-file services: names from games resolve
// into the bundle (the game file's folder) for reading and into the save
// area for writing; anything the resolvers refuse is never opened. Two path
// lists admit what was granted besides (the temporary and cache folders,
// files the user picked). Also the path helpers the file built-ins share
// and the machine's device id. The resolvers run on the main thread and on
// job workers; the lists grow on the main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Longest name or resolved path accepted; longer ones are refused.
constexpr size_t kFileMaxPath = 4095;

// The read path of a name, or "" when refused. -1 for a null name.
int32_t File_ResolveBundlePath(std::string& out, const char* name);
// The write path of a name, or "" when refused. -1 for a null or empty name.
int32_t File_ResolveSavePath(std::string& out, const char* name);
// True when an already resolved path opens for binary reading; "" is false.
bool File_ExistsAtPath(const std::string& path);
bool File_ExistsInBundle(const char* name);
// The usual lookup for reading: the save area's copy, else the bundle's;
// "" when neither exists.
std::string File_FindForReading(const char* name);

enum PathList : int32_t { READ_PATH_LIST, WRITE_PATH_LIST };
// A prefix entry admits the folder itself and everything below it (a
// separator must follow the entry's text); a whole-path entry admits that
// path only. Paths compare byte-wise.
void PathList_Add(PathList list, const char* path, bool prefix);
bool PathList_Contains(PathList list, const std::string& path);
// A script or an extension widening the write sandbox: an absolute path is
// added (and named in one console line), an empty or relative one refused.
// True when added.
bool PathList_WidenWrite(const char* path, bool prefix, const char* by);
// The same for a real path, against the entries' real paths.
bool PathList_ContainsReal(PathList list, const std::string& realPath);
// The same with the prefix entries alone.
bool PathList_CoversByPrefix(PathList list, const std::string& path);
// Empties both lists (a new game).
void File_ClearPathLists();

// The path up to its last '/' (with it when keepSeparator); "" when there
// is none or nothing would be kept.
std::string Path_GetDirectory(const std::string& path, bool keepSeparator);
// The name from its last '.' on, dot included; "" without a dot.
std::string Path_GetExtension(const std::string& name);
bool File_IsDirectory(const std::string& path);
// One folder, without its parents; true when it was made.
bool File_CreateDirectory(const std::string& path);
// The folder and every missing parent; true when it exists afterwards.
bool File_CreateDirectoryChain(const std::string& path);
std::string File_GetCurrentDirectory();
// Deletes a folder and everything below it, read-only files too. Links are
// removed, never followed; "" and "/" are refused. True when it is gone.
bool File_DeleteDirectoryTree(const char* path);

// The whole file at a resolved path in a new block of size + 1 bytes (the
// last one 0; free with Mem_Free); null when it does not open or is larger
// than an int32 can count.
uint8_t* File_LoadWhole(const std::string& path, int32_t* size);
// Resolves the name for writing, makes the missing folders and replaces the
// file with the bytes: they go to a temporary file beside it first, so a
// failed write leaves the old file as it was. False when not written (a
// failed write is said, File_SayNotSaved).
bool File_SaveWhole(const char* name, const void* bytes, int32_t size);
// A fresh file beside `path` (its name and six random characters), made
// exclusively: nothing planted at a predictable name is written through.
// Its name goes to *temporary; -1 when it cannot be made.
int File_CreateTemporaryBeside(const std::string& path, std::string* temporary);
// The same for a path already resolved for writing ("" is false). The
// rename replaces a link at the path, never the file it points to.
bool File_SaveWholeAtPath(const std::string& path, const void* bytes, int32_t size);
// One line on standard error: the file at the path was not written, and
// why (an errno value). Every failed write of a file says it once.
void File_SayNotSaved(const std::string& path, int error);
// Renames a path used as given; 0 on success.
int32_t File_Rename(const char* from, const char* to);
// The attribute bits of a name (save area first, then bundle): 1 no write
// permission, 2 a name beginning with '.', 16 a folder; 0 when neither has it.
int32_t File_GetAttributes(const char* name);
// Resolves the name for writing and deletes that file; true when deleted.
bool File_Delete(const char* name);
// A stdio stream on a path used as given (no resolution).
FILE* File_OpenUtf8(const char* path, const char* mode);

// /etc/machine-id, else /var/lib/dbus/machine-id, line end dropped;
// "NOT SUPPORTED" when neither reads.
std::string OS_GetDeviceId();
