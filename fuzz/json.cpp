// Arbitrary text through json_parse and json_decode: nothing may crash,
// leak or read outside.
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "ds/DSCore.h"
#include "ds/SecureMap.h"
#include "stdlib/Json.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void CallQuietly(const char* name, RValue* arg)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) return;
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    try {
        Function_Call(id, result, nullptr, nullptr, 1, arg);
    } catch (...) {
    }
    RValue_Free(&result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        GC_CreateRootHolder();  // the shared struct prototype stays rooted through collections
        InitDSFunctions();
        InitJsonFunctions();
        DS_InstallJsonHooks();
        return true;
    }();
    (void)started;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    JSON_Parse(&value, text.c_str(), &error);
    RValue_Free(&value);
    RValue arg = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&arg, text.c_str());
    CallQuietly("json_decode", &arg);
    RValue_Free(&arg);
    DS_FreeAll();
    GC_CollectAll();  // the structs and arrays json_parse made
    return 0;
}
