// What moves a buffer's bytes elsewhere or turns them into something else:
// files, base64, digests and zlib streams.
#include "ds/Buffer.h"

#include "core/DebugConsole.h"
#include "core/Hash.h"
#include "platform/Files.h"
#include "stdlib/Base64.h"
#include "stdlib/Digest.h"
#include "vm/ValueMakers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Block sizes travel as int32_t, so 2147483647 bytes is the ceiling: Compress gives up above it
// and Decompress stops growing there.
constexpr int64_t kMaxBufferBlock = std::numeric_limits<int32_t>::max();

bool IsUrl(const char* name) { return !strncmp(name, "http://", 7) || !strncmp(name, "https://", 8); }

}  // namespace

// Clips a range in place to the used bytes and returns false when nothing is left. With 100 bytes
// used, offset 90 and size 20 become 90 and 10, while offset 150 with size -1 becomes 99 and 1.
bool IBuffer::UsedRange(int32_t& offset, int32_t& size) const
{
    // This must come before the clamp, whose upper bound would otherwise be below its lower one,
    // which std::clamp does not allow.
    if (m_usedSize <= 0) return false;
    offset = std::clamp(offset, 0, m_usedSize - 1);
    // The sum is made in 64 bits because a large size plus the offset could overflow int32_t.
    if (size < 0 || int64_t(offset) + size > m_usedSize) size = m_usedSize - offset;
    return size > 0;
}

bool IBuffer::Save(const char* name, int32_t offset, int32_t size)
{
    // An empty range still goes to File_SaveWhole, with size 0. The offset is then left out, as
    // UsedRange may have returned before clamping it.
    if (!UsedRange(offset, size)) size = 0;
    return File_SaveWhole(name, m_data + (size ? offset : 0), size);
}

bool IBuffer::Load(const char* name, int32_t srcOffset, int32_t size, int32_t dstOffset)
{
    if (!name || IsUrl(name)) return false;
    const std::string path = File_FindForReading(name);
    int32_t length = 0;
    uint8_t* bytes = path.empty() ? nullptr : File_LoadWhole(path, &length);
    if (!bytes) return false;
    // A start past the end of the file copies nothing, yet the load still counts as successful.
    if (length > 0 && srcOffset < length) {
        srcOffset = std::max(srcOffset, 0);
        int32_t count = size < 0 ? length : size;
        // With a length of 100, a start of 80 and size -1, count goes from 100 to 20.
        count = std::min(count, length - srcOffset);
        // A wrapping buffer gets dstOffset as given, even when negative; for other types it is
        // raised to 0.
        if (m_type == BUFFER_WRAP) {
            Buffer_CopyFromMemory(this, bytes, length, srcOffset, count, dstOffset, false, true, false);
        } else {
            Buffer_CopyFromMemory(this, bytes, length, srcOffset, count, std::max(dstOffset, 0),
                                  m_type == BUFFER_GROW, false, false);
        }
    }
    Mem_Free(bytes);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size)
{
    if (!UsedRange(offset, size)) return RValue_SetString(out, "");
    // One byte more than the encoded length leaves room for the terminating zero, as the text is
    // read back as a C string.
    std::vector<char> text(size_t(Base64_EncodedLength(size)) + 1);
    base64_encode(m_data + offset, size, text.data(), int32_t(text.size()));
    RValue_SetString(out, text.data());
}

bool IBuffer::Base64Decode(const char* text, int32_t dstOffset, int32_t size)
{
    const int32_t room = text ? Base64_DecodedLength(text) : 0;
    if (room <= 0) return false;
    std::vector<uint8_t> bytes(size_t(room), 0);
    // Decoding stops at the first character outside the alphabet, which
    // may come well before the end of the text.
    const int32_t n = Base64_Decode(text, room, bytes.data(), false);
    if (n <= 0) return false;
    // The source length is n, the bytes really decoded, not room. A buffer of size 0 asks for
    // growth whatever its type, since it has nowhere to put the bytes.
    Buffer_CopyFromMemory(this, bytes.data(), n, 0, size, dstOffset, m_type == BUFFER_GROW || m_size == 0,
                          m_type == BUFFER_WRAP, false);
    return true;
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t size)
{
    if (m_size <= 0) return;
    MD5Context context;
    // The context carries over from piece to piece, so a range handed over in parts hashes like
    // one continuous run.
    ForEachPiece(offset, size, [&](const uint8_t* p, int32_t n) { MD5_Update(context, p, size_t(n)); });
    MD5_Final(context);
    RValue_SetString(out, MD5_Text(context).c_str());
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size)
{
    SHA1Context context;
    ForEachPiece(offset, size, [&](const uint8_t* p, int32_t n) { SHA1_Input(context, p, size_t(n)); });
    SHA1_Final(context);
    RValue_SetString(out, SHA1_Text(context).c_str());
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    // The running value is stored without a final inversion here, so a range with no pieces gives
    // 4294967295.
    ForEachPiece(offset, size, [&](const uint8_t* p, int32_t n) { crc = CRC32_Update(crc, p, size_t(n)); });
    // The old value is released before its fields are overwritten. A double holds each 32-bit
    // value exactly.
    RValue_Free(out);
    out->real = crc;
    out->flags = 0;
    out->kind = RV_NUMBER;
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outSize)
{
    if (!UsedRange(offset, size)) return nullptr;
    const int64_t bound = int64_t(size) + size / 100 + 12;
    const uLong worst = compressBound(uLong(size));
    // Taking the larger bound lets one deflate call finish. For 1000 bytes the first bound is 1000
    // + 10 + 12 = 1022.
    const int64_t capacity = std::max<int64_t>(bound, int64_t(worst));
    if (capacity > kMaxBufferBlock) return nullptr;
    auto* block = static_cast<uint8_t*>(Mem_AllocOrReport(int32_t(capacity)));
    if (!block) return nullptr;
    z_stream z = {};
    int code = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (code == Z_OK) {
        z.next_in = m_data + offset;
        z.avail_in = uInt(size);
        z.next_out = block;
        z.avail_out = uInt(capacity);
        code = deflate(&z, Z_FINISH);
        deflateEnd(&z);
    }
    // With Z_FINISH, Z_OK would mean the output did not fit, so only Z_STREAM_END counts. A failed
    // deflateInit2 lands here too.
    if (code != Z_STREAM_END) {
        Mem_Free(block);
        return nullptr;
    }
    *outSize = int32_t(z.total_out);
    // Gives back the unused tail. The block then belongs to the caller, who passes it to
    // StoreMade.
    return static_cast<uint8_t*>(Mem_ReAlloc(block, *outSize));
}

uint8_t* IBuffer::Decompress(int32_t* outSize)
{
    *outSize = 0;
    if (!m_data || m_usedSize <= 0) return nullptr;
    z_stream z = {};
    int code = inflateInit2(&z, 15);
    if (code != Z_OK) {
        g_DebugConsole.Output("inflateInit failed with error:%d\n", code);
        return nullptr;
    }
    // 1000 used bytes start with 8192 bytes of output, and 10000 start with 20000, then 40000 and
    // 80000.
    const int64_t first = std::max<int64_t>(2 * int64_t(m_usedSize), 8192);
    int64_t capacity = 0;
    uint8_t* block = nullptr;
    z.next_in = m_data;
    z.avail_in = uInt(m_usedSize);
    // Input that is cut short ends the loop too: inflate can make no progress and returns
    // Z_BUF_ERROR, which is handled as a failure.
    for (code = Z_OK; code == Z_OK;) {
        // True on the first pass as well, where both are 0, so this also makes the first
        // allocation.
        if (z.total_out == uLong(capacity)) {
            // Output past the int32 sizes is refused, as a failed inflate.
            if (capacity == kMaxBufferBlock) {
                code = Z_MEM_ERROR;
                break;
            }
            // Doubling: the output is copied a bounded number of times.
            const int64_t grownSize = std::min(capacity ? 2 * capacity : first, kMaxBufferBlock);
            uint8_t* grown = static_cast<uint8_t*>(Mem_ReAlloc(block, int32_t(grownSize)));
            // The result goes into grown first, so block still holds the old pointer for the
            // Mem_Free below.
            if (!grown) {
                code = Z_MEM_ERROR;
                break;
            }
            block = grown;
            capacity = grownSize;
        }
        // Set anew on each pass, because growing may have moved the block.
        z.next_out = block + z.total_out;
        z.avail_out = uInt(capacity - int64_t(z.total_out));
        code = inflate(&z, Z_NO_FLUSH);
    }
    const int32_t total = int32_t(z.total_out);
    if (code != Z_STREAM_END) {
        g_DebugConsole.Output("inflate failed with error:%d %s\n", code, z.msg ? z.msg : "");
        inflateEnd(&z);
        Mem_Free(block);
        return nullptr;
    }
    inflateEnd(&z);
    *outSize = total;
    // Much spare room after the last doubling goes back; a little stays,
    // sparing a copy of the whole output.
    if (capacity - total <= capacity / 4) return block;
    // Of 8192 bytes, up to 2048 spare ones stay: 6144 bytes of output return above, 6143 are
    // trimmed here. The minimum of 1 avoids a reallocation to zero bytes, and if trimming fails
    // the larger block is still good.
    auto* tight = static_cast<uint8_t*>(Mem_ReAlloc(block, std::max(total, 1)));
    return tight ? tight : block;
}
