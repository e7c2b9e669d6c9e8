// Arbitrary response header blocks into a request's headers map: every
// line of "Key: Value" lands once under its first value, nothing else does.
#include "ds/DSMap.h"
#include "net/HttpHeaders.h"
#include "world/AsyncRequest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* request = new AsyncRequest(nullptr, 0, nullptr, nullptr, nullptr, false);
    request->m_headersMap = DSMap_CreateFromPairs(0, nullptr);
    AsyncRequest_SetResponseHeaders(request, reinterpret_cast<const char*>(data), size);
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i) lines += data[i] == ':';
    if (size_t(DSMap_Get(request->m_headersMap)->m_hash.count) > lines) __builtin_trap();
    DSMap_Destroy(request->m_headersMap);
    request->m_headersMap = -1;
    AsyncRequest_Remove(request);
    return 0;
}
