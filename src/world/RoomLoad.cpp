// The ROOM chunk: one template per room record. The chunk comes from
// outside, so every count, offset, name and code index is checked before
// use; a damaged record stops the start with a message naming the room.
#include "world/Room.h"

#include "startup/GameHeader.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Each size reaches just past the last field read from its record: an instance's pre-create code
// index at byte 44 and a view's object at byte 52, four bytes each. A field read further on needs
// the size raised with it, as At checks only this many bytes.
constexpr uint32_t kInstanceRecordSize = 48;
constexpr uint32_t kViewRecordSize = 56;

float ReadRoomF32(const uint8_t* at)
{
    // The bits are assembled as a whole number and copied over, since reading the bytes through a
    // float pointer could break the alignment and aliasing rules.
    const uint32_t bits = Wad_ReadU32(at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Whole numbers from the record's floats; NaN and huge values give 0.
int32_t Truncated(float f)
{
    // The test is negated so that NaN, for which every comparison is false, also gives 0. The
    // limit is 2 to the power 31, beyond which the cast to int32_t would be undefined.
    if (!(std::fabs(f) < 2147483648.0f)) return 0;
    return static_cast<int32_t>(f);
}

// Reads one room record into a CRoom. Each step returns false on damage and Read passes that up at
// once, so a room may be left half filled when the load stops. The name is kept here so that later
// messages can show it.
class RoomReader {
public:
    RoomReader(uint32_t index) : m_index(index) {}

    bool Read(CRoom* room, uint32_t offset)
    {
        // The fixed part of a record is 60 bytes, its last field being the creation order offset
        // at byte 56, so this one check covers every read through r below.
        const uint8_t* r = At(offset, 60, "record");
        if (!r) return false;
        bool ok;
        // A null text with ok still set is accepted: the room then keeps an empty name, and
        // messages identify it by index alone.
        const char* name = Wad_Text(Wad_ReadU32(r), &ok);
        if (!ok) return Fail("name", "is not terminated inside the file");
        if (name) m_name = name;
        const char* caption = Wad_Text(Wad_ReadU32(r + 4), &ok);
        if (!ok) return Fail("caption", "is not terminated inside the file");
        room->Reset();
        room->name = m_name;
        room->caption = caption ? caption : "";
        room->width = Wad_ReadI32(r + 8);
        room->height = Wad_ReadI32(r + 12);
        room->speed = Wad_ReadI32(r + 16);
        room->persistent = Wad_ReadU32(r + 20) != 0;
        // Index -1 stands for no creation code and leaves the pointer null.
        if (!Code(Wad_ReadI32(r + 32), &room->creationCode, "creation code index")) return false;
        // Code allocates a fresh object for this room, so the room is marked as its owner.
        // Instance codes go through RegisteredCode and get no such mark.
        if (room->creationCode) room->ownsCreationCode = true;
        // The low bits are switches and the upper 16 bits are the level. For example 0x00030005
        // gives viewsEnabled true, flag1 false, clearFlag false (bit 2 counts in reverse) and
        // level 3.
        const uint32_t flags = Wad_ReadU32(r + 36);
        room->viewsEnabled = (flags & 1) != 0;
        room->flag1 = (flags & 2) != 0;
        room->clearFlag = (flags & 4) == 0;
        room->level = static_cast<int16_t>(flags >> 16);
        // The physics fields lie beyond the 60 bytes checked above and are looked for only from
        // version 6 on, so an older file's record is not required to have them.
        if (g_GameHeader.version >= 6 && !Physics(room, offset)) return false;
        // Backgrounds and tiles in these older lists are not converted: an absent or empty list
        // passes, and a single entry stops the load.
        if (!Empty(Wad_ReadU32(r + 40), "background list", "Background found")) return false;
        if (!Views(room, Wad_ReadU32(r + 44)) || !Instances(room, Wad_ReadU32(r + 48))) return false;
        if (!Empty(Wad_ReadU32(r + 52), "tile list", "Room tiles found")) return false;
        // The level decides which later parts are read: layers from 2, sequences from 3, the
        // creation order from 4. A level 3 room therefore reads layers and sequences but leaves
        // byte 56 alone.
        if (room->level > 3 && !CreationOrder(room, Wad_ReadU32(r + 56))) return false;
        if (room->level < 2) return true;
        return Layers(room, offset, room->level);
    }

private:
    bool Fail(const char* field, const char* problem) const
    {
        // The name is empty until Read has fetched it, so damage to the record offset or to the
        // name itself is reported by index only.
        if (m_name.empty()) return Wad_Fail("Damaged game file: room %u: %s %s\n", m_index, field, problem);
        return Wad_Fail("Damaged game file: room %u (%s): %s %s\n", m_index, m_name.c_str(), field, problem);
    }

    bool RepeatedId(int32_t id) const
    {
        return Wad_Fail("Damaged game file: room %u (%s): instance id %d is repeated\n", m_index, m_name.c_str(), id);
    }

    // The offset is 64 bits wide so that callers can add to a 32-bit file offset without wrapping:
    // 0xFFFFFFF0 plus 60 must land outside the file, not near its start.
    const uint8_t* At(uint64_t offset, uint64_t bytes, const char* field) const
    {
        const uint8_t* at = offset ? Wad_At(offset, bytes) : nullptr;
        if (!at) Fail(field, offset ? "lies outside the file" : "has offset 0");
        return at;
    }

    // A count-prefixed list: the count, with the entries inside the file.
    bool List(uint32_t offset, uint32_t entrySize, const char* field, uint32_t* count, const uint8_t** entries) const
    {
        *count = 0;
        *entries = nullptr;
        // Offset 0 means the list is absent. It reads as count 0 with null entries and counts as
        // success, so the callers' loops simply do not run.
        if (!offset) return true;
        const uint8_t* list = At(offset, 4, field);
        if (!list) return false;
        *count = Wad_ReadU32(list);
        // The product is taken in 64 bits: a count of 0x40000001 with 4-byte entries would wrap to
        // 4 in 32 bits and pass. Only the entries themselves are covered; where they are offsets,
        // the records they lead to need their own check.
        if (!Wad_At(static_cast<uint64_t>(offset) + 4, static_cast<uint64_t>(entrySize) * *count))
            return Fail(field, "count does not fit in the file");
        *entries = list + 4;
        return true;
    }

    bool Empty(uint32_t offset, const char* field, const char* found) const
    {
        uint32_t count;
        const uint8_t* entries;
        if (!List(offset, 4, field, &count, &entries)) return false;
        if (count) return Wad_Fail("%s\n", found);
        return true;
    }

    bool Code(int32_t index, CCodeObject** code, const char* field) const
    {
        *code = nullptr;
        // Without a code chunk every index is accepted and yields no code, so such a file still
        // loads its rooms.
        if (index == -1 || !g_WadFile.hasCode) return true;
        // The negative test comes first because the cast would turn a negative index into a large
        // unsigned one.
        if (index < 0 || static_cast<uint32_t>(index) >= g_WadFile.codeCount) return Fail(field, "lies outside CODE");
        *code = new CCodeObject(index);
        return true;
    }

    // Applies the same index rules as Code, but gets the object through Code_Register and
    // Code_GetRegistered in place of a new allocation.
    bool RegisteredCode(int32_t index, CCodeObject** code, const char* field) const
    {
        *code = nullptr;
        if (index == -1 || !g_WadFile.hasCode) return true;
        if (index < 0 || static_cast<uint32_t>(index) >= g_WadFile.codeCount) return Fail(field, "lies outside CODE");
        *code = Code_GetRegistered(Code_Register(index));
        return true;
    }

    bool Physics(CRoom* room, uint32_t offset) const
    {
        // These 32 bytes follow the fixed 60 and end at byte 92, where Layers picks up.
        const uint8_t* p = At(static_cast<uint64_t>(offset) + 60, 32, "physics fields");
        if (!p) return false;
        room->physicsWorld = Wad_ReadU32(p) != 0;
        // The room holds gravity in whole numbers, so a stored 9.8 becomes 9 and 0.5 becomes 0;
        // pixelsToMetres keeps its fraction.
        room->gravityX = Truncated(ReadRoomF32(p + 20));
        room->gravityY = Truncated(ReadRoomF32(p + 24));
        room->pixelsToMetres = ReadRoomF32(p + 28);
        return true;
    }

    bool Views(CRoom* room, uint32_t offset) const
    {
        uint32_t count;
        const uint8_t* entries;
        if (!List(offset, 4, "view list", &count, &entries)) return false;
        // Entries past kRoomViewCount are ignored because the room's view array is fixed. Views
        // the file does not list keep what Reset left in them.
        for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kRoomViewCount); ++i) {
            const uint8_t* v = At(Wad_ReadU32(entries + 4 * i), kViewRecordSize, "view record");
            if (!v) return false;
            CView& view = room->views[i];
            view.visible = Wad_ReadU32(v) != 0;
            view.x = static_cast<float>(Wad_ReadI32(v + 4));
            view.y = static_cast<float>(Wad_ReadI32(v + 8));
            view.width = static_cast<float>(Wad_ReadI32(v + 12));
            view.height = static_cast<float>(Wad_ReadI32(v + 16));
            view.portX = Wad_ReadI32(v + 20);
            view.portY = Wad_ReadI32(v + 24);
            view.portWidth = Wad_ReadI32(v + 28);
            view.portHeight = Wad_ReadI32(v + 32);
            view.hborder = Wad_ReadI32(v + 36);
            view.vborder = Wad_ReadI32(v + 40);
            view.hspeed = Wad_ReadI32(v + 44);
            view.vspeed = Wad_ReadI32(v + 48);
            view.object = Wad_ReadI32(v + 52);
            view.angle = 0;
        }
        return true;
    }

    bool Instances(CRoom* room, uint32_t offset) const
    {
        uint32_t count;
        const uint8_t* entries;
        if (!List(offset, 4, "instance list", &count, &entries)) return false;
        // List has already shown that four bytes per entry exist in the file, so a damaged count
        // cannot ask for memory out of proportion to the file's size.
        room->records.reserve(count);
        std::unordered_set<int32_t> ids;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = At(Wad_ReadU32(entries + 4 * i), kInstanceRecordSize, "instance record");
            if (!r) return false;
            RoomInstanceRecord rec;
            rec.x = Wad_ReadI32(r);
            rec.y = Wad_ReadI32(r + 4);
            rec.objectIndex = Wad_ReadI32(r + 8);
            rec.id = Wad_ReadI32(r + 12);
            // Two instances under one id would share an id-map entry.
            if (!ids.insert(rec.id).second) return RepeatedId(rec.id);
            if (!RegisteredCode(Wad_ReadI32(r + 16), &rec.creationCode, "instance creation code index")) return false;
            rec.xScale = ReadRoomF32(r + 20);
            rec.yScale = ReadRoomF32(r + 24);
            rec.imageSpeed = ReadRoomF32(r + 28);
            rec.imageIndex = Wad_ReadI32(r + 32);
            rec.colour = Wad_ReadU32(r + 36);
            rec.angle = ReadRoomF32(r + 40);
            if (!RegisteredCode(Wad_ReadI32(r + 44), &rec.preCreateCode, "instance pre-create code index")) return false;
            room->records.push_back(rec);
        }
        return true;
    }

    bool CreationOrder(CRoom* room, uint32_t offset) const
    {
        uint32_t count;
        const uint8_t* entries;
        if (!List(offset, 4, "creation order", &count, &entries)) return false;
        room->creationOrder.reserve(count);
        for (uint32_t i = 0; i < count; ++i) room->AddCreationOrder(Wad_ReadI32(entries + 4 * i));
        return true;
    }

    // Layers and sequences are read by the layer and sequence subsystems;
    // without them a room that has any is refused whole.
    bool Layers(CRoom* room, uint32_t offset, int32_t level) const
    {
        // Byte 92 is 60 fixed bytes plus 32 of physics. The layer list offset stands there, and
        // from level 3 the sequence list offset follows, hence 8 bytes rather than 4.
        const uint8_t* r = At(static_cast<uint64_t>(offset) + 92, level >= 3 ? 8 : 4, "layer fields");
        if (!r) return false;
        uint32_t count;
        const uint8_t* entries;
        if (!List(Wad_ReadU32(r), 4, "layer list", &count, &entries)) return false;
        // The hook gets the list's file offset and reads the layers itself. It is called for an
        // empty or absent list too; without it, only an empty list is accepted.
        if (Layer_Hooks().buildRoomLayers) {
            if (!Layer_Hooks().buildRoomLayers(room, m_index, Wad_ReadU32(r))) return false;
        } else if (count) {
            return Fail("layer list", "is not empty: room layers cannot be read by this build yet");
        }
        if (level < 3) return true;
        if (!List(Wad_ReadU32(r + 4), 4, "sequence list", &count, &entries)) return false;
        if (!count) return true;
        if (!Layer_Hooks().addRoomSequences)
            return Fail("sequence list", "is not empty: room sequences cannot be read by this build yet");
        // The hook takes a plain int32_t array, so the entries are decoded into one first. The
        // count is at least 1 here.
        std::vector<int32_t> sequences(count);
        for (uint32_t i = 0; i < count; ++i) sequences[i] = Wad_ReadI32(entries + 4 * i);
        Layer_Hooks().addRoomSequences(room, sequences.data(), count);
        return true;
    }

    uint32_t m_index;
    std::string m_name;
};

}  // namespace

// Fills two tables side by side, templates and names, both indexed by room number. On failure it
// returns at once, leaving the rooms read so far in place.
bool ROOM_Load(const WadChunk& chunk)
{
    Room_FreeAll();
    if (!chunk.Need(0, 4, "the room count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    // Keeping the count below INT32_MAX lets every room index fit the int32_t used for rooms
    // elsewhere, and the 64-bit product keeps the size check from wrapping.
    if (count >= static_cast<uint32_t>(INT32_MAX) || !chunk.Need(4, 4ull * count, "the room list")) return false;
    g_Rooms.templates.assign(count, nullptr);
    g_Rooms.names.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4 * i);
        // An offset of 0 leaves a null template and an empty name. The slot is kept so that the
        // rooms after it hold their numbers.
        if (!offset) continue;
        auto* room = new CRoom();
        // The room enters the table before it is read, so one that fails half way is still
        // reachable through g_Rooms and not leaked.
        g_Rooms.templates[i] = room;
        RoomReader reader(i);
        if (!reader.Read(room, offset)) return false;
        g_Rooms.names[i] = room->name;
    }
    // Called once every template is complete, so the hook can look at all rooms together.
    if (Room_ViewHooks().templatesLoaded) Room_ViewHooks().templatesLoaded();
    // Global scripts run before the game starts and may add instance
    // records: their ids start above every placed one already.
    Instance_ResetIds();
    return true;
}
