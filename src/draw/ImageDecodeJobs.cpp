// Decodes run as jobs of the job manager: each job decodes into a block of
// its own (a PNG through a private reader) and hands it to its callback
// on the job thread.
#include "draw/ImageDecode.h"
#include "draw/PNGReader.h"

#include "core/JobManager.h"
#include "core/MemoryManager.h"

#include <cstring>

namespace {

// Turns a decode request into a heap record and a job function. Start checks the request and
// queues the record; Body runs the chosen decoder on it, passes the pixels on and deletes the
// record. The record holds the caller's data pointer, not a copy, so the bytes must outlive the
// job. Image_DecodeAsync picks the entry point from the leading bytes.
struct ImageDecodeJob {
    const void* data;
    int32_t size;
    bool downsample;
    ImageDecodeCallback callback;
    void* userData;
};

using Decoder = uint8_t* (*)(const void* data, int32_t size, int32_t* width, int32_t* height);

uint8_t* FringeFixedGIF(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    return ReadGIF(data, size, width, height, true);
}

// The block is allocated from the header's size before ReadPNG runs, so the header has to be read
// first.
uint8_t* PrivatePNG(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    if (!Image_GetPNGSize(data, size, width, height)) return nullptr;
    PNGReader reader;
    reader.data = static_cast<const uint8_t*>(data);
    reader.size = size;
    reader.pixels = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4));
    const bool ok = ReadPNG(&reader);
    reader.Release();
    // The block was sized from the header, so a decode that reports other dimensions is refused.
    if (!ok || reader.width != *width || reader.height != *height) {
        MemoryManager::Free(reader.pixels);
        *width = *height = -1;
        return nullptr;
    }
    // Halves in place, once per factor of two: scale 4 takes 256 x 100 to 128 x 50, then 64 x 25.
    // A side below 2 ends it early, so no side reaches 0.
    for (int32_t factor = g_TextureGlobalScale; factor > 1 && *width >= 2 && *height >= 2; factor /= 2) {
        Image_Downsample(*width / 2, *height / 2, reader.pixels, *width, *height, reader.pixels);
        *width /= 2;
        *height /= 2;
    }
    return reader.pixels;
}

// The decoder is a template argument because a job function receives just one pointer, which the
// record takes up.
template <Decoder Decode>
void Body(void* argument)
{
    auto* job = static_cast<ImageDecodeJob*>(argument);
    int32_t width = -1, height = -1;
    uint8_t* pixels = Decode(job->data, job->size, &width, &height);
    if (!pixels) width = height = -1;
    job->callback(pixels, width, height, job->userData);
    delete job;
}

bool Start(JobFunc body, const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
           int32_t taskGroup)
{
    if (!data || size <= 0 || !callback || !g_pJobManager) return false;
    auto* job = new ImageDecodeJob{data, size, true, callback, userData};
    // Once accepted, the record belongs to Body and may already be gone, so it is not touched
    // again here. After a refusal Body will not run, so it is freed below.
    if (g_pJobManager->AddJob(body, job, taskGroup) >= 0) return true;
    delete job;
    return false;
}

}  // namespace

bool Image_ReadJPEGAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                         int32_t taskGroup)
{
    return Start(Body<Image_ReadJPEG>, data, size, callback, userData, taskGroup);
}

bool Image_ReadGIFAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                        int32_t taskGroup)
{
    return Start(Body<FringeFixedGIF>, data, size, callback, userData, taskGroup);
}

bool Image_ReadPNGAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                        int32_t taskGroup)
{
    return Start(Body<PrivatePNG>, data, size, callback, userData, taskGroup);
}

bool Image_ReadQoifAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                         int32_t taskGroup)
{
    return Start(Body<Image_ReadQoif>, data, size, callback, userData, taskGroup);
}

bool Image_DecodeAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // Four bytes are the longest signature compared below.
    if (!p || size < 4) return false;
    if (memcmp(p, "GIF8", 4) == 0) return Image_ReadGIFAsync(data, size, callback, userData, -1);
    if (p[0] == 0x89 && memcmp(p + 1, "PNG", 3) == 0) return Image_ReadPNGAsync(data, size, callback, userData, -1);
    // The tags "qoif" and "qoz2" appear in the data with their bytes reversed.
    if (memcmp(p, "fioq", 4) == 0 || memcmp(p, "2zoq", 4) == 0)
        return Image_ReadQoifAsync(data, size, callback, userData, -1);
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Image_ReadJPEGAsync(data, size, callback, userData, -1);
    return false;
}
