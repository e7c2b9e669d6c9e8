// The socket layer reports failures with the Winsock numbers the games and
// their logs know; this maps the system's errno values onto them.
#pragma once

namespace os {

constexpr int kSocketWouldBlock = 10035;

// The Winsock number for an errno value; errors without one map to
// themselves plus 10000 so they stay distinct from success.
int Socket_ErrorNumber(int errnoValue);
// The number for the calling thread's last errno.
int Socket_LastError();
// The log line for a Winsock number; none (nullptr) for numbers without one.
const char* Socket_ErrorText(int number);

}  // namespace os
