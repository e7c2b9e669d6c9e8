#include "rollback/RollbackFuzz.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/Error.h"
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
    Saved s{b.Copy(), std::vector<uint8_t>(aux, aux + auxSize)};
    std::free(aux);
    return s;
}

// The whole saved state around instance data: frame 1, room 0.
std::vector<uint8_t> Framed(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out(12 + size, 0);
    out[0] = 1;
    if (size) std::memcpy(out.data() + 12, data, size);
    return out;
}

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
    const Saved seed = SaveRoom();
    const std::vector<uint8_t> copy(data, data + size);  // exactly sized: a read past it is a fault
    const bool loaded = Caught([&] {
        StateReader r(copy.data(), copy.size());
        return Rollback_ReadInstances(r, seed.aux.data(), static_cast<int32_t>(seed.aux.size()));
    });
    if (loaded) SaveRoom();
    const std::vector<uint8_t> orig = Framed(seed.bytes.data(), seed.bytes.size());
    const std::vector<uint8_t> rollback = Framed(data, size);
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
    RValue_SetUndefined(&value);
    const bool read = Caught([&] {
        StateReader r(copy.data(), copy.size());
        RollbackReader reader({});
        return reader.ReadValue(r, nullptr, holder, &value);
    });
    if (read) {
        RollbackRoom_Set(holder, "value", value);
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
    ScriptArray_AddRef(a);
    RollbackRoom_Set(s, "again", RollbackRoom_ArrayValue(a));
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
