// Audio inputs: the library lists the capture devices, opens one when a
// game starts recording from it, and hands what it captured (16 kHz signed
// 16-bit mono) to the engine on demand. Recorders live in a registry of
// handles; a stopped recorder's handle is handed out again, oldest first.
// Main thread.
#pragma once

#include <cstdint>

int32_t QZAL_InputGetCount(int32_t* out);
// The device's name, valid until the list next changes.
int32_t QZAL_InputGetInfo(int32_t index, const char** outName);
int32_t QZAL_InputStart(int32_t index, int32_t* outHandle);
int32_t QZAL_InputStop(int32_t handle);
// Bytes waiting on a capturing input.
int32_t QZAL_InputGetDataSize(int32_t handle, int32_t* out);
// Reads size bytes (whole samples); fails when fewer were waiting.
int32_t QZAL_InputGetData(int32_t handle, void* out, int32_t size);
int32_t QZAL_InputGetNumHandles(int32_t* out);
// The registry's handles in ascending order, at most capacity of them;
// handles of stopped recorders leave gaps, so callers walk these.
int32_t QZAL_InputGetHandles(int32_t* out, int32_t capacity);

// Stops every recorder and empties the registry (the library's shutdown).
void AudioInput_StopAll();
