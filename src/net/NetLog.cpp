#include "net/NetLog.h"

#include "core/DebugConsole.h"
#include "os/Clock.h"

#include <cstdarg>
#include <mutex>

namespace {

constexpr int64_t kWindowMicros = 1'000'000;

// One kind of remote line: its share of the console and what it left out.
struct RemoteLines {
    const char* what;  // the kind, as its "left out" line names it
    std::mutex lock;
    int64_t windowStart = 0;
    int printed = 0;
    uint64_t leftOut = 0;
};

RemoteLines& Lines(NetLine kind)
{
    static RemoteLines remote{"lines caused by remote peers", {}};
    static RemoteLines connections{"lines of clients connecting, refused and going", {}};
    return kind == NetLine::kConnection ? connections : remote;
}

// A window that has ended reports what it left out; the caller holds the lock.
void EndWindow(RemoteLines& lines, int64_t now)
{
    if (now - lines.windowStart < kWindowMicros) return;
    if (lines.leftOut)
        g_DebugConsole.Output("Network: %llu more %s were left out (limit %d a second)\n",
                              (unsigned long long)lines.leftOut, lines.what, kRemoteLinesPerSecond);
    lines.windowStart = now;
    lines.printed = 0;
    lines.leftOut = 0;
}

// Whether one more line of the kind may be printed now.
bool Admit(NetLine kind)
{
    RemoteLines& lines = Lines(kind);
    std::lock_guard guard(lines.lock);
    EndWindow(lines, os::Clock_Micros());
    if (lines.printed < kRemoteLinesPerSecond) {
        ++lines.printed;
        return true;
    }
    ++lines.leftOut;
    return false;
}

void Print(NetLine kind, const char* format, va_list args)
{
    if (Admit(kind)) g_DebugConsole.OutputV(format, args);
}

}  // namespace

void NetLog_Tick()
{
    for (const NetLine kind : {NetLine::kRemote, NetLine::kConnection}) {
        RemoteLines& lines = Lines(kind);
        std::lock_guard guard(lines.lock);
        if (lines.leftOut) EndWindow(lines, os::Clock_Micros());
    }
}

void NetLog_Reset()
{
    for (const NetLine kind : {NetLine::kRemote, NetLine::kConnection}) {
        RemoteLines& lines = Lines(kind);
        std::lock_guard guard(lines.lock);
        // The window is cut short: what it left out is still said.
        EndWindow(lines, lines.windowStart + kWindowMicros);
        lines.windowStart = 0;
        lines.printed = 0;
        lines.leftOut = 0;
    }
}

void NetLog_Remote(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Print(NetLine::kRemote, format, args);
    va_end(args);
}

void NetLog_Connection(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Print(NetLine::kConnection, format, args);
    va_end(args);
}

void NetLog_BoundOnce(uint32_t& logged, uint32_t bound, const char* format, ...)
{
    if (logged & bound) return;
    logged |= bound;
    va_list args;
    va_start(args, format);
    Print(NetLine::kRemote, format, args);
    va_end(args);
}
