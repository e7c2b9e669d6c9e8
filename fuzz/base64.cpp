// Arbitrary text through the base64 decoder and back through the encoder.
#include "stdlib/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t n = Base64_DecodedLength(text.c_str());
    std::vector<uint8_t> out(size_t(n > 0 ? n : 0) + 1);
    const int32_t got = Base64_Decode(text.c_str(), int32_t(out.size()), out.data(), true);
    std::vector<char> again(size_t(Base64_EncodedLength(got)) + 1);
    base64_encode(out.data(), got, again.data(), int32_t(again.size()));
    // The encoder's output decodes to what it was given.
    std::vector<uint8_t> back(size_t(got) + 1);
    if (Base64_Decode(again.data(), int32_t(back.size()), back.data(), true) != got ||
        memcmp(back.data(), out.data(), size_t(got)) != 0)
        __builtin_trap();
    return 0;
}
