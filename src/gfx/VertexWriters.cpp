// The element writers of script vertex buffers, in two sets. The checked
// writers validate every call and put each element at its offset in the
// format, in any order. The release-mode writers (vxl_release_mode) append
// elements in the order written with one state test per call; a missing,
// frozen or unbegun buffer still gets the checked messages, and a write
// never lands outside the data block.
#include "gfx/VertexBuffer.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

enum class Store { Floats, Colour, Argb, Ubyte4 };

struct Writer {
    const char* name;
    int32_t argc;
    int32_t type;
    int32_t usage;  // 0: any usage
    Store store;
};

constexpr Writer kWriters[] = {
    {"vertex_position", 3, VET_FLOAT2, USAGE_POSITION, Store::Floats},
    {"vertex_position_3d", 4, VET_FLOAT3, USAGE_POSITION, Store::Floats},
    {"vertex_colour", 3, VET_COLOUR, USAGE_COLOR, Store::Colour},
    {"vertex_argb", 2, VET_COLOUR, USAGE_COLOR, Store::Argb},
    {"vertex_texcoord", 3, VET_FLOAT2, USAGE_TEXCOORD, Store::Floats},
    {"vertex_normal", 4, VET_FLOAT3, USAGE_NORMAL, Store::Floats},
    {"vertex_float1", 2, VET_FLOAT1, 0, Store::Floats},
    {"vertex_float2", 3, VET_FLOAT2, 0, Store::Floats},
    {"vertex_float3", 4, VET_FLOAT3, 0, Store::Floats},
    {"vertex_float4", 5, VET_FLOAT4, 0, Store::Floats},
    {"vertex_ubyte4", 5, VET_UBYTE4, 0, Store::Ubyte4},
};

uint32_t AlphaByte(double alpha)
{
    const double a = std::trunc(alpha * 255.0);
    if (a > 255) return 255;
    return a > 0 ? static_cast<uint32_t>(a) : 0;  // NaN and negatives: 0
}

void StoreValues(const Writer& w, uint8_t* to, const RValue* args)
{
    uint32_t word = 0;
    switch (w.store) {
    case Store::Floats:
        for (int32_t i = 0; i < w.type; ++i) {
            const float v = QZGF(args, 1 + i);
            memcpy(to + 4 * i, &v, 4);
        }
        return;
    case Store::Colour: word = AlphaByte(QZGR(args, 2)) << 24 | (QZGU32(args, 1) & 0xFFFFFFu); break;
    case Store::Argb: word = QZGU32(args, 1); break;
    case Store::Ubyte4:
        for (int32_t i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(QZGU32(args, 1 + i));
        return;
    }
    memcpy(to, &word, 4);
}

VertexBuffer* ArgBuffer(const RValue* args) { return VertexBuffer_Get(QZGRef(args, 0, REFKIND_VERTEX_BUFFER, false)); }

// The buffer checks both sets share; null after a raise.
VertexBuffer* WritableBuffer(const RValue* args)
{
    VertexBuffer* vb = ArgBuffer(args);
    if (!vb || vb->frozen) return Error_Raise("VERTEX BUILDER: Illegal vertex buffer specified."), nullptr;
    if (vb->currentFormat == -1)
        return Error_Raise("VERTEX BUILDER: Must use vertex_begin() before writing to buffer"), nullptr;
    return vb;
}

void WarnOutOfOrder(const Writer& w, uint32_t written, uint32_t bit)
{
    for (uint32_t lower = 1; lower && lower < bit; lower <<= 1) {
        if (!(written & lower))
            g_DebugConsole.Output("warning - %s - vertex buffer is being filled out of order, should be filled in same "
                                  "order as format declaration\n",
                                  w.name);
    }
}

const VertexFormatElement* ChooseElement(const Writer& w, const VertexFormat& f, uint32_t written, bool* matched)
{
    for (const VertexFormatElement& e : f.elements) {
        if (e.type != w.type || (w.usage && e.usage != w.usage)) continue;
        *matched = true;
        if (!(written & e.bit) || !e.bit) return &e;
    }
    return nullptr;
}

// Where a checked writer's element goes; null after a raise.
uint8_t* CheckedElement(const Writer& w, int32_t argc, const RValue* args)
{
    if (argc != w.argc) return Error_Raise("VERTEX BUILDER: Illegal argument count"), nullptr;
    VertexBuffer* vb = WritableBuffer(args);
    if (!vb) return nullptr;
    const VertexFormat* f = VertexFormat_Find(vb->currentFormat);
    if (!f) return Error_Raise("VERTEX BUILDER: vertex format invalid\n\n"), nullptr;
    const auto stride = static_cast<uint32_t>(f->stride);
    if (!vb->writtenMask && !VertexBuffer_Grow(*vb, uint64_t{vb->writePos} + stride, stride)) return nullptr;
    bool matched = false;
    const VertexFormatElement* e = ChooseElement(w, *f, vb->writtenMask, &matched);
    if (!e) {
        if (matched)
            return Error_Raise("VERTEX BUILDER: element already written, must write the whole vertex first\n\n"),
                   nullptr;
        return Error_Raise("VERTEX BUILDER: Vertex format does not contain selected type.\n\n"), nullptr;
    }
    if (w.usage) WarnOutOfOrder(w, vb->writtenMask, e->bit);
    uint8_t* to = vb->data + vb->writePos + e->offset;
    vb->writtenMask |= e->bit;
    if (vb->writtenMask == f->elementMask) {
        vb->writtenMask = 0;
        ++vb->vertexCount;
        vb->writePos += stride;
    }
    return to;
}

// Where a release writer's element goes: the next bytes of the block.
uint8_t* ReleaseElement(const Writer& w, int32_t argc, const RValue* args)
{
    VertexBuffer* vb = ArgBuffer(args);
    // A buffer holds its format exactly while it is being written.
    if (!vb || !vb->format || argc < w.argc) [[unlikely]] {
        if (argc < w.argc) return Error_Raise("VERTEX BUILDER: Illegal argument count"), nullptr;
        return WritableBuffer(args), nullptr;  // raises what the checked writers do
    }
    const uint32_t size = static_cast<uint32_t>(VertexElement_Size(w.type));
    const uint32_t stride = static_cast<uint32_t>(vb->format->stride);
    const uint64_t end = uint64_t{vb->writePos} + std::max(stride, size);
    if (vb->capacity < end && !VertexBuffer_Grow(*vb, end, stride)) return nullptr;
    uint8_t* to = vb->data + vb->writePos;
    vb->writePos += size;
    if (++vb->elementCounter == vb->elementCount) {
        ++vb->vertexCount;
        vb->elementCounter = 0;
    }
    return to;
}

template <int N>
void F_Checked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    if (uint8_t* to = CheckedElement(kWriters[N], argc, args)) StoreValues(kWriters[N], to, args);
}

template <int N>
void F_Release(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    if (uint8_t* to = ReleaseElement(kWriters[N], argc, args)) StoreValues(kWriters[N], to, args);
}

template <int N>
void Register()
{
    Function_Add(kWriters[N].name, F_Checked<N>, kWriters[N].argc);
    Function_SetCheckedPair(kWriters[N].name, F_Checked<N>, F_Release<N>);
    if (N == 2) Function_Add("vertex_color", F_Checked<N>, kWriters[N].argc);  // shares the colour writer
}

template <int... N>
void RegisterAll(std::integer_sequence<int, N...>)
{
    (Register<N>(), ...);
}

}  // namespace

void VertexWriters_Register() { RegisterAll(std::make_integer_sequence<int, sizeof kWriters / sizeof kWriters[0]>{}); }
