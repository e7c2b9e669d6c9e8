// Ready results posted to the asynchronous request list: the payload map
// (already built, usually with DSMap_CreateFromPairs) becomes async_load
// when the frame loop's asynchronous step dispatches the event, and
// belongs to the event from then on. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Freed records of posted events kept for reuse, at most this many.
constexpr size_t kPostedEventPoolKeep = 4096;

void Async_PostEvent(int32_t payloadMap, int32_t eventNumber);
// As Async_PostEvent; the buffer the payload names is deleted once the
// event was dispatched.
void Async_PostEventWithBuffer(int32_t payloadMap, int32_t buffer, int32_t eventNumber);
