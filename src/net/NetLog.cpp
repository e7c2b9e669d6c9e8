#include "net/NetLog.h"

#include "core/DebugConsole.h"
#include "os/Clock.h"

#include <cstdarg>
#include <mutex>

namespace {

constexpr int64_t kWindowMicros = 1'000'000;

struct RemoteLines {
    std::mutex lock;
    int64_t windowStart = 0;
    int printed = 0;
    uint64_t leftOut = 0;
};

RemoteLines& Lines()
{
    static RemoteLines lines;
    return lines;
}

// A window that has ended reports what it left out; the caller holds the lock.
void EndWindow(RemoteLines& lines, int64_t now)
{
    if (now - lines.windowStart < kWindowMicros) return;
    if (lines.leftOut)
        g_DebugConsole.Output("Network: %llu more lines caused by remote peers were left out (limit %d a second)\n",
                              (unsigned long long)lines.leftOut, kRemoteLinesPerSecond);
    lines.windowStart = now;
    lines.printed = 0;
    lines.leftOut = 0;
}

// Whether one more line may be printed now.
bool Admit()
{
    RemoteLines& lines = Lines();
    std::lock_guard guard(lines.lock);
    EndWindow(lines, os::Clock_Micros());
    if (lines.printed < kRemoteLinesPerSecond) {
        ++lines.printed;
        return true;
    }
    ++lines.leftOut;
    return false;
}

}  // namespace

void NetLog_Tick()
{
    RemoteLines& lines = Lines();
    std::lock_guard guard(lines.lock);
    if (lines.leftOut) EndWindow(lines, os::Clock_Micros());
}

void NetLog_Reset()
{
    RemoteLines& lines = Lines();
    std::lock_guard guard(lines.lock);
    lines.windowStart = 0;
    lines.printed = 0;
    lines.leftOut = 0;
}

void NetLog_Remote(const char* format, ...)
{
    if (!Admit()) return;
    va_list args;
    va_start(args, format);
    g_DebugConsole.OutputV(format, args);
    va_end(args);
}

void NetLog_BoundOnce(uint32_t& logged, uint32_t bound, const char* format, ...)
{
    if (logged & bound) return;
    logged |= bound;
    if (!Admit()) return;
    va_list args;
    va_start(args, format);
    g_DebugConsole.OutputV(format, args);
    va_end(args);
}
