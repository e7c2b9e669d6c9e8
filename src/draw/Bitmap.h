// Bitmaps that carry pixels between the device, the sprite code and the
// file writers: a lockable block of pixels behind a 52-byte header (the
// offset of the pixels at byte 8, then a 40-byte bitmap information header),
// and image sources that hand out the images of a decoded picture one
// bitmap at a time. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    BITMAP_1BIT = 1,
    BITMAP_4BIT = 2,
    BITMAP_8BIT = 3,
    BITMAP_15BIT = 4,
    BITMAP_16BIT = 5,
    BITMAP_24BIT = 6,
    BITMAP_32BIT = 7,
};

constexpr int32_t kBitmapHeader = 52;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() = 0;
    // The pixel address; the block (zero-filled) is made on first use. Either out may be null.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* bytesPerRow) = 0;
    virtual void Unlock(void* address) = 0;
    virtual void CopyFrom(IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    virtual void* GetAuxiliary() = 0;
    // Takes ownership of a 32-bit block (engine allocator) with its header.
    virtual void AttachBlock(uint8_t* block, int32_t size) = 0;
};

class IImageSource {
public:
    virtual ~IImageSource() = default;
    virtual bool HasSeveral() = 0;
    virtual int32_t GetCount() = 0;
    // A new bitmap the caller deletes, or null for an index past the count.
    virtual IBitmap* GetImage(int32_t index) = 0;
};

// Bytes per row of a format (integer division; any other code is 32-bit).
int32_t Bitmap_BytesPerRow(int32_t format, int32_t width);
// A new empty bitmap: 32-bit, size 0, no block.
IBitmap* Bitmap_CreateEmpty();
// One image: a copy of width x height 32-bit pixels behind a full header.
IImageSource* Bitmap_CreateFromPixels(const void* pixels, int32_t width, int32_t height);
