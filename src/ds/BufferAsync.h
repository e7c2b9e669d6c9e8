// Buffer saves and loads deferred to the asynchronous phase, singly or in
// named groups, reported by event 72.
#pragma once

#include "world/AsyncRequest.h"

#include <cstdint>

struct BufferAsyncFile {
    BufferAsyncFile* next = nullptr;
    int32_t buffer = -1;
    char* name = nullptr;
    uint8_t* data = nullptr;  // saves: a copy of the bytes
    int32_t size = 0;
    int32_t offset = 0;
    bool done = false;
};

class BufferAsyncRequest : public AsyncRequest {
public:
    BufferAsyncRequest(AsyncCompletion completion, void* userData)
        : AsyncRequest(nullptr, 0, completion, nullptr, userData, false)
    {
    }
    ~BufferAsyncRequest() override;

    BufferAsyncFile* m_files = nullptr;
    char* m_group = nullptr;
    bool m_save = false;
    int32_t m_bufferStatus = 1;
    int32_t m_error = 0;
    bool m_noGroupFolder = false;
};

constexpr int32_t kAsyncEventLoadSave = 72;

int32_t Buffer_QueueAsyncSave(int32_t buffer, const char* name, int32_t offset, int32_t size);
int32_t Buffer_QueueAsyncLoad(int32_t buffer, const char* name, int32_t offset, int32_t size);
// Makes a request of the file list; -1 when refused.
int32_t Buffer_QueueAsyncOperation(bool save, BufferAsyncFile* files, const char* group, AsyncCompletion completion,
                                   void* userData, bool emptyPending);
void Buffer_AsyncWork(AsyncRequest* request);
int32_t Buffer_AsyncComplete(AsyncRequest* request, void* userData, int32_t* payloadMap);
// Drops the open group and its pending files (game end).
void Buffer_AsyncReset();
