// The host function tables the engine installs in the audio library before
// it starts it: memory, files, logging, locks and threads.
#pragma once

#include "audio/lib/QZAL.h"

extern const QZAL_AllocatorFunctions AudioHost_AllocatorTable;
extern const QZAL_FilesystemFunctions AudioHost_FilesystemTable;
extern const QZAL_LoggingFunctions AudioHost_LoggingTable;
extern const QZAL_MutexFunctions AudioHost_MutexTable;
extern const QZAL_ThreadFunctions AudioHost_ThreadTable;

int AudioHost_FileOpen(const char* utf8Path, void* user, int (*onOpen)(FILE*, void*), int (*onFail)(void*));
void AudioHost_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AudioHost_ThreadCreate(void** outThread, int (*function)(void*), void* argument);
void AudioHost_ThreadJoin(void* thread);
bool AudioHost_ThreadShouldStop(void* thread);
