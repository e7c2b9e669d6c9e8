/*
 * Collects formatted events in one unlocked list until Debug_TakeEvents moves it out and leaves an
 * empty one.
 */
#include "core/DebugEvents.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

std::vector<DebugEvent> g_events;

}  // namespace

void Debug_AddEvent(int32_t category, const char* format, ...)
{
    if (g_events.size() >= kDebugEventsPerFrame) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and the real pass keeps args.
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Texts are cut to kDebugEventTextLimit characters.
    const size_t kept = length > 0 ? std::min(static_cast<size_t>(length), kDebugEventTextLimit) : 0;
    // Sized for the whole text, which is cut only after formatting.
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
    text.resize(kept);
    va_end(args);
    g_events.push_back({category, std::move(text)});
}

std::vector<DebugEvent> Debug_TakeEvents() { return std::exchange(g_events, {}); }
