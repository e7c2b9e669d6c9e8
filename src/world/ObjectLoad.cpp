// The OBJT chunk: object types with their physics settings and event
// tables. The chunk comes from outside, so every count, offset, name and
// code index is checked before use, and parent loops are refused: a damaged
// chunk stops the start with a message that names the object and field.
#include "world/ObjectLoad.h"

#include "startup/GameHeader.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "world/ObjectType.h"

#include <cstring>
#include <string>

namespace {

// Object_LinkAndBuildEvents leaves parent indices from 100000 up unlinked. The loop check uses the
// same limit; with a different one it would judge chains other than those that get linked.
constexpr int32_t kParentIndexLimit = 100000;

float ReadF32(const uint8_t* at)
{
    // The bits are copied with memcpy because reading an integer through a float pointer is
    // undefined; 0x3F800000 becomes 1.0.
    const uint32_t bits = Wad_ReadU32(at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

int32_t SpriteIndexOf(uint32_t raw)
{
    // The top bit is dropped only when bits 28 to 30 are all clear: 0x80000005 becomes 5, while
    // 0xFFFFFFFF stays whole and ends as -1.
    if (!(raw & 0x70000000u)) raw &= 0x7FFFFFFFu;
    return static_cast<int32_t>(raw);
}

// Reads one object record at a time. LoadRecord sets m_index and m_name for the record in hand,
// and Fail builds its message from them, so a single reader serves the whole chunk as long as
// records are read one after another.
class ObjtReader {
public:
    explicit ObjtReader(uint8_t version) : m_version(version) {}

    bool LoadRecord(CObjectType* type, uint32_t offset)
    {
        m_index = static_cast<uint32_t>(type->m_index);
        // Cleared first, so a failure before the new name is read does not carry the previous
        // object's name.
        m_name.clear();
        // The fixed part is nine 4-byte fields, the last at offset 32, hence 36 bytes.
        const uint8_t* r = At(offset, 36, "record");
        if (!r) return false;
        bool ok;
        // The ok flag separates a record without a name (null, accepted) from a name that runs
        // past the end of the file.
        const char* name = Wad_Text(Wad_ReadU32(r), &ok);
        if (!ok) return Fail("name", "is not terminated inside the file");
        if (name) m_name = name;
        // Reset empties the name, lists and events, so it has to come before the fields are filled
        // in.
        type->Reset();
        type->m_name = m_name;
        type->m_spriteIndex = SpriteIndexOf(Wad_ReadU32(r + 4));
        SetFlag(type, OBJECT_VISIBLE, Wad_ReadU32(r + 8));
        SetFlag(type, OBJECT_MANAGED, Wad_ReadU32(r + 12));
        SetFlag(type, OBJECT_SOLID, Wad_ReadU32(r + 16));
        type->m_depth = Wad_ReadI32(r + 20);
        SetFlag(type, OBJECT_PERSISTENT, Wad_ReadU32(r + 24));
        type->m_parentIndex = Wad_ReadI32(r + 28);
        type->m_maskIndex = Wad_ReadI32(r + 32);
        // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap round to
        // the start of the file.
        uint64_t events = static_cast<uint64_t>(offset) + 36;
        // Up to version 5 the event table follows the fixed part directly. Later versions put the
        // physics block between them, and LoadPhysics moves the position past it.
        if (m_version > 5 && !LoadPhysics(type, offset, &events)) return false;
        return LoadEvents(type, events);
    }

private:
    static void SetFlag(CObjectType* type, uint32_t flag, uint32_t value)
    {
        // A zero clears the flag too, so the result does not depend on what the flags held before.
        if (value) {
            type->m_flags |= flag;
        } else {
            type->m_flags &= ~flag;
        }
    }

    // Passes on the result of Wad_Fail, so a check can report and return false in one statement.
    bool Fail(const char* field, const char* problem) const
    {
        if (m_name.empty()) return Wad_Fail("Damaged game file: object %u: %s %s\n", m_index, field, problem);
        return Wad_Fail("Damaged game file: object %u (%s): %s %s\n", m_index, m_name.c_str(), field, problem);
    }

    const uint8_t* At(uint64_t offset, uint64_t bytes, const char* field) const
    {
        // Offset 0 counts as missing and is reported apart from an offset past the end. At reports
        // by itself, so its callers just return false.
        const uint8_t* at = offset ? Wad_At(offset, bytes) : nullptr;
        if (!at) Fail(field, offset ? "lies outside the file" : "has offset 0");
        return at;
    }

    bool LoadPhysics(CObjectType* type, uint32_t offset, uint64_t* events)
    {
        const bool newer = m_version >= 9;
        // Version 9 adds three 4-byte fields after the vertex count (friction, awake, kinematic),
        // which takes the block from 36 to 48 bytes.
        const uint8_t* p = At(static_cast<uint64_t>(offset) + 36, newer ? 48 : 36, "physics block");
        if (!p) return false;
        type->m_usesPhysics = Wad_ReadU32(p) != 0;
        type->m_sensor = Wad_ReadU32(p + 4) != 0;
        type->m_collisionShape = Wad_ReadU32(p + 8);
        type->m_density = ReadF32(p + 12);
        type->m_restitution = ReadF32(p + 16);
        type->m_collisionGroup = Wad_ReadI32(p + 20);
        type->m_linearDamping = ReadF32(p + 24);
        type->m_angularDamping = ReadF32(p + 28);
        const uint32_t count = Wad_ReadU32(p + 32);
        // Blocks older than version 9 lack these three fields and get friction 0.2, awake and not
        // kinematic.
        type->m_friction = newer ? ReadF32(p + 36) : 0.2f;
        type->m_awake = newer ? Wad_ReadU32(p + 40) != 0 : true;
        type->m_kinematic = newer && Wad_ReadU32(p + 44) != 0;
        // The vertices follow the block: 36 + 48 = 84 from version 9 on, 36 + 36 = 72 before.
        const uint64_t verticesAt = static_cast<uint64_t>(offset) + (newer ? 84 : 72);
        // The product is 64-bit: a count of 0x20000000 asks for 4 GiB, where 32 bits would give 0
        // and pass. The check also stands before the resize, so a damaged count cannot cause a
        // huge allocation.
        const uint8_t* v = Wad_At(verticesAt, 8ull * count);
        if (!v) return Fail("vertex count", "does not fit in the file");
        type->m_vertices.resize(count);
        for (uint32_t i = 0; i < count; ++i) type->m_vertices[i] = {ReadF32(v + 8 * i), ReadF32(v + 8 * i + 4)};
        *events = verticesAt + 8ull * count;
        return true;
    }

    bool LoadEvents(CObjectType* type, uint64_t at)
    {
        const uint8_t* table = Wad_At(at, 4);
        if (!table) return Fail("event table", "lies outside the file");
        const uint32_t kinds = Wad_ReadU32(table);
        // Covers the whole offset array at once, so the loop below can read each entry without a
        // check of its own.
        if (!Wad_At(at + 4, 4ull * kinds)) return Fail("event kind count", "does not fit in the file");
        for (uint32_t k = 0; k < kinds; ++k) {
            // The position in the table is the event kind; the fifth list, k = 4, holds the
            // collision events.
            const uint8_t* list = At(Wad_ReadU32(table + 4 + 4 * k), 4, "event list");
            if (!list || !LoadEventList(type, static_cast<int32_t>(k), list)) return false;
        }
        return true;
    }

    bool LoadEventList(CObjectType* type, int32_t kind, const uint8_t* list)
    {
        const uint32_t count = Wad_ReadU32(list);
        // Only a pointer is at hand here, not an offset, so the range is tested with Wad_Contains.
        if (!Wad_Contains(list + 4, 4ull * count)) return Fail("event count", "does not fit in the file");
        for (uint32_t e = 0; e < count; ++e) {
            const uint8_t* record = At(Wad_ReadU32(list + 4 + 4 * e), 12, "event record");
            if (!record) return false;
            // Stays null for a record without code; the event is added all the same.
            CCodeObject* code = nullptr;
            if (!EventCode(record, &code)) return false;
            // The final true gives the code object to the event, which deletes it in its
            // destructor.
            type->AddEvent(kind, Wad_ReadI32(record), code, true);
        }
        return true;
    }

    bool EventCode(const uint8_t* record, CCodeObject** code)
    {
        const char* field = nullptr;
        const char* problem = nullptr;
        // The right side runs only after the call has failed, and by then field and problem are
        // filled in.
        return Event_ReadRecordCode(record, code, &field, &problem) || Fail(field, problem);
    }

    uint8_t m_version;
    uint32_t m_index = 0;
    std::string m_name;
};

// Refuses parents that lead back to the type (itself, pairs, rings).
bool CheckParentLoops(const std::vector<CObjectType*>& types)
{
    std::vector<uint8_t> state(types.size(), 0);  // 0 unseen, 1 on the walk, 2 ends
    // A parent index out of range counts as no parent and ends the walk.
    auto typeAt = [&](int32_t index) -> CObjectType* {
        if (index < 0 || index >= kParentIndexLimit || static_cast<size_t>(index) >= types.size()) return nullptr;
        return types[static_cast<size_t>(index)];
    };
    for (CObjectType* start : types) {
        if (!start || state[static_cast<size_t>(start->m_index)]) continue;
        std::vector<CObjectType*> walk;
        CObjectType* t = start;
        // The walk ends at a missing parent, at a type marked 2 by an earlier walk, or at one
        // marked 1 by this walk. With 0 -> 1 -> 0, both get mark 1 and the return to 0 shows the
        // loop.
        for (; t && state[static_cast<size_t>(t->m_index)] == 0; t = typeAt(t->m_parentIndex)) {
            state[static_cast<size_t>(t->m_index)] = 1;
            walk.push_back(t);
        }
        if (t && state[static_cast<size_t>(t->m_index)] == 1) {
            return Wad_Fail("Damaged game file: object %d (%s): parent %d leads back to it\n", t->m_index,
                            t->m_name.c_str(), t->m_parentIndex);
        }
        // Once a walk has ended well its types turn to 2, so a later walk that meets them stops
        // there, and a 1 can come only from the current walk.
        for (CObjectType* w : walk) state[static_cast<size_t>(w->m_index)] = 2;
    }
    return true;
}

// Takes the index after the last one in the file: with 12 entries it becomes object 12 and
// g_ObjectCount becomes 13. It is added after linking, so it takes no part in the event passes.
void AddInternalObject(uint32_t count)
{
    auto* internal = new CObjectType(static_cast<int32_t>(count));
    internal->m_name = "__QZInternalObject__" + std::to_string(count);
    Object_AddOwned(internal);
    g_InternalObjectIndex = static_cast<int32_t>(count);
    g_ObjectCount = static_cast<int32_t>(count) + 1;
}

}  // namespace

bool Event_ReadRecordCode(const uint8_t* record, CCodeObject** code, const char** field, const char** problem)
{
    // The first action's code index (the action count is not read).
    const uint32_t actionOffset = Wad_ReadU32(record + 8);
    // On the true returns without code, *code is not written, so the caller has to set it to null
    // beforehand.
    if (!actionOffset) return true;
    const uint8_t* action = Wad_At(actionOffset, 36);
    if (!action) {
        *field = "event action";
        *problem = "lies outside the file";
        return false;
    }
    const int32_t index = Wad_ReadI32(action + 32);
    // Tested before the range check, which would otherwise refuse -1 as damage. Without a code
    // chunk the index is ignored.
    if (index == -1 || !g_WadFile.hasCode) return true;
    if (index < 0 || static_cast<uint32_t>(index) >= g_WadFile.codeCount) {
        *field = "event code index";
        *problem = "lies outside CODE";
        return false;
    }
    *code = new CCodeObject(index);
    return true;
}

bool OBJT_Load(const WadChunk& chunk)
{
    // Types from an earlier load go first. If this load fails, the types made so far stay owned
    // until the next Object_FreeAll.
    Object_FreeAll();
    if (!chunk.Need(0, 4, "the object count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    // Keeping the count below INT32_MAX lets AddInternalObject store count + 1 in an int32_t
    // without overflow.
    if (count >= static_cast<uint32_t>(INT32_MAX) || !chunk.Need(4, 4ull * count, "the object list")) return false;
    ObjtReader reader(g_GameHeader.version);
    std::vector<CObjectType*> types(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4 * i);
        // An offset of 0 leaves a gap: no type gets this index, and the later types keep their
        // numbers.
        if (!offset) continue;
        auto* type = new CObjectType(static_cast<int32_t>(i));
        // Handed to the owner list before it is read, so a record that fails halfway is still
        // freed.
        Object_AddOwned(type);
        if (!reader.LoadRecord(type, offset)) return false;
        if (type->m_flags & OBJECT_MANAGED) g_ObjectsManaged = true;
        types[i] = type;
    }
    // Has to pass before linking: the event passes follow m_parent until it is null, and a ring of
    // parents would keep them going for ever. Linking itself waits until all records are read, as
    // a parent may come later in the list.
    if (!CheckParentLoops(types)) return false;
    Object_LinkAndBuildEvents();
    AddInternalObject(count);
    return true;
}
