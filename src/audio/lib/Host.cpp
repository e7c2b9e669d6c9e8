/*
 * Holds the five tables of functions (memory, files, logging, mutexes, threads) through which the
 * library reaches the system; each starts as a default built on the C and C++ runtime. The setters
 * all go through Install, which takes over a complete table or puts the default back for null. The
 * accessors return references to the live tables, so a call made through them uses whatever was
 * installed last. Failures share one text buffer, which the next failure overwrites.
 */
#include "audio/lib/Host.h"

#include "os/Clock.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// The memory comes zeroed, and free takes blocks from this and from the aligned variant, so one
// release function serves both.
void* DefaultAlloc(uint64_t size) { return calloc(1, size); }
void* DefaultAllocAligned(int32_t, uint64_t size) { return calloc(1, size); }
void DefaultFree(void* p) { free(p); }

int DefaultOpen(const char* path, void* user, int (*onOpen)(FILE*, void*), int (*onFail)(void*))
{
    // The result is whatever the chosen callback returns; an opened file is handed to onOpen and
    // not closed here.
    FILE* file = fopen(path, "rb");
    return file ? onOpen(file, user) : onFail(user);
}
int DefaultSeek(FILE* file, int64_t offset, int32_t origin) { return fseeko(file, offset, origin); }
int64_t DefaultTell(FILE* file) { return ftello(file); }

void DefaultLog(int32_t, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// Recursive, so a thread that holds the lock may take it again without blocking itself.
void* DefaultMutexCreate() { return new std::recursive_mutex; }
void DefaultMutexDestroy(void* m) { delete static_cast<std::recursive_mutex*>(m); }
void DefaultMutexLock(void* m) { static_cast<std::recursive_mutex*>(m)->lock(); }
void DefaultMutexUnlock(void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); }

struct DefaultThread {
    std::thread thread;
    std::atomic<bool> stop{false};
};

void DefaultThreadCreate(void** out, int (*function)(void*), void* argument)
{
    auto* t = new DefaultThread;
    *out = t;
    // Starts after the handle is stored in out, so the new thread can already find it there and
    // ask DefaultShouldStop about it.
    t->thread = std::thread([function, argument] { function(argument); });
}

void DefaultThreadJoin(void* handle)
{
    auto* t = static_cast<DefaultThread*>(handle);
    if (!t) return;
    // This is only a request: join waits until function returns by itself, so a long-running
    // function has to poll the flag.
    t->stop.store(true);
    t->thread.join();  // an unstarted or own thread throws, as the runtime does
    delete t;
}

void DefaultSleep(int32_t millis) { os::Sleep_Millis(millis); }
bool DefaultShouldStop(void* handle) { return static_cast<DefaultThread*>(handle)->stop.load(); }

constexpr QZAL_AllocatorFunctions kDefaultAllocator = {DefaultAlloc, DefaultAllocAligned, DefaultFree};
constexpr QZAL_FilesystemFunctions kDefaultFilesystem = {DefaultOpen, fclose, fread, DefaultSeek, DefaultTell};
constexpr QZAL_LoggingFunctions kDefaultLogging = {DefaultLog};
constexpr QZAL_MutexFunctions kDefaultMutex = {DefaultMutexCreate, DefaultMutexDestroy, DefaultMutexLock,
                                               DefaultMutexUnlock};
constexpr QZAL_ThreadFunctions kDefaultThread = {DefaultThreadCreate, DefaultThreadJoin, DefaultSleep,
                                                 DefaultShouldStop};

QZAL_AllocatorFunctions g_allocator = kDefaultAllocator;
QZAL_FilesystemFunctions g_filesystem = kDefaultFilesystem;
QZAL_LoggingFunctions g_logging = kDefaultLogging;
QZAL_MutexFunctions g_mutex = kDefaultMutex;
QZAL_ThreadFunctions g_thread = kDefaultThread;

// Empty until the first failure; a successful Install does not clear it.
char g_lastError[1024];

// Installs a whole table or nothing: a table with a gap keeps the old one.
template <typename Table>
int32_t Install(Table* target, const Table* table, const Table& defaults, const char* what)
{
    if (!table) {
        *target = defaults;
        return QZAL_OK;
    }
    // Reads the table as a row of pointers, so a table type may hold function pointers only;
    // another kind of member would upset the count and the null check.
    void* const* entries = reinterpret_cast<void* const*>(table);
    for (size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i)
        if (!entries[i]) return QZAL_Fail(QZAL_NULL_ARGUMENT, "Required %s function was not supplied\n", what);
    *target = *table;
    return QZAL_OK;
}

}  // namespace

const QZAL_AllocatorFunctions& Host_Allocator() { return g_allocator; }
const QZAL_FilesystemFunctions& Host_Filesystem() { return g_filesystem; }
const QZAL_LoggingFunctions& Host_Logging() { return g_logging; }
const QZAL_MutexFunctions& Host_Mutex() { return g_mutex; }
const QZAL_ThreadFunctions& Host_Thread() { return g_thread; }

int32_t QZAL_Fail(int32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
    // Returning the code lets a caller record the text and return in one statement.
    return code;
}

const char* QZAL_GetLastError() { return g_lastError; }

int32_t QZAL_SetAllocatorFunctions(const QZAL_AllocatorFunctions* table)
{
    return Install(&g_allocator, table, kDefaultAllocator, "allocator");
}
int32_t QZAL_SetFilesystemFunctions(const QZAL_FilesystemFunctions* table)
{
    return Install(&g_filesystem, table, kDefaultFilesystem, "filesystem");
}
int32_t QZAL_SetLoggingFunction(const QZAL_LoggingFunctions* table)
{
    return Install(&g_logging, table, kDefaultLogging, "logging");
}
int32_t QZAL_SetMutexFunctions(const QZAL_MutexFunctions* table)
{
    return Install(&g_mutex, table, kDefaultMutex, "mutex");
}
int32_t QZAL_SetThreadFunctions(const QZAL_ThreadFunctions* table)
{
    return Install(&g_thread, table, kDefaultThread, "thread");
}
