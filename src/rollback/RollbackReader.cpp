/*
 * Rebuilds instances and script values from a serialised rollback state. Rollback_ReadInstances
 * first matches the room's managed instances to the saved ids, reusing or removing them, then
 * reads one record after another through a single RollbackReader. That reader keeps two tables
 * across all records: objects by index, so shared and cyclic references meet the same object
 * again, and references to instances that could not be found yet, which are settled after the last
 * record. Damaged input shows as a failed StateReader or a raised error, and both travel up as
 * false. Detached reading fills instances without touching the room.
 */
#include "rollback/RollbackReader.h"

#include "core/ArrayObject.h"
#include "core/Error.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "rollback/StateFormat.h"
#include "sequences/AnimCurve.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "vm/VMHooks.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/ManagedInstances.h"
#include "world/PathRecordIO.h"

#include <unordered_map>
#include <utility>

namespace {

// The state holds no flags for a variable, so each one read gets these.
constexpr uint32_t kMemberFlags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
// What a record never changes in the instance it is read into: the bits of
// the lists, layer and tree that hold it, and whether it is going away.
constexpr uint32_t kKeptFlags = INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE | INSTANCE_ON_PENDING_LIST |
                                INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY |
                                INSTANCE_DEACTIVATED;
// The smallest encodings, to refuse counts the bytes left cannot hold.
constexpr size_t kMinValueBytes = 4;
// At least the name's terminator, then the 4-byte kind word.
constexpr size_t kMinEntryBytes = 5;
// A name's terminator plus three 4-byte words: type, iterations and point count (1 + 12).
constexpr size_t kMinChannelBytes = 13;
// The six 4-byte floats that ReadCurvePoint takes.
constexpr size_t kPointBytes = 24;

// Divides the bytes left instead of multiplying the count, so a huge count cannot overflow: with
// 40 bytes left and 4 each, 10 passes and 11 fails. A refusal also fails the reader, so callers
// that look only at r.failed() still notice it.
bool CountFits(StateReader& r, int32_t count, size_t each)
{
    if (count >= 0 && static_cast<size_t>(count) <= r.Left() / each) return true;
    r.Fail();
    return false;
}

// Sets the pointer alone; the kind must already be in the value. The barrier tells the collector
// that the holder now leads to the object.
void SetObjectValue(RValue* out, CScriptObject* object, CScriptObject* holder)
{
    out->obj = object;
    if (object && holder) GC_WriteBarrier(holder, object);
}

// The order of the braced list is the order of the floats in the state, so fields cannot be
// regrouped here without changing the format.
template <class T>
void ReadFloats(StateReader& r, std::initializer_list<T*> fields)
{
    for (T* f : fields) *f = r.F32();
}

// The instance at a layer it names but no longer stands on goes back to it.
void RepairLayer(CInstance* i)
{
    if (i->m_layerId == -1 || (i->m_instanceFlags & INSTANCE_ON_LAYER) || !g_World.room) return;
    if (Layer_Hooks().placeInstance) Layer_Hooks().placeInstance(g_World.room, i);
}

}  // namespace

// With saved ids, instance references in the state are positions in that list; with an empty list
// they are plain ids. Detached means that no instance is looked up, activated or marked in the
// room.
RollbackReader::RollbackReader(std::vector<int32_t> savedIds, bool detached)
    : m_savedIds(std::move(savedIds)), m_detached(detached)
{
    m_objects.reserve(8);
}

bool RollbackReader::Raise(const char* message)
{
    Error_Raise("%s", message);
    return false;
}

void RollbackReader::Register(int32_t index, CScriptObject* object) { m_objects[index] = object; }

// Fills an instance from its record. The reads follow the stored order exactly, since nothing in
// the record names its fields. On false the instance may be partly filled.
bool RollbackReader::ReadInstance(StateReader& r, CInstance* i, bool isNew)
{
    const uint32_t flags = r.U32();
    const int32_t objectIndex = r.S32();
    if (r.failed()) return false;
    const bool deactivated = (flags & INSTANCE_DEACTIVATED) != 0;
    // A reused instance keeps its object index; the word is still read to move past it.
    if (isNew) i->SetObjectIndex(objectIndex, !m_detached && !deactivated);
    // Kept bits come from the instance and the rest from the record. A record saved on a layer,
    // read into an instance that stands on none, leaves INSTANCE_ON_LAYER clear, so the flag still
    // matches the real layer lists.
    i->m_instanceFlags = (flags & ~kKeptFlags) | (i->m_instanceFlags & kKeptFlags);
    if (m_detached) {
        // A detached instance takes the deactivated bit directly. One in the room goes through
        // Deactivate or Activate, and just when the saved state differs, because the bit is among
        // the kept ones and was not changed above.
        i->m_instanceFlags = (i->m_instanceFlags & ~INSTANCE_DEACTIVATED) | (flags & INSTANCE_DEACTIVATED);
    } else if (deactivated != ((i->m_instanceFlags & INSTANCE_DEACTIVATED) != 0)) {
        deactivated ? i->Deactivate() : i->Activate();
    }
    i->m_imageCountCache = -1.0f;
    i->m_spriteIndex = r.S32();
    ReadFloats(r, {&i->m_sequencePosition, &i->m_lastSequencePosition, &i->m_sequenceSpeedScale, &i->m_imageIndex,
                   &i->m_imageSpeed, &i->m_xScale, &i->m_yScale, &i->m_angle, &i->m_alpha});
    i->m_blend = r.U32();
    i->m_maskIndex = r.S32();
    // The box is stored in the order 0, 2, 1, 3.
    ReadFloats(r, {&i->m_depth, &i->m_x, &i->m_y, &i->m_xStart, &i->m_yStart, &i->m_xPrevious, &i->m_yPrevious,
                   &i->m_direction, &i->m_speed, &i->m_friction, &i->m_gravityDirection, &i->m_gravity, &i->m_hspeed,
                   &i->m_vspeed, &i->m_bbox[0], &i->m_bbox[2], &i->m_bbox[1], &i->m_bbox[3]});
    // Persistence has its own word, which overrides the bit taken from the flags word above.
    if (r.S32()) i->m_instanceFlags |= INSTANCE_PERSISTENT;
    else i->m_instanceFlags &= ~INSTANCE_PERSISTENT;
    for (int32_t& alarm : i->m_alarms) alarm = r.S32();
    // After a failed read the word means nothing, so the path record is entered only while the
    // reader is still good.
    if (r.S32() && !r.failed()) PathRecord_Read(r, i);
    i->m_mouseState = r.S16();
    i->m_imageCountCache = r.F32();
    if (r.failed()) return false;
    // Position, scale, angle and mask were written straight into the fields, so the collision data
    // has to be told.
    if (!m_detached) i->MarkCollisionDirty();
    // The instance is both self and holder: an id of -1 inside its variables means this instance,
    // and it owns what they lead to.
    return ReadVariableBlock(r, i, i);
}

bool RollbackReader::ReadVariableBlock(StateReader& r, CInstance* self, CScriptObject* holder)
{
    const int32_t count = r.S32();
    if (!CountFits(r, count, kMinEntryBytes)) return false;
    for (int32_t n = 0; n < count; ++n) {
        if (!ReadVariable(r, self, holder)) return false;
    }
    return true;
}

// Reads a name and its value into a temporary, then adds that to the holder. The detour means a
// value that fails to read is not added.
bool RollbackReader::ReadVariable(StateReader& r, CInstance* self, CScriptObject* holder)
{
    const char* name = r.String();
    if (r.failed()) return false;
    const std::string copied = name;  // the text lives in the state; values read next do not move it
    RValue value;
    RValue_SetUndefined(&value);
    // Nested values may queue references too; entries from this position on were added while this
    // variable was read, and just those can point at the temporary.
    const size_t pendingBefore = m_pending.size();
    const bool read = ReadValue(r, self, holder, &value);
    RValue* cell = read ? holder->AddRValue(copied.c_str(), &value, kMemberFlags) : nullptr;
    // References still waiting for their instance fill the cell, not the temporary.
    for (size_t k = pendingBefore; k < m_pending.size(); ++k) {
        if (m_pending[k].value == &value) m_pending[k].value = cell;
    }
    // After a failed read there is no cell, so entries that pointed at the temporary were set to
    // null and are dropped before it goes out of scope.
    std::erase_if(m_pending, [](const Pending& p) { return p.value == nullptr; });
    if (RValue_IsCounted(value.kind)) RValue_Free(&value);
    return read;
}

// Each value starts with a kind word that decides how many bytes follow. The whole word is stored,
// not just the masked kind, so its extra bits survive the round trip.
bool RollbackReader::ReadValue(StateReader& r, CInstance* self, CScriptObject* holder, RValue* out)
{
    const uint32_t kindWord = r.U32();
    if (r.failed()) return false;
    // Clears all eight bytes, so a 32-bit or valueless kind leaves nothing old in the other half.
    out->i64 = 0;
    out->flags = 0;
    // Tested before the switch, because the foreign mark lies outside the kind itself and changes
    // what follows: a code and an index instead of one id.
    if (kindWord & kKindWordForeignRef) return ReadReference(r, out, kindWord);
    out->kind = kindWord;
    switch (kindWord & RV_KIND_MASK) {
    case RV_NUMBER:
    case RV_BOOL:
        out->real = r.F64();
        break;
    case RV_STRING: {
        const char* text = r.String();
        // Undefined until the text is known to be good; otherwise a failed read would leave a
        // counted string kind with no string, and the caller would free it.
        out->kind = RV_UNDEFINED;
        if (r.failed()) return false;
        RValue_InitString(out, text);
        // Puts the stored word back, with any bits beyond the kind.
        out->kind = kindWord;
        return true;
    }
    case RV_ARRAY:
        return ReadArray(r, self, out);
    case RV_PTR:
    case RV_INT64:
        out->i64 = static_cast<int64_t>(r.U64());
        break;
    case RV_UNDEFINED:
    case RV_NULL:
        break;
    case RV_OBJECT:
        return ReadObject(r, self, holder, out);
    case RV_INT32:
        out->i32 = r.S32();
        break;
    case RV_REF:
        return ReadReference(r, out, kindWord);
    default:
        out->kind = RV_UNDEFINED;
        return Raise("Invalid RValue in deserialisation.");
    }
    // The scalar kinds are checked here together; a half-read number becomes undefined.
    if (r.failed()) {
        out->kind = RV_UNDEFINED;
        return false;
    }
    return true;
}

// An instance reference by position among the saved ids (or by id without
// them); a reference of another kind as it was written.
bool RollbackReader::ReadReference(StateReader& r, RValue* out, uint32_t kindWord)
{
    // Stays undefined on each failing path below; the kind is set only once the handle is made.
    out->kind = RV_UNDEFINED;
    if (kindWord & kKindWordForeignRef) {
        const int32_t code = r.S32();
        const int32_t index = r.S32();
        if (r.failed()) return false;
        if ((kindWord & RV_KIND_MASK) != RV_REF) return Raise("Invalid RValue in deserialisation.");
        out->i64 = RefKind_MakeHandle(code, index);
        // The mark belongs to the encoding, so it is removed from the live value.
        out->kind = kindWord & ~kKindWordForeignRef;
        return true;
    }
    int32_t id = r.S32();
    if (r.failed()) return false;
    // With saved ids 100003 and 100007, a stored 1 becomes 100007, and a stored 2 raises the
    // error.
    if (!m_savedIds.empty()) {
        const int32_t count = static_cast<int32_t>(m_savedIds.size());
        if (id < 0 || id >= count) {
            Error_Raise("Instance mapping is enabled but we tried to deserialise an out of range index. %d is not "
                        "in [0, %d].",
                        id, count);
            return false;
        }
        id = m_savedIds[static_cast<size_t>(id)];
    }
    out->i64 = RefKind_MakeHandle(REFKIND_INSTANCE, id);
    out->kind = kindWord;
    return true;
}

// An array reached a second time shares the first one's ScriptArray; otherwise the length and
// elements follow. The array is registered before its elements are read, so one that contains
// itself resolves.
bool RollbackReader::ReadArray(StateReader& r, CInstance* self, RValue* out)
{
    out->arr = nullptr;
    CScriptObject* holder = nullptr;
    // True means an array read earlier, with no body here. False with a holder means the body
    // comes next, and false without one is a failure.
    const bool complete = ResolveReference(r, self, nullptr, &holder, OBJECT_KIND_ARRAY);
    if (!holder) {
        out->kind = RV_UNDEFINED;
        return false;
    }
    ScriptArray* array = static_cast<CArrayObject*>(holder)->m_array;
    out->arr = array;
    if (complete) {
        // A further value now points at the same array, so it needs a reference of its own.
        ScriptArray_AddRef(array);
        return true;
    }
    const int32_t length = r.S32();
    // Checked before Reserve, so a damaged length cannot ask for far more memory than the state
    // could fill.
    if (!CountFits(r, length, kMinValueBytes)) return false;
    if (!array->Reserve(length)) return false;
    array->length = length;
    for (int32_t n = 0; n < length; ++n) {
        RValue_SetUndefined(&array->items[n]);
        if (!ReadValue(r, self, holder, &array->items[n])) return false;
        if (RValue_LeadsToObject(array->items[n].kind) && array->items[n].obj) {
            // Arrays are known to the collector through their holder object, so the barrier takes
            // that instead of the array pointer.
            GC_WriteBarrier(holder, RValue_GetKind(&array->items[n]) == RV_ARRAY ? array->items[n].arr->holder
                                                                                 : array->items[n].obj);
        }
    }
    return true;
}

// Handles null, an instance (stored as id and object index, without its contents) and other
// objects, which are stored in full once and by index afterwards.
bool RollbackReader::ReadObject(StateReader& r, CInstance* self, CScriptObject* holder, RValue* out)
{
    out->obj = nullptr;
    const int32_t isNull = r.S32();
    if (r.failed()) return false;
    // The kind stays RV_OBJECT with a null pointer, which is a good value and not a failure.
    if (isNull) return true;
    const int32_t objectKind = r.S32();
    if (r.failed()) return false;
    if (objectKind == OBJECT_KIND_INSTANCE) {
        const int32_t id = r.S32();
        const int32_t objectIndex = r.S32();
        if (r.failed()) return false;
        // An id of -1 stands for the instance whose record is being read.
        if (id == -1 && self) {
            SetObjectValue(out, InstanceAsObject(self), holder);
            return true;
        }
        // An instance not found may still come with a later record, so the place to fill is queued
        // with its id. Detached reading queues nothing and leaves the pointer null.
        CInstance* found = m_detached ? nullptr : Instance_FindById(id);
        if (found) SetObjectValue(out, InstanceAsObject(found), holder);
        else if (!m_detached) m_pending.push_back({out, holder, id, objectIndex});
        return true;
    }
    CScriptObject* object = nullptr;
    const bool complete = ResolveReference(r, self, holder, &object, objectKind);
    if (!object) return false;
    // Linked to its holder before the body is read, so it can already be reached from there while
    // nested values are created.
    SetObjectValue(out, object, holder);
    if (complete) return true;
    return ReadObjectBody(r, self, object);
}

// The curve kinds store their own fields ahead of the variables. Structs and methods have no such
// part here and go straight to the variable block.
bool RollbackReader::ReadObjectBody(StateReader& r, CInstance* self, CScriptObject* object)
{
    switch (object->m_objectKind) {
    case OBJECT_KIND_ANIMCURVE:
        if (!ReadCurve(r, static_cast<AnimationCurve*>(object))) return false;
        break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        if (!ReadCurveChannel(r, static_cast<AnimationCurveChannel*>(object))) return false;
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        if (!ReadCurvePoint(r, static_cast<CurvePoint*>(object))) return false;
        break;
    default:
        break;
    }
    return ReadVariableBlock(r, self, object);
}

// Finds or creates the object that a one-byte marker describes. True means it is complete; false
// with an object in out means the caller must read its body; false with null is a failure.
bool RollbackReader::ResolveReference(StateReader& r, CInstance* self, CScriptObject* holder, CScriptObject** out,
                                      int32_t objectKind)
{
    *out = nullptr;
    const uint8_t marker = r.U8();
    if (r.failed()) return false;
    switch (marker) {
    case HEADER_FIRST: {
        const int32_t index = r.S32();
        if (r.failed()) return false;
        if (objectKind == OBJECT_KIND_METHOD) {
            if (!ReadMethodHeader(r, self, holder, out)) return false;
        } else {
            *out = CreateObject(objectKind, holder);
        }
        // Registered before the caller reads the body, so a struct with a member that leads back
        // to it finds itself by this index.
        if (*out) Register(index, *out);
        return false;
    }
    case HEADER_REPEATED: {
        const int32_t index = r.S32();
        if (r.failed()) return false;
        const auto at = m_objects.find(index);
        // An array stands only for an array.
        if (at == m_objects.end() || ((objectKind == OBJECT_KIND_ARRAY) != (at->second->m_objectKind == OBJECT_KIND_ARRAY))) {
            Error_Raise("RefID %d has no object (malformed input?).", index);
            return false;
        }
        *out = at->second;
        return true;
    }
    // Self is an instance and cannot stand for an array, so that pairing falls through to the
    // error.
    case HEADER_SELF:
        if (self && objectKind != OBJECT_KIND_ARRAY) {
            *out = InstanceAsObject(self);
            return true;
        }
        break;
    // No index follows this marker and the new array is not registered, so later references cannot
    // name it. The caller still reads a length, as for a first array.
    case HEADER_NULL_ARRAY:
        *out = CreateObject(objectKind, holder);
        return false;
    default:
        break;
    }
    Error_Raise("Invalid ReferenceKind %d (malformed input?).", marker);
    return false;
}

// A method of the function index bound to the holder, then its own self.
bool RollbackReader::ReadMethodHeader(StateReader& r, CInstance* self, CScriptObject* holder, CScriptObject** out)
{
    const int32_t function = r.S32();
    const int32_t bound = r.S32();
    if (r.failed()) return false;
    int32_t methodId = -1;
    RValue result;
    RValue_SetUndefined(&result);
    RValue args[2];
    RValue_SetObject(&args[0], holder);
    if (!holder) RValue_SetUndefined(&args[0]);
    RValue_SetReal(&args[1], function);
    // Uses the runtime's own "method" function to build the object. If it is not found, the result
    // stays undefined and the check below raises the error.
    if (Function_Find("method", &methodId)) Function_Call(methodId, result, self, self, 2, args);
    if (RValue_GetKind(&result) != RV_OBJECT || !result.obj || result.obj->m_objectKind != OBJECT_KIND_METHOD) {
        if (RValue_IsCounted(result.kind)) RValue_Free(&result);
        return Raise("Invalid RValue in deserialisation.");
    }
    auto* method = static_cast<CScriptMethod*>(result.obj);
    *out = method;
    if (holder) GC_WriteBarrier(holder, method);
    // The call may have bound the method to the holder. That binding is released, since the saved
    // one is either read next or absent.
    if (RValue_IsCounted(method->m_boundSelf.kind)) RValue_Free(&method->m_boundSelf);
    RValue_SetUndefined(&method->m_boundSelf);
    if (!bound) return true;
    RValue selfValue;
    RValue_SetUndefined(&selfValue);
    // The method is passed as holder, because the objects in the bound value will hang from it.
    const bool read = ReadValue(r, self, method, &selfValue);
    if (read) {
        GCOwnerScope owner(method);
        RValue_Copy(&method->m_boundSelf, &selfValue);
    }
    if (RValue_IsCounted(selfValue.kind)) RValue_Free(&selfValue);
    return read;
}

// Makes an empty object of the kind for its body to fill. Instances and methods do not come
// through here: ReadObject and ReadMethodHeader deal with them, and other kinds raise an error.
CScriptObject* RollbackReader::CreateObject(int32_t objectKind, CScriptObject* holder)
{
    CScriptObject* made = nullptr;
    switch (objectKind) {
    case OBJECT_KIND_STRUCT:
        made = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(made);
        break;
    case OBJECT_KIND_ARRAY: {
        ScriptArray* array = Array_Create();
        // The object table stores script objects, so an array is represented by its holder.
        made = array ? array->holder : nullptr;
        break;
    }
    case OBJECT_KIND_ANIMCURVE:
        made = AnimCurve_Create();
        break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        made = new AnimationCurveChannel();
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        made = new CurvePoint();
        break;
    default:
        Error_Raise("No idea how to create OBJECT_KIND=%d.", objectKind);
        return nullptr;
    }
    if (made && holder) GC_WriteBarrier(holder, made);
    return made;
}

bool RollbackReader::ReadCurve(StateReader& r, AnimationCurve* curve)
{
    curve->name = r.String();
    const int32_t count = r.S32();
    curve->named = r.S32() != 0;
    if (!CountFits(r, count, kMinChannelBytes)) return false;
    std::vector<AnimationCurveChannel*> channels;
    for (int32_t n = 0; n < count; ++n) {
        auto* channel = new AnimationCurveChannel();
        channels.push_back(channel);
        // Stopping is enough: a channel read returns false just when the reader has failed, which
        // the final return reports. The channels made so far, this one included, still go to the
        // curve instead of being lost.
        if (!ReadCurveChannel(r, channel)) break;
    }
    curve->SetChannels(std::move(channels));
    return !r.failed();
}

bool RollbackReader::ReadCurveChannel(StateReader& r, AnimationCurveChannel* channel)
{
    channel->name = r.String();
    // There is no separate word for this, unlike in a curve; a name that is not empty makes the
    // channel named.
    channel->named = !channel->name.empty();
    channel->type = r.S32();
    channel->iterations = r.S32();
    const int32_t count = r.S32();
    if (!CountFits(r, count, kPointBytes)) return false;
    std::vector<CurvePoint*> points;
    for (int32_t n = 0; n < count; ++n) {
        auto* point = new CurvePoint();
        // The result can be ignored: CountFits has already made sure of 24 bytes for each point,
        // and the return below checks the reader again.
        ReadCurvePoint(r, point);
        points.push_back(point);
    }
    channel->SetPoints(std::move(points));
    // Drops whatever was cached for the points just replaced.
    channel->cache.clear();
    return !r.failed();
}

bool RollbackReader::ReadCurvePoint(StateReader& r, CurvePoint* point)
{
    ReadFloats(r, {&point->posx, &point->value, &point->inX, &point->inY, &point->outX, &point->outY});
    return !r.failed();
}

// Second try for the queued instances, to be run once after the last record. The first one still
// not found raises an error and ends the read.
bool RollbackReader::ResolvePendingReferences()
{
    for (const Pending& p : m_pending) {
        CInstance* found = Instance_FindById(p.id);
        if (!found) {
            // Looked up just for the message.
            const char* name = VM_ObjectName(p.objectIndex);
            Error_Raise("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id,
                        p.objectIndex, name ? name : "<undefined>");
            return false;
        }
        SetObjectValue(p.value, InstanceAsObject(found), p.holder);
    }
    m_pending.clear();
    return true;
}

namespace {

// N, then N ids; a block that does not hold what it says is damaged.
bool SavedIds(const uint8_t* aux, int32_t auxSize, std::vector<int32_t>* ids)
{
    // No block is valid and leaves the list empty, which makes the reader take references as plain
    // ids.
    if (!aux) return true;
    // A negative size becomes an empty block instead of a huge unsigned length.
    StateReader r(aux, auxSize > 0 ? static_cast<size_t>(auxSize) : 0);
    const int32_t count = r.S32();
    // A 12-byte block has 8 bytes left after the count, so it can hold 2 ids and a count of 3 is
    // refused.
    if (!CountFits(r, count, 4)) return false;
    ids->resize(static_cast<size_t>(count));
    for (int32_t& id : *ids) id = r.S32();
    return !r.failed();
}

// Managed instances the state does not hold go; one whose deferred
// destruction is not later than the current frame stays.
std::unordered_map<int32_t, CInstance*> SortOutRoom(const std::vector<int32_t>& ids)
{
    std::unordered_map<int32_t, CInstance*> saved;
    saved.reserve(ids.size());
    // Null means that no instance in the room has this id so far; Rollback_ReadInstances creates
    // one for each entry still null.
    for (int32_t id : ids) saved.emplace(id, nullptr);
    std::vector<CInstance*> going;
    Room_ForEachInstance([&](CInstance* i) {
        if (!(i->m_instanceFlags & INSTANCE_MANAGED) || (i->m_instanceFlags & INSTANCE_DESTROYED)) return;
        const auto at = saved.find(i->m_id);
        // The first instance with a saved id takes the entry; another with the same id goes on to
        // the removal test.
        if (at != saved.end() && !at->second) {
            at->second = i;
            return;
        }
        if ((i->m_instanceFlags & INSTANCE_PENDING_DESTROY) && i->m_deferredDestroyFrame <= World_CurrentFrame()) return;
        going.push_back(i);
    });
    // Destroyed after the walk, so the room's instances do not change while they are being
    // visited.
    for (CInstance* i : going) Instance_DestroyWithoutEvent(i);
    return saved;
}

}  // namespace

// Restores the room from a state. The order matters: the ids are read first, then the room is
// sorted out by them, and only then are records read into reused or new instances. A false result
// can leave the room partly changed.
bool Rollback_ReadInstances(StateReader& r, const uint8_t* aux, int32_t auxSize)
{
    std::vector<int32_t> ids;
    if (!SavedIds(aux, auxSize, &ids)) return false;
    const std::unordered_map<int32_t, CInstance*> reuse = SortOutRoom(ids);
    RollbackReader reader(ids);
    const int32_t count = r.S32();
    if (!CountFits(r, count, 1)) return false;
    // With an id block the records are taken in the order of its ids, so each meets its own
    // instance. Without one nothing can be matched, and each record gets a new instance.
    if (aux || count == 0) {
        for (int32_t id : ids) {
            // The map was built from these same ids, so the lookup finds an entry.
            CInstance* i = reuse.at(id);
            const bool isNew = !i;
            if (isNew) i = Room_CreateInstance(0, 0);
            if (!reader.ReadInstance(r, i, isNew)) return false;
            if (!isNew) RepairLayer(i);
        }
    } else {
        for (int32_t n = 0; n < count; ++n) {
            if (!reader.ReadInstance(r, Room_CreateInstance(0, 0), true)) return false;
        }
    }
    // Waits until all records are read, because an early record may refer to an instance that
    // belongs to a later one.
    return reader.ResolvePendingReferences();
}

bool Rollback_ReadDetachedInstances(StateReader& r, std::vector<CInstance*>* out)
{
    const int32_t count = r.S32();
    if (!CountFits(r, count, 1)) return false;
    // Without saved ids, references keep the stored ids as they are. Nothing is queued in detached
    // mode, so there is nothing to resolve at the end.
    RollbackReader reader({}, true);
    for (int32_t n = 0; n < count; ++n) {
        auto* i = new CInstance(0, 0, 0, -1, false);
        // Handed over before it is read, so the caller also holds the instance whose record fails
        // and can release it.
        out->push_back(i);
        if (!reader.ReadInstance(r, i, true)) return false;
    }
    return true;
}
