// Decoders of the encoded images that are not PNG (JPEG, GIF and the
// engine's own qoif) and the asynchronous decode jobs of every kind. Each
// decoder turns an image in memory into a zero-filled block of width x
// height 32-bit pixels (bytes R, G, B, A; rows from the top) from the
// engine allocator, which the caller frees; null on failure. None reads
// outside the data it is given.
#pragma once

#include <cstdint>

// Larger images are refused as damaged rather than allocated: a decoded
// image costs at most 256 MiB, whatever a few header bytes claim.
constexpr int64_t kImageMostPixels = int64_t{0x2000} * 0x2000;

// On the main thread a libjpeg fatal error is printed and raised as a
// script error; on a job thread it is printed and the result is null.
// Damaged data (libjpeg's corrupt-data warnings) is printed and gives null.
uint8_t* Image_ReadJPEG(const void* data, int32_t size, int32_t* width, int32_t* height);
// The same with the raise chosen (without it a fatal error is only printed).
uint8_t* Image_ReadJPEGReporting(const void* data, int32_t size, int32_t* width, int32_t* height, bool raise);
// The first image placed at its offset on the logical screen (clipped);
// with fixFringe, transparent pixels take the mean colour of their opaque
// neighbours. A large screen far larger than that image is refused.
uint8_t* ReadGIF(const void* data, int32_t size, int32_t* width, int32_t* height, bool fixFringe);
// Plain ("qoif") or bzip2-packed ("qoz2") images.
uint8_t* Image_ReadQoif(const void* data, int32_t size, int32_t* width, int32_t* height);

// (pixels or null, width, height, user data); -1, -1 on failure. Runs on
// the job thread and owns the pixels.
using ImageDecodeCallback = void (*)(uint8_t* pixels, int32_t width, int32_t height, void* userData);

// Queue a decode on the job manager; false when an argument is missing or
// the job manager refuses. The data must stay valid until the callback.
bool Image_ReadJPEGAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                         int32_t taskGroup);
bool Image_ReadGIFAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                        int32_t taskGroup);
bool Image_ReadPNGAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                        int32_t taskGroup);
bool Image_ReadQoifAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData,
                         int32_t taskGroup);
// Any of the four by the data's leading bytes; false for another kind.
bool Image_DecodeAsync(const void* data, int32_t size, ImageDecodeCallback callback, void* userData);
