// Random bytes as code into the instruction listing, and as source text into
// the source-line lookups.
#include "core/MemoryManager.h"
#include "vm/FunctionTable.h"
#include "vm/Listing.h"
#include "core/VariableNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void Nop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class Strings : public IStringTables {
public:
    const char* String(int32_t i) const override { return i >= 0 && i < 2 ? kTexts[i] : nullptr; }
    const char* SecondString(int32_t i) const override { return i == 0 ? "second" : nullptr; }

private:
    static constexpr const char* kTexts[2] = {"zero", "one"};
};

bool Setup()
{
    Function_Add("abs", Nop, 1);
    VARI_InitTables(0, 2);
    Variable_GetOrCreateId("hp");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Setup();
    (void)ready;
    static Strings strings;

    // The code gets its own exact-size copy, so reads past it are caught.
    std::vector<uint8_t> code(data, data + size);
    ListingSource src{code.data(), static_cast<int32_t>(code.size()), &strings};
    std::string line;
    for (int32_t o = 0; o < src.length;) {
        int32_t next = Code_FormatInstruction(src, o, &line);
        if (next <= o) __builtin_trap();  // the listing must always move on
        o = next;
    }

    // The same bytes as a source text. The line-table cache only compares
    // its key pointers, so a text at an address it has seen before reuses
    // that table; most inputs land at a new address and build their own.
    std::string source(reinterpret_cast<const char*>(data), size);
    for (int32_t p : {-1, 0, 1, static_cast<int32_t>(size / 2), static_cast<int32_t>(size)}) {
        CodePosition pos{0, p};
        char* file = nullptr;
        Code_GetLineNumber(&pos, source.c_str(), &file);
        MemoryManager::Free(file);
        Code_GetSourceLine(&pos, source.c_str());
    }
    return 0;
}
