// Arbitrary bytes as what the live-wallpaper companion sends, in two reads:
// the length-prefixed reassembly and every whole message's JSON handling
// must neither crash nor leak, and held bytes never outgrow the input.
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "ds/DSCore.h"
#include "net/WallpaperConfig.h"
#include "net/WallpaperLink.h"
#include "stdlib/Json.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        GC_CreateRootHolder();
        InitJsonFunctions();
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const size_t cut = 1 + data[0] % size;
    std::vector<uint8_t> held(data + 1, data + cut);
    Wallpaper_TakeMessages(held, Wallpaper_HandleMessage);
    held.insert(held.end(), data + cut, data + size);
    Wallpaper_TakeMessages(held, Wallpaper_HandleMessage);
    if (held.size() > size) __builtin_trap();
    DS_FreeAll();
    GC_CollectAll();
    return 0;
}
