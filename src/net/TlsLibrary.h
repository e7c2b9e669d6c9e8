// The TLS library of secure WebSocket connections, opened by the first
// secure connection instead of at start-up.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

// The functions the client stream calls.
struct TlsLibrary {
    decltype(&TLS_client_method) clientMethod;
    decltype(&SSL_CTX_new) contextNew;
    decltype(&SSL_CTX_ctrl) contextCtrl;
    decltype(&SSL_CTX_set_default_verify_paths) contextDefaultVerifyPaths;
    decltype(&SSL_CTX_load_verify_locations) contextLoadVerifyLocations;
    decltype(&SSL_CTX_set_verify) contextSetVerify;
    decltype(&SSL_CTX_free) contextFree;
    decltype(&SSL_new) sslNew;
    decltype(&SSL_free) sslFree;
    decltype(&SSL_ctrl) sslCtrl;
    decltype(&SSL_set_fd) setFd;
    decltype(&SSL_get0_param) getParam;
    decltype(&SSL_set1_host) setHost;
    decltype(&SSL_connect) connect;
    decltype(&SSL_read) read;
    decltype(&SSL_write) write;
    decltype(&SSL_get_error) getError;
    decltype(&SSL_get_verify_result) getVerifyResult;
    decltype(&X509_verify_cert_error_string) verifyErrorString;
    decltype(&X509_VERIFY_PARAM_set1_ip_asc) paramSetIp;
    decltype(&ERR_get_error) errGet;
    decltype(&ERR_error_string_n) errString;
    decltype(&ERR_clear_error) errClear;
};

// The loaded functions, or null when a library is missing; the first call
// loads them and says on the console why it failed.
const TlsLibrary* Tls_Library();
