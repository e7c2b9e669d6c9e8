// Encoded texture data inside the graphics layer: the image kinds told by
// their first bytes, their header sizes, and the pixels a device texture is
// made from. Main thread only.
#pragma once

#include <cstdint>

struct NativeTexture;

enum ImageKind : int32_t { IMAGE_NONE, IMAGE_RAW, IMAGE_GIF, IMAGE_PNG, IMAGE_QOIF, IMAGE_JPEG, IMAGE_DDS };

struct ImageHeader {
    ImageKind kind = IMAGE_NONE;
    int32_t width = 1, height = 1;
    int32_t format = 0;      // 0: the header was refused
    int32_t mipCount = 0;    // DDS levels when above 1
    int32_t dataOffset = 0;  // "RAW " and DDS pixels
};

// False when the data is no image kind we know.
bool Image_SniffHeader(const void* data, int32_t size, ImageHeader* header);

struct DecodedImage {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int64_t bytes = 0;        // bytes available from pixels
    bool inPlace = false;     // points into the texture's data
    bool fromReader = false;  // held by the shared PNG reader
    bool owned = false;       // a block of its own, freed with the image
};
// The pixels of a texture's encoded data; false when it cannot be decoded
// (a kind without a decoder yet, damaged data, data shorter than its header).
bool Image_DecodeForTexture(const NativeTexture* texture, DecodedImage* out);
void Image_FreeDecoded(DecodedImage* image);
// Bytes of a mip chain of `levels` levels.
int64_t Image_ChainBytes(int32_t format, int32_t width, int32_t height, int32_t levels);
