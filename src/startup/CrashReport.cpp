/*
 * Prepares a dump folder ahead of time and, on a fatal signal, writes the script and native stacks
 * as a text report. The folder is worked out in normal running and kept in two fixed buffers,
 * which are all the crash path needs to name its file. From the signal, control runs through the
 * console output, then the dump file, then a closing summary line.
 */
#include "startup/CrashReport.h"

#include "os/CrashSignals.h"
#include "os/Paths.h"
#include "startup/GameFile.h"
#include "startup/Options.h"
#include "vm/CallStack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Fixed buffers: the handler must not allocate for its own texts.
char g_folder[4096];
char g_prefix[4096];  // the folder and its separator

// "/tmp/d" becomes "/tmp/d/", while a save area path that already ends in "/" stays as it is.
std::string FolderPrefix(const std::string& folder)
{
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return separated ? folder : folder + "/";
}

void Out(const char* text) { os::CrashSignals_Write(STDOUT_FILENO, text); }

void WriteScriptStack(int fd)
{
    VM_WriteCallStack(fd);
    os::CrashSignals_Write(fd, "\n");
}

// A full dump (-fullminidump) adds the process's memory and thread figures
// and its memory map.
void WriteProcessState(int fd)
{
    os::CrashSignals_Write(fd, "\nProcess status:\n");
    os::CrashSignals_CopyFile(fd, "/proc/self/status");
    os::CrashSignals_Write(fd, "\nMemory map:\n");
    os::CrashSignals_CopyFile(fd, "/proc/self/maps");
}

void WriteReport(int fd, int signal, const void* address)
{
    char line[256];
    snprintf(line, sizeof line, "Signal %d (%s) at address %p\n\nScript call stack:\n", signal, strsignal(signal),
             address);
    os::CrashSignals_Write(fd, line);
    WriteScriptStack(fd);
    os::CrashSignals_Write(fd, "\nNative backtrace:\n");
    os::CrashSignals_WriteBacktrace(fd);
    if (g_ProgramOptions.fullMinidump) WriteProcessState(fd);
}

void CreateDump(int signal, const void* address)
{
    char uuid[37];
    if (!os::CrashSignals_NewUuid(uuid)) strcpy(uuid, "00000000-0000-0000-0000-000000000000");
    Out("CreateMiniDump called...\n");
    // Holds the longest case: 4095 bytes of prefix, 36 of UUID, 4 of ".dmp" and the terminator
    // make 4136.
    char path[4200];
    snprintf(path, sizeof path, "%s%s.dmp", g_prefix, uuid);
    char line[4400];
    snprintf(line, sizeof line, "minidump - %s\n", uuid);
    Out(line);
    // Makes the last level only; the result is ignored because the open below reports an unusable
    // folder.
    mkdir(g_folder, 0777);
    const int fd = open(path, O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0) {
        snprintf(line, sizeof line, "CreateFile %s failed. Error: %u \n", path, 0u);
        Out(line);
        return;
    }
    WriteReport(fd, signal, address);
    close(fd);
    snprintf(line, sizeof line, "Minidump created.\nMinidump filepath is %s.\n", path);
    Out(line);
}

// The script stack goes to standard output first, so it is still seen when the dump file cannot be
// opened.
void OnCrash(int signal, const void* address)
{
    Out("\nException detected during headless!\nVXL stack frame is!\n");
    VM_WriteCallStack(STDOUT_FILENO);
    VM_WriteFailingFunction(STDOUT_FILENO);
    Out("\n");
    CreateDump(signal, address);
    char line[128];
    snprintf(line, sizeof line, "Exception happened code=%08x address=%p\n", static_cast<unsigned>(signal), address);
    Out(line);
}

}  // namespace

void CrashReport_UpdateFolder()
{
    std::string folder = os::Path_Full(g_ProgramOptions.minidumpDir);
    // Empty until the game's header has been read, so an early call falls through to the working
    // directory.
    if (folder.empty()) folder = Game_GetSavePrePend();
    if (folder.empty()) folder = os::Path_CurrentDirectory();
    snprintf(g_folder, sizeof g_folder, "%s", folder.c_str());
    snprintf(g_prefix, sizeof g_prefix, "%s", FolderPrefix(folder).c_str());
    os::Dir_CreateAll(g_folder);
}

void CrashReport_Install()
{
    // Must precede the install, so that the handler finds both buffers filled.
    CrashReport_UpdateFolder();
    os::CrashSignals_Install(OnCrash);
}
