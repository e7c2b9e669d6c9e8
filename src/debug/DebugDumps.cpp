/*
 * Writes live game state into the debugger's replies: single values, instances, structs, arrays,
 * flex nodes, and the state of the whole game when paused or running. Nearly all of it ends in
 * Debug_WriteValue, which sends objects and arrays as addresses, not contents. The debugger can
 * send such an address back to Debug_WriteStructs or Debug_WriteArrays, which look it up among the
 * live objects before following it. The reply has no field names, so the order of writes is the
 * format, and a section that is switched off still writes a short empty form.
 */
#include "core/ArrayObject.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/ScriptString.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "ds/DSCore.h"
#include "ds/DSGrid.h"
#include "ds/DSPriority.h"
#include "flex/FlexPanelNodes.h"
#include "flex/FlexPanelStruct.h"
#include "gfx/DrawColour.h"
#include "gfx/RenderState.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "vm/BuiltinVariables.h"
#include "vm/CodeObject.h"
#include "vm/Interpreter.h"
#include "vm/RefKind.h"
#include "vm/VMState.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Deeper calls are left out: of 500 nested calls in one context, the innermost 100 are sent.
constexpr int32_t kMaxFramesPerContext = 100;
// Objects with a higher kind number are answered as not valid.
constexpr int32_t kLastDumpableKind = 29;
// The index passed to the variable getter when no single array element is wanted.
constexpr int32_t kWholeValue = INT32_MIN;

// Addresses of the objects and array records that are alive now: handles
// the debugger sends back are looked up here before anything follows them.
struct LiveHandles {
    // Arrays have a set of their own because a value carries the address of the ScriptArray
    // record, not of the CArrayObject that holds it. Both sets are a snapshot taken at
    // construction and are not updated later.
    std::unordered_set<uint64_t> objects, arrays;
    LiveHandles()
    {
        // The callback captures nothing, so the sets reach it through the context pointer.
        GC_VisitObjects(
            [](CScriptObject* object, void* context) {
                auto* self = static_cast<LiveHandles*>(context);
                self->objects.insert(reinterpret_cast<uint64_t>(object));
                if (object->m_objectKind == OBJECT_KIND_ARRAY)
                    if (const ScriptArray* array = static_cast<CArrayObject*>(object)->m_array)
                        self->arrays.insert(reinterpret_cast<uint64_t>(array));
            },
            this);
    }
};

// Walks the slots of the variable table directly and takes those with a positive hash and a value.
// An object that is null or has no table gives no calls. The entries pointer is fetched once, so
// fn must not add variables to the same object.
template <class Fn>
void ForEachVariable(CScriptObject* object, Fn fn)
{
    VariableMap* map = object ? object->m_variables : nullptr;
    if (!map) return;
    VariableMapEntry* entries = map->Entries();
    for (int32_t i = 0; entries && i < map->Capacity(); ++i)
        if (entries[i].hash > 0 && entries[i].value) fn(entries[i].key, *entries[i].value);
}

bool IsUnset(const RValue& v) { return RValue_GetKind(&v) == RV_UNSET; }

void WriteVariableId(int32_t id, DebugReply& reply)
{
    const int32_t threshold = Debug_Link().nameThreshold;
    // Ids below the threshold go out as numbers. From the threshold on, -1 is sent and the name
    // follows, so the reader must check for -1 before reading on.
    if (id < threshold) {
        reply.S32(id);
        return;
    }
    reply.S32(-1);
    reply.String(Variable_GetName(id));
}

void WriteSelf(CInstance* instance, DebugReply& reply)
{
    // The pointer is typed as an instance but may lead to another script object, so the kind is
    // checked before m_id is read. An instance is one word, its id. Anything else starts with
    // kDebugNone, followed by RV_OBJECT, address and kind, or by RV_UNSET alone for null.
    CScriptObject* object = instance;
    if (object && object->m_objectKind == OBJECT_KIND_INSTANCE) {
        reply.U32(uint32_t(instance->m_id));
        return;
    }
    reply.U32(kDebugNone);
    if (object) {
        reply.U32(RV_OBJECT);
        reply.U64(reinterpret_cast<uint64_t>(object));
        reply.S32(object->m_objectKind);
    } else {
        reply.U32(RV_UNSET);
    }
}

void WriteSlotVariables(CScriptObject* object, bool enabled, DebugReply& reply)
{
    // Opened before the enabled test, so a section that is switched off still has its count, with
    // nothing added. Unset variables are kept here and keys go out as plain numbers, unlike in
    // WriteInstanceVariables.
    DebugCountScope count(reply);
    if (!enabled) return;
    ForEachVariable(object, [&](int32_t key, const RValue& value) {
        reply.S32(key);
        Debug_WriteValue(value, reply);
        count.Add();
    });
}

void WriteInstanceVariables(CInstance* instance, DebugReply& reply)
{
    DebugCountScope count(reply);
    ForEachVariable(instance, [&](int32_t key, const RValue& value) {
        // Tested before the id is written, so an entry is either sent with its value and counted,
        // or not begun.
        if (IsUnset(value) || reply.Full()) return;
        WriteVariableId(key, reply);
        Debug_WriteValue(value, reply);
        count.Add();
    });
}

// A global is named by its place in the name table, which the symbols
// sent; one named after them by its name.
void WriteGlobalId(int32_t id, DebugReply& reply)
{
    const int32_t index = id - kUserVariableBase;
    // Only an index inside the name table can be sent by name; all other globals go out as the
    // index.
    if (id >= Debug_Link().nameThreshold && index < VariableNames_Count()) {
        reply.S32(-1);
        reply.String(Variable_GetName(id));
        return;
    }
    reply.S32(index);
}

bool SkippedGlobal(int32_t key, const RValue& value)
{
    // Ids below the user base would turn into negative indexes in WriteGlobalId.
    if (IsUnset(value) || key < kUserVariableBase) return true;
    if (RValue_GetKind(&value) != RV_OBJECT) return false;
    const CScriptObject* o = value.obj;
    // The null test comes first because the kind is read through the pointer. Methods and engine
    // objects are left out of the globals.
    return !o || o->m_objectKind == OBJECT_KIND_METHOD || o->m_objectKind == OBJECT_KIND_ENGINE;
}

void WriteGlobals(bool enabled, DebugReply& reply)
{
    DebugCountScope count(reply);
    if (!enabled) return;
    ForEachVariable(Object_GetGlobal(), [&](int32_t key, const RValue& value) {
        if (SkippedGlobal(key, value)) return;
        WriteGlobalId(key, reply);
        Debug_WriteValue(value, reply);
        count.Add();
    });
}

// Skipping drops this object's own variables only; the walk in WriteStruct goes on to its
// prototype.
bool SkippedPrototype(const CScriptObject* o)
{
    if (!o->m_variables) return true;
    const char* name = o->m_className;
    return name && (strcmp(name, "[[Instance]]") == 0 || strcmp(name, "[[Method]]") == 0);
}

void WriteStruct(CScriptObject* object, DebugReply& reply)
{
    DebugCountScope count(reply);
    // Reading a variable can raise an error, which must not surface in the game because of a dump.
    ErrorQuietScope quiet;
    int32_t guard = 0;  // a prototype chain never loops, but a damaged one must not hang the game
    for (CScriptObject* o = object; o && guard < 1000; o = o->m_prototype, ++guard) {
        if (SkippedPrototype(o)) continue;
        ForEachVariable(o, [&](int32_t key, const RValue& cell) {
            if (cell.kind == RV_UNSET || reply.Full()) return;
            reply.String(Variable_GetName(key));
            RValue value = {{0.0}, 0, RV_UNDEFINED};
            // The names come from the level of the chain being walked, but each value is looked up
            // starting from the object itself. An undefined cell needs no lookup, as value already
            // starts undefined.
            if (RValue_GetKind(&cell) != RV_UNDEFINED) Variable_GetValueBySlot(object, key, kWholeValue, &value, false, false);
            Debug_WriteValue(value, reply);
            // The getter fills a value that belongs to this function, so it is released after each
            // entry.
            RValue_Free(&value);
            count.Add();
        });
    }
}

// --- The instance record ---------------------------------------------------------------

enum FieldForm : uint8_t { F32, U32, S32, ZERO };
// One four-byte field of the instance record: the built-in variable it is read from and the form
// it is sent in.
struct Field {
    const char* name;
    FieldForm form;
};

// Gives 0 for an unknown name and for a value that is not numeric, so a field always has a figure
// to send.
double ReadBuiltIn(CInstance* instance, const char* name, int32_t index = kWholeValue)
{
    const int32_t slot = Variable_BuiltIn_Find(name);
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    if (slot >= 0) Variable_GetValueBySlot(instance, slot, index, &v, false, false);
    const uint32_t kind = RValue_GetKind(&v);
    double d = 0;
    // Each kind keeps its number in a different member of the value. For 64-bit integers and
    // references only the low 32 bits are kept.
    if (kind == RV_NUMBER || kind == RV_BOOL) d = v.real;
    else if (kind == RV_INT32) d = v.i32;
    else if (kind == RV_INT64 || kind == RV_REF) d = double(int32_t(v.i64));
    RValue_Free(&v);
    return d;
}

void WriteField(CInstance* instance, const Field& f, DebugReply& reply)
{
    // A ZERO row has no variable behind it; it keeps the place of a word so that later fields stay
    // where the reader expects them.
    if (f.form == ZERO) {
        reply.U32(0);
        return;
    }
    const double d = ReadBuiltIn(instance, f.name);
    // U32 and S32 share one path, since their bytes are the same. The step through int64_t matters
    // for large unsigned figures: 4294967295 becomes -1, whose bits are 0xFFFFFFFF, while a direct
    // conversion to int32_t would be out of range.
    if (f.form == F32) reply.F32(float(d));
    else reply.S32(int32_t(int64_t(d)));
}

// The rows are sent in this order without names, so a row added, removed or moved shifts
// everything after it. These 22 fields take 88 bytes, which puts the first alarm at byte 88 of the
// record.
constexpr Field kHead[] = {
    {"id", U32}, {"object_index", U32}, {"x", F32}, {"y", F32}, {"direction", F32}, {"friction", F32},
    {"gravity", F32}, {"gravity_direction", F32}, {"hspeed", F32}, {"vspeed", F32}, {"speed", F32},
    {"xprevious", F32}, {"yprevious", F32}, {"sprite_index", U32}, {"image_alpha", F32}, {"image_angle", F32},
    {"image_blend", U32}, {"image_index", F32}, {"image_number", U32}, {"image_speed", F32},
    {"image_xscale", F32}, {"image_yscale", F32},
};
constexpr Field kMiddle[] = {
    {"path_index", S32}, {"path_position", F32}, {"path_positionprevious", F32}, {"path_endaction", U32},
    {"path_scale", F32}, {"path_speed", F32}, {"path_orientation", F32}, {"xstart", F32}, {"ystart", F32},
    {"persistent", U32}, {"depth", F32}, {"visible", U32}, {"mask_index", S32}, {"solid", U32},
    {"bbox_top", F32}, {"bbox_bottom", F32}, {"bbox_left", F32}, {"bbox_right", F32},
    {"sprite_width", F32}, {"sprite_height", F32}, {"sprite_xoffset", F32}, {"sprite_yoffset", F32},
};
constexpr Field kTail[] = {
    {"timeline_index", S32}, {"timeline_running", U32}, {"timeline_speed", F32}, {"timeline_position", F32},
    {"timeline_loop", U32},
};
// The body's figures in degrees; an instance without a body reads zeros.
constexpr Field kPhysics[] = {
    {"phy_active", U32}, {"phy_fixed_rotation", U32}, {"phy_angular_velocity", F32}, {"", ZERO}, {"", ZERO},
    {"", ZERO}, {"", ZERO}, {"", ZERO}, {"", ZERO}, {"phy_rotation", F32}, {"phy_bullet", U32}, {"", ZERO},
    {"", ZERO}, {"phy_dynamic", U32}, {"phy_kinematic", U32}, {"phy_inertia", F32}, {"phy_mass", F32},
    {"phy_sleeping", U32},
};
// Fixed by the record, which has one word for each alarm between kHead and kMiddle.
constexpr int32_t kAlarms = 12;

// Sends the variable with its own kind instead of as a fixed word. An unknown name goes out as
// undefined, so the reader always finds one value here.
void WriteValueOf(CInstance* instance, const char* name, DebugReply& reply)
{
    const int32_t slot = Variable_BuiltIn_Find(name);
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    if (slot >= 0) Variable_GetValueBySlot(instance, slot, kWholeValue, &v, false, false);
    Debug_WriteValue(v, reply);
    RValue_Free(&v);
}

void WriteInstance(CInstance* instance, DebugReply& reply)
{
    ErrorQuietScope quiet;
    // The fixed part is 22 + 12 + 22 + 18 + 5 = 79 words, or 316 bytes. Two values and the counted
    // list of variables follow, and their length varies. Physics stands before the timeline
    // fields.
    for (const Field& f : kHead) WriteField(instance, f, reply);
    for (int32_t i = 0; i < kAlarms; ++i) reply.S32(int32_t(ReadBuiltIn(instance, "alarm", i)));
    for (const Field& f : kMiddle) WriteField(instance, f, reply);
    for (const Field& f : kPhysics) WriteField(instance, f, reply);
    for (const Field& f : kTail) WriteField(instance, f, reply);
    WriteValueOf(instance, "layer", reply);
    WriteValueOf(instance, "sequence_instance", reply);
    WriteInstanceVariables(instance, reply);
}

// --- Call stack ------------------------------------------------------------------------

const uint8_t* CodeWords(const CCodeObject* code)
{
    // Code without bytecode gives null, which goes out as address 0.
    return code && code->m_bytecode ? code->m_bytecode->m_words : nullptr;
}

void WriteArguments(int32_t argc, const RValue* args, DebugReply& reply)
{
    // A null argument pointer counts as no arguments whatever argc says, and a negative argc
    // counts as 0.
    const int32_t n = args ? std::max(argc, 0) : 0;
    reply.U32(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) Debug_WriteValue(args[i], reply);
}

// Must write the same fields in the same order as one round of WriteCallFrames, because both kinds
// of record go into one list under one count.
void WriteContextFrame(const CExecContext* c, DebugReply& reply)
{
    reply.U64(reinterpret_cast<uint64_t>(c->words));
    reply.U32(uint32_t(c->currentInstr));
    WriteSelf(c->self, reply);
    WriteSelf(c->other, reply);
    WriteArguments(c->argc, c->args, reply);
    WriteSlotVariables(c->locals, true, reply);
}

// The script-call frames of one context, newest first; a header without
// its marker ends the walk.
void WriteCallFrames(const CExecContext* c, DebugCountScope& count, DebugReply& reply)
{
    const int32_t limit = std::min(c->callDepth, kMaxFramesPerContext);
    const VMCallFrame* frame = c->frame;
    for (int32_t n = 0; frame && n < limit; ++n) {
        // Checked before the first word of a record, so a frame that fails adds neither bytes nor
        // count.
        if (frame->marker != vm::kFrameMarker || !frame->savedCode) return;
        // A frame holds what was saved when the call was made, so the record describes the caller,
        // not the code that was entered.
        reply.U64(reinterpret_cast<uint64_t>(CodeWords(frame->savedCode)));
        reply.U32(uint32_t(frame->savedPc));
        WriteSelf(frame->savedSelf, reply);
        WriteSelf(frame->savedOther, reply);
        WriteArguments(frame->savedArgc, VM_FrameArgs(c, frame), reply);
        WriteSlotVariables(frame->savedLocals, true, reply);
        count.Add();
        const VMCallFrame* outer = VM_OuterFrame(c, frame);
        if (!outer || outer->marker != vm::kFrameMarker) return;
        frame = outer;
    }
}

void WriteCallStack(bool enabled, DebugReply& reply)
{
    // kDebugNone stands alone here, with no argument list or frame count after it.
    if (!enabled) {
        reply.U32(kDebugNone);
        return;
    }
    const CExecContext* current = g_pCurrentExec;
    // The arguments of the running code come first because WritePausedState sends its position,
    // self, other and locals but not these.
    WriteArguments(current ? current->argc : 0, current ? current->args : nullptr, reply);
    DebugCountScope count(reply);
    for (const CExecContext* c = current; c; c = c->outer) {
        // The current context's own position is already in the reply, so it adds only its call
        // frames. Each outer context adds its own position first and then its frames, which keeps
        // the list running from newest to oldest.
        if (c != current) {
            WriteContextFrame(c, reply);
            count.Add();
        }
        WriteCallFrames(c, count, reply);
    }
}

// --- Game state ------------------------------------------------------------------------

void WriteDataStructureCounts(DebugReply& reply)
{
    // The counts carry no kind, so the reader goes by this order. It has stacks before maps,
    // unlike the kind numbers used in container requests.
    for (int32_t kind : {REFKIND_DS_LIST, REFKIND_DS_STACK, REFKIND_DS_MAP, REFKIND_DS_QUEUE,
                         REFKIND_DS_PRIORITY, REFKIND_DS_GRID})
        reply.U32(uint32_t(DS_TableCount(kind)));
}

void WriteInstanceIds(bool enabled, DebugReply& reply)
{
    DebugCountScope count(reply);
    // With the section off, or no room loaded, the list is empty but its count is still sent.
    if (!enabled || !g_World.room) return;
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
        reply.U32(uint32_t(i->m_id));
        reply.U32(uint32_t(i->m_objectIndex));
        count.Add();
    }
}

constexpr uint32_t kRenderStateWords = 37;

void WriteRenderState(bool enabled, DebugReply& reply)
{
    if (!enabled) {
        reply.U32(0);
        return;
    }
    // Announces 40 words: the 37 render states, then draw colour, draw alpha and a zero. A change
    // to what follows must change this sum too.
    reply.U32(kRenderStateWords + 3);
    for (uint32_t i = 0; i < kRenderStateWords; ++i) reply.U32(g_RenderStateManager.GetRenderState(int32_t(i)));
    reply.U32(g_DrawColour.drawColour);
    reply.U32(g_DrawColour.drawAlpha);
    reply.U32(0);
}

void WriteGraphicsResources(bool enabled, DebugReply& reply)
{
    // Both counts stand before both lists, and neither is known until its walk is done, so their
    // places are reserved here and patched later. With the section off, the two words are all that
    // is sent.
    const size_t textures = reply.Placeholder();
    const size_t surfaces = reply.Placeholder();
    if (!enabled) return;
    uint32_t n = 0;
    for (int32_t id = 0; id < GR_Texture_TableSize(); ++id) {
        const TexturePage* page = GR_Texture_Entry(id);
        // Free entries of the table are passed over, so the ids sent may have gaps.
        if (!page || !page->inUse) continue;
        reply.S32(id);
        ++n;
    }
    reply.Patch(textures, n);
    // Carries the reply and the running count through the context pointer, since the callback
    // below cannot capture them.
    struct Walk {
        DebugReply& reply;
        uint32_t count = 0;
    } walk{reply};
    GR_Surface_ForEach(
        [](const Surface& s, void* context) {
            auto* w = static_cast<Walk*>(context);
            w->reply.S32(s.id);
            w->reply.S32(s.texture);
            ++w->count;
        },
        &walk);
    reply.Patch(surfaces, walk.count);
}

// Each bit of options switches a section on: 1 instance ids, 2 render state, 4 textures and
// surfaces, 8 globals, 16 locals, 32 the full record of self, 64 the call stack. For example, 24
// asks for locals and globals.
void WritePausedState(int32_t options, DebugReply& reply)
{
    ErrorQuietScope quiet;
    const CExecContext* c = g_pCurrentExec;
    if (!c || !c->words) {
        // When no code is running, an address of all ones replaces the whole code section, and the
        // globals follow at once.
        reply.U64(~uint64_t{0});
    } else {
        reply.U64(reinterpret_cast<uint64_t>(c->words));
        reply.U32(uint32_t(c->currentInstr));
        WriteSelf(c->self, reply);
        WriteSelf(c->other, reply);
        WriteSlotVariables(c->locals, (options & 16) != 0, reply);
        CScriptObject* self = c->self;
        // The record is read through instance variables, so a self that is a struct gets the 0
        // word even when bit 32 is set.
        if ((options & 32) && self && self->m_objectKind == OBJECT_KIND_INSTANCE) {
            reply.U32(1);
            WriteInstance(c->self, reply);
        } else {
            reply.U32(0);
        }
        WriteCallStack((options & 64) != 0, reply);
    }
    WriteGlobals((options & 8) != 0, reply);
    reply.String("");  // console capture stays off
    WriteDataStructureCounts(reply);
    WriteInstanceIds((options & 1) != 0, reply);
    WriteRenderState((options & 2) != 0, reply);
    WriteGraphicsResources((options & 4) != 0, reply);
    DebugLinkState& l = Debug_Link();
    reply.String(l.hasPendingError ? l.pendingError.c_str() : "");
    // A pending error is reported once: it is cleared after being sent, and the next paused reply
    // has an empty string unless a new one has come in. Replies sent while the game runs leave it
    // pending.
    l.hasPendingError = false;
    l.pendingError.clear();
}

// The valid word, then the node as a struct.
void WriteFlexNode(uint64_t index, DebugReply& reply)
{
    // The table answers only ids it issued and has not freed.
    FlexNode* node = index <= uint64_t(INT64_MAX) ? FlexPanel_NodeById(int64_t(index)) : nullptr;
    // The struct is built for this reply alone and held by tree, so it must not be released before
    // WriteStruct has finished with it. Without a node, tree stays undefined and the answer is 0.
    RValue tree = {{0.0}, 0, RV_UNDEFINED};
    if (node) FlexPanel_NodeToStruct(node, &tree);
    CScriptObject* object = RValue_GetKind(&tree) == RV_OBJECT ? tree.obj : nullptr;
    const bool valid = object && object->m_objectKind <= kLastDumpableKind;
    reply.U32(valid ? 1 : 0);
    if (valid) WriteStruct(object, reply);
    RValue_Free(&tree);
}

}  // namespace

void Debug_WriteValue(const RValue& value, DebugReply& reply)
{
    // The stored kind word goes out as it is, while RValue_GetKind chooses the payload. The reader
    // needs the kind to know how many bytes follow.
    reply.U32(value.kind);
    switch (RValue_GetKind(&value)) {
    case RV_NUMBER:
    case RV_BOOL: reply.F64(value.real); break;
    case RV_STRING: reply.String(value.str ? value.str->text : nullptr); break;
    case RV_ARRAY:
    case RV_PTR:
    case RV_INT64:
    case RV_REF: reply.U64(uint64_t(value.i64)); break;
    case RV_OBJECT:
        reply.U64(reinterpret_cast<uint64_t>(value.obj));
        // A null object still sends address 0 and kind 0, so the payload of an object has the same
        // length in both cases.
        reply.S32(value.obj ? value.obj->m_objectKind : 0);
        break;
    case RV_INT32: reply.S32(value.i32); break;
    // Kinds without a case, such as undefined and unset, are complete with the kind word.
    default: break;
    }
}

// Each item's answer is written whole or, past the reply limit, as "not
// found" (DebugReply::Item).
void Debug_WriteInstances(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(4);
    reply.U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t id = request.S32();
        reply.S32(id);
        reply.Item(
            [&] {
                // Negative ids are answered as not found without a lookup.
                CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
                reply.U32(instance ? 1 : 0);
                if (instance) WriteInstance(instance, reply);
            },
            [&] { reply.U32(0); });
    }
}

void Debug_WriteStructs(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(8);
    reply.U32(n);
    // Built once for all the handles of the request, since it visits every object the collector
    // reports.
    const LiveHandles live;
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t handle = request.U64();
        reply.U64(handle);
        // The order of the tests matters: the handle is a number from the debugger, and it may be
        // read as an object only after it is found in the live set.
        const bool valid = handle && live.objects.count(handle) &&
                           reinterpret_cast<CScriptObject*>(handle)->m_objectKind <= kLastDumpableKind;
        reply.Item(
            [&] {
                reply.U32(valid ? 1 : 0);
                if (valid) WriteStruct(reinterpret_cast<CScriptObject*>(handle), reply);
            },
            [&] { reply.U32(0); });
    }
}

// An array left out is answered as one without storage.
void Debug_WriteArrays(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(12);
    reply.U32(n);
    const LiveHandles live;
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t handle = request.U64();
        // Read only to step over the last four of an item's 12 bytes; without it the next handle
        // would be read from the wrong place.
        request.S32();
        reply.U64(handle);
        const auto* array = live.arrays.count(handle) ? reinterpret_cast<const ScriptArray*>(handle) : nullptr;
        // A handle that is not live, or an array without items, gives length 0 and is answered
        // with the header alone.
        const int32_t length = array && array->items ? array->length : 0;
        // The three header words: the length, a zero, and the length again. Both outcomes below
        // use it, so an array that is left out has the same layout as an empty one.
        auto head = [&](int32_t shown) {
            reply.U32(uint32_t(shown));
            reply.U32(0);
            reply.U32(uint32_t(shown));
        };
        reply.Item(
            [&] {
                head(length);
                for (int32_t i = 0; i < length && !reply.Full(); ++i) Debug_WriteValue(array->items[i], reply);
            },
            [&] { head(0); });
    }
}

void Debug_WriteFlexNodes(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(8);
    reply.U32(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t index = request.U64();
        // The index is echoed outside the item, so the reader can match even a left-out answer to
        // its request.
        reply.U64(index);
        reply.Item([&] { WriteFlexNode(index, reply); }, [&] { reply.U32(0); });
    }
}

void Debug_WriteGameState(DebugRequest& request, DebugReply& reply)
{
    const int32_t options = request.S32();
    const bool paused = Debug_Link().paused;
    // The reader needs this word first, because the two layouts differ from here on. A running
    // game sends only globals, container counts and instance ids, and of the options only bits 8
    // and 1 count. A paused one starts with the memory figures and goes on to the full state.
    reply.U32(paused ? 1 : 0);
    if (paused) {
        Debug_WriteMemoryFigures(reply);
        WritePausedState(options, reply);
        return;
    }
    WriteGlobals((options & 8) != 0, reply);
    WriteDataStructureCounts(reply);
    WriteInstanceIds((options & 1) != 0, reply);
}
