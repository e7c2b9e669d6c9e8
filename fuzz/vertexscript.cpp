// Script vertex buffers driven by byte sequences of format, writer, submit,
// freeze and copy calls, release mode and deleted formats included; a write
// position outside its buffer aborts. Seeds: fuzz/corpus/vertexscript
// (VertexScriptFuzz_Seeds in tools/builder/VertexScriptFuzz.cpp).
#include "builder/VertexScriptFuzz.h"

#include "core/EngineThread.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = (Thread_MarkMainThread(), true);
    (void)started;
    if (!VertexScriptFuzz_Run(data, size)) abort();
    return 0;
}
