/*
 * Carries bytes over a non-blocking TCP socket, with an optional TLS session that uses functions
 * from a library loaded at run time. Start creates the socket and begins the connect, then Open is
 * called until it stops answering Waiting; only after Done are Read and Write meant to be used.
 * The TLS sessions come from one shared context, which is built on first use under a lock and
 * dropped when the extra authority changes. Close releases the session and the socket, and the
 * destructor calls it.
 */
#include "net/ClientStream.h"

#include "net/KeepAlive.h"
#include "net/TlsLibrary.h"
#include "os/Socket.h"
#include "os/SocketErrors.h"

#include <arpa/inet.h>

#include <mutex>

namespace {

// The lock guards both other fields, since streams on different threads may ask for the context at
// once.
struct TlsContext {
    std::mutex lock;
    SSL_CTX* context = nullptr;
    std::string extraAuthority;
};

TlsContext& Tls()
{
    static TlsContext tls;
    return tls;
}

SSL_CTX* ClientContext(const TlsLibrary& l)
{
    TlsContext& tls = Tls();
    std::lock_guard guard(tls.lock);
    // The settings below are applied once; later sessions reuse this context until
    // ClientStream_SetExtraAuthority clears it.
    if (tls.context) return tls.context;
    SSL_CTX* context = l.contextNew(l.clientMethod());
    if (!context) return nullptr;
    l.contextCtrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    l.contextDefaultVerifyPaths(context);
    if (!tls.extraAuthority.empty()) l.contextLoadVerifyLocations(context, tls.extraAuthority.c_str(), nullptr);
    // With peer verification on, a certificate that does not check out ends the handshake, which
    // Open reports as Failed.
    l.contextSetVerify(context, SSL_VERIFY_PEER, nullptr);
    tls.context = context;
    return context;
}

bool IsAddress(const std::string& host)
{
    in6_addr scratch;
    // The scratch space is sized for IPv6, 16 bytes, so the 4 bytes of an IPv4 address fit too.
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

// Prefers the certificate's verification error, as it says most about the cause, then the oldest
// queued library error, then the general text.
std::string TlsReason(const TlsLibrary& l, SSL* ssl)
{
    const long verify = l.getVerifyResult(ssl);
    if (verify != X509_V_OK) return l.verifyErrorString(verify);
    char text[256] = "handshake failed";
    if (const unsigned long error = l.errGet()) l.errString(error, text, sizeof text);
    return text;
}

}  // namespace

void ClientStream_SetExtraAuthority(const char* pemPath)
{
    TlsContext& tls = Tls();
    std::lock_guard guard(tls.lock);
    tls.extraAuthority = pemPath ? pemPath : "";
    // A context exists only once the library is loaded.
    if (tls.context) Tls_Library()->contextFree(tls.context);
    // The next secure Open then builds a context with the new path. Sessions already open hold
    // their own reference to the old context and go on with it.
    tls.context = nullptr;
}

ClientStream::~ClientStream() { Close(); }

void ClientStream::Close()
{
    if (m_ssl) Tls_Library()->sslFree(m_ssl);
    // Reset so that a second Close, such as the destructor's after a failed Start, does not free
    // the session twice.
    m_ssl = nullptr;
    os::Socket_Close(m_fd);
    m_fd = -1;
    m_connected = false;
}

bool ClientStream::Start(const sockaddr_in6& address, int* error)
{
    m_fd = os::Socket_Create(true);
    if (m_fd < 0) {
        *error = os::Socket_LastError();
        return false;
    }
    os::Socket_SetFlag(m_fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, 1);
    Network_EnableKeepAlive(m_fd);
    // Lets the IPv6 socket reach IPv4 hosts through mapped addresses; it has to be set before the
    // connect.
    os::Socket_SetFlag(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    os::Socket_SetNonBlocking(m_fd, true);
    // On a non-blocking socket "would block" is the normal answer and means that the connect is
    // under way.
    if (os::Socket_Connect(m_fd, address) == 0 || os::Socket_LastError() == os::kSocketWouldBlock) return true;
    *error = os::Socket_LastError();
    // The error number is read before closing, because closing may replace it.
    Close();
    return false;
}

StreamStep ClientStream::Open(bool secure, const std::string& host, int* error, std::string* reason)
{
    if (m_fd < 0) return StreamStep::Failed;
    if (!m_connected) {
        // A wait of 0 only polls, so the caller is not held up.
        const os::ConnectWait wait = os::Socket_WaitConnect(m_fd, 0);
        if (wait == os::ConnectWait::TimedOut) return StreamStep::Waiting;
        *error = os::Socket_PendingError(m_fd);
        if (wait == os::ConnectWait::Failed || *error != 0) {
            // Failures carry a positive number; when the system gives none, connection refused
            // stands in.
            if (*error <= 0) *error = os::Socket_ErrorNumber(ECONNREFUSED);
            *reason = "connect";
            return StreamStep::Failed;
        }
        m_connected = true;
    }
    if (!secure) return StreamStep::Done;
    const TlsLibrary* l = Tls_Library();
    // The session is made once and kept, as the handshake usually needs several calls to Open.
    if (!m_ssl) {
        SSL_CTX* context = l ? ClientContext(*l) : nullptr;
        m_ssl = context ? l->sslNew(context) : nullptr;
        if (!m_ssl) {
            *reason = "no TLS context";
            return StreamStep::Failed;
        }
        l->setFd(m_ssl, m_fd);
        if (IsAddress(host)) {
            // A numeric host is checked against the certificate's IP entries and sends no server
            // name, since that extension carries DNS names only.
            l->paramSetIp(l->getParam(m_ssl), host.c_str());
        } else {
            // Tells the server which host is wanted, so it can pick the certificate; setHost below
            // sets the name that certificate must match.
            l->sslCtrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
            l->setHost(m_ssl, host.c_str());
        }
    }
    // getError also looks at this thread's error queue, so an old entry could make a mere wait
    // look like a failure.
    l->errClear();
    const int result = l->connect(m_ssl);
    if (result == 1) return StreamStep::Done;
    const int why = l->getError(m_ssl, result);
    // Past this line the failure is final, and error receives the certificate verification code,
    // not a system error number; it is 0 when the certificate was not the cause.
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return StreamStep::Waiting;
    *error = int(l->getVerifyResult(m_ssl));
    *reason = TlsReason(*l, m_ssl);
    return StreamStep::Failed;
}

long ClientStream::Read(void* out, size_t size)
{
    if (m_fd < 0) return -2;
    if (!m_ssl) {
        const long n = os::Socket_Receive(m_fd, out, size);
        if (n >= 0) return n;
        return os::Socket_LastError() == os::kSocketWouldBlock ? -1 : -2;
    }
    const TlsLibrary* l = Tls_Library();  // loaded: the stream has a TLS session
    l->errClear();
    // The library takes an int: 3 GiB would turn negative, so one call reads at most 1 GiB.
    const int n = l->read(m_ssl, out, int(size > (1u << 30) ? (1u << 30) : size));
    if (n > 0) return n;
    const int why = l->getError(m_ssl, n);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return -1;
    // The peer's orderly TLS close becomes 0, the same answer as a closed plain socket.
    return why == SSL_ERROR_ZERO_RETURN ? 0 : -2;
}

// May move fewer bytes than asked, so the caller must send the rest. After -1 on a TLS stream, the
// same bytes have to be offered again.
long ClientStream::Write(const void* bytes, size_t size)
{
    if (m_fd < 0) return -2;
    if (!m_ssl) {
        const long n = os::Socket_Send(m_fd, bytes, size);
        if (n >= 0) return n;
        return os::Socket_LastError() == os::kSocketWouldBlock ? -1 : -2;
    }
    const TlsLibrary* l = Tls_Library();  // loaded: the stream has a TLS session
    l->errClear();
    const int n = l->write(m_ssl, bytes, int(size > (1u << 30) ? (1u << 30) : size));
    if (n > 0) return n;
    const int why = l->getError(m_ssl, n);
    return why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE ? -1 : -2;
}
