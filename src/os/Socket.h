// Thin services over the system's sockets for the socket layer: IPv6
// sockets that also carry IPv4 through mapped addresses, non-blocking I/O
// that never raises SIGPIPE, name resolution, address text, zero-wait
// polling, multicast membership and the interface list. Failures come back
// as -1; Socket_LastError (os/SocketErrors) right after gives the number.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

constexpr int kNoSocket = -1;

// An IPv6 stream (TCP) or datagram (UDP) socket; kNoSocket on failure.
int Socket_Create(bool stream);
void Socket_Close(int fd);
// 0, or -1 with the last error set.
int Socket_SetFlag(int fd, int level, int name, int value);
int Socket_SetLinger(int fd, bool on, int seconds);
int Socket_SetTimeouts(int fd, int receiveMillis, int sendMillis);
int Socket_SetNonBlocking(int fd, bool on);
int Socket_Bind(int fd, const sockaddr_in6& address);
int Socket_Listen(int fd, int backlog);
// The new socket, or kNoSocket; `peer` receives the client's address.
int Socket_Accept(int fd, sockaddr_in6* peer);
int Socket_Connect(int fd, const sockaddr_in6& address);
// Byte counts, or -1.
long Socket_Send(int fd, const void* bytes, size_t size);
// A send that never waits, whatever the socket's mode: what the OS took, or -1.
long Socket_SendNoWait(int fd, const void* bytes, size_t size);
long Socket_SendTo(int fd, const void* bytes, size_t size, const sockaddr_in6& to);
// Reads that never wait, whatever the socket's mode: -1 with the "would
// block" error when nothing is there.
long Socket_Receive(int fd, void* out, size_t size);
long Socket_ReceiveFrom(int fd, void* out, size_t size, sockaddr_in6* from);
// Bytes waiting to be read; -1 on failure.
int Socket_Pending(int fd);
// The socket's pending error as a Winsock number (0 none); -1 when unreadable.
int Socket_PendingError(int fd);

enum class ConnectWait { Writable, Failed, TimedOut };
// Waits up to `millis` (0: just looks) for a connect to finish.
ConnectWait Socket_WaitConnect(int fd, int64_t millis);
// Zero-wait test of which sockets can be read; the count ready, or -1.
int Socket_PollReadable(const int* fds, size_t count, std::vector<bool>* ready);

// The address for a host name: "localhost" reads as 127.0.0.1; the last
// IPv4 result wins (as a mapped address), else the last IPv6 one. False
// when nothing usable resolved; `status` is the resolver's.
bool Socket_Resolve(const char* host, sockaddr_in6* out, int* status);
// The any-address with a port.
sockaddr_in6 Socket_AnyAddress(int port);
// Dotted text for IPv4 and mapped addresses, colon text otherwise (with
// "%scope" for link-local ones); false with empty text for other families.
bool Socket_AddressText(const sockaddr_in6& address, std::string* text);
int Socket_AddressPort(const sockaddr_in6& address);
// The peer of a connected socket; false when it cannot be read.
bool Socket_PeerAddress(int fd, sockaddr_in6* out);

// Joins or leaves the all-nodes group FF02::1 on an interface.
int Socket_AllNodesGroup(int fd, unsigned interfaceIndex, bool join);
// FF02::1 with an interface as scope, and a port.
sockaddr_in6 Socket_AllNodesAddress(unsigned interfaceIndex, int port);
// The indices of interfaces that have an IPv6 link-local address, ascending.
std::vector<unsigned> Socket_LinkLocalInterfaces();

// Calls `changed` (on a thread of its own) whenever a link or an IPv6
// address changes; false when the watch cannot be set up.
bool Socket_WatchInterfaces(void (*changed)());

}  // namespace os
