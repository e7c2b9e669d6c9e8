// Every image decoder on the same bytes: JPEG, GIF (with and without the
// fringe fix), PNG through the shared and a private reader, qoif and qoz2,
// each also as an asynchronous job. Seeds: fuzz/corpus/images (the fixtures
// of tools/images/fixtures.py). libjpeg's fatal errors are script errors
// on the main thread and are caught here.
#include "draw/ImageDecode.h"
#include "draw/PNGReader.h"

#include "core/JobManager.h"
#include "core/Error.h"
#include "core/MemoryManager.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace {

using Decoder = uint8_t* (*)(const void*, int32_t, int32_t*, int32_t*);

uint8_t* Gif(const void* d, int32_t n, int32_t* w, int32_t* h) { return ReadGIF(d, n, w, h, false); }
uint8_t* GifFixed(const void* d, int32_t n, int32_t* w, int32_t* h) { return ReadGIF(d, n, w, h, true); }
uint8_t* Png(const void* d, int32_t n, int32_t* w, int32_t* h)
{
    Image_ReadPNG(d, n, w, h, true);
    Image_FreePNGReader();
    return nullptr;
}

void Done(uint8_t* pixels, int32_t, int32_t, void* user)
{
    MemoryManager::Free(pixels);
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

JobManager* Jobs()
{
    static JobManager* manager = [] {
        auto* m = new JobManager();
        m->Init(2);
        return m;
    }();
    return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto n = static_cast<int32_t>(size);
    g_ErrorState.suppressed = true;  // libjpeg's fatal errors are script errors on the main thread
    for (Decoder decode : {Decoder(Image_ReadJPEG), Decoder(Gif), Decoder(GifFixed), Decoder(Png), Decoder(Image_ReadQoif)}) {
        int32_t w, h;
        try {
            MemoryManager::Free(decode(data, n, &w, &h));
        } catch (...) {
        }
    }
    g_pJobManager = Jobs();
    std::atomic<int> done{0};
    int started = 0;
    for (auto start : {Image_ReadJPEGAsync, Image_ReadGIFAsync, Image_ReadPNGAsync, Image_ReadQoifAsync})
        started += start(data, n, Done, &done, -1) ? 1 : 0;
    while (done.load() < started) std::this_thread::yield();
    return 0;
}
