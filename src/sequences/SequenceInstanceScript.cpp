// The SequenceInstance struct's script properties: the sequence played,
// the head, direction, speed and volume with their clamps, the state
// flags, the evaluation nodes, the element that plays it and the maps of
// the event being run.
#include "sequences/Sequence.h"
#include "sequences/SequenceProperties.h"
#include "sequences/SequenceUpdate.h"

#include "core/DebugConsole.h"
#include "core/GCObjects.h"
#include "core/RValue.h"
#include "ds/DSCore.h"
#include "layers/Layer.h"
#include "vm/Conversions.h"
#include "world/Instance.h"
#include "world/Room.h"

namespace {

// Gives scripts named properties on a playing instance. The table at the end pairs each name with
// a getter and, for the writable ones, a setter, and SequenceInstance_InitClass, which the
// instance's constructor calls, ties it to the one prototype kept here. Accessors receive the
// instance as self and work straight on its fields. Apart from activeTracks, they do nothing more
// once Plain has refused an indexed access.
CScriptObject* g_instancePrototype = nullptr;

// The cast checks nothing, so it holds only for functions called with a SequenceInstance as self,
// as those in the property table are.
SequenceInstance* InstanceSelf(CInstance* self) { return reinterpret_cast<SequenceInstance*>(self); }

// The position of the index among the arguments is 0 for a getter and 1 for a setter, whose
// args[0] is the new value.
bool Plain(int32_t argc, RValue** args, int32_t at) { return Property_Unindexed(Property_Index(argc, args, at)); }

void GetInstanceSequence(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Plain(argc, args, 0)) return;
    if (Sequence* s = InstanceSelf(self)->Playing()) return RValue_SetObject(result, s);
    // When the index names no sequence, the script gets the bare number instead of a struct.
    RValue_SetReal(result, InstanceSelf(self)->sequenceIndex);
}

// Console lines only; nothing raises.
void SetSequence(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (!Plain(argc, args, 1)) return;
    const RValue* v = args[0];
    // Each failed check only records its message, so a refused value leaves the instance as it
    // was.
    const char* refused = nullptr;
    Sequence* s = nullptr;
    if (RValue_GetKind(v) != RV_OBJECT) {
        s = Sequence_Get(RValue_ToInt32(v));
        if (!s) refused = "sequence property - specified sequence does not exist\n";
    } else if (!v->obj) {
        refused = "sequence property - invalid sequence specified\n";
    } else if (v->obj->m_objectKind != OBJECT_KIND_SEQUENCE) {
        refused = "sequence property - specified object is not a sequence\n";
    } else {
        s = static_cast<Sequence*>(v->obj);
    }
    if (refused) {
        g_DebugConsole.Output("%s", refused);
        return;
    }
    SequenceInstance* i = InstanceSelf(self);
    // Only the index changes: the head, direction, speed and state flags carry over to the new
    // sequence.
    i->sequenceIndex = s->index;
    // Mark reaches the sequence through the index, so the collector has to be told of the new
    // reference in case it has already passed this instance.
    GC_WriteBarrier(i, s);
    g_DebugConsole.Output("setting sequence ID %d!!!\n", s->index);
}

// One getter is made per field from its member pointer; the bool fields read as 0 or 1.
template <auto Field>
void GetNumber(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Plain(argc, args, 0)) RValue_SetReal(result, static_cast<double>(InstanceSelf(self)->*Field));
}

// The value of a setter, or null (after the message) for an indexed access.
const RValue* Value(int32_t argc, RValue** args) { return Plain(argc, args, 1) ? args[0] : nullptr; }

void SetHead(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Value(argc, args);
    if (!v) return;
    SequenceInstance* i = InstanceSelf(self);
    auto head = static_cast<float>(RValue_ToReal(v));
    // The negated test also turns NaN into 0.
    if (!(head > 0)) head = 0;
    // The length itself is allowed: with a length of 60, 75 becomes 60 and 60 stays. Without a
    // sequence there is no upper limit.
    if (const Sequence* s = i->Playing(); s && !(head < s->length)) head = s->length;
    // Both positions are set, so the jump leaves no distance between the last head and the new
    // one.
    i->headPosition = i->lastHeadPosition = head;
}

void SetDirection(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Value(argc, args);
    if (!v) return;
    // Only the sign counts: 0.25 gives 1 and -3 gives -1, while 0 or NaN keeps the present
    // direction.
    const double d = RValue_ToReal(v);
    if (d > 0) InstanceSelf(self)->headDirection = 1;
    if (d < 0) InstanceSelf(self)->headDirection = -1;
}

void SetSpeedScale(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (const RValue* v = Value(argc, args)) InstanceSelf(self)->speedScale = static_cast<float>(RValue_ToReal(v));
}

void SetVolume(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Value(argc, args);
    if (!v) return;
    const auto volume = static_cast<float>(RValue_ToReal(v));
    // Negative values and NaN become 0; there is no upper limit, so 1.5 stays 1.5.
    InstanceSelf(self)->volume = volume > 0 ? volume : 0;
}

void GetInstanceActiveTracks(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The index is passed on with the node list here, not refused.
    Property_GetObjects(result, SequenceInstance_ActiveNodes(InstanceSelf(self)), Property_Index(argc, args, 0),
                        ListWording::INDEX);
}

bool PlaysIt(const CLayerElement* e, const SequenceInstance* i)
{
    // The removal bit is masked off, so an element waiting to be removed still matches. The kind
    // must be tested before the cast, since only a sequence element has an instanceId.
    return e && (e->kind & ~kLayerElementRemovalPending) == LAYER_ELEMENT_SEQUENCE &&
           static_cast<const CLayerSequenceElement*>(e)->instanceId == i->id;
}

// The cached id while it still names the element playing the instance,
// else the first such element of the room's layers.
int32_t ElementOf(SequenceInstance* i)
{
    CRoom* room = g_World.room;
    if (!room || !room->layers) return i->elementID = -1;
    // The cached id is trusted only after its element is found and still plays this instance;
    // otherwise the layers are searched and the cache is rewritten.
    if (i->elementID != -1 && PlaysIt(Layer_FindElement(room, i->elementID, nullptr), i)) return i->elementID;
    for (CLayer* l = room->layers->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.head; e; e = e->next)
            if (PlaysIt(e, i)) return i->elementID = e->id;
    // A failed search leaves -1 in the cache, so the next read searches every layer again.
    return i->elementID = -1;
}

void GetElementId(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Plain(argc, args, 0)) RValue_SetReal(result, ElementOf(InstanceSelf(self)));
}

void GetAsyncLoad(CInstance*, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // This map and the one of event_data are globals, so every instance reads the same value.
    if (Plain(argc, args, 0)) RValue_SetReal(result, g_DSAsyncLoadMap);
}

void GetEventData(CInstance*, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Plain(argc, args, 0)) RValue_SetReal(result, g_DSEventDataMap);
}

using I = SequenceInstance;

// A null setter marks a property that has no write function here.
const NativePropertyDef kInstanceProperties[] = {
    {"sequence", GetInstanceSequence, SetSequence},
    {"headPosition", GetNumber<&I::headPosition>, SetHead},
    {"headDirection", GetNumber<&I::headDirection>, SetDirection},
    {"speedScale", GetNumber<&I::speedScale>, SetSpeedScale},
    {"volume", GetNumber<&I::volume>, SetVolume},
    {"paused", GetNumber<&I::paused>, nullptr},
    {"finished", GetNumber<&I::finished>, nullptr},
    {"activeTracks", GetInstanceActiveTracks, nullptr},
    {"elementID", GetElementId, nullptr},
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
};

}  // namespace

void SequenceInstance_InitClass(SequenceInstance* instance)
{
    Property_InitClass(instance, &g_instancePrototype, "SequenceInstance", "SequenceInstancePrototype", kInstanceProperties);
}
