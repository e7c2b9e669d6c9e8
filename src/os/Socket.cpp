/*
 * Wraps the system's socket calls so that the layer above sees one address type, sockaddr_in6, and
 * one failure convention. A failing call passes through Fail or Count, which leave errno alone, so
 * the caller must ask for the error number before making another system call. Sends suppress
 * SIGPIPE and receives pass MSG_DONTWAIT, while connecting is split into Socket_Connect,
 * Socket_WaitConnect and Socket_PendingError. Host lookup and address text go through the same
 * mapped-IPv4 helpers. The interface watcher is the one part that starts a thread, and it owns its
 * own descriptor.
 */
#include "os/Socket.h"

#include "os/SocketErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

namespace os {

namespace {

// Failures leave errno for Socket_LastError.
int Fail() { return -1; }

// Folds negative results into -1 and lets 0 through: on a stream read, 0 means that the peer has
// closed, not that there was an error.
long Count(long n) { return n < 0 ? Fail() : n; }

bool IsMapped(const in6_addr& a) { return IN6_IS_ADDR_V4MAPPED(&a); }

// Builds the IPv4-mapped form: ten zero bytes, two of 0xFF, then the four IPv4 bytes, copied as
// they are because both sides are in network order. The port stays 0.
sockaddr_in6 Mapped(const in_addr& v4)
{
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    out.sin6_addr.s6_addr[10] = 0xFF;
    out.sin6_addr.s6_addr[11] = 0xFF;
    memcpy(&out.sin6_addr.s6_addr[12], &v4, 4);
    return out;
}

// The prefix is ten bits long, so only the top two bits of the second byte count: 0x9A & 0xC0
// gives 0x80 and passes, 0xC0 does not.
bool IsLinkLocal(const in6_addr& a) { return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80; }

}  // namespace

int Socket_Create(bool stream)
{
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts.
    const int fd = socket(AF_INET6, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    return fd < 0 ? (Fail(), kNoSocket) : fd;
}

void Socket_Close(int fd)
{
    // Negative descriptors are ignored, so kNoSocket may be passed.
    if (fd >= 0) close(fd);
}

int Socket_SetFlag(int fd, int level, int name, int value)
{
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : Fail();
}

int Socket_SetLinger(int fd, bool on, int seconds)
{
    const linger value{on ? 1 : 0, seconds};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : Fail();
}

// Sets the receive limit, then the send limit; if the second fails, the first stays in force. A
// limit of 0 means no timeout to the system. The receive limit has no effect on the reads here,
// which never wait.
int Socket_SetTimeouts(int fd, int receiveMillis, int sendMillis)
{
    for (const auto& [name, millis] : {std::pair{SO_RCVTIMEO, receiveMillis}, std::pair{SO_SNDTIMEO, sendMillis}}) {
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
        const timeval value{millis / 1000, (millis % 1000) * 1000};
        if (setsockopt(fd, SOL_SOCKET, name, &value, sizeof value) != 0) return Fail();
    }
    return 0;
}

int Socket_SetNonBlocking(int fd, bool on)
{
    // The current flags are read first so that only O_NONBLOCK changes and the other status flags
    // survive.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return Fail();
    return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0 ? 0 : Fail();
}

int Socket_Bind(int fd, const sockaddr_in6& address)
{
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : Fail();
}

int Socket_Listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : Fail(); }

int Socket_Accept(int fd, sockaddr_in6* peer)
{
    socklen_t length = sizeof *peer;
    // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it starts out
    // blocking.
    const int client = accept4(fd, reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
    return client < 0 ? (Fail(), kNoSocket) : client;
}

int Socket_Connect(int fd, const sockaddr_in6& address)
{
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : Fail();
}

// May wait if the socket is in blocking mode, and may take fewer bytes than `size`. With
// MSG_NOSIGNAL a closed peer gives EPIPE instead of a signal that would end the process.
long Socket_Send(int fd, const void* bytes, size_t size) { return Count(send(fd, bytes, size, MSG_NOSIGNAL)); }

long Socket_SendNoWait(int fd, const void* bytes, size_t size)
{
    return Count(send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

// Reads never wait, whatever mode the socket was left in: the frame polls
// its sockets and must not stop for one.
long Socket_Receive(int fd, void* out, size_t size) { return Count(recv(fd, out, size, MSG_DONTWAIT)); }

long Socket_SendTo(int fd, const void* bytes, size_t size, const sockaddr_in6& to)
{
    return Count(sendto(fd, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

// Receives into storage big enough for any family, then hands over the sender only if it is IPv6.
// Otherwise `from` is left zeroed, a family that Socket_AddressText refuses.
long Socket_ReceiveFrom(int fd, void* out, size_t size, sockaddr_in6* from)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const long n = recvfrom(fd, out, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&storage), &length);
    *from = sockaddr_in6{};
    if (storage.ss_family == AF_INET6) memcpy(from, &storage, sizeof *from);
    return Count(n);
}

int Socket_Pending(int fd)
{
    int pending = 0;
    // For a datagram socket Linux gives the size of the next datagram, not the sum of all those
    // queued.
    return ioctl(fd, FIONREAD, &pending) == 0 ? pending : Fail();
}

// Reading SO_ERROR also clears it, so a second call gives 0 unless a new error has come up. A
// refused connect reads as 10061 the first time.
int Socket_PendingError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail();
    return error ? Socket_ErrorNumber(error) : 0;
}

ConnectWait Socket_WaitConnect(int fd, int64_t millis)
{
    pollfd entry{fd, POLLOUT, 0};
    // The clamp keeps the 64-bit wait within poll's int: 1 << 30 ms is about 12 days.
    const int ready = poll(&entry, 1, int(std::min<int64_t>(millis, 1 << 30)));
    if (ready != 1) return ConnectWait::TimedOut;
    // Tested before success because a failed connect is reported as writable too. The error itself
    // stays on the socket for Socket_PendingError.
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return ConnectWait::Failed;
    return ConnectWait::Writable;
}

// `ready` gets one entry per descriptor even when poll fails. poll skips negative descriptors, so
// a kNoSocket entry reads as not ready.
int Socket_PollReadable(const int* fds, size_t count, std::vector<bool>* ready)
{
    std::vector<pollfd> entries(count);
    for (size_t i = 0; i < count; ++i) entries[i] = {fds[i], POLLIN, 0};
    const int n = poll(entries.data(), entries.size(), 0);
    ready->assign(count, false);
    if (n < 0) return Fail();
    // Errors and hang-ups count as ready, so that the caller's next read meets them.
    for (size_t i = 0; i < count; ++i) (*ready)[i] = entries[i].revents != 0;
    return n;
}

// Walks all results and keeps the latest of each kind, then prefers IPv4. `out` is written only on
// success, and `status` can be 0 with a false return when no result was of either family. No
// service is asked for, so the port is the caller's to fill in.
bool Socket_Resolve(const char* host, sockaddr_in6* out, int* status)
{
    if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG;
    addrinfo* results = nullptr;
    *status = getaddrinfo(host, nullptr, &hints, &results);
    if (*status != 0) return false;
    bool v4 = false, v6 = false;
    sockaddr_in6 mapped{}, plain{};
    for (const addrinfo* r = results; r; r = r->ai_next) {
        if (r->ai_family == AF_INET) {
            mapped = Mapped(reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr);
            v4 = true;
        } else if (r->ai_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(r->ai_addr);
            (IsMapped(a->sin6_addr) ? mapped : plain) = *a;
            (IsMapped(a->sin6_addr) ? v4 : v6) = true;
        }
    }
    freeaddrinfo(results);
    if (!v4 && !v6) return false;
    *out = v4 ? mapped : plain;
    return true;
}

sockaddr_in6 Socket_AnyAddress(int port)
{
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    out.sin6_addr = in6addr_any;
    out.sin6_port = htons(uint16_t(port));
    return out;
}

bool Socket_AddressText(const sockaddr_in6& address, std::string* text)
{
    // The extra 16 bytes hold the scope suffix: a percent sign, up to ten digits and the
    // terminator.
    char buffer[INET6_ADDRSTRLEN + 16] = {};
    text->clear();
    if (address.sin6_family != AF_INET6) return false;
    if (IsMapped(address.sin6_addr)) {
        if (!inet_ntop(AF_INET, &address.sin6_addr.s6_addr[12], buffer, sizeof buffer)) return false;
    } else {
        if (!inet_ntop(AF_INET6, &address.sin6_addr, buffer, sizeof buffer)) return false;
        if (IsLinkLocal(address.sin6_addr))
            snprintf(buffer + strlen(buffer), 16, "%%%u", unsigned(address.sin6_scope_id));
    }
    *text = buffer;
    return true;
}

int Socket_AddressPort(const sockaddr_in6& address) { return ntohs(address.sin6_port); }

bool Socket_PeerAddress(int fd, sockaddr_in6* out)
{
    // Read into local storage first, so `out` stays untouched on failure.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 || storage.ss_family != AF_INET6)
        return Fail(), false;
    memcpy(out, &storage, sizeof *out);
    return true;
}

sockaddr_in6 Socket_AllNodesAddress(unsigned interfaceIndex, int port)
{
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "ff02::1", &out.sin6_addr);
    // The same group exists on each link, so the scope id has to say which interface is meant.
    out.sin6_scope_id = interfaceIndex;
    out.sin6_port = htons(uint16_t(port));
    return out;
}

int Socket_AllNodesGroup(int fd, unsigned interfaceIndex, bool join)
{
    ipv6_mreq request{};
    inet_pton(AF_INET6, "ff02::1", &request.ipv6mr_multiaddr);
    request.ipv6mr_interface = interfaceIndex;
    const int name = join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP;
    return setsockopt(fd, IPPROTO_IPV6, name, &request, sizeof request) == 0 ? 0 : Fail();
}

std::vector<unsigned> Socket_LinkLocalInterfaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    // An interface is listed once per address; the set drops the repeats and gives the ascending
    // order.
    std::set<unsigned> found;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6) continue;
        if (!(a->ifa_flags & IFF_UP)) continue;
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        if (IsLinkLocal(v6->sin6_addr)) found.insert(if_nametoindex(a->ifa_name));
    }
    freeifaddrs(list);
    // if_nametoindex gives 0 for an interface that vanished during the walk.
    found.erase(0);
    return {found.begin(), found.end()};
}

// Binding to the groups subscribes before the thread starts, so changes that come after a true
// return are queued for it. The thread is detached and cannot be stopped from here, so `changed`
// must stay callable for as long as the process runs.
bool Socket_WatchInterfaces(void (*changed)())
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return Fail(), false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Fail();
        close(fd);
        return false;
    }
    // The thread only reports that something changed; the reader re-reads
    // the list on its own thread.
    std::thread([fd, changed] {
        char message[8192];
        while (true) {
            const long n = recv(fd, message, sizeof message, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // The message is not parsed, and one read may carry several changes, so calls do not
            // match changes one to one.
            changed();
        }
        close(fd);
    }).detach();
    return true;
}

}  // namespace os
