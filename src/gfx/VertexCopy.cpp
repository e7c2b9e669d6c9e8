// Vertex data moved in bulk: vertex buffers made from or updated with the
// bytes of a binary buffer, whole vertices copied between vertex buffers of
// one format, and binary buffers made from or filled with vertex data.
// Every copy stays inside the bytes its source really holds.
#include "gfx/VertexBuffer.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "ds/BufferTable.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte counts up to this limit also fit an int32_t, which the casts further down rely on.
constexpr int64_t kMaxBlock = 0x7FFFFFFF;

IBuffer* ArgBinary(const RValue* args, int32_t index) { return Buffer_Get(QZGRef(args, index, REFKIND_BUFFER, false)); }
VertexBuffer* ArgVertices(const RValue* args, int32_t index)
{
    return VertexBuffer_Get(QZGRef(args, index, REFKIND_VERTEX_BUFFER, false));
}
VertexFormat* ArgFormat(const RValue* args, int32_t index)
{
    return VertexFormat_Find(QZGRef(args, index, REFKIND_VERTEX_FORMAT, false));
}

// Makes the data block hold at least `end` bytes.
bool Fit(VertexBuffer& vb, int64_t end)
{
    // This test runs on the 64-bit value, before the cast to uint32_t below. Without it an end of
    // 4294967300 would be cut to 4 and the block resized to four bytes.
    if (end > kMaxBlock) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(end));
        return false;
    }
    // Resizing happens only when `end` is past the capacity, so a copy into the middle of a larger
    // block never shrinks it.
    return end <= vb.capacity || VertexBuffer_Resize(vb, static_cast<uint32_t>(end));
}

// The copy's bytes now end at `end`: the buffer is ended in the format and
// covers them.
void Cover(VertexBuffer& vb, const VertexFormat& f, int64_t end)
{
    // Both maxima keep what already lies behind the copied range. With a stride of 24 and an end
    // of 60, writePos becomes at least 60 and the vertex count at least 2; the last 12 bytes are
    // part of no whole vertex. The division needs a nonzero stride, which both callers make sure
    // of first.
    vb.writePos = std::max(vb.writePos, static_cast<uint32_t>(end));
    vb.vertexCount = std::max(vb.vertexCount, static_cast<int32_t>(end / f.stride));
    VertexBuffer_SetEnded(vb, f);
}

// --- Vertex buffers from binary buffers -------------------------------------------------------

// The binary buffer and format of a copy-in; null after a raise.
const VertexFormat* CopyInArgs(const char* name, int32_t argc, int32_t wanted, const RValue* args, IBuffer** binary)
{
    // The comma expression raises the error and then yields null, so each check is one statement.
    if (argc != wanted) return Error_Raise("%s: Illegal argument count", name), nullptr;
    *binary = ArgBinary(args, 0);
    if (!*binary) return Error_Raise("%s: specified buffer doesn't exists", name), nullptr;
    const VertexFormat* f = ArgFormat(args, 1);
    if (!f) return Error_Raise("%s: specified vertex format doesn't exist", name), nullptr;
    // A format without elements has no vertices to hold.
    if (f->stride == 0) return Error_Raise("%s: could not create vertex buffer", name), nullptr;
    // `*binary` is non-null whenever a format is returned, so callers need to test only the
    // format.
    return f;
}

// A new ended buffer of `bytes` bytes holding `vertices`; null after a raise.
VertexBuffer* NewEnded(const char* name, const VertexFormat& f, int64_t bytes, int32_t vertices, RValue& result)
{
    // The range test guards the cast: a negative size, which the _ext form passes for a negative
    // vertex count, ends in the same raise as a failed creation.
    const int32_t index = bytes >= 0 && bytes <= kMaxBlock ? VertexBuffer_Create(static_cast<uint32_t>(bytes)) : -1;
    if (index < 0) return Error_Raise("%s: could not create vertex buffer", name), nullptr;
    VertexBuffer* vb = VertexBuffer_Get(index);
    vb->vertexCount = vertices;
    vb->writePos = static_cast<uint32_t>(bytes);
    VertexBuffer_SetEnded(*vb, f);
    // The handle is written only once the buffer exists. After a raise above, `result` still holds
    // the -1 handle that the caller stored.
    VertexBuffer_SetRef(result, index);
    return vb;
}

// Takes all used bytes of the binary buffer but counts whole vertices only: 100 used bytes at a
// stride of 24 give 4 vertices, and the 4 bytes left over are still copied and included in
// writePos.
void F_CreateFromBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = "vertex_create_buffer_from_buffer";
    VertexBuffer_SetRef(result, -1);
    IBuffer* b = nullptr;
    const VertexFormat* f = CopyInArgs(name, argc, 2, args, &b);
    if (!f) return;
    // Clamping to the allocated size keeps the memcpy below inside the source block.
    const int32_t used = std::clamp(b->m_usedSize, 0, b->m_size);
    VertexBuffer* vb = NewEnded(
        name, *f, used, static_cast<int32_t>(static_cast<uint32_t>(used) / static_cast<uint32_t>(f->stride)), result);
    // A new buffer has at least 256 bytes, so this cuts the block to the size used: 96 used bytes
    // leave a 96-byte block.
    if (!vb || !VertexBuffer_Resize(*vb, static_cast<uint32_t>(used))) return;
    // Zero is skipped because memcpy must not be given a null pointer, even for a length of zero.
    if (used) memcpy(vb->data, b->m_data, static_cast<size_t>(used));
}

// Here the script names the byte offset (argument 2) and the number of vertices (argument 3). The
// buffer counts that many vertices before anything is copied; the block starts zeroed, so bytes
// that the copy does not write read as zero.
void F_CreateFromBufferExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = "vertex_create_buffer_from_buffer_ext";
    VertexBuffer_SetRef(result, -1);
    IBuffer* b = nullptr;
    const VertexFormat* f = CopyInArgs(name, argc, 4, args, &b);
    if (!f) return;
    const int32_t count = QZGI32(args, 3);
    // The product is made in 64 bits so that NewEnded can refuse it: 200000000 vertices of 24
    // bytes are 4800000000 bytes, which would wrap in 32 bits.
    const int64_t bytes = count < 0 ? -1 : int64_t{count} * f->stride;
    VertexBuffer* vb = NewEnded(name, *f, bytes, count, result);
    // A count of zero skips the copy and leaves a valid, empty, ended buffer. The source limit
    // passed is the allocated size, not the used size, and only a wrap buffer sets the last flag.
    if (vb && bytes > 0)
        Buffer_CopyToMemory(vb->data, static_cast<int32_t>(bytes), b->m_data, b->m_size, QZGI32(args, 2),
                            static_cast<int32_t>(bytes), b->m_type == BUFFER_WRAP);
}

// A byte position falls on a 4-byte step inside an element.
bool Aligned(const VertexFormat& f, int64_t p)
{
    // Also protects the remainder below from a division by zero.
    if (f.stride == 0) return false;
    // Only the place within one vertex matters. With float3 at 0, colour at 12 and float2 at 16
    // the stride is 24: position 36 gives 12, the start of the colour, and passes; position 38
    // gives 14, two bytes into it, and fails. A position on a vertex boundary gives 0 and matches
    // the first element, so the end of a whole vertex passes too.
    const int64_t q = p % f.stride;
    for (const VertexFormatElement& e : f.elements) {
        if (e.offset <= q && q < e.offset + VertexElement_Size(e.type) && (q - e.offset) % 4 == 0) return true;
    }
    return false;
}

bool ArgCountIn(const char* name, int32_t argc)
{
    // Both update functions are registered with -1 and check their own count: three required
    // arguments, then an optional source start and an optional amount.
    if (argc >= 3 && argc <= 5) return true;
    Error_Raise("%s: Illegal argument count", name);
    return false;
}

// The optional argument at `index` (default when absent).
int32_t Optional(int32_t argc, const RValue* args, int32_t index, int32_t fallback)
{
    // The argument is read only when the script passed it, as nothing may be read past argc.
    return argc > index ? QZGI32(args, index) : fallback;
}

// Offsets and size are in bytes here, while F_UpdateFromVertex counts in vertices. All checks come
// before Fit, so a refused call leaves the destination as it was.
void F_UpdateFromBuffer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!ArgCountIn("vertex_update_buffer_from_buffer", argc)) return;
    VertexBuffer* vb = ArgVertices(args, 0);
    if (!vb) return Error_Raise("vertex_update_buffer_from_buffer: Vertex Buffer index is out of range");
    const int32_t to = QZGI32(args, 1);
    if (to < 0) return Error_Raise("vertex_update_buffer_from_buffer: destination offset must be a positive number");
    const IBuffer* b = ArgBinary(args, 2);
    if (!b) return Error_Raise("vertex_update_buffer_from_buffer: specified buffer doesn't exists");
    const int32_t from = Optional(argc, args, 3, 0);
    if (from < 0) return Error_Raise("vertex_update_buffer_from_buffer: source offset must be a positive number");
    if (vb->frozen) return Error_Raise("vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer");
    // The lookup goes by id, so this refuses a buffer that was never ended (-1) and also one whose
    // format has since been deleted.
    const VertexFormat* f = VertexFormat_Find(vb->finishedFormat);
    if (!f) return Error_Raise("vertex_update_buffer_from_buffer: unknown vertex buffer format");
    const int32_t used = std::clamp(b->m_usedSize, 0, b->m_size);
    const int32_t size = Optional(argc, args, 4, -1);
    // A negative or absent size means all used bytes, and either way the amount is cut to what
    // follows `from`. With 100 used bytes and `from` at 40, a size of 80 gives 60, and so does -1.
    // A start at or past the end gives zero or less, and the call ends without an error.
    const int64_t n = std::min<int64_t>(size >= 0 ? size : used, int64_t{used} - from);
    if (n <= 0) return;
    if (!Aligned(*f, to))
        return Error_Raise("vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element");
    // The end is tested like the start, so a copy cannot stop partway through a 4-byte step: 50
    // bytes written to offset 0 are refused.
    if (!Aligned(*f, to + n))
        return Error_Raise("vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element");
    if (!Fit(*vb, to + n)) return;
    // `vb->data` is read only after Fit, since resizing may give the buffer another block.
    memcpy(vb->data + to, b->m_data + from, static_cast<size_t>(n));
    Cover(*vb, *f, to + n);
}

// --- Vertices between vertex buffers ----------------------------------------------------------

bool SameLayout(const VertexFormat& a, const VertexFormat& b)
{
    // Passing both end iterators makes lists of different lengths unequal. The semantic index is
    // left out because it follows from the order of the usages. Two formats with different ids but
    // equal elements therefore count as the same.
    return std::equal(a.elements.begin(), a.elements.end(), b.elements.begin(), b.elements.end(),
                      [](const VertexFormatElement& x, const VertexFormatElement& y) {
                          return x.offset == y.offset && x.type == y.type && x.usage == y.usage && x.bit == y.bit;
                      });
}

// Returns null after raising so that each check in VertexCopyFormat can refuse in a single return.
const VertexFormat* RefuseVertexCopy(const char* why)
{
    Error_Raise("vertex_update_buffer_from_vertex: %s", why);
    return nullptr;
}

// The source's format after the checks both buffers go through; null after a raise.
const VertexFormat* VertexCopyFormat(int32_t argc, const RValue* args, VertexBuffer** dst, const VertexBuffer** src)
{
    if (!ArgCountIn("vertex_update_buffer_from_vertex", argc)) return nullptr;
    *dst = ArgVertices(args, 0);
    if (!*dst) return RefuseVertexCopy("destination vertex buffer index is out of range");
    if (QZGI32(args, 1) < 0) return RefuseVertexCopy("destination vertex cannot be negative");
    *src = ArgVertices(args, 2);
    if (!*src) return RefuseVertexCopy("source vertex buffer index is out of range");
    // memcpy needs ranges that do not overlap, and Fit could replace the very block being read.
    if (*src == *dst) return RefuseVertexCopy("source and destination cannot be the same vertex buffer");
    if ((*dst)->frozen) return RefuseVertexCopy("destination vertex buffer cannot be frozen");
    if ((*src)->frozen) return RefuseVertexCopy("source vertex buffer cannot be frozen");
    const VertexFormat* f = VertexFormat_Find((*src)->finishedFormat);
    if (!f) return RefuseVertexCopy("unknown source vertex buffer format");
    // The destination may have no known format yet; a buffer never ended then takes the source's
    // format in Cover. Only a known format has to match.
    const VertexFormat* own = VertexFormat_Find((*dst)->finishedFormat);
    if (own && !SameLayout(*own, *f))
        return RefuseVertexCopy("source and destination vertex buffers must use the same vertex format");
    if (Optional(argc, args, 3, 0) < 0) return RefuseVertexCopy("source vertex cannot be negative");
    return f;
}

void F_UpdateFromVertex(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    VertexBuffer* dst = nullptr;
    const VertexBuffer* src = nullptr;
    const VertexFormat* f = VertexCopyFormat(argc, args, &dst, &src);
    // Null means the error is already raised. A format without elements has nothing to copy and
    // ends quietly.
    if (!f || f->stride == 0) return;
    // Held in 64 bits so that the products with script arguments below cannot overflow; Fit then
    // refuses an end that is too large.
    const int64_t s = f->stride;
    const int64_t from = Optional(argc, args, 3, 0) * s;
    const int64_t total = VertexBuffer_StoredVertices(*src, f->stride) * s;
    const int32_t count = Optional(argc, args, 4, -1);
    // With a stride of 24 and 10 stored vertices, `total` is 240. Starting at vertex 4 puts `from`
    // at 96, so a count of 8 asks for 192 bytes and gets 144, six vertices. A negative count asks
    // for everything and also gets 144.
    const int64_t n = std::min(count >= 0 ? count * s : total, total - from);
    if (n <= 0) return;
    // VertexCopyFormat has already refused a negative destination vertex.
    const int64_t to = QZGI32(args, 1) * s;
    if (!Fit(*dst, to + n)) return;
    memcpy(dst->data + to, src->data + from, static_cast<size_t>(n));
    Cover(*dst, *f, to + n);
}

// --- Binary buffers from vertex buffers --------------------------------------------------------

// A vertex buffer a binary buffer is made from or filled with: unfrozen,
// holding vertices of a format. Null after a raise.
struct Export {
    const char* name;
    const char* missing;  // the message for no vertex buffer
    const char* verb;     // what cannot be done from a frozen or empty one
};
constexpr Export kCreate = {"buffer_create_from_vertex_buffer", "Specified vertex buffer doesn't exist.",
                            "create buffer"};
constexpr Export kCreateExt = {"buffer_create_from_vertex_buffer_ext", "Specified vertex buffer doesn't exist.",
                               "create buffer"};
constexpr Export kCopy = {"buffer_copy_from_vertex_buffer", "Illegal Vertex Buffer Index", "copy"};

const VertexBuffer* ExportSource(const Export& e, const RValue* args, const VertexFormat** f)
{
    const VertexBuffer* vb = ArgVertices(args, 0);
    if (!vb) return Error_Raise("%s: %s", e.name, e.missing), nullptr;
    if (vb->frozen) return Error_Raise("%s: Can't %s from frozen vertex buffer.", e.name, e.verb), nullptr;
    if (vb->vertexCount <= 0 || vb->finishedFormat == -1)
        return Error_Raise("%s: Can't %s from empty vertex buffer.", e.name, e.verb), nullptr;
    *f = VertexFormat_Find(vb->finishedFormat);
    // The buffer can be returned while `*f` is null, when its format has been deleted since it was
    // ended. Callers must test the format themselves.
    return vb;
}

// The range checks of the forms that take a first vertex and a count.
bool RangeValid(const char* name, const VertexBuffer& vb, const VertexFormat* f, int32_t first, int32_t count)
{
    // Only the start is held to the vertex count. A count that runs past the end passes here and
    // is shortened by the caller when it copies.
    if (count <= 0) return Error_Raise("%s: Specified number of verts invalid.", name), false;
    if (first < 0 || first >= vb.vertexCount)
        return Error_Raise("%s: Specified start vertex out of range.", name), false;
    if (!f) return Error_Raise("%s: vertex format is invalid.", name), false;
    return true;
}

// Shared by both create forms, which have the type in argument 1 and the alignment in argument 2.
void MakeBuffer(RValue& result, const VertexBuffer& vb, const VertexFormat& f, int32_t first, int32_t count,
                const RValue* args)
{
    const int32_t stored = VertexBuffer_StoredVertices(vb, f.stride);
    // With 10 stored vertices, a start of 7 and a count of 5 give 3. The data may hold fewer
    // vertices than the vertex count says: with 4 stored and a start of 6 the difference is -2,
    // and the clamp turns it into an empty buffer.
    const int32_t n = std::clamp(std::min(count, stored - first), 0, stored);
    const int32_t bytes = n * f.stride;
    const int32_t id = Buffer_Create(bytes, QZGI32(args, 1), QZGI32(args, 2));
    IBuffer* b = Buffer_Get(id);
    // On failure `result` keeps the -1 handle set by the built-in.
    if (!b) return Error_Raise("buffer_create_from_vertex_buffer: Error occurred created buffer");
    if (bytes > 0)
        Buffer_CopyFromMemory(b, vb.data, stored * f.stride, first * f.stride, bytes, 0, false, false, false);
    // Puts the position at the start, so that a script's first read begins with the first vertex.
    b->m_position = 0;
    Buffer_SetRef(result, id);
}

bool AlignmentValid(const char* name, const RValue* args)
{
    const int32_t alignment = QZGI32(args, 2);
    if (alignment >= 1 && alignment <= 1024) return true;
    Error_Raise("%s: Illegal alignment size", name);
    return false;
}

void F_BufferFromVertices(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = kCreate.name;
    Buffer_SetRef(result, -1);
    const VertexFormat* f = nullptr;
    const VertexBuffer* vb = ExportSource(kCreate, args, &f);
    // The alignment is checked only when a source was found, so one call raises one error.
    if (!vb || !AlignmentValid(name, args)) return;
    if (!f) return Error_Raise("%s: vertex format is invalid.", name);
    MakeBuffer(result, *vb, *f, 0, vb->vertexCount, args);
}

void F_BufferFromVerticesExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = kCreateExt.name;
    Buffer_SetRef(result, -1);
    const VertexFormat* f = nullptr;
    const VertexBuffer* vb = ExportSource(kCreateExt, args, &f);
    if (!vb || !AlignmentValid(name, args)) return;
    const int32_t first = QZGI32(args, 3), count = QZGI32(args, 4);
    if (RangeValid(name, *vb, f, first, count)) MakeBuffer(result, *vb, *f, first, count, args);
}

// The arguments are source, first vertex, count, destination and destination byte offset. The
// destination reference is checked before the source, which decides the error shown when both are
// bad.
void F_BufferCopyFromVertices(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = kCopy.name;
    const int32_t id = QZGRefChecked(args, 3, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    if (!QZG_RefValid(id, g_BufferCount, nullptr)) return;
    const VertexFormat* f = nullptr;
    const VertexBuffer* vb = ExportSource(kCopy, args, &f);
    const int32_t first = QZGI32(args, 1), count = QZGI32(args, 2);
    if (!vb || !RangeValid(name, *vb, f, first, count)) return;
    IBuffer* b = Buffer_Get(id);
    if (!b) return Error_Raise("%s: Illegal Destination Buffer Index", name);
    const int32_t stored = VertexBuffer_StoredVertices(*vb, f->stride);
    // The count is cut to the vertices stored after `first`; when none are left the destination
    // stays untouched and no error is raised.
    const int32_t n = std::min(count, stored - first);
    if (n <= 0) return;
    // The first flag is set for a grow buffer and also for a buffer of size zero, whatever its
    // type. The second is set only for a wrap buffer.
    Buffer_CopyFromMemory(b, vb->data, stored * f->stride, first * f->stride, n * f->stride, QZGI32(args, 4),
                          b->m_type == BUFFER_GROW || b->m_size == 0, b->m_type == BUFFER_WRAP, false);
}

}  // namespace

void VertexCopy_Register()
{
    Function_Add("vertex_create_buffer_from_buffer", F_CreateFromBuffer, 2);
    Function_Add("vertex_create_buffer_from_buffer_ext", F_CreateFromBufferExt, 4);
    Function_Add("vertex_update_buffer_from_buffer", F_UpdateFromBuffer, -1);
    Function_Add("vertex_update_buffer_from_vertex", F_UpdateFromVertex, -1);
}

// These three handlers do not look at argc, so the counts here must cover the highest argument
// each one reads: index 2 for the plain create, index 4 for the other two.
void VertexCopy_RegisterBufferFunctions()
{
    Function_Add("buffer_create_from_vertex_buffer", F_BufferFromVertices, 3);
    Function_Add("buffer_create_from_vertex_buffer_ext", F_BufferFromVerticesExt, 5);
    Function_Add("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertices, 5);
}
