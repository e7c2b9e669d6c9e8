// What the program tells games about the machine: the system's kind and
// version, the back buffer's size, and the per-run temporary and the cache
// folders. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The kernel's release as major x 65536 + minor, or -1 when unreadable.
double OS_GetVersion();
// The same from a release text such as "6.1.0-18-amd64".
double OS_VersionFromRelease(const char* release);

// The back buffer's size, told by the graphics layer above. Unfilled: the
// size reads 0 x 0.
struct OSInfoHooks {
    void (*backBufferSize)(int32_t* width, int32_t* height) = nullptr;
};
OSInfoHooks& OSInfo_Hooks();

// The folder made for this run at its set-up, $TMPDIR (else /tmp) then
// "<project>.<seconds since 1970>/" (counting up while taken), open to reads
// and writes and removed with its contents at shutdown; "" when it cannot
// be made (logged) or the project name would leave $TMPDIR.
const std::string& File_CreateTempDirectory();
// The folder made by File_CreateTempDirectory, "" before it exists.
const std::string& File_TempDirectory();
void File_RemoveTempDirectory();
// The user's cache folder of the project ($XDG_CACHE_HOME, else ~/.cache,
// then <project>/; else a private one under the temporary folder), made
// once and open to reads and writes; "" when the project name is empty or
// would leave the folder, or no folder can be made (logged).
const std::string& File_CacheDirectory(const std::string& projectName);
// The folder File_CacheDirectory made, "" before it exists.
const std::string& File_MadeCacheDirectory();
void File_ForgetCacheDirectory();

// The os_*, browser and folder variables and their shutdown step.
void OSInfo_Install();
