// TCP keep-alive for every stream connection the program makes or
// accepts: a peer that vanished without closing (a pulled cable, a crashed
// host) is noticed and its connection freed instead of kept for ever. A
// connection the program keeps sending to never goes idle, so keep-alive
// alone would not notice: unacknowledged data gives up on the peer after
// the same time.
#pragma once

#include "os/Socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Idle seconds before the first probe, seconds between probes, and the
// probes unanswered before the connection counts as lost.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;
// How long sent data may stay unacknowledged before the connection counts
// as lost: as long as an idle connection's probes take.
constexpr int kUnacknowledgedLimitMillis =
    (kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes) * 1000;

// Turns keep-alive on with the timings above, and the limit on
// unacknowledged data; false when the OS refused.
inline bool Network_EnableKeepAlive(int fd)
{
    if (fd < 0 || os::Socket_SetFlag(fd, SOL_SOCKET, SO_KEEPALIVE, 1) != 0) return false;
    return os::Socket_SetFlag(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds) == 0 &&
           os::Socket_SetFlag(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds) == 0 &&
           os::Socket_SetFlag(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes) == 0 &&
           os::Socket_SetFlag(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUnacknowledgedLimitMillis) == 0;
}
