// The file sandbox and the whole-file services: names from games resolve
// into the bundle (the game file's folder) for reading and into the save
// area for writing; anything the resolvers refuse is never opened. Also the
// machine's device id. Main thread.
#pragma once

#include <cstdint>
#include <string>

// The read path of a name, or "" when refused. -1 for a null name.
int32_t File_ResolveBundlePath(std::string& out, const char* name);
// The write path of a name, or "" when refused. -1 for a null or empty name.
int32_t File_ResolveSavePath(std::string& out, const char* name);
// True when an already resolved path opens for binary reading; "" is false.
bool File_ExistsAtPath(const std::string& path);
// The whole file at a resolved path in a new block of size + 1 bytes (the
// last one 0; free with Mem_Free); null when it does not open or is larger
// than an int32 can count.
uint8_t* File_LoadWhole(const std::string& path, int32_t* size);
// Resolves the name for writing, makes the missing folders and writes the
// bytes as the whole file. False when it cannot be written.
bool File_SaveWhole(const char* name, const void* bytes, int32_t size);
// The usual lookup for reading: the save area's copy, else the bundle's;
// "" when neither exists.
std::string File_FindForReading(const char* name);

// Prefix entries that let writes reach folders outside the save area.
void File_AddWritePrefix(const char* prefix);
void File_ClearPathLists();

// /etc/machine-id, else /var/lib/dbus/machine-id, line end dropped;
// "NOT SUPPORTED" when neither reads.
std::string OS_GetDeviceId();
