// Whole files read off the main thread: the read runs as a job of the job
// manager (or at once without one) and hands the bytes to its callback on
// that thread.
#pragma once

#include <cstdint>
#include <string>

// (bytes or null, size, user data); the callback owns the bytes (free with
// MemoryManager::Free).
using FileLoadedCallback = void (*)(uint8_t* data, int32_t size, void* userData);

// Reads the resolved path; false when the read could not be queued.
bool File_LoadWholeAsync(const std::string& path, FileLoadedCallback callback, void* userData);
