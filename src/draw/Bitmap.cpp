/*
 * Implements bitmaps as one allocated block holding a header and its pixels, and an image source
 * that hands out copies of such a block. Bitmap_CreateFromPixels builds the block through
 * MakeBlock; GetImage duplicates it and passes the duplicate to a new bitmap with AttachBlock,
 * which reads the size back from the header. A bitmap made empty instead gets its block at the
 * first Lock, sized from the width, height and format set before. Each object frees its own block,
 * so blocks are copied and not shared.
 */
#include "draw/Bitmap.h"

#include "core/MemoryManager.h"

#include <cstring>

namespace {

// memcpy lets the header fields be written at any byte address without alignment or aliasing
// trouble.
void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void PutU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
uint32_t GetU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint16_t GetU16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// Maps the bit count in a block's header to a format code. Counts not listed, 0 among them, become
// 32-bit.
int32_t FormatOfBits(int32_t bits)
{
    switch (bits) {
    case 1: return BITMAP_1BIT;
    case 4: return BITMAP_4BIT;
    case 8: return BITMAP_8BIT;
    case 15: return BITMAP_15BIT;
    case 16: return BITMAP_16BIT;
    case 24: return BITMAP_24BIT;
    default: return BITMAP_32BIT;
    }
}

// A block of 32-bit pixels behind a header naming them.
uint8_t* MakeBlock(const void* pixels, int32_t width, int32_t height, int32_t* size)
{
    // Widened before multiplying so the product is not formed in 32-bit int. A 2x3 image needs 24
    // bytes of pixels and a block of 76.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto* block = static_cast<uint8_t*>(MM_ALLOC(bytes + kBitmapHeader));
    // TakeHeader later reads bytes 8, 16 and 20, and CopyFrom reads the bit count at 26, so these
    // offsets must change together.
    PutU32(block + 8, kBitmapHeader);
    PutU32(block + 12, 40);
    PutU32(block + 16, static_cast<uint32_t>(width));
    PutU32(block + 20, static_cast<uint32_t>(height));
    PutU16(block + 24, 1);
    PutU16(block + 26, 32);
    if (pixels && bytes) memcpy(block + kBitmapHeader, pixels, bytes);
    *size = static_cast<int32_t>(bytes + kBitmapHeader);
    return block;
}

class CBitmap final : public IBitmap {
public:
    ~CBitmap() override { MemoryManager::Free(m_block); }
    void SetWidth(int32_t width) override { m_width = width, Changed(); }
    int32_t GetWidth() override { return m_width; }
    void SetHeight(int32_t height) override { m_height = height, Changed(); }
    int32_t GetHeight() override { return m_height; }
    void SetFormat(int32_t format) override { m_format = format, Changed(); }
    int32_t GetFormat() override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* bytesPerRow) override;
    // Lock hands out the block's own memory, so there is nothing to write back.
    void Unlock(void*) override {}
    void CopyFrom(IBitmap* other) override;
    void FreePixels() override;
    void* GetAuxiliary() override { return nullptr; }
    void AttachBlock(uint8_t* block, int32_t size) override;

private:
    // Keeps the row stride in step with width and format. The setters leave an existing block as
    // it is; Lock makes another only after FreePixels.
    void Changed() { m_bytesPerRow = Bitmap_BytesPerRow(m_format, m_width), ++m_changes; }
    // Pixel address and size from the block's own header.
    void TakeHeader();

    uint8_t* m_block = nullptr;
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_format = BITMAP_32BIT;
    int32_t m_width = 0, m_height = 0;
    int32_t m_bytesPerRow = 0;
    int32_t m_changes = -1;
};

uint8_t* CBitmap::Lock(int32_t row, uint8_t** rowAddress, int32_t* bytesPerRow)
{
    if (!m_block) {
        // Computed in 64 bits. A negative height counts as 0 rows, and the next line keeps room
        // for the header if a negative width makes the sum too small. A 10x4 bitmap of 32 bits
        // takes 40 * 4 + 52 = 212 bytes.
        int64_t size = static_cast<int64_t>(m_bytesPerRow) * (m_height > 0 ? m_height : 0) + kBitmapHeader;
        if (size < kBitmapHeader) size = kBitmapHeader;
        m_block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(size)));
        PutU32(m_block + 8, kBitmapHeader);
        m_blockSize = static_cast<int32_t>(size);
        m_pixels = m_block + kBitmapHeader;
    }
    // The caller keeps row inside the image. The return value is the first pixel whatever the row;
    // only rowAddress is moved.
    if (rowAddress) *rowAddress = m_pixels + static_cast<int64_t>(row) * m_bytesPerRow;
    if (bytesPerRow) *bytesPerRow = m_bytesPerRow;
    return m_pixels;
}

void CBitmap::TakeHeader()
{
    const uint32_t offset = GetU32(m_block + 8);
    // An offset pointing past the end of the block is replaced by the usual 52, which keeps
    // m_pixels from starting outside it.
    m_pixels = m_block + (offset <= static_cast<uint32_t>(m_blockSize) ? offset : kBitmapHeader);
    m_width = static_cast<int32_t>(GetU32(m_block + 16));
    m_height = static_cast<int32_t>(GetU32(m_block + 20));
}

void CBitmap::CopyFrom(IBitmap* other)
{
    FreePixels();
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    // The block can be copied only from another CBitmap that has one. Otherwise this bitmap takes
    // just the size, keeps its own format and gets no block until Lock.
    auto* source = dynamic_cast<CBitmap*>(other);
    if (source && source->m_block) {
        m_block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(source->m_blockSize)));
        memcpy(m_block, source->m_block, static_cast<size_t>(source->m_blockSize));
        m_blockSize = source->m_blockSize;
        TakeHeader();
        m_format = FormatOfBits(GetU16(m_block + 26));
    }
    m_bytesPerRow = Bitmap_BytesPerRow(m_format, m_width);
    ++m_changes;
}

void CBitmap::FreePixels()
{
    MemoryManager::Free(m_block);
    m_block = m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changes;
}

// Frees the old block and keeps the given pointer, so the caller must not free it afterwards. The
// block must be long enough for the header fields that TakeHeader reads.
void CBitmap::AttachBlock(uint8_t* block, int32_t size)
{
    MemoryManager::Free(m_block);
    m_block = block;
    m_blockSize = size;
    TakeHeader();
    m_format = BITMAP_32BIT;
    m_bytesPerRow = 4 * m_width;
}

class CImageSource final : public IImageSource {
public:
    CImageSource(const void* pixels, int32_t width, int32_t height) : m_block(MakeBlock(pixels, width, height, &m_size)) {}
    ~CImageSource() override { MemoryManager::Free(m_block); }
    bool HasSeveral() override { return false; }
    int32_t GetCount() override { return m_count; }
    IBitmap* GetImage(int32_t index) override;

private:
    // Must stay declared before m_block: members are initialised in this order, and MakeBlock
    // writes the size here while m_block is being set. The other way round, the 0 would overwrite
    // it.
    int32_t m_size = 0;
    uint8_t* m_block;
    int32_t m_count = 1;
};

IBitmap* CImageSource::GetImage(int32_t index)
{
    if (index < 0 || index >= m_count) return nullptr;
    // AttachBlock takes ownership, so every image needs its own copy; sharing m_block would free
    // it twice.
    auto* copy = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(m_size)));
    memcpy(copy, m_block, static_cast<size_t>(m_size));
    IBitmap* bitmap = Bitmap_CreateEmpty();
    bitmap->AttachBlock(copy, m_size);
    return bitmap;
}

}  // namespace

// Rows are packed, with no padding to a four-byte boundary: 5 pixels of 24 bits take 15 bytes.
// 15-bit pixels occupy two bytes, like 16-bit ones.
int32_t Bitmap_BytesPerRow(int32_t format, int32_t width)
{
    switch (format) {
    case BITMAP_1BIT: return width / 8;
    case BITMAP_4BIT: return width / 2;
    case BITMAP_8BIT: return width;
    case BITMAP_15BIT:
    case BITMAP_16BIT: return 2 * width;
    case BITMAP_24BIT: return 3 * width;
    default: return 4 * width;
    }
}

IBitmap* Bitmap_CreateEmpty() { return new CBitmap(); }

IImageSource* Bitmap_CreateFromPixels(const void* pixels, int32_t width, int32_t height)
{
    return new CImageSource(pixels, width, height);
}
