/*
 * Runs fuzzer bytes through the rollback code: the instance reader and state diff, the reader and
 * writer of single values, and the input encoder and decoder. Each run builds a RollbackWorld of
 * its own, copies the bytes and returns whether they were accepted, which is not a verdict on the
 * code under test. Script errors raised inside Caught count as refusal. The seed functions supply
 * well-formed starting bytes for the matching runs, two of them by saving a populated world or
 * struct with the real writer.
 */
#include "rollback/RollbackFuzz.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "rollback/RollbackInputs.h"
#include "vm/ValueMakers.h"
#include "rollback/RollbackReader.h"
#include "rollback/RollbackRoom.h"
#include "rollback/RollbackWriter.h"
#include "rollback/StateDiff.h"
#include "sequences/AnimCurve.h"
#include "vm/RefKind.h"
#include "world/Instance.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Saved {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> aux;
};

Saved SaveRoom()
{
    StateBytes b;
    uint8_t* aux = nullptr;
    int32_t auxSize = 0, count = 0;
    Rollback_WriteInstances(b, &aux, &auxSize, &count);
    // The writer hands over a malloc'd buffer, so it is copied into the vector and then released
    // with free.
    Saved s{b.Copy(), std::vector<uint8_t>(aux, aux + auxSize)};
    std::free(aux);
    return s;
}

// The whole saved state around instance data: frame 1, room 0.
std::vector<uint8_t> Framed(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out(12 + size, 0);
    out[0] = 1;
    // memcpy must not be given a null pointer even for zero bytes, and empty data may be null.
    if (size) std::memcpy(out.data() + 12, data, size);
    return out;
}

// A script error is an expected answer to damaged bytes and becomes false, just like a refusal by
// the code itself. Exceptions of other types pass through to the caller.
template <class Code>
bool Caught(Code code)
{
    try {
        return code();
    } catch (const ZAVOZIrorezedu&) {
        return false;
    }
}

}  // namespace

bool RollbackFuzz_Run(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    Console_SetOutputHook([](const char*) {});
    RollbackWorld world;
    RollbackRoom_Populate(RollbackWorld::Managed);
    // Saved before the load changes the room. Only the main bytes are fuzzed; the auxiliary bytes
    // always come from this save, and RollbackFuzz_Seed populates its room the same way, so its
    // seed fits them.
    const Saved seed = SaveRoom();
    const std::vector<uint8_t> copy(data, data + size);  // exactly sized: a read past it is a fault
    const bool loaded = Caught([&] {
        StateReader r(copy.data(), copy.size());
        return Rollback_ReadInstances(r, seed.aux.data(), static_cast<int32_t>(seed.aux.size()));
    });
    // Saving again walks the instances the load has just built; the bytes are thrown away. It
    // stands outside Caught, so a script error here is not hidden.
    if (loaded) SaveRoom();
    const std::vector<uint8_t> orig = Framed(seed.bytes.data(), seed.bytes.size());
    const std::vector<uint8_t> rollback = Framed(data, size);
    // Runs even after a failed load, so the diff meets damaged states that the reader refused.
    Caught([&] {
        StateDiff diff;
        diff.Run(orig.data(), static_cast<int32_t>(orig.size()), rollback.data(), static_cast<int32_t>(rollback.size()));
        return true;
    });
    Console_SetOutputHook(nullptr);
    return loaded;
}

bool RollbackFuzz_RunValue(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    RollbackWorld world;
    CScriptObject* holder = RollbackRoom_NewStruct();
    const std::vector<uint8_t> copy(data, data + size);
    RValue value;
    // Gives the cell a defined kind in case the read fails before it stores anything, since the
    // kind is tested at the end.
    RValue_SetUndefined(&value);
    const bool read = Caught([&] {
        StateReader r(copy.data(), copy.size());
        RollbackReader reader({});
        return reader.ReadValue(r, nullptr, holder, &value);
    });
    if (read) {
        RollbackRoom_Set(holder, "value", value);
        // Writes back what was read. An error here is swallowed and does not alter the return
        // value, which reports the read alone.
        Caught([&] {
            StateBytes b;
            RollbackWriter writer({});
            return writer.WriteValue(b, nullptr, &value);
        });
    }
    if (RValue_IsCounted(value.kind)) RValue_Free(&value);
    return read;
}

std::vector<uint8_t> RollbackFuzz_Seed()
{
    Thread_MarkMainThread();
    RollbackWorld world;
    RollbackRoom_Populate(RollbackWorld::Managed);
    return SaveRoom().bytes;
}

std::vector<uint8_t> RollbackFuzz_ValueSeed()
{
    Thread_MarkMainThread();
    RollbackWorld world;
    CScriptObject* s = RollbackRoom_NewStruct();
    RollbackRoom_SetNumber(s, "n", 2.5);
    RollbackRoom_SetString(s, "text", "prefs");
    ScriptArray* a = RollbackRoom_NewArray({1, 2});
    RollbackRoom_Set(s, "list", RollbackRoom_ArrayValue(a));
    // The same array goes under a second member, so the seed contains one array reached by two
    // paths; its count is raised for the second holder.
    ScriptArray_AddRef(a);
    RollbackRoom_Set(s, "again", RollbackRoom_ArrayValue(a));
    // The struct contains itself, which puts a cycle into the seed.
    RollbackRoom_SetObject(s, "me", s);
    RollbackRoom_SetRef(s, "who", REFKIND_INSTANCE, 100001);
    RollbackRoom_SetRef(s, "map", REFKIND_DS_MAP, 2);
    RollbackRoom_SetObject(s, "curve", RollbackRoom_NewCurve());
    RValue v;
    RValue_SetObject(&v, s);
    StateBytes b;
    RollbackWriter writer({});
    writer.WriteValue(b, nullptr, &v);
    return b.Copy();
}

namespace {

// A bounded reader over the fuzz bytes: zeros once they run out.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Zeros after the end let a short input still decode to a complete definition, and the loops
    // stay bounded by the counts read.
    uint8_t U8() { return at < size ? data[at++] : 0; }
    int32_t S32()
    {
        uint32_t v = 0;
        // Least significant byte first, the order in which RollbackFuzz_InputSeed writes its
        // numbers.
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(U8()) << (8 * k);
        return static_cast<int32_t>(v);
    }
    bool Left() const { return at < size; }
};

// The constants worth reaching: the keys, the mouse buttons and every sized source.
int32_t FuzzConstant(FuzzBytes& in)
{
    static const int32_t kSized[] = {32769, 32775, 32776, 32780, 32785, 32786, 32787, 32788,
                                     40960, 40961, 40962, 40963, 40964, 40965};
    // 0..199 stand for themselves, 200..239 pick from the table by remainder, and 240 and up take
    // four more bytes. So 200 gives 200 % 14 = 4, which is 32785.
    const uint8_t pick = in.U8();
    if (pick < 200) return pick;
    if (pick < 240) return kSized[pick % (sizeof kSized / sizeof kSized[0])];
    return in.S32();
}

// Reads a member count of 0 to 11, then for each member a label byte, a shape byte and its
// contents. Labels come from only 16 names, so a later member can set an earlier one again.
CScriptObject* FuzzDefinition(FuzzBytes& in)
{
    CScriptObject* s = RollbackRoom_NewStruct();
    const int32_t members = in.U8() % 12;
    for (int32_t m = 0; m < members; ++m) {
        const std::string label = "m" + std::to_string(in.U8() % 16);
        // 0 is a string, 1 to 4 a single number, 5 to 7 an array of up to 39 elements.
        const uint8_t shape = in.U8() % 8;
        if (shape == 0) {
            RollbackRoom_SetString(s, label.c_str(), "text");
        } else if (shape < 5) {
            RollbackRoom_SetNumber(s, label.c_str(), FuzzConstant(in));
        } else {
            ScriptArray* array = RollbackRoom_NewArray({});
            const int32_t n = in.U8() % 40;
            for (int32_t k = 0; k < n; ++k) {
                RValue v;
                // Shape 7 ends its array with a string, so a wrong type turns up after valid
                // numbers.
                if (shape == 7 && k == n - 1) RValue_InitString(&v, "x");
                else RValue_SetReal(&v, FuzzConstant(in));
                array->Push(&v);
                RValue_Free(&v);
            }
            RollbackRoom_Set(s, label.c_str(), RollbackRoom_ArrayValue(array));
        }
    }
    return s;
}

}  // namespace

bool RollbackFuzz_RunInput(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    Console_SetOutputHook([](const char*) {});
    RollbackWorld world;
    const std::vector<uint8_t> copy(data, data + size);
    FuzzBytes in{copy.data(), copy.size()};
    RollbackInputs& inputs = g_RollbackGame.inputs;
    // The inputs are global, so they are reset here and again at the end to keep one run from
    // influencing the next.
    inputs = RollbackInputs{};
    CScriptObject* definition = FuzzDefinition(in);
    const bool accepted = Caught([&] {
        Rollback_ParseInputDefinition(definition);
        // A definition that parses without an error but leaves no entries also counts as refused.
        return !inputs.definition.empty();
    });
    if (accepted) {
        const auto bytes = static_cast<size_t>(inputs.size);
        std::vector<int64_t> values(inputs.definition.size());
        // The order of reading matters to seeds: the definition, then four bytes for each entry,
        // then the previous block.
        for (int64_t& v : values) v = in.S32();
        std::vector<uint8_t> block(bytes), previous(bytes);
        Rollback_EncodeValues(inputs.definition, values.data(), block.data(), inputs.size);
        for (uint8_t& b : previous) b = in.U8();
        int32_t localSize = 0;
        Rollback_EncodeLocalInput(&localSize);
        // Decodes the block just encoded against a previous block of arbitrary bytes.
        Rollback_DecodeBlocks(inputs.definition, block.data(), previous.data(), inputs.size);
    }
    inputs = RollbackInputs{};
    Console_SetOutputHook(nullptr);
    return accepted;
}

std::vector<uint8_t> RollbackFuzz_InputSeed()
{
    // Laid out as FuzzDefinition reads it: label, shape, contents. In m1, shape 5 is an array and
    // 3 its length; 204 and 206 select table entries 8 and 10, which are 40960 and 40962.
    std::vector<uint8_t> seed = {4,                                // members
                                 0, 1, 32,                         // m0: space
                                 1, 5, 3, 37, 65, 200,             // m1: two keys and an axis
                                 2, 2, 204,                        // m2: room mouse x
                                 3, 3, 206};                       // m3: window mouse x
    // Values for the entries; -5 becomes FB FF FF FF.
    for (int32_t v : {1, 0, 1, 250, -5, 20000})
        for (int k = 0; k < 4; ++k) seed.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    // Bytes for the previous block, which reads zeros once these run out.
    for (uint8_t b : {0x01, 0x80, 0x00, 0xFF, 0x10, 0x20, 0x40, 0x00, 0x00, 0x01}) seed.push_back(b);
    return seed;
}
