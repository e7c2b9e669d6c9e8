// The sequence element built-ins: sequence elements made, destroyed and
// tested, their placement set and read, and their playing instances
// steered and read. Registered among the layer built-ins through the
// layers' sequence hooks, which this file also fills.
#include "sequences/Sequence.h"
#include "sequences/TextTrack.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "layers/Layer.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>

namespace {

// Each flag is a bit of its own, so setters can add theirs without losing others: position and
// scale together give 0xC000. The head's bit lies above the low 32, hence the 64-bit type.
constexpr uint64_t kChangedPosition = 0x4000;
constexpr uint64_t kChangedAngle = 0x100;
constexpr uint64_t kChangedScale = 0x8000;
constexpr uint64_t kChangedHead = 1ull << 48;

void SetReal(RValue& r, double value)
{
    // A counted value still in the slot is released first; overwriting it would lose the
    // reference.
    if (RValue_IsCounted(r.kind)) RValue_Free(&r);
    RValue_SetReal(&r, value);
}
void SetBoolResult(RValue& r, bool value)
{
    SetReal(r, value ? 1 : 0);
    // Set last, because SetReal leaves the slot tagged as a real. The stored number stays 1 or 0.
    r.kind = RV_BOOL;
}

// Handlers put their failure result in place before calling this and simply return on false.
bool CountIs(int32_t argc, int32_t wanted)
{
    if (argc == wanted) return true;
    Error_Raise("%s() - wrong number of arguments", QZG_CurrentName());
    return false;
}

// A null room is never the running one, even while g_World.room is null too.
bool IsRunningRoom(const CRoom* room) { return room && room == g_World.room; }

// The target room's sequence element of the id (never one pending removal).
CLayerSequenceElement* ElementOfId(CRoom* room, int32_t id)
{
    CLayerElement* e = room ? Layer_FindElement(room, id, nullptr) : nullptr;
    // The kind is compared whole. An element pending removal carries an extra bit in its kind, so
    // it fails the test and is not found.
    return e && e->kind == LAYER_ELEMENT_SEQUENCE ? static_cast<CLayerSequenceElement*>(e) : nullptr;
}

// The field's type picks the overload, which lets F_InstanceGet serve both numbers and flags.
double Load(float f) { return f; }
double Load(bool f) { return f ? 1 : 0; }

// The element of argument 0 (its id read before the room is looked at).
CLayerSequenceElement* ElementArgument(const RValue* args)
{
    const int32_t id = QZGI32(args, 0);
    return ElementOfId(Layer_GetTargetRoom(), id);
}

// The element's playing instance, and its sequence when that resolves.
SequenceInstance* PlayingOf(const CLayerSequenceElement* e)
{
    // Null passes through here and in SequenceOf, so lookups can be chained and tested once at the
    // end.
    return e ? SequenceInstance_Get(e->instanceId) : nullptr;
}
const Sequence* SequenceOf(const SequenceInstance* i) { return i ? Sequence_Get(i->sequenceIndex) : nullptr; }

// The common frame of the instance built-ins: preset, count, element of
// argument 0 and its instance.
SequenceInstance* FoundInstance(RValue& r, int32_t argc, const RValue* args, double preset, int32_t count,
                                CLayerSequenceElement** element = nullptr)
{
    // Set before anything can fail, so a wrong count, a missing element or a missing instance all
    // leave the preset as the result.
    SetReal(r, preset);
    if (!CountIs(argc, count)) return nullptr;
    CLayerSequenceElement* e = ElementArgument(args);
    // Written even when the element has no playing instance, but not after a wrong count, so
    // callers start their pointer at null.
    if (element) *element = e;
    return PlayingOf(e);
}

void F_LayerSequenceCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 4)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    if (!layer) {
        Error_Raise("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // Layer and sequence are both resolved before an element is taken from the pool, so a failed
    // call leaves no element behind.
    const Sequence* sequence = Sequence_FromArgument(args, 3);
    if (!sequence) {
        Error_Raise("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    CLayerSequenceElement* e = LayerPool_AllocSequenceElement();
    e->x = static_cast<float>(QZGR(args, 1));
    e->y = static_cast<float>(QZGR(args, 2));
    // The resolved sequence's own index is kept, not the raw argument.
    e->sequenceIndex = sequence->index;
    SetReal(r, Layer_AddElementNewId(room, layer, e, IsRunningRoom(room)));
}

void F_LayerSequenceDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 1)) return;
    const int32_t id = QZGI32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayerSequenceElement* e = ElementOfId(room, id);
    // The destroy event runs while the element and its instance are still in place.
    if (SequenceInstance* playing = PlayingOf(e)) playing->PerformEvent(SEQUENCE_EVENT_DESTROY);
    // In a room that isn't running the element is removed at once. In the running room it is only
    // marked, and ElementOfId no longer finds it after that. The result stays -1 either way.
    if (!IsRunningRoom(room)) {
        Layer_RemoveElementById(room, id, true, false);
        return;
    }
    if (e) Layer_MarkForRemoval(e);
}

void F_LayerSequenceExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    // An undefined id answers 0 here, before it would be read as a number.
    if (RValue_GetKind(args + 1) == RV_UNDEFINED) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) return;
    const int32_t id = QZGI32(args, 1);
    // Only this layer's list is walked, so an element on another layer of the same room answers 0.
    const CLayerElement* e = layer->elements.head;
    while (e && e->id != id) e = e->next;
    SetReal(r, e && e->kind == LAYER_ELEMENT_SEQUENCE ? 1 : 0);
}

// The placement getters: -1 before the count check and when no element.
template <float CLayerSequenceElement::*Field>
void F_PlaceGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 1)) return;
    // The miss value is also a valid placement: an element at x = -1 reads the same as no element.
    if (const CLayerSequenceElement* e = ElementArgument(args)) SetReal(r, e->*Field);
}

// The placement setters name a miss on the console (without a line break)
// and mark what they changed for the next evaluation.
template <float CLayerSequenceElement::*Field, uint64_t Changed>
void F_Place(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    CLayerSequenceElement* e = ElementArgument(args);
    if (!e) {
        g_OutputConsole.Output("%s() - invalid sequence element specified", QZG_CurrentName());
        return;
    }
    // The value is read before the element is touched. The flag is set even when the value is the
    // same as before, and the result stays -1 on success.
    const float value = QZGF(args, 1);
    e->changed |= Changed;
    e->*Field = value;
}

void F_LayerSequenceHeadpos(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayerSequenceElement* e = nullptr;
    SequenceInstance* i = FoundInstance(r, argc, args, -1, 2, &e);
    if (!i) return;
    const Sequence* s = SequenceOf(i);
    float head = QZGF(args, 1);
    // Written as a negation so that NaN becomes 0 as well. With a length of 60, -5 gives 0, 75
    // gives 60 and 12.5 stays; without a resolved sequence only the lower limit applies.
    if (!(head > 0)) head = 0;
    if (s && !(head < s->length)) head = s->length;
    // Both positions must match for the call to be skipped. If only the last one differs, it is
    // still brought into line and the change marked.
    if (i->headPosition == head && i->lastHeadPosition == head) return;
    i->headPosition = i->lastHeadPosition = head;
    // The element can't be null here, because the instance was found through it.
    e->changed |= kChangedHead;
}

void F_LayerSequenceHeaddir(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SequenceInstance* i = FoundInstance(r, argc, args, -1, 2);
    if (!i) return;
    const float d = QZGF(args, 1);
    // Only the sign counts: 0.25 gives 1 and -3 gives -1, while 0 leaves the direction alone.
    // Speed is set through speedScale.
    if (d > 0) i->headDirection = 1;
    if (d < 0) i->headDirection = -1;
}

void F_LayerSequencePause(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (SequenceInstance* i = FoundInstance(r, argc, args, -1, 1)) i->Pause();
}

void F_LayerSequencePlay(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SequenceInstance* i = FoundInstance(r, argc, args, -1, 1);
    if (!i) return;
    i->Resume();
    // An instance paused midway goes on from where it stood; only a finished one is rewound.
    if (!i->finished) return;
    const Sequence* s = SequenceOf(i);
    // Backwards, a sequence of length 60 restarts at 59; forwards it restarts at 0. If the
    // sequence doesn't resolve, a backwards head stays where it is, though the finished flag is
    // still cleared.
    if (i->headDirection < 0 && s) i->headPosition = i->lastHeadPosition = s->length - 1;
    if (i->headDirection >= 0) i->headPosition = i->lastHeadPosition = 0;
    i->finished = false;
}

void F_LayerSequenceSpeedscale(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Stored as given, with no limits, so zero and negative scales are kept.
    if (SequenceInstance* i = FoundInstance(r, argc, args, -1, 2)) i->speedScale = QZGF(args, 1);
}

// Preset is the answer when no instance is found. The flag getters therefore return -1 on a miss,
// distinct from 0 for a clear flag, while the direction getter uses 1, the forward direction.
template <auto Field, int Preset = -1>
void F_InstanceGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const SequenceInstance* i = FoundInstance(r, argc, args, Preset, 1)) SetReal(r, Load(i->*Field));
}

void F_LayerSequenceGetLength(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A missing instance and an unresolved sequence both end as null here and leave -1.
    if (const Sequence* s = SequenceOf(FoundInstance(r, argc, args, -1, 1))) SetReal(r, s->length);
}

void F_LayerSequenceGetSequence(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The preset in r is a plain real, so the object can replace it without a release.
    if (SequenceInstance* i = FoundInstance(r, argc, args, -1, 1); i && i->Playing()) RValue_SetObject(&r, i->Playing());
}

void F_LayerSequenceGetInstance(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The script receives the playing instance itself, not a snapshot of its state.
    if (SequenceInstance* i = FoundInstance(r, argc, args, -1, 1)) RValue_SetObject(&r, i);
}

void F_SequenceInstanceExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetBoolResult(r, false);
    if (!CountIs(argc, 1)) return;
    // Argument 0 is a sequence index here, not an element id as in the other functions.
    const int32_t sequence = QZGI32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (!room || !room->layers) return;
    for (int32_t id : room->layers->sequenceElements) {
        const CLayerElement* e = Layer_FindElement(room, id, nullptr);
        // The pending bit is masked off, so an element already marked for removal still counts
        // here, unlike in layer_sequence_exists.
        if (!e || (e->kind & ~kLayerElementRemovalPending) != LAYER_ELEMENT_SEQUENCE) continue;
        // The element's own index is compared, so it counts even with no playing instance.
        if (static_cast<const CLayerSequenceElement*>(e)->sequenceIndex != sequence) continue;
        SetBoolResult(r, true);
        return;
    }
}

using Q = CLayerSequenceElement;
using I = SequenceInstance;

// The number in each row matches the count its handler checks through CountIs; change both
// together.
constexpr FunctionEntry kLayerSequenceFunctions[] = {
    {"layer_sequence_create", F_LayerSequenceCreate, 4},
    {"layer_sequence_destroy", F_LayerSequenceDestroy, 1},
    {"layer_sequence_exists", F_LayerSequenceExists, 2},
    {"layer_sequence_x", F_Place<&Q::x, kChangedPosition>, 2},
    {"layer_sequence_y", F_Place<&Q::y, kChangedPosition>, 2},
    {"layer_sequence_angle", F_Place<&Q::angle, kChangedAngle>, 2},
    {"layer_sequence_xscale", F_Place<&Q::xScale, kChangedScale>, 2},
    {"layer_sequence_yscale", F_Place<&Q::yScale, kChangedScale>, 2},
    {"layer_sequence_headpos", F_LayerSequenceHeadpos, 2},
    {"layer_sequence_headdir", F_LayerSequenceHeaddir, 2},
    {"layer_sequence_pause", F_LayerSequencePause, 1},
    {"layer_sequence_play", F_LayerSequencePlay, 1},
    {"layer_sequence_speedscale", F_LayerSequenceSpeedscale, 2},
    {"layer_sequence_get_x", F_PlaceGet<&Q::x>, 1},
    {"layer_sequence_get_y", F_PlaceGet<&Q::y>, 1},
    {"layer_sequence_get_angle", F_PlaceGet<&Q::angle>, 1},
    {"layer_sequence_get_xscale", F_PlaceGet<&Q::xScale>, 1},
    {"layer_sequence_get_yscale", F_PlaceGet<&Q::yScale>, 1},
    {"layer_sequence_get_headpos", F_InstanceGet<&I::headPosition>, 1},
    {"layer_sequence_get_headdir", F_InstanceGet<&I::headDirection, 1>, 1},
    {"layer_sequence_get_sequence", F_LayerSequenceGetSequence, 1},
    {"layer_sequence_get_instance", F_LayerSequenceGetInstance, 1},
    {"layer_sequence_is_paused", F_InstanceGet<&I::paused>, 1},
    {"layer_sequence_is_finished", F_InstanceGet<&I::finished>, 1},
    {"layer_sequence_get_speedscale", F_InstanceGet<&I::speedScale>, 1},
    {"layer_sequence_get_length", F_LayerSequenceGetLength, 1},
    {"sequence_instance_exists", F_SequenceInstanceExists, 1},
};

// The layers' sequence hooks: an element's playing instance made,
// started and stopped, sequences looked up and track text drawn.
int32_t CreateElementInstance(const CLayerSequenceElement* e)
{
    const int32_t id = SequenceInstance_Create(e->sequenceIndex);
    SequenceInstance* playing = SequenceInstance_Get(id);
    // The id is handed back even when it doesn't resolve to an instance.
    if (!playing) return id;
    // Both positions start at the element's head, so a new instance begins with no distance
    // between them.
    playing->headPosition = playing->lastHeadPosition = e->headPosition;
    // Without a resolved sequence the instance keeps the speed it was created with.
    if (Sequence_Get(e->sequenceIndex)) playing->speedScale = e->speedScale;
    return id;
}

void StartedElementInstance(int32_t id)
{
    if (SequenceInstance* playing = SequenceInstance_Get(id)) playing->PerformEvent(SEQUENCE_EVENT_CREATE);
}

void StopElementInstance(int32_t id)
{
    if (SequenceInstance* playing = SequenceInstance_Get(id)) {
        // The clean-up event comes first, while the track instances, audio and particles it may
        // use still exist.
        playing->PerformEvent(SEQUENCE_EVENT_CLEAN_UP);
        playing->DestroyTrackInstances();
        playing->FreeTrackAudio();
        playing->DestroyTrackParticles();
    }
    // Outside the test, so the id is given up even when no instance answers to it.
    SequenceInstance_Destroy(id);
}

bool SequenceExists(int32_t index) { return Sequence_Get(index) != nullptr; }

// The span refers to the constant table, which lives as long as the program, so it may be kept.
std::span<const FunctionEntry> Functions() { return kLayerSequenceFunctions; }

}  // namespace

void LayerSequences_Install()
{
    // The hooks are filled by position. StartedElementInstance and StopElementInstance have the
    // same signature, so swapping them would compile and go unnoticed.
    Layer_SequenceHooks() = {CreateElementInstance, StartedElementInstance, StopElementInstance, SequenceExists,
                             SequenceTrack_DrawText, Functions};
}
