// Reading a program's reflection record. Every count, offset and name is
// checked against the bytes the data file holds after the record's start:
// a damaged record is refused whole, never read past.
#include "gfx/ShaderInternal.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kHeaderBytes = 52;
constexpr int32_t kMaxBlockBytes = 65536;  // 4096 registers

// S32 reads without a bounds check, so each position given to it must first be covered by the
// header check in Reflection_Parse or by Table's range check. Failures all go through Fail into
// the caller's error string.
class RecordReader {
public:
    RecordReader(const uint8_t* record, size_t available, std::string* error)
        : m_record(record), m_available(available), m_error(error)
    {
    }

    // Copies the bytes because nothing here guarantees that the record, or an offset in it, is
    // four-byte aligned.
    int32_t S32(size_t at) const
    {
        int32_t v;
        memcpy(&v, m_record + at, 4);
        return v;
    }

    // Returns false so that a check can record its message and leave in one return statement.
    bool Fail(const std::string& what)
    {
        *m_error = "shader record: " + what;
        return false;
    }

    // The first byte of a table of `count` entries of `size` bytes whose
    // offset is the word at `offsetAt`; false when it leaves the record.
    bool Table(size_t countAt, size_t offsetAt, size_t size, const char* what, int32_t* count, size_t* at)
    {
        *count = S32(countAt);
        // Taken as unsigned, a negative offset becomes a huge one and fails the range check below.
        const uint32_t offset = static_cast<uint32_t>(S32(offsetAt));
        if (*count < 0) return Fail(std::string(what) + " count is negative");
        *at = offset;
        // An empty table passes whatever its offset says, since no entry of it will be read.
        if (*count == 0) return true;
        // The offset is tested first so the subtraction cannot wrap, and dividing the space left
        // avoids a product that could overflow. With 152 bytes available, offset 52 and 20-byte
        // entries, 100 / 20 gives room for 5 entries, so a count of 6 is refused.
        if (offset > m_available || static_cast<size_t>(*count) > (m_available - offset) / size)
            return Fail(std::string(what) + " table lies outside the file");
        return true;
    }

    // Offset zero succeeds and leaves the output string as it was, which is empty for the freshly
    // resized entries of the tables below.
    bool Name(size_t at, std::string* out)
    {
        const uint32_t offset = static_cast<uint32_t>(S32(at));
        if (offset == 0) return true;  // no name
        if (offset >= m_available) return Fail("a name lies outside the file");
        // The search for the terminator ends with the available bytes, so the unbounded assign
        // below stops inside the record.
        const void* end = memchr(m_record + offset, 0, m_available - offset);
        if (!end) return Fail("a name is not terminated");
        out->assign(reinterpret_cast<const char*>(m_record + offset));
        return true;
    }

    // The size is the header word at 24 and the offset the one at 48, the last word of the 52-byte
    // header.
    bool Program(std::string* out)
    {
        const int32_t size = S32(24);
        const uint32_t offset = static_cast<uint32_t>(S32(48));
        if (size < 0 || offset > m_available || static_cast<size_t>(size) > m_available - offset)
            return Fail("the program lies outside the file");
        const char* text = reinterpret_cast<const char*>(m_record + offset);
        // The text may carry its terminator inside the size.
        out->assign(text, strnlen(text, static_cast<size_t>(size)));
        return true;
    }

private:
    const uint8_t* m_record;
    size_t m_available;
    std::string* m_error;
};

// Reads name, slot and size from each 20-byte entry; the words at 8 and 12 are skipped. Has to run
// before Variables, which measures its entries against these sizes.
bool Blocks(RecordReader& r, Reflection* out)
{
    int32_t count;
    size_t at;
    if (!r.Table(4, 28, 20, "constant-block", &count, &at)) return false;
    out->blocks.resize(static_cast<size_t>(count));
    for (ReflectionBlock& b : out->blocks) {
        if (!r.Name(at, &b.name)) return false;
        b.slot = r.S32(at + 4);
        b.size = r.S32(at + 16);
        if (b.size < 0 || b.size > kMaxBlockBytes) return r.Fail("a constant block's size is out of range");
        at += 20;
    }
    return true;
}

// Whether a variable's bytes stay inside its block. In a block of 64 bytes, offset 48 with size 16
// ends at 64 and fits, while size 20 ends at 68 and does not. A block index without a block passes
// here because there is no size to compare with.
bool VariableFits(const ReflectionVariable& v, const Reflection& reflection)
{
    if (v.block < 0 || v.block >= static_cast<int32_t>(reflection.blocks.size())) return true;  // dropped later
    // Added in 64 bits, since two large 32-bit values from the file could overflow.
    const int64_t end = static_cast<int64_t>(v.offset) + v.size;
    return v.offset >= 0 && v.size >= 0 && end <= reflection.blocks[static_cast<size_t>(v.block)].size;
}

bool Variables(RecordReader& r, Reflection* out)
{
    int32_t count;
    size_t at;
    if (!r.Table(8, 32, 32, "variable", &count, &at)) return false;
    out->variables.resize(static_cast<size_t>(count));
    for (ReflectionVariable& v : out->variables) {
        if (!r.Name(at, &v.name)) return false;
        v.block = r.S32(at + 4);
        v.offset = r.S32(at + 8);
        v.size = r.S32(at + 12);
        v.type = r.S32(at + 16);
        v.columns = r.S32(at + 20);
        v.rows = r.S32(at + 24);
        v.elements = r.S32(at + 28);
        if (!VariableFits(v, *out)) return r.Fail("variable \"" + v.name + "\" leaves its constant block");
        // An element count of zero is accepted; only a negative one is refused.
        if (v.columns < 1 || v.columns > 4 || v.rows < 1 || v.rows > 4 || v.elements < 0)
            return r.Fail("variable \"" + v.name + "\" has an impossible shape");
        at += 32;
    }
    return true;
}

bool Samplers(RecordReader& r, Reflection* out)
{
    int32_t count;
    size_t at;
    if (!r.Table(12, 36, 12, "sampler", &count, &at)) return false;
    out->samplers.resize(static_cast<size_t>(count));
    for (ReflectionSampler& s : out->samplers) {
        if (!r.Name(at, &s.name)) return false;
        s.reg = r.S32(at + 4);
        at += 12;
    }
    return true;
}

bool Inputs(RecordReader& r, Reflection* out)
{
    int32_t count;
    size_t at;
    if (!r.Table(20, 44, 20, "input", &count, &at)) return false;
    out->inputs.resize(static_cast<size_t>(count));
    for (ReflectionInput& i : out->inputs) {
        if (!r.Name(at, &i.semantic)) return false;
        i.index = r.S32(at + 4);
        at += 20;
    }
    return true;
}

}  // namespace

// The output is reset first, and the header size is checked before any word is read. The && chain
// stops at the first failure, so the error describes that one, and tables parsed before it stay in
// the output. Blocks must come before Variables.
bool Reflection_Parse(const uint8_t* record, size_t available, Reflection* out, std::string* error)
{
    *out = Reflection();
    RecordReader r(record, available, error);
    if (available < kHeaderBytes) return r.Fail("the header lies outside the file");
    return Blocks(r, out) && Variables(r, out) && Samplers(r, out) && Inputs(r, out) && r.Program(&out->program);
}

// The position in the name list plus one is the VertexUsage value, so the list must keep the
// enum's order: "COLOR" sits at index 1 and gives USAGE_COLOR, 2. Case is ignored, and a semantic
// not in the list counts as a texture coordinate.
int32_t Reflection_Usage(const std::string& semantic)
{
    static constexpr const char* kNames[] = {"POSITION", "COLOR",    "NORMAL",     "TEXCOORD",  "BLENDWEIGHT", "BLENDINDICES",
                                             "PSIZE",    "TANGENT",  "BINORMAL",   "TESSFACTOR", "POSITIONT",  "FOG"};
    for (int32_t i = 0; i < 12; ++i)
        if (strcasecmp(semantic.c_str(), kNames[i]) == 0) return i + 1;
    return USAGE_TEXCOORD;
}
