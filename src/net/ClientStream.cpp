#include "net/ClientStream.h"

#include "os/Socket.h"
#include "os/SocketErrors.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>

namespace {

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

SSL_CTX* ClientContext()
{
    TlsContext& tls = Tls();
    std::lock_guard guard(tls.lock);
    if (tls.context) return tls.context;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context);
    if (!tls.extraAuthority.empty()) SSL_CTX_load_verify_locations(context, tls.extraAuthority.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    tls.context = context;
    return context;
}

bool IsAddress(const std::string& host)
{
    in6_addr scratch;
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

std::string TlsReason(SSL* ssl)
{
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    char text[256] = "handshake failed";
    if (const unsigned long error = ERR_get_error()) ERR_error_string_n(error, text, sizeof text);
    return text;
}

}  // namespace

void ClientStream_SetExtraAuthority(const char* pemPath)
{
    TlsContext& tls = Tls();
    std::lock_guard guard(tls.lock);
    tls.extraAuthority = pemPath ? pemPath : "";
    if (tls.context) SSL_CTX_free(tls.context);
    tls.context = nullptr;
}

ClientStream::~ClientStream() { Close(); }

void ClientStream::Close()
{
    if (m_ssl) SSL_free(m_ssl);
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
    os::Socket_SetFlag(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    os::Socket_SetNonBlocking(m_fd, true);
    if (os::Socket_Connect(m_fd, address) == 0 || os::Socket_LastError() == os::kSocketWouldBlock) return true;
    *error = os::Socket_LastError();
    Close();
    return false;
}

StreamStep ClientStream::Open(bool secure, const std::string& host, int* error, std::string* reason)
{
    if (m_fd < 0) return StreamStep::Failed;
    if (!m_connected) {
        const os::ConnectWait wait = os::Socket_WaitConnect(m_fd, 0);
        if (wait == os::ConnectWait::TimedOut) return StreamStep::Waiting;
        *error = os::Socket_PendingError(m_fd);
        if (wait == os::ConnectWait::Failed || *error != 0) {
            if (*error <= 0) *error = os::Socket_ErrorNumber(ECONNREFUSED);
            *reason = "connect";
            return StreamStep::Failed;
        }
        m_connected = true;
    }
    if (!secure) return StreamStep::Done;
    if (!m_ssl) {
        SSL_CTX* context = ClientContext();
        m_ssl = context ? SSL_new(context) : nullptr;
        if (!m_ssl) {
            *reason = "no TLS context";
            return StreamStep::Failed;
        }
        SSL_set_fd(m_ssl, m_fd);
        if (IsAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(m_ssl, host.c_str());
            SSL_set1_host(m_ssl, host.c_str());
        }
    }
    ERR_clear_error();
    const int result = SSL_connect(m_ssl);
    if (result == 1) return StreamStep::Done;
    const int why = SSL_get_error(m_ssl, result);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return StreamStep::Waiting;
    *error = int(SSL_get_verify_result(m_ssl));
    *reason = TlsReason(m_ssl);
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
    ERR_clear_error();
    const int n = SSL_read(m_ssl, out, int(size > (1u << 30) ? (1u << 30) : size));
    if (n > 0) return n;
    const int why = SSL_get_error(m_ssl, n);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return -1;
    return why == SSL_ERROR_ZERO_RETURN ? 0 : -2;
}

long ClientStream::Write(const void* bytes, size_t size)
{
    if (m_fd < 0) return -2;
    if (!m_ssl) {
        const long n = os::Socket_Send(m_fd, bytes, size);
        if (n >= 0) return n;
        return os::Socket_LastError() == os::kSocketWouldBlock ? -1 : -2;
    }
    ERR_clear_error();
    const int n = SSL_write(m_ssl, bytes, int(size > (1u << 30) ? (1u << 30) : size));
    if (n > 0) return n;
    const int why = SSL_get_error(m_ssl, n);
    return why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE ? -1 : -2;
}
