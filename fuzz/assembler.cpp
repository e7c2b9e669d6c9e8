// Random text into the assembler; whatever it accepts is listed back.
#include "assembler/Assembler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Assembler assembler;
    AsmOutput out;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!assembler.Assemble(text, &out)) {
        if (assembler.Error().rfind("line ", 0) != 0) __builtin_trap();  // every error names its line
        return 0;
    }
    ListingSource src{out.code.data(), static_cast<int32_t>(out.code.size()), &assembler};
    std::string line;
    for (int32_t o = 0; o < src.length;) {
        int32_t next = Code_FormatInstruction(src, o, &line);
        if (next <= o) __builtin_trap();
        o = next;
    }
    return 0;
}
