// Arbitrary URLs through the cracking the HTTP workers do: a URL is read
// whole or refused, and what it gives makes a URL a transfer can ask for.
#include "net/HttpUrl.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    CrackedUrl cracked;
    if (!HTTP_CrackUrl(url.c_str(), cracked)) {
        if (!cracked.host.empty() || !cracked.path.empty()) __builtin_trap();  // a refusal leaves it as it was
        return 0;
    }
    const std::string transfer = HTTP_TransferUrl(cracked);
    if (transfer.rfind("http", 0) != 0) __builtin_trap();
    return 0;
}
