// Console lines that remote peers cause (a bad datagram, a bound that bit,
// a refused connection): a peer can send such things as fast as it likes,
// so their lines are rate-limited across the program. What is left out is
// counted and reported in one line once the second is over.
#pragma once

#include <cstdint>

// Lines from remote causes printed in one second, for each kind; the rest
// are counted.
constexpr int kRemoteLinesPerSecond = 20;

// The kinds of remote lines, each with a share of its own: clients that
// come and go by the hundred must not hide why others were refused.
enum class NetLine { kRemote, kConnection };

// Prints like the console's Output, within kRemoteLinesPerSecond. Safe
// from any thread.
void NetLog_Remote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for the lines of a server's clients connecting, refused and
// going.
void NetLog_Connection(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports what the last second left out once that second is over; the
// network update calls it each frame.
void NetLog_Tick();

// Says what the current second left out and forgets its count (networking
// shut down).
void NetLog_Reset();

// A connection's bounds that have logged already: each logs once per
// connection, the first time it bites. The bits belong to the callers.
enum NetBound : uint32_t {
    kBoundReadUnits = 1u << 0,    // the connection's packets a frame
    kBoundReadBytes = 1u << 1,    // the connection's bytes a frame
    kBoundFrameBudget = 1u << 2,  // the frame's budget across all connections
    kBoundFirstFree = 1u << 8,    // bits from here on are free for other users
};

// NetLog_Remote, only when `bound` has not logged for these flags yet.
void NetLog_BoundOnce(uint32_t& logged, uint32_t bound, const char* format, ...) __attribute__((format(printf, 3, 4)));
