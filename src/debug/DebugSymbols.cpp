/*
 * Builds the reply that describes the running game to the debugger: code objects, object types
 * with their events, scripts, function and variable names, creation codes and timelines.
 * Debug_WriteSymbolInfo calls one writer per section, each opening with a tag and a count, and
 * nothing but that order separates the sections. Counts known only after a walk are written as
 * placeholders and patched. The room and UI-layer sections share one CreationCodes, because
 * instance names are numbered across both. The variable-name section also leaves its upper bound
 * in the link state.
 */
#include "core/DebugConsole.h"
#include "core/VariableNames.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "flex/UILRLoad.h"
#include "startup/GameFile.h"
#include "startup/Scripts.h"
#include "startup/Timeline.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/ScriptEntry.h"
#include "world/Events.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSymbolCommand = 2;
constexpr uint32_t kSymbolVersion = 21;

enum : uint32_t {
    TAG_VER = 0x5645525F,
    TAG_CODE = 0x434F4445,
    TAG_OBJ = 0x4F424A5F,
    TAG_SCRT = 0x53435254,
    TAG_FUNC = 0x46554E43,
    TAG_CCOD = 0x43434F44,
    TAG_UICC = 0x55494343,
    TAG_TMLN = 0x544D4C4E,
};

// Code without bytecode has address 0, so callers can pass null or an unloaded code object
// straight through.
uint64_t CodeAddress(const CCodeObject* code)
{
    return code && code->m_bytecode ? reinterpret_cast<uint64_t>(code->m_bytecode->m_words) : 0;
}

uint32_t WriteCode(DebugReply& reply)
{
    reply.U32(TAG_CODE);
    const size_t at = reply.Placeholder();
    uint32_t n = 0;
    // The list's length is not known beforehand, so the count is patched in at the reserved offset
    // after the walk.
    for (const CCodeObject* code = Code_ListHead(); code; code = code->m_next, ++n) {
        reply.S32(code->m_codeIndex);
        reply.String(code->m_name);
    }
    reply.Patch(at, n);
    return n;
}

void WriteScripts(DebugReply& reply)
{
    reply.U32(TAG_SCRT);
    const int32_t n = Script_Count();
    reply.U32(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const CScriptEntry* script = Script_Get(i);
        const CCodeObject* code = script ? script->m_code : nullptr;
        // Each script index gets an entry, so position in the list is the index. An entry without
        // bytecode is shorter: the marker and a name, with no address pair, so a reader must test
        // the first word before reading on.
        if (code && code->m_bytecode) {
            // Clearing the top bit keeps the index non-negative: -1 would go out as 0x7FFFFFFF.
            reply.U32(uint32_t(code->m_codeIndex) & 0x7FFFFFFFu);
            reply.U64(CodeAddress(code));
            // The length is added to an integer address, so it counts bytes; the sum is the
            // address just past the code.
            reply.U64(CodeAddress(code) + uint64_t(code->m_bytecode->m_length));
            reply.String(script->m_name);
        } else {
            reply.U32(kDebugNone);
            reply.String(script ? script->m_name : "<unused>");
        }
    }
}

void WriteFunctionAndVariableNames(DebugReply& reply)
{
    reply.U32(TAG_FUNC);
    const int32_t functions = Function_Count();
    reply.U32(uint32_t(functions));
    for (int32_t i = 0; i < functions; ++i) {
        const FunctionEntry* entry = Function_GetEntry(i);
        // A missing entry still sends a string, "<null>", so later functions keep their positions.
        reply.String(entry ? entry->name : nullptr);
    }
    const int32_t names = VariableNames_Count();
    {
        DebugCountScope count(reply);
        for (int32_t i = 0; i < names; ++i) {
            const char* name = Variable_GetName(kUserVariableBase + i);
            // Ids without a name are left out, which is why each pair carries its id and the count
            // is gathered on the way.
            if (!name) continue;
            reply.S32(kUserVariableBase + i);
            reply.String(name);
            count.Add();
        }
    }
    // The first id past the range walked above: with 3 names it is kUserVariableBase + 3, even if
    // one of the three had no name and was skipped.
    Debug_Link().nameThreshold = kUserVariableBase + names;
}

// --- Object types ------------------------------------------------------------------------

constexpr int32_t kEventKinds = 15;

// Writes the events of one kind as a counted list. Entries with hash 0, no event or no code are
// passed over and not counted, so the patched count matches what was written.
void WriteEvents(const CObjectType* object, int32_t kind, DebugReply& reply)
{
    DebugCountScope count(reply);
    for (const CEventMap::Entry& e : object->m_events.Entries()) {
        if (e.hash == 0 || !e.value || Event_KeyKind(e.key) != kind) continue;
        const CCodeObject* code = e.value->code;
        if (!code) continue;
        reply.S32(Event_KeyNumber(e.key));
        reply.S32(code->m_codeIndex);
        reply.U64(CodeAddress(code));
        reply.String(code->m_name);
        count.Add();
    }
}

struct ObjectWalk {
    DebugReply* reply;
    uint32_t count;
};

// Callback for Object_ForEach; the context brings the reply and the running count that
// WriteObjectTypes patches in after the walk.
void WriteObjectType(CObjectType* object, void* context)
{
    auto* walk = static_cast<ObjectWalk*>(context);
    DebugReply& reply = *walk->reply;
    reply.S32(object->m_index);
    reply.U32(object->m_flags);
    reply.S32(object->m_spriteIndex);
    reply.S32(object->m_maskIndex);
    reply.S32(object->m_depth);
    reply.S32(object->m_parentIndex);
    reply.String(object->m_name.c_str());
    // A kind without events still writes a zero count, as the reader can tell the lists apart only
    // by position.
    for (int32_t kind = 0; kind < kEventKinds; ++kind) WriteEvents(object, kind, reply);
    ++walk->count;
}

void WriteObjectTypes(DebugReply& reply)
{
    reply.U32(TAG_OBJ);
    const size_t at = reply.Placeholder();
    ObjectWalk walk{&reply, 0};
    Object_ForEach(WriteObjectType, &walk);
    reply.Patch(at, walk.count);
}

// --- Creation codes ----------------------------------------------------------------------

// The name of the n-th instance creation code: the debug-information file's
// INST entry n points at a record whose first word is the name's offset.
// Anything that leaves the file, and no file at all, gives "<null>".
class InstanceNames {
public:
    InstanceNames() : m_image(DebugInfo_Image())
    {
        const DebugInfoTables& t = Game_DebugInfo();
        // Without an instance table m_count stays 0, and Name gives null for whatever number it is
        // asked.
        if (!t.instances) return;
        m_count = t.instanceCount;
        // Kept as an offset into the image, so that Word can check each read against the image's
        // size.
        m_entries = size_t(t.instances - Base());
    }

    const char* Name(uint32_t n) const
    {
        if (n >= m_count) return nullptr;
        // Two hops: with m_entries 100 and n 3, the word at 112 is the record's offset, and the
        // word at that offset is the name's. The sum is made in 64 bits so that a large n cannot
        // wrap.
        const uint64_t entry = m_entries + 4ull * n;
        uint32_t record = 0, name = 0;
        if (!Word(entry, &record) || !Word(record, &name) || name == 0 || name >= m_image.size()) return nullptr;
        const char* text = reinterpret_cast<const char*>(Base()) + name;
        // The terminator must lie inside the image, because DebugReply::String measures the text
        // with strlen.
        return memchr(text, 0, m_image.size() - name) ? text : nullptr;
    }

private:
    const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(m_image.data()); }
    bool Word(uint64_t at, uint32_t* out) const
    {
        if (at + 4 > m_image.size()) return false;
        *out = Wad_ReadU32(Base() + at);
        return true;
    }

    const std::string& m_image;
    uint32_t m_count = 0;
    size_t m_entries = 0;
};

// A creation code as an instance entry: only codes that exist with a code index.
bool ValidCreationCode(const CCodeObject* code) { return code && code->m_codeIndex != -1; }

struct CreationCodes {
    DebugReply& reply;
    InstanceNames names;
    uint32_t written = 0;  // instance entries so far, over both sections

    // `tag`: a room instance's id, a UI-layer instance's object index.
    void Instance(const CCodeObject* code, int32_t tag)
    {
        reply.S32(code->m_codeIndex);
        reply.U64(CodeAddress(code));
        // The name number is the order of writing, not an id. If the rooms write 5 entries, the
        // first UI-layer instance takes name 5, so changing which instances are skipped, or their
        // order, shifts the names of those after them.
        reply.String(names.Name(written++));
        reply.S32(tag);
    }
};

void WriteRoom(const CRoom* room, CreationCodes& codes, DebugReply& reply)
{
    // The room's own creation code is written directly, not through Instance, so it uses up no
    // name number.
    if (room && ValidCreationCode(room->creationCode)) {
        reply.S32(room->creationCode->m_codeIndex);
        reply.U64(CodeAddress(room->creationCode));
    } else {
        reply.U32(kDebugNone);
    }
    // Opened before the null check so that a missing room still sends a count of 0.
    DebugCountScope count(reply);
    if (!room) return;
    for (const RoomInstanceRecord& r : room->records) {
        if (r.id < 0 || !ValidCreationCode(r.creationCode)) continue;
        codes.Instance(r.creationCode, r.id);
        count.Add();
    }
}

void WriteRoomCreationCodes(CreationCodes& codes, DebugReply& reply)
{
    reply.U32(TAG_CCOD);
    const int32_t rooms = Room_Count();
    reply.U32(uint32_t(rooms));
    for (int32_t i = 0; i < rooms; ++i) {
        reply.String(Room_GetName(i));
        const size_t index = size_t(i);
        // Room_Count may exceed the template list; such a room is written as null, keeping the
        // number of entries equal to the count sent.
        WriteRoom(index < g_Rooms.templates.size() ? g_Rooms.templates[index] : nullptr, codes, reply);
    }
}

// --- UI layers ---------------------------------------------------------------------------

// The listed code objects by code chunk entry index, gathered once per reply.
std::vector<const CCodeObject*> CodesByIndex()
{
    const GameCodeTable* game = Code_GetGameCode();
    // Slots start null and stay so when no listed code object has that index; without a game table
    // the result is empty. If two code objects share an index, the later one in the list wins.
    std::vector<const CCodeObject*> codes(game && game->count > 0 ? size_t(game->count) : 0, nullptr);
    for (const CCodeObject* code = Code_ListHead(); code; code = code->m_next)
        if (code->m_codeIndex >= 0 && size_t(code->m_codeIndex) < codes.size()) codes[size_t(code->m_codeIndex)] = code;
    return codes;
}

struct UIWalk {
    CreationCodes& codes;
    DebugCountScope& count;
    std::vector<const CCodeObject*> byIndex;
};

// One instance element entry of the chunk: written when it names an object
// and a creation code that exists.
void WriteUILayerNodeDebugData(const UILRInstanceEntry& entry, void* context)
{
    auto* w = static_cast<UIWalk*>(context);
    // Through uint32_t an entry of -1 becomes 4294967295 and fails the bounds check, so negative
    // values need no test of their own.
    const size_t index = size_t(uint32_t(entry.creationCode));
    const CCodeObject* code = index < w->byIndex.size() ? w->byIndex[index] : nullptr;
    if (entry.objectIndex < 0 || !ValidCreationCode(code)) return;
    w->codes.Instance(code, entry.objectIndex);
    w->count.Add();
}

void WriteUILayerInstances(CreationCodes& codes, DebugReply& reply)
{
    reply.U32(TAG_UICC);
    DebugCountScope count(reply);
    // The count's placeholder must already be in the reply here, since the callback appends
    // entries right behind it.
    UIWalk walk{codes, count, CodesByIndex()};
    UILR_ForEachInstanceEntry(WriteUILayerNodeDebugData, &walk);
}

// --- Timelines ---------------------------------------------------------------------------

const CCodeObject* MomentCode(TimelineAction action)
{
    if (action == 0) return nullptr;
    if (Timeline_IsScript(action)) {
        const CScriptEntry* script = Script_Get(Timeline_ScriptOf(action));
        return script ? script->m_code : nullptr;
    }
    return reinterpret_cast<const CEvent*>(action)->code;
}

void WriteTimelines(DebugReply& reply)
{
    reply.U32(TAG_TMLN);
    const AssetTable table = Timeline_AssetTable();
    const int32_t n = Timeline_Count();
    reply.U32(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const CTimeLine* timeline = Timeline_Get(i);
        if (!timeline) {
            reply.String("<undefined>");
            reply.U32(0);
            continue;
        }
        reply.String(table.name ? table.name(i) : nullptr);
        // Times and events are parallel lists, paired only as far as the shorter reaches: 4 times
        // and 3 events give 3 moments.
        const size_t moments = std::min(timeline->times.size(), timeline->events.size());
        reply.U32(uint32_t(moments));
        for (size_t m = 0; m < moments; ++m) {
            const CCodeObject* code = MomentCode(timeline->events[m]);
            reply.S32(timeline->times[m]);
            // A moment without code is still written, with index -1 and address 0, because the
            // count has already been sent.
            reply.S32(code ? code->m_codeIndex : -1);
            reply.U64(CodeAddress(code));
        }
    }
}

}  // namespace

void Debug_WriteSymbolInfo(DebugReply& reply)
{
    reply.Begin(kSymbolCommand);
    reply.U32(TAG_VER);
    reply.U32(kSymbolVersion);
    reply.U32(0);
    const uint32_t codes = WriteCode(reply);
    g_DebugConsole.Output("%d code buffers added (%d)\n", int(codes), int(reply.Size()));
    WriteObjectTypes(reply);
    WriteScripts(reply);
    WriteFunctionAndVariableNames(reply);
    // One object serves both calls below, and the rooms must go first: its counter picks the
    // instance names.
    CreationCodes creation{reply, InstanceNames(), 0};
    WriteRoomCreationCodes(creation, reply);
    WriteUILayerInstances(creation, reply);
    WriteTimelines(reply);
    // Last, since it stores the reply's final size in the header.
    reply.Finish();
}
