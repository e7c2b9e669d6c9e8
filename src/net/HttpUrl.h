// The parts of a URL as the HTTP workers use them.
#pragma once

#include <cstdint>
#include <string>

enum HttpScheme : int32_t { HTTP_SCHEME_HTTP = 3, HTTP_SCHEME_HTTPS = 4 };

struct CrackedUrl {
    std::string host;  // empty when the URL could not be read
    std::string path;  // the path followed by its query
    std::string user;
    std::string password;
    uint16_t port = 0;
    int32_t scheme = HTTP_SCHEME_HTTP;
};

// Fills `out` from the URL (spaces made %20); a URL that cannot be read is
// logged as "InternetCanonicalizeUrl: ..." and leaves `out` as it was.
// False then. Any thread.
bool HTTP_CrackUrl(const char* url, CrackedUrl& out);
// The URL a transfer asks for: https when the scheme says so or the port
// is 443, then host, port and path.
std::string HTTP_TransferUrl(const CrackedUrl& url);
