/*
 * Looks up the OpenSSL functions at run time, on the first call of Tls_Library, and fills a table
 * of pointers through which callers reach them.
 */
#include "net/TlsLibrary.h"

#include "core/DebugConsole.h"
#include "os/LibraryLoader.h"

namespace {

void Bind(os::LibraryTable& t, TlsLibrary* l)
{
    t.Bind(l->clientMethod, "TLS_client_method");
    t.Bind(l->contextNew, "SSL_CTX_new");
    // OpenSSL offers many context settings as macros over this one function, so it is the symbol
    // that can be looked up; SSL_ctrl plays the same part for a connection.
    t.Bind(l->contextCtrl, "SSL_CTX_ctrl");
    t.Bind(l->contextDefaultVerifyPaths, "SSL_CTX_set_default_verify_paths");
    t.Bind(l->contextLoadVerifyLocations, "SSL_CTX_load_verify_locations");
    t.Bind(l->contextSetVerify, "SSL_CTX_set_verify");
    t.Bind(l->contextFree, "SSL_CTX_free");
    t.Bind(l->sslNew, "SSL_new");
    t.Bind(l->sslFree, "SSL_free");
    t.Bind(l->sslCtrl, "SSL_ctrl");
    t.Bind(l->setFd, "SSL_set_fd");
    t.Bind(l->getParam, "SSL_get0_param");
    t.Bind(l->setHost, "SSL_set1_host");
    t.Bind(l->connect, "SSL_connect");
    t.Bind(l->read, "SSL_read");
    t.Bind(l->write, "SSL_write");
    t.Bind(l->getError, "SSL_get_error");
    t.Bind(l->getVerifyResult, "SSL_get_verify_result");
    t.Bind(l->verifyErrorString, "X509_verify_cert_error_string");
    t.Bind(l->paramSetIp, "X509_VERIFY_PARAM_set1_ip_asc");
    t.Bind(l->errGet, "ERR_get_error");
    t.Bind(l->errString, "ERR_error_string_n");
    t.Bind(l->errClear, "ERR_clear_error");
}

void Failed(const std::string& why) { g_OutputConsole.Output("TLS is not available: %s\n", why.c_str()); }

}  // namespace

const TlsLibrary* Tls_Library()
{
    // The libraries of the headers we were built with.
    static os::LazyLibrary<TlsLibrary> library(
        {"libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION), "libssl.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION)}, Bind);
    return library.Get(Failed);
}
