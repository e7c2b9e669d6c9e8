// The console's log: everything the console channels print once the overlay
// exists. Any thread prints, so the text lives under OverlayLogLock, which
// is re-entrant: what the window does while it holds the lock may print.
// The lock and the text are never destroyed, so that threads still
// printing while the process ends find them.
#include "debug/OverlayConsole.h"
#include "debug/OverlayConsoleInternal.h"

#include "core/DebugConsole.h"

#include <imgui.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace {

constexpr size_t kLogLimit = 10240;

std::recursive_mutex& OverlayLogLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::string& LogText()
{
    static auto* text = new std::string;
    return *text;
}

// The end of the line break at i (a CR LF or LF CR pair counts as one), or
// i when there is none.
size_t BreakEnd(const std::string& text, size_t i)
{
    const char c = text[i];
    if (c != '\r' && c != '\n') return i;
    const char pair = c == '\r' ? '\n' : '\r';
    return i + 1 < text.size() && text[i + 1] == pair ? i + 2 : i + 1;
}

// Where the kept text starts: at the first line that begins after `limit`,
// else (one line longer than the whole log) at the first character after
// it, so that the log stays bounded.
size_t KeptStart(const std::string& text, size_t limit)
{
    for (size_t i = 0; i < text.size();) {
        const size_t end = BreakEnd(text, i);
        if (end == i) {
            ++i;
        } else if (end > limit) {
            return end;
        } else {
            i = end;
        }
    }
    size_t start = limit + 1;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return start;
}

}  // namespace

void DebugOverlay_ConsoleLogHook(const char* text)
{
    if (!text) return;
    std::lock_guard<std::recursive_mutex> hold(OverlayLogLock());
    std::string& log = LogText();
    log += text;
    if (log.size() > kLogLimit) log.erase(0, KeptStart(log, log.size() - kLogLimit));
}

void DebugOverlay_InstallConsoleLogHook()
{
    Console_Hooks().overlayLog.store(DebugOverlay_ConsoleLogHook, std::memory_order_release);
}

std::string DebugOverlay_ConsoleLogText()
{
    std::lock_guard<std::recursive_mutex> hold(OverlayLogLock());
    return LogText();
}

void DebugOverlay_ConsoleClearLog()
{
    std::lock_guard<std::recursive_mutex> hold(OverlayLogLock());
    LogText().clear();
}

void DebugOverlay_ConsoleDrawLog(bool scrollToEnd)
{
    std::lock_guard<std::recursive_mutex> hold(OverlayLogLock());
    const std::string& log = LogText();
    ImGui::TextUnformatted(log.data(), log.data() + log.size());
    if (scrollToEnd) ImGui::SetScrollHereY(1.0f);
}
