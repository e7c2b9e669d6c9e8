/*
 * Builds vertex formats from script calls and files the finished ones in a hash table by id. One
 * format at a time is under construction: begin allocates it, the add calls append packed
 * elements, and end gives it an id and hands it to the table. Lookups go through
 * VertexFormat_Find, which remembers its last result. Deleting a format takes it out of the table
 * at once, but the object lives on while its user count is above zero, and the last release then
 * frees it.
 */
#include "gfx/VertexFormat.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"
#include "stdlib/ResourceTables.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/StructBuilder.h"

#include <algorithm>

namespace {

// Must stay a power of two, because BucketOf masks with kBuckets - 1: id 130 lands in bucket 2.
constexpr int32_t kBuckets = 128;

struct FormatTable {
    std::vector<VertexFormat*> buckets[kBuckets];
    // The last lookup's result, or null. It must not outlive the format's place in the table.
    VertexFormat* cached = nullptr;
    int32_t count = 0;
    int32_t nextId = 0;  // never reset: ids are not reused
    // Owned here and in no bucket, so lookups cannot find a format before it is ended.
    VertexFormat* building = nullptr;
    // The mask bit for the next element; zero when no format is being built, or when all 32 bits
    // are used.
    uint32_t nextBit = 0;
};
FormatTable g_formats;

std::vector<VertexFormat*>& BucketOf(int32_t id) { return g_formats.buckets[id & (kBuckets - 1)]; }

// Takes a format out of the table; it is freed now unless a buffer holds it.
void Unfile(VertexFormat* format)
{
    std::vector<VertexFormat*>& bucket = BucketOf(format->id);
    // The format must be in its bucket, since erasing the end iterator is undefined.
    bucket.erase(std::find(bucket.begin(), bucket.end(), format));
    --g_formats.count;
    format->filed = false;
    // Without this the next lookup of the same id would return a format that is no longer filed,
    // or is already freed.
    if (g_formats.cached == format) g_formats.cached = nullptr;
    GL_ForgetInputLayouts(format->id);
    if (format->users == 0) delete format;
}

// Elements are packed without gaps. A 3D position, a colour and a texture coordinate get offsets
// 0, 12 and 16, bits 1, 2 and 4, and a stride of 24.
void AddElement(int32_t type, int32_t usage)
{
    VertexFormat& f = *g_formats.building;
    VertexFormatElement e;
    e.offset = f.stride;
    e.type = type;
    e.usage = usage;
    e.bit = g_formats.nextBit;
    f.elements.push_back(e);
    f.elementMask |= e.bit;
    f.stride += VertexElement_Size(type);
    f.usageMask |= 1u << (usage & 31);
    // After the 32nd element the bit is shifted out and nextBit becomes zero.
    g_formats.nextBit <<= 1;
}

// Each usage counts its own elements, in declaration order.
void NumberSemantics(VertexFormat& f)
{
    // The usage is the index here, so it must lie within 0 to USAGE_SAMPLE. A texture coordinate,
    // a colour and a second texture coordinate are numbered 0, 0 and 1.
    int32_t seen[USAGE_SAMPLE + 1] = {};
    for (VertexFormatElement& e : f.elements) e.semanticIndex = seen[e.usage]++;
}

void SetFormatRef(RValue& out, int32_t id)
{
    // The old value is released before it is overwritten.
    RValue_Free(&out);
    out = RValue{};
    out.i64 = RefKind_MakeHandle(REFKIND_VERTEX_FORMAT, id);
    out.kind = RV_REF;
}

#define BUILTIN(name)                                                                                                  \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc,                  \
              [[maybe_unused]] RValue* args)

BUILTIN(F_VertexFormatBegin)
{
    Result_Real(result, -1);
    if (argc != 0) return Error_Raise("vertex_format_begin(): Illegal argument count");
    if (g_formats.building)
        return Error_Raise("vertex_format_begin(): Can't start a new format, still creating another one.");
    g_formats.building = new VertexFormat();
    g_formats.nextBit = 1;
}

struct FixedAdder {
    const char* name;
    int32_t type;
    int32_t usage;
};
// The template argument of F_VertexFormatAdd is an index into this table, so its order must match
// the registrations at the end.
constexpr FixedAdder kAdders[] = {
    {"vertex_format_add_position", VET_FLOAT2, USAGE_POSITION},
    {"vertex_format_add_position_3d", VET_FLOAT3, USAGE_POSITION},
    {"vertex_format_add_colour", VET_COLOUR, USAGE_COLOR},
    {"vertex_format_add_normal", VET_FLOAT3, USAGE_NORMAL},
    {"vertex_format_add_textcoord", VET_FLOAT2, USAGE_TEXCOORD},
};

template <int N>
BUILTIN(F_VertexFormatAdd)
{
    const FixedAdder& a = kAdders[N];
    if (!g_formats.building) return Error_Raise("%s(): haven't started a new format.", a.name);
    if (g_formats.nextBit == 0) return Error_Raise("%s(): Too many elements", a.name);
    AddElement(a.type, a.usage);
}

BUILTIN(F_VertexFormatAddCustom)
{
    if (!g_formats.building) return Error_Raise("vertex_format_add_custom(): haven't started a new format.");
    const int32_t type = QZGI32(args, 0);
    int32_t usage = QZGI32(args, 1);
    // Both range tests depend on the order of the enum values, with the first and last names as
    // inclusive bounds.
    if (type < VET_FLOAT1 || type > VET_UBYTE4) return Error_Raise("vertex_format_add_custom(): illegal types");
    if (usage < USAGE_POSITION || usage > USAGE_SAMPLE) return Error_Raise("vertex_format_add_custom(): illegal usage");
    // Blend data is stored as texture coordinates and numbered among them: after one texture
    // coordinate, a blend weight gets semantic index 1.
    if (usage == USAGE_BLENDWEIGHT || usage == USAGE_BLENDINDICES) usage = USAGE_TEXCOORD;
    AddElement(type, usage);
}

// A format with no elements is accepted and has a stride of zero, so code that divides by the
// stride must test it first.
BUILTIN(F_VertexFormatEnd)
{
    VertexFormat* f = g_formats.building;
    if (!f) return Error_Raise("vertex_format_end(): Can't end format, you haven't started one yet.");
    f->id = g_formats.nextId++ | kVertexFormatBit;
    NumberSemantics(*f);
    f->filed = true;
    BucketOf(f->id).push_back(f);
    ++g_formats.count;
    // The table owns the format from here on, and a new one can be started.
    g_formats.building = nullptr;
    g_formats.nextBit = 0;
    SetFormatRef(result, f->id);
}

BUILTIN(F_VertexFormatDelete)
{
    const int32_t id = QZGRef(args, 0, REFKIND_VERTEX_FORMAT, false);
    // Staged vertices may still name the format.
    Graphics::Flush();
    for (VertexFormat* f : BucketOf(id)) {
        // Returns at once because Unfile erases from the vector being looped over. An unknown id
        // does nothing.
        if (f->id == id) return Unfile(f);
    }
}

void ElementInfo(const VertexFormatElement& e, RValue* out)
{
    StructBuilder b = StructBuilder_New(out);
    b.Real("usage", e.usage);
    b.Real("type", e.type);
    b.Real("size", VertexElement_Size(e.type));
    b.Real("offset", e.offset);
}

BUILTIN(F_VertexFormatGetInfo)
{
    const VertexFormat* f = VertexFormat_Find(QZGRef(args, 0, REFKIND_VERTEX_FORMAT, false));
    // For an unknown format the result is left as it came in.
    if (!f) return;
    RValue_Free(&result);
    StructBuilder b = StructBuilder_New(&result);
    b.Real("stride", f->stride);
    b.Real("num_elements", f->ElementCount());
    ScriptArray* elements = Array_Create();
    for (const VertexFormatElement& e : f->elements) {
        RValue element{};
        ElementInfo(e, &element);
        elements->Push(&element);
        RValue_Free(&element);
    }
    RValue value{};
    value.arr = elements;
    value.kind = RV_ARRAY;
    b.Value("elements", &value);
}

#undef BUILTIN

bool FormatLive(int32_t id) { return VertexFormat_Find(id) != nullptr; }

// A format reference is inside the table below the next id to be given.
void FormatCounts(ResourceCounts* out)
{
    *out = ResourceCounts();
    out->live = g_formats.count;
    out->allocated = g_formats.nextId | kVertexFormatBit;
    for (const std::vector<VertexFormat*>& bucket : g_formats.buckets) {
        for (const VertexFormat* f : bucket) out->maxIndex = std::max(out->maxIndex, f->id);
    }
}

}  // namespace

int32_t VertexElement_Size(int32_t type)
{
    switch (type) {
    case VET_FLOAT1: return 4;
    case VET_FLOAT2: return 8;
    case VET_FLOAT3: return 12;
    case VET_FLOAT4: return 16;
    case VET_COLOUR:
    case VET_UBYTE4: return 4;
    // An unknown type has no size, so it would not move the stride.
    default: return 0;
    }
}

VertexFormat* VertexFormat_Find(int32_t id)
{
    // Repeated lookups of one id, as in a run of calls on the same buffer, skip the bucket search.
    if (g_formats.cached && g_formats.cached->id == id) return g_formats.cached;
    VertexFormat* found = nullptr;
    // Masking gives a valid bucket for any id, even a negative one: -1 lands in bucket 127 and is
    // simply not found there.
    for (VertexFormat* f : BucketOf(id)) {
        if (f->id == id) {
            found = f;
            break;
        }
    }
    // A miss stores null, so the next lookup searches its bucket again.
    g_formats.cached = found;
    return found;
}

void VertexFormat_Retain(VertexFormat* format) { ++format->users; }

void VertexFormat_Release(VertexFormat* format)
{
    // A format still in the table stays alive with no users; Unfile frees it later.
    if (--format->users == 0 && !format->filed) delete format;
}

void VertexFormat_FreeAll()
{
    // Staged vertices are drawn while their formats still exist.
    Graphics::Flush();
    for (std::vector<VertexFormat*>& bucket : g_formats.buckets) {
        while (!bucket.empty()) Unfile(bucket.back());
    }
    // An unfinished format is in no bucket, so the loop above does not reach it.
    delete g_formats.building;
    g_formats.building = nullptr;
    g_formats.nextBit = 0;
}

void VertexFormat_InstallResourceTable() { Resource_Lookup(RESOURCE_VERTEX_FORMAT) = {FormatLive, FormatCounts}; }

void VertexFormat_RegisterFunctions()
{
    Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
    Function_Add("vertex_format_delete", F_VertexFormatDelete, 1);
    Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
    Function_Add("vertex_format_add_position", F_VertexFormatAdd<0>, 0);
    Function_Add("vertex_format_add_position_3d", F_VertexFormatAdd<1>, 0);
    Function_Add("vertex_format_add_colour", F_VertexFormatAdd<2>, 0);
    // Both spellings share one handler, so its errors name the first spelling.
    Function_Add("vertex_format_add_color", F_VertexFormatAdd<2>, 0);
    Function_Add("vertex_format_add_normal", F_VertexFormatAdd<3>, 0);
    Function_Add("vertex_format_add_textcoord", F_VertexFormatAdd<4>, 0);
    Function_Add("vertex_format_add_texcoord", F_VertexFormatAdd<4>, 0);
    Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
    Function_Add("vertex_format_get_info", F_VertexFormatGetInfo, 1);
}
