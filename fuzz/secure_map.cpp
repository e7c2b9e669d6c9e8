// Arbitrary bodies behind this machine's header, as a secure map loads them.
#include "core/EngineThread.h"
#include "ds/DSCore.h"
#include "ds/SecureMap.h"
#include "stdlib/Json.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string header = [] {
        Thread_MarkMainThread();
        DS_InstallJsonHooks();
        return DSMap_SecureHeader();
    }();
    const std::string form = header + std::string(reinterpret_cast<const char*>(data), size);
    DSMap_SecureLoadBytes(reinterpret_cast<const uint8_t*>(form.data()), int32_t(form.size()));
    // Cut forms too.
    DSMap_SecureLoadBytes(reinterpret_cast<const uint8_t*>(form.data()), int32_t(size < 80 ? size : 80));
    DS_FreeAll();
    return 0;
}
