// Arbitrary text as an INI document: parsed, written, and parsed again, the
// second document must equal the first (values holding both kinds of quote
// cannot be written so that they read back, and are left out).
#include "platform/Ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<INIFile> first(INIFile::FromText(text));
    const std::string written = first->Serialise();
    if (written.find('"') != std::string::npos && written.find('\'') != std::string::npos) return 0;
    std::unique_ptr<INIFile> second(INIFile::FromText(written));
    if (second->Serialise() != written) abort();
    return 0;
}
