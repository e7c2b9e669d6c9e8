// The byte stream under a WebSocket client: a non-blocking TCP connection,
// with TLS on top for secure targets (peer certificate checked against the
// system's trust store and the host name).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

typedef struct ssl_st SSL;

enum class StreamStep { Done, Waiting, Failed };

class ClientStream {
public:
    ClientStream() = default;
    ~ClientStream();
    ClientStream(const ClientStream&) = delete;
    ClientStream& operator=(const ClientStream&) = delete;

    // Starts the connect; false (with `error` an errno-style number) when it
    // cannot even start.
    bool Start(const sockaddr_in6& address, int* error);
    // Advances the connect and, for a secure stream, the TLS handshake.
    StreamStep Open(bool secure, const std::string& host, int* error, std::string* reason);
    // Bytes moved (> 0), 0 when the peer closed, -1 when it would block,
    // -2 on failure.
    long Read(void* out, size_t size);
    long Write(const void* bytes, size_t size);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    bool m_connected = false;
    SSL* m_ssl = nullptr;
};

// An extra trust anchor (a PEM file) beside the system store, for tests
// that make their own certificate authority; none: the store alone.
void ClientStream_SetExtraAuthority(const char* pemPath);
