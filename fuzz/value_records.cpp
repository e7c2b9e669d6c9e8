// Saved-game bytes as the value records and the globals section read them:
// the first byte picks the reader, the rest is the buffer. Whatever a read
// makes is written back and read again, then collected.
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "ds/Buffer.h"
#include "ds/ValueRecords.h"
#include "startup/CodeTable.h"
#include "vm/BuiltinVariables.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kGlobals = 4;

void ReadValue(IBuffer& in)
{
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    RValue_ReadFromBuffer(&value, &in);
    IBuffer out(16, BUFFER_GROW, 1);
    RValue_WriteToBuffer(&value, &out);
    out.m_position = 0;
    RValue again = {{0.0}, 0, RV_UNDEFINED};
    RValue_ReadFromBuffer(&again, &out);
    RValue_Free(&again);
    RValue_Free(&value);
}

void LoadGlobals(IBuffer& in)
{
    CScriptObject* global = CScriptObject::Allocate(kGlobals, RV_UNSET, OBJECT_KIND_STRUCT);
    Object_SetGlobal(global);
    if (Variable_Global_Load(&in)) {
        IBuffer out(16, BUFFER_GROW, 1);
        Variable_Global_Save(&out);
    }
    Object_SetGlobal(nullptr);
    g_GlobalVarFlags.SetLength(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        g_VariableCounts.globals = kGlobals;
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    IBuffer in(static_cast<int32_t>(size - 1), data[0] & 2 ? BUFFER_WRAP : BUFFER_FIXED, 1);
    if (size > 1) memcpy(in.m_data, data + 1, size - 1);
    {
        ErrorQuietScope quiet;  // "Save game format has changed" must not end the run
        if (data[0] & 1) {
            LoadGlobals(in);
        } else {
            ReadValue(in);
        }
    }
    GC_CollectAll();
    return 0;
}
