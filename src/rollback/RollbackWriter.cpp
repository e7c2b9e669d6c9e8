/*
 * Turns the running room's managed instances, and what their variables reach, into bytes, and
 * separately warns about instance references that this would drop. Rollback_WriteInstances lists
 * the instances, stores their ids in the auxiliary block and has one RollbackWriter write each
 * record: fixed fields, then a variable block whose values recurse through arrays and objects.
 * That writer is shared by all records, because its visited index numbers objects across the whole
 * state. A value that cannot be written raises an error, and false travels back through every
 * caller. RollbackRefCheck walks the same variables without writing.
 */
#include "rollback/RollbackWriter.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "rollback/StateFormat.h"
#include "sequences/AnimCurve.h"
#include "vm/Conversions.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/ManagedInstances.h"
#include "world/PathRecordIO.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

using VariableList = std::vector<std::pair<int32_t, const RValue*>>;

// Appends the set variables of the object as (id, cell), ascending by id.
void AppendSetVariables(CScriptObject* holder, VariableList& out)
{
    VariableMap* map = holder ? holder->m_variables : nullptr;
    if (!map) return;
    // Entries already in the list belong to enclosing blocks; remembering the size keeps the sort
    // below off them.
    const size_t base = out.size();
    const VariableMapEntry* entries = map->Entries();
    for (int32_t i = 0; entries && i < map->Capacity(); ++i) {
        // Slots without a positive hash are empty, and a cell can exist yet be unset; both are
        // skipped. The list points at the cells themselves, so the map must not change while it is
        // in use.
        if (entries[i].hash > 0 && RValue_GetKind(entries[i].value) != RV_UNSET) {
            out.emplace_back(entries[i].key, entries[i].value);
        }
    }
    // Table order depends on hashing, so sorting by id makes the order of the written variables
    // independent of it.
    std::sort(out.begin() + static_cast<ptrdiff_t>(base), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

VariableList SetVariables(CScriptObject* holder)
{
    VariableList set;
    AppendSetVariables(holder, set);
    return set;
}

// A method is bound when its self is an object; unbound methods hold
// undefined (or nothing) there.
bool IsBound(const CScriptMethod* method)
{
    return RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj;
}

// Writes the fixed part of a record. The stream carries no field names, so the order and width of
// each item are the format, and a reader has to consume them in exactly this sequence.
void WriteFields(StateBytes& b, CInstance* i)
{
    // The mask limits the word to the flags that belong in a record.
    b.U32(i->m_instanceFlags & kRecordFlagMask);
    b.S32(i->m_objectIndex);
    b.S32(i->m_spriteIndex);
    // A sprite that plays its own sequence animates by its head: a re-run frame starts from it.
    for (float f : {i->m_sequencePosition, i->m_lastSequencePosition, i->m_sequenceSpeedScale, i->m_imageIndex,
                    i->m_imageSpeed, i->m_xScale, i->m_yScale, i->m_angle, i->m_alpha})
        b.F32(f);
    b.U32(i->m_blend);
    b.S32(i->m_maskIndex);
    // The bounding box goes out as elements 0, 2, 1, 3, not in array order.
    for (float f : {i->m_depth, i->m_x, i->m_y, i->m_xStart, i->m_yStart, i->m_xPrevious, i->m_yPrevious,
                    i->m_direction, i->m_speed, i->m_friction, i->m_gravityDirection, i->m_gravity, i->m_hspeed,
                    i->m_vspeed, i->m_bbox[0], i->m_bbox[2], i->m_bbox[1], i->m_bbox[3]})
        b.F32(f);
    b.S32((i->m_instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int32_t alarm : i->m_alarms) b.S32(alarm);
    // The 1 or 0 tells the reader whether a path record follows.
    b.S32(i->m_path ? 1 : 0);
    if (i->m_path) PathRecord_Write(b, *i->m_path);
    b.S16(i->m_mouseState);
    b.F32(i->m_imageCountCache);
}

}  // namespace

// Maps each instance id to its index in the list. WriteReference uses these positions, so the
// records must be written in the same order as this list.
RollbackWriter::RollbackWriter(const std::vector<CInstance*>& instances)
{
    m_positions.Reserve(instances.size());
    m_visited.Reserve(instances.size());
    bool added;
    for (size_t n = 0; n < instances.size(); ++n) m_positions.Insert(instances[n]->m_id, static_cast<int32_t>(n), &added);
}

bool RollbackWriter::WriteInstance(StateBytes& b, CInstance* instance)
{
    // WriteFields copies the stored box, so a stale one is computed first.
    if (instance->m_instanceFlags & INSTANCE_BBOX_STALE) instance->ComputeBoundingBox();
    WriteFields(b, instance);
    return WriteVariableBlock(b, instance, instance);
}

// Writes a zero count as a placeholder, then the entries, then patches the count. A holder without
// a variable map keeps the zero and is a valid empty block. If an entry fails, the count is left
// unpatched and the false result marks the bytes as unusable.
bool RollbackWriter::WriteVariableBlock(StateBytes& b, CInstance* self, CScriptObject* holder)
{
    const size_t at = b.Size();
    b.S32(0);
    if (!holder->m_variables) return true;
    int32_t count = 0;
    if (!WriteVariables(b, self, holder, &count)) return false;
    b.PatchS32(at, count);
    return true;
}

bool RollbackWriter::WriteVariables(StateBytes& b, CInstance* self, CScriptObject* holder, int32_t* count)
{
    // Nested blocks append after this one and cut back to where they began,
    // so this block's entries stay; they are copied out as the list may move.
    const size_t base = m_scratch.size();
    AppendSetVariables(holder, m_scratch);
    const size_t end = m_scratch.size();
    *count = static_cast<int32_t>(end - base);
    bool written = true;
    for (size_t k = base; k < end && written; ++k) {
        const auto [id, value] = m_scratch[k];
        // Variables are identified by name in the stream, not by the numeric id they were sorted
        // by.
        b.String(Variable_GetName(id));
        written = WriteValue(b, self, value);
    }
    // Runs after a failure too, so the enclosing block finds the list as it left it.
    m_scratch.resize(base);
    return written;
}

// Writes a kind word and then the payload for that kind. The case is chosen by RValue_GetKind,
// while the word written is the cell's own kind field. References choose their word in
// WriteReference, since it may change.
bool RollbackWriter::WriteValue(StateBytes& b, CInstance* self, const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RV_NUMBER:
    case RV_BOOL:
        b.U32(value->kind);
        b.F64(value->real);
        return true;
    case RV_STRING:
        b.U32(value->kind);
        // A missing string or missing text is written as an empty string, so the two are not told
        // apart afterwards.
        b.String(value->str && value->str->text ? value->str->text : "");
        return true;
    case RV_ARRAY:
        b.U32(value->kind);
        return WriteArray(b, self, value);
    case RV_PTR:
    case RV_INT64:
        // Pointers and 64-bit integers share a case: the raw 64 bits are written as they are.
        b.U32(value->kind);
        b.U64(static_cast<uint64_t>(value->i64));
        return true;
    case RV_UNDEFINED:
    case RV_NULL:
        b.U32(value->kind);
        return true;
    case RV_OBJECT:
        b.U32(value->kind);
        return WriteObject(b, self, value);
    case RV_INT32:
        b.U32(value->kind);
        b.S32(value->i32);
        return true;
    case RV_REF:
        WriteReference(b, value);
        return true;
    default:
        // Kinds without a case end the whole write, RV_UNSET included. Unset variables are
        // filtered out earlier, but array items are not.
        Error_Raise("Can't serialize RValue with kind=%d (%s).", static_cast<int32_t>(value->kind),
                    RValue_KindName(value));
        return false;
    }
}

// An instance reference becomes the position of its instance in the list,
// or undefined when it is not written; any other reference keeps its kind.
void RollbackWriter::WriteReference(StateBytes& b, const RValue* value)
{
    const int32_t code = RefKind_CodeOf(value->i64);
    const int32_t index = RefKind_IndexOf(value->i64);
    if (code != REFKIND_INSTANCE) {
        // The extra bit marks that a reference code and an index follow, in place of the single
        // number an instance reference has.
        b.U32(value->kind | kKindWordForeignRef);
        b.S32(code);
        b.S32(index);
        return;
    }
    // A writer built on an empty list has no positions to offer, so the reference keeps its own
    // index.
    if (m_positions.Empty()) {
        b.U32(value->kind);
        b.S32(index);
        return;
    }
    // With the ids 100004 and 100007 in the list, a reference to 100007 is written as 1. An id not
    // in the list becomes a bare undefined, with no payload after it.
    const int32_t* position = m_positions.Find(index);
    if (!position) {
        b.S32(RV_UNDEFINED);
        return;
    }
    b.U32(value->kind);
    b.S32(*position);
}

bool RollbackWriter::WriteArray(StateBytes& b, CInstance* self, const RValue* value)
{
    ScriptArray* array = value->arr;
    // A null array has its own header byte, which keeps it distinct from an empty array: that one
    // gets a normal header and length 0.
    if (!array || !array->holder) {
        b.U8(HEADER_NULL_ARRAY);
        b.S32(0);
        return true;
    }
    // Identity is tracked by the array's holder, so two values sharing one array give the contents
    // once and an index the second time.
    if (WriteObjectHeader(b, self, array->holder)) return true;
    b.S32(array->length);
    for (int32_t n = 0; n < array->length; ++n) {
        if (!WriteValue(b, self, &array->items[n])) return false;
    }
    return true;
}

bool RollbackWriter::WriteObject(StateBytes& b, CInstance* self, const RValue* value)
{
    CScriptObject* object = value->obj;
    // This word is 1 for a null object and 0 for one that follows.
    b.S32(object ? 0 : 1);
    if (!object) return true;
    b.S32(object->m_objectKind);
    // Instances met as values are not expanded, since their contents belong to their own records.
    // Unlike references they are written by id, with -1 for the instance whose record this is, and
    // with their object index.
    if (object->m_objectKind == OBJECT_KIND_INSTANCE) {
        auto* instance = static_cast<CInstance*>(object);
        b.S32(instance == self ? -1 : instance->m_id);
        b.S32(instance->m_objectIndex);
        return true;
    }
    if (WriteObjectHeader(b, self, object)) return true;
    return WriteBody(b, self, object);
}

// Writes what is particular to the object's kind, then its variables. Kinds without a case have
// just the variable block. The header must already be written, so that the object has its index
// before its contents can refer back to it.
bool RollbackWriter::WriteBody(StateBytes& b, CInstance* self, CScriptObject* object)
{
    switch (object->m_objectKind) {
    case OBJECT_KIND_METHOD: {
        auto* method = static_cast<CScriptMethod*>(object);
        b.S32(Method_GetFunctionIndex(method));
        const bool bound = IsBound(method);
        // The flag says whether a bound self follows. That self is written as an ordinary value,
        // so it can be an instance or a shared object.
        b.S32(bound ? 1 : 0);
        if (bound && !WriteValue(b, self, &method->m_boundSelf)) return false;
        break;
    }
    case OBJECT_KIND_ANIMCURVE: {
        auto* curve = static_cast<AnimationCurve*>(object);
        b.String(curve->name.c_str());
        b.S32(static_cast<int32_t>(curve->channels.size()));
        b.S32(curve->named ? 1 : 0);
        // Channels are written in place without an object header, so they take no index. The count
        // written above tells how many follow.
        for (AnimationCurveChannel* channel : curve->channels) {
            if (!WriteCurveChannel(b, channel)) return false;
        }
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        if (!WriteCurveChannel(b, static_cast<AnimationCurveChannel*>(object))) return false;
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        if (!WriteCurvePoint(b, static_cast<CurvePoint*>(object))) return false;
        break;
    default:
        break;
    }
    return WriteVariableBlock(b, self, object);
}

// Decides whether an object's contents still need writing. The object is entered in the index
// before its contents, which is what ends cycles: a struct that gets index 0 and holds itself
// writes a repeated header with 0 inside its own body. Arrays and objects draw from the same
// numbering.
bool RollbackWriter::WriteObjectHeader(StateBytes& b, CInstance* self, CScriptObject* object)
{
    if (self && object == InstanceAsObject(self)) {
        b.U8(HEADER_SELF);
        return true;
    }
    bool added = false;
    // For an object already entered, the result is the index it got the first time; otherwise
    // m_nextIndex is stored, and it advances below.
    const int32_t index = m_visited.Insert(object, m_nextIndex, &added);
    if (!added) {
        b.U8(HEADER_REPEATED);
        b.S32(index);
        return true;
    }
    b.U8(HEADER_FIRST);
    b.S32(m_nextIndex++);
    return false;
}

bool RollbackWriter::WriteCurveChannel(StateBytes& b, AnimationCurveChannel* channel)
{
    b.String(channel->name.c_str());
    b.S32(channel->type);
    b.S32(channel->iterations);
    b.S32(static_cast<int32_t>(channel->points.size()));
    // Points follow the count directly, six floats each, again without headers.
    for (CurvePoint* point : channel->points) {
        if (!WriteCurvePoint(b, point)) return false;
    }
    return true;
}

bool RollbackWriter::WriteCurvePoint(StateBytes& b, CurvePoint* point)
{
    for (float f : {point->posx, point->value, point->inX, point->inY, point->outX, point->outY}) b.F32(f);
    return true;
}

std::vector<CInstance*> Rollback_ManagedInstances()
{
    std::vector<CInstance*> managed;
    Room_ForEachInstance([&](CInstance* i) {
        if (Instance_IsManagedLive(i)) managed.push_back(i);
    });
    return managed;
}

// Fills both outputs of a save. For two instances with ids 7 and 9, aux holds 2, 7, 9 in 12 bytes,
// and the data starts with 2 followed by two records in that order. With no instances the block
// still holds its count of 0.
bool Rollback_WriteInstances(StateBytes& b, uint8_t** aux, int32_t* auxSize, int32_t* count)
{
    const std::vector<CInstance*> managed = Rollback_ManagedInstances();
    const int32_t n = static_cast<int32_t>(managed.size());
    auto* ids = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (managed.size() + 1)));
    if (!ids) {
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(sizeof(int32_t) * (managed.size() + 1)));
        return false;
    }
    ids[0] = n;
    for (int32_t k = 0; k < n; ++k) ids[k + 1] = managed[k]->m_id;
    *aux = reinterpret_cast<uint8_t*>(ids);
    *auxSize = static_cast<int32_t>(sizeof(int32_t) * (managed.size() + 1));
    *count = n;
    // aux, auxSize and count are already set here, so the caller holds the malloc block even when
    // a record below fails.
    RollbackWriter writer(managed);
    b.S32(n);
    for (CInstance* i : managed) {
        if (!writer.WriteInstance(b, i)) return false;
    }
    return true;
}

// --- The reference walk ----------------------------------------------------------------

RollbackRefCheck::RollbackRefCheck()
{
    // The ids are taken once, so instances created after construction count as missing in this
    // walk.
    for (CInstance* i : Rollback_ManagedInstances()) m_managedIds.insert(i->m_id);
}

// Treats the instance being walked as already visited, so a path back to it ends there. The
// visited set lasts as long as the checker, so an object shared by several variables is walked,
// and warned about, under the first one.
bool RollbackRefCheck::Seen(CInstance* instance, const void* pointer)
{
    return pointer == static_cast<const void*>(InstanceAsObject(instance)) || m_visited.count(pointer) != 0;
}

void RollbackRefCheck::VisitVariables(CInstance* instance, CScriptObject* holder)
{
    // SetVariables returns a list of its own for each call, so the recursion below cannot disturb
    // this loop.
    for (const auto& [id, value] : SetVariables(holder)) VisitValue(instance, id, value);
}

// Passes the outer variable's id down in place of the member's. A dead reference at inv.items[2]
// is therefore reported under 'inv', the name that can be found on the instance.
void RollbackRefCheck::VisitMembers(CInstance* instance, int32_t variableId, CScriptObject* holder)
{
    for (const auto& member : SetVariables(holder)) VisitValue(instance, variableId, member.second);
}

void RollbackRefCheck::VisitValue(CInstance* instance, int32_t variableId, const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RV_ARRAY: {
        ScriptArray* array = value->arr;
        if (!array || !array->holder || Seen(instance, array->holder)) return;
        // Marked before the items are visited, or an array containing itself would recurse without
        // end.
        m_visited.insert(array->holder);
        for (int32_t n = 0; n < array->length; ++n) VisitValue(instance, variableId, &array->items[n]);
        return;
    }
    case RV_OBJECT: {
        CScriptObject* object = value->obj;
        // Other instances are not entered: their variables are not part of this one's walk.
        if (!object || object->m_objectKind == OBJECT_KIND_INSTANCE || Seen(instance, object)) return;
        m_visited.insert(object);
        VisitMembers(instance, variableId, object);
        return;
    }
    case RV_REF:
        if (RefKind_CodeOf(value->i64) != REFKIND_INSTANCE) return;
        // A managed target will have a position in the state, so it needs no warning. For a
        // missing one the walk warns and carries on, leaving the value unchanged.
        if (m_managedIds.count(RefKind_IndexOf(value->i64))) return;
        g_DebugConsole.Output("Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                              "caused by creating the object in a different room. This reference will be replaced "
                              "with 'undefined' in Rollback state.\n",
                              Variable_GetName(variableId));
        return;
    default:
        return;
    }
}
