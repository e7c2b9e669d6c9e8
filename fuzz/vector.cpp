// Vector sprite data: kind 1 and kind 3 payloads (the first layout is also
// a ".qzs" file's content) and whole data files with vector SPRT entries,
// each sprite then drawn. Seeds: fuzz/corpus/vector (VectorFuzz_Seeds in
// tools/builder/VectorFuzz.cpp); the drawing tests run them with every
// one-word damage.
#include "builder/VectorFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VectorFuzz_Run(data, size);
    return 0;
}
