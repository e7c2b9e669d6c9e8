/*
 * Supplies the callbacks the audio library uses for files, locks, threads, logging and memory,
 * gathered into constant tables that are filled by position. A file handle goes from
 * AudioHost_FileOpen to the library's callback and comes back through the read, seek, tell and
 * close functions. A thread's start record is allocated by its creator and freed by the new
 * thread, or by the creator when Start fails.
 */
#include "audio/AudioHost.h"

#include "audio/AudioHostAllocator.h"
#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "os/Clock.h"

#include <cstdarg>
#include <mutex>

namespace {

struct AudioHost_ThreadStart {
    int (*function)(void*);
    void* argument;
};

int AudioHost_FileClose(FILE* file) { return fclose(file); }
size_t AudioHost_FileRead(void* buffer, size_t size, size_t count, FILE* file) { return fread(buffer, size, count, file); }
int AudioHost_FileSeek(FILE* file, int64_t offset, int32_t origin) { return fseeko(file, offset, origin); }
int64_t AudioHost_FileTell(FILE* file) { return ftello(file); }

// Recursive, so a thread that already holds the lock may take it again; it must unlock as many
// times as it locked.
void* AudioHost_MutexCreate() { return new std::recursive_mutex; }
void AudioHost_MutexDestroy(void* m) { delete static_cast<std::recursive_mutex*>(m); }
void AudioHost_MutexLock(void* m) { static_cast<std::recursive_mutex*>(m)->lock(); }
void AudioHost_MutexUnlock(void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); }

int64_t AudioHost_ThreadEntry(CThread* thread)
{
    auto* start = static_cast<AudioHost_ThreadStart*>(thread->UserData());
    // Copied so the heap record can be freed before the function runs, which may take as long as
    // the thread lives.
    const AudioHost_ThreadStart copy = *start;
    AudioHost_Free(start);
    return copy.function(copy.argument);
}

void AudioHost_Sleep(int32_t millis) { os::Sleep_Millis(millis); }

}  // namespace

int AudioHost_FileOpen(const char* utf8Path, void* user, int (*onOpen)(FILE*, void*), int (*onFail)(void*))
{
    // Paths are UTF-8 on this system already.
    FILE* file = utf8Path ? fopen(utf8Path, "rb") : nullptr;
    // Exactly one callback runs and its value is the result; an open file is left to onOpen, as
    // nothing here closes it.
    return file ? onOpen(file, user) : onFail(user);
}

void AudioHost_Log(int32_t, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through %s, so a percent sign in it is not read as a format.
    g_DebugConsole.Output("%s", text);
}

void AudioHost_ThreadCreate(void** outThread, int (*function)(void*), void* argument)
{
    auto* start = static_cast<AudioHost_ThreadStart*>(AudioHost_Alloc(sizeof(AudioHost_ThreadStart)));
    auto* thread = new CThread;
    *outThread = thread;
    if (!start) return;
    *start = {function, argument};
    if (!thread->Start(AudioHost_ThreadEntry, start)) AudioHost_Free(start);
}

void AudioHost_ThreadJoin(void* handle)
{
    auto* thread = static_cast<CThread*>(handle);
    if (!thread) return;
    // The request must come before the wait: a function that loops until
    // AudioHost_ThreadShouldStop is true would otherwise never end.
    thread->RequestStop();
    thread->WaitForExit();
    thread->Destroy();
}

bool AudioHost_ThreadShouldStop(void* handle) { return static_cast<CThread*>(handle)->StopRequested(); }

const QZAL_AllocatorFunctions AudioHost_AllocatorTable = {AudioHost_Alloc, AudioHost_AllocAligned, AudioHost_Free};
const QZAL_FilesystemFunctions AudioHost_FilesystemTable = {AudioHost_FileOpen, AudioHost_FileClose,
                                                            AudioHost_FileRead, AudioHost_FileSeek,
                                                            AudioHost_FileTell};
const QZAL_LoggingFunctions AudioHost_LoggingTable = {AudioHost_Log};
// Destroy, lock and unlock share one signature, so the compiler would not catch two of them
// swapped.
const QZAL_MutexFunctions AudioHost_MutexTable = {AudioHost_MutexCreate, AudioHost_MutexDestroy,
                                                  AudioHost_MutexLock, AudioHost_MutexUnlock};
const QZAL_ThreadFunctions AudioHost_ThreadTable = {AudioHost_ThreadCreate, AudioHost_ThreadJoin, AudioHost_Sleep,
                                                    AudioHost_ThreadShouldStop};
