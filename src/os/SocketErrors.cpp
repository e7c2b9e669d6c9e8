/*
 * Translates between errno values, Winsock numbers and log lines by scanning one constant table.
 * Socket_LastError feeds the thread's errno into Socket_ErrorNumber, and the number that comes out
 * is the key for Socket_ErrorText. Both scans take the first fitting row, so row order matters
 * when two rows share an errno or a number.
 */
#include "os/SocketErrors.h"

#include <cerrno>

namespace os {

namespace {

// One row of the table; a row may lack an errno or a text.
struct SocketError {
    int errnoValue;  // 0: a number with no errno of its own
    int number;
    // Ends in a newline, ready for the log; null where the number has no line.
    const char* text;
};

// EINPROGRESS is what a non-blocking connect gives on this system; callers
// treat it as the "would block" of a pending connect.
constexpr SocketError kErrors[] = {
    {EINTR, 10004, "Error (WSAEINTR): interrupted system call\n"},
    {EBADF, 10009, "Error (WSAEBADF): bad file number\n"},
    {EACCES, 10013, "Error (WSAEACCES): permission denied\n"},
    {EFAULT, 10014, "Error (WSAEFAULT): bad address\n"},
    {EINVAL, 10022, "Error (WSAEINVAL): invalid argument\n"},
    {EMFILE, 10024, "Error (WSAEMFILE): too many open files\n"},
    {EWOULDBLOCK, 10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {EINPROGRESS, 10035, nullptr},
    {0, 10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {EALREADY, 10037, "Error (WSAEALREADY): operation already in progress\n"},
    {ENOTSOCK, 10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {EDESTADDRREQ, 10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {EMSGSIZE, 10040, "Error (WSAEMSGSIZE): message too long\n"},
    {EPROTOTYPE, 10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {ENOPROTOOPT, 10042, "Error (WSAENOPROTOOPT): bad protocol option / protocol not available\n"},
    {EPROTONOSUPPORT, 10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {EOPNOTSUPP, 10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {EAFNOSUPPORT, 10047, nullptr},
    {EADDRINUSE, 10048, nullptr},
    {EADDRNOTAVAIL, 10049, nullptr},
    {ENETDOWN, 10050, nullptr},
    {ENETUNREACH, 10051, nullptr},
    {ECONNABORTED, 10053, nullptr},
    {ECONNRESET, 10054, nullptr},
    {ENOBUFS, 10055, nullptr},
    {EISCONN, 10056, nullptr},
    {ENOTCONN, 10057, nullptr},
    {ETIMEDOUT, 10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {ECONNREFUSED, 10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {EHOSTUNREACH, 10065, nullptr},
    {0, 10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

}  // namespace

int Socket_ErrorNumber(int errnoValue)
{
    // Must come before the scan: the rows that have no errno hold 0 there, and success would turn
    // into 10036.
    if (errnoValue == 0) return 0;
    for (const SocketError& error : kErrors)
        if (error.errnoValue == errnoValue) return error.number;
    // EPIPE, for example, is 32 on Linux and has no row, so it becomes 10032.
    return 10000 + errnoValue;
}

int Socket_LastError()
{
    return Socket_ErrorNumber(errno);
}

// Rows without text are passed over, so 10035 gets its line from the EWOULDBLOCK row, while 10048
// and numbers outside the table give nullptr.
const char* Socket_ErrorText(int number)
{
    for (const SocketError& error : kErrors)
        if (error.number == number && error.text) return error.text;
    return nullptr;
}

}  // namespace os
