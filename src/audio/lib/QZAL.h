// The engine's audio library: its flat entry points, result codes and the
// host function tables the engine installs before start-up. Every entry
// point runs on the main thread and returns a result code; values travel
// through out-parameters.
#pragma once

#include <cstdint>
#include <cstdio>

enum QZALResult : int32_t {
    QZAL_OK = 0,
    QZAL_FAILED = 1,
    QZAL_NOT_INITIALISED = 2,
    QZAL_NULL_ARGUMENT = 3,
    QZAL_INVALID_OPERATION = 4,
    QZAL_UNKNOWN_HANDLE = 5,
    QZAL_UNKNOWN_INSTANCE = 6,
    QZAL_OUT_OF_RANGE = 7,
    QZAL_NOTHING_PENDING = 8,
};

struct QZAL_AllocatorFunctions {
    void* (*alloc)(uint64_t size);
    void* (*allocAligned)(int32_t alignment, uint64_t size);
    void (*free)(void* p);
};

// open calls exactly one of its two callbacks before it returns and passes
// on that callback's result. Offsets are 64-bit: files past 2 GB work.
struct QZAL_FilesystemFunctions {
    int (*open)(const char* utf8Path, void* user, int (*onOpen)(FILE* file, void* user), int (*onFail)(void* user));
    int (*close)(FILE* file);
    size_t (*read)(void* buffer, size_t elementSize, size_t count, FILE* file);
    int (*seek)(FILE* file, int64_t offset, int32_t origin);
    int64_t (*tell)(FILE* file);
};

struct QZAL_LoggingFunctions {
    void (*log)(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

struct QZAL_MutexFunctions {
    void* (*create)();
    void (*destroy)(void* mutex);
    void (*lock)(void* mutex);
    void (*unlock)(void* mutex);
};

struct QZAL_ThreadFunctions {
    void (*create)(void** outThread, int (*function)(void* argument), void* argument);
    void (*join)(void* thread);
    void (*sleep)(int32_t millis);
    bool (*shouldStop)(void* thread);
};

// Log levels handed to the host log function.
enum QZALLogLevel : int32_t {
    QZAL_LOG_UNSUPPORTED = 1,
    QZAL_LOG_ERROR = 2,
    QZAL_LOG_WARNING = 3,
    QZAL_LOG_NOTE = 4,
    QZAL_LOG_TRACE = 5,
};

// A null table installs the defaults; a table with a null entry gives 3 and
// keeps the table in force.
int32_t QZAL_SetAllocatorFunctions(const QZAL_AllocatorFunctions* table);
int32_t QZAL_SetFilesystemFunctions(const QZAL_FilesystemFunctions* table);
int32_t QZAL_SetLoggingFunction(const QZAL_LoggingFunctions* table);
int32_t QZAL_SetMutexFunctions(const QZAL_MutexFunctions* table);
int32_t QZAL_SetThreadFunctions(const QZAL_ThreadFunctions* table);

int32_t QZAL_Init();
int32_t QZAL_Quit();
// Frees the sounds and groups the data file registered, for a game that
// failed to load before the library started.
int32_t QZAL_FreeRegistered();
int32_t QZAL_Tick();
int32_t QZAL_SubTick();
// The text of the last failure (never null; kept across successes).
const char* QZAL_GetLastError();

int32_t QZAL_EngineIsAvailable(bool* out);
int32_t QZAL_DeviceGetSampleRate(int32_t* out);
int32_t QZAL_DbToLin(double decibels, double* out);
int32_t QZAL_LinToDb(double linear, double* out);
