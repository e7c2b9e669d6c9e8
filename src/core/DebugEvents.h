// Events for an attached debugger: the list of one frame's messages and
// life-cycle notes that the debugger link sends. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    DEBUG_EVENT_MESSAGE = 1,
    DEBUG_EVENT_LIFECYCLE = 2,
};

struct DebugEvent {
    int32_t category;
    std::string text;
};

// Appends a formatted event (cut to kDebugEventTextLimit characters). At
// most kDebugEventsPerFrame are held; further ones are dropped until the
// debugger link takes the list.
constexpr size_t kDebugEventsPerFrame = 4096;
constexpr size_t kDebugEventTextLimit = 511;
void Debug_AddEvent(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Hands the frame's events over and empties the list.
std::vector<DebugEvent> Debug_TakeEvents();
