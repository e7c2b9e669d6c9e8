// PNG decoding on libpng: whole images from memory into 32-bit RGBA
// (bytes R, G, B, A; rows from the top), the shared reader that texture
// set-up uses, and the half-size box filter. Main thread only, except for
// private readers.
#pragma once

#include <png.h>

#include <cstdint>

struct PNGReader {
    bool error = false;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
    int32_t width = 0, height = 0;
    png_structp png = nullptr;
    png_infop info = nullptr, endInfo = nullptr;
    uint8_t* pixels = nullptr;  // filled in place when set before ReadPNG
    png_bytep* rows = nullptr;

    // Reads the header and sets the transformations; false on failure.
    bool ReadHeader();
    // Frees the libpng structures and rows (not the pixels).
    void Release();
};

// Decodes the whole image into the reader's pixels.
bool ReadPNG(PNGReader* reader);

bool Image_GetPNGSize(const void* data, int32_t size, int32_t* width, int32_t* height);
// Decodes the data it is given into pixels owned by the shared reader
// (valid until Image_FreePNGReader), or null with -1, -1.
uint8_t* Image_ReadPNG(const void* data, int32_t size, int32_t* width, int32_t* height, bool downsample);
void Image_FreePNGReader();
// Fills the destination with 2 x 2 averages of the source; the destination
// may be the source itself when halving.
void Image_Downsample(int32_t dstWidth, int32_t dstHeight, uint8_t* dst, int32_t srcWidth, int32_t srcHeight,
                      const uint8_t* src);

// The global texture scale (a power of two; 1 keeps PNG pages whole).
extern int32_t g_TextureGlobalScale;

// Lets the graphics layer decode PNG texture data.
void Image_InstallDecoders();
