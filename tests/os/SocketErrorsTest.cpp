// errno values reach the socket layer's callers as Winsock numbers, with the
// log line each number has.
#include "os/SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace socket_errors_test {

namespace {

TEST(SocketErrors, ErrnoMapsToWinsockNumbersAndTexts)
{
    struct Case {
        int errnoValue;
        int number;
        const char* text;  // nullptr: the number logs nothing
    };
    const Case cases[] = {
        {EWOULDBLOCK, 10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {EINPROGRESS, 10035, "Error (WSAEWOULDBLOCK): operation would block\n"},  // a pending connect
        {ECONNREFUSED, 10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {ETIMEDOUT, 10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {EMFILE, 10024, "Error (WSAEMFILE): too many open files\n"},
        {ECONNRESET, 10054, nullptr},
        {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        EXPECT_EQ(os::Socket_ErrorNumber(c.errnoValue), c.number);
        const char* text = os::Socket_ErrorText(c.number);
        EXPECT_EQ(text ? std::string(text) : "(none)", c.text ? std::string(c.text) : "(none)");
    }
    EXPECT_STREQ(os::Socket_ErrorText(10108), "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n");
}

TEST(SocketErrors, UnmappedErrnoStaysAFailure)
{
    EXPECT_EQ(os::Socket_ErrorNumber(ENOSPC), 10000 + ENOSPC);
    errno = ECONNREFUSED;
    EXPECT_EQ(os::Socket_LastError(), 10061);
}

}  // namespace

}  // namespace socket_errors_test
