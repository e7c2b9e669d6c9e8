// The Sequence struct: its construction with two keyframe stores and the
// eight event members, its marking, and its script properties with their
// clamps and messages.
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceProperties.h"
#include "sequences/SequenceTrack.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/ValueMakers.h"

#include <iterator>

namespace {

// Shared by all sequences. It is null until the first Sequence is constructed, and that null is
// what makes Property_InitClass add the property names.
CScriptObject* g_sequencePrototype = nullptr;

// Script accessors receive the struct typed as an instance. The cast checks nothing, so these
// accessors may be called only on a Sequence.
Sequence* SequenceSelf(CInstance* self) { return reinterpret_cast<Sequence*>(self); }

// A getter's index is argument 0, while a setter's is argument 1, because the value comes first
// there. An indexed access raises and leaves the result unwritten.
void GetName(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0))) RValue_InitString(result, SequenceSelf(self)->Name());
}

void SetName(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // The returned pointer serves only as the test for an unindexed access; the text is read from
    // args[0].
    if (Property_SetterValue(argc, args)) SequenceSelf(self)->SetName(QZGS(args[0], 0));
}

// The field is a template argument, so one body gives a plain function for each property in the
// table. Integer fields also reach the script as reals.
template <class T, T Sequence::*Field>
void GetSequenceNumber(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0))) RValue_SetReal(result, SequenceSelf(self)->*Field);
}

// A mode stored only when it is one of 0..last; else the console line.
void SetMode(Sequence* s, int32_t Sequence::*field, int32_t last, const char* property, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    // The range test is on the integer, but the message prints the value as a real, closer to what
    // the script assigned. A refused value leaves the old mode in place.
    const int32_t mode = RValue_ToInt32(v);
    if (mode >= 0 && mode <= last) {
        s->*field = mode;
        return;
    }
    g_DebugConsole.Output("Trying to set %s property of sequence to out-of-bounds value %f\n", property,
                          RValue_ToReal(v));
}

void SetLoopMode(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    SetMode(SequenceSelf(self), &Sequence::playbackType, SEQUENCE_PING_PONG, "loopmode", argc, args);
}

// Accepts 0 and 1. With 0, SequenceInstance_Update divides the playback speed by the game speed;
// with 1, it uses the speed as the advance of one update. A 2 only prints the console line.
void SetSpeedType(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    SetMode(SequenceSelf(self), &Sequence::playbackSpeedType, 1, "playbackSpeedType", argc, args);
}

// A float stored as given, or with a floor: a length or volume that is not
// above 0 (or not a number) becomes 0.
template <float Sequence::*Field, bool kFloorAtZero>
void SetFloat(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    float f = static_cast<float>(RValue_ToReal(v));
    // Written as !(f > 0) rather than f <= 0 because a comparison with NaN is false, and this form
    // turns NaN into 0 as well. A length of -3 becomes 0, while a playbackSpeed of -3 is kept,
    // since its flag is false.
    if (kFloorAtZero && !(f > 0)) f = 0;
    SequenceSelf(self)->*Field = f;
}

// Hands out the keyframes as a new array, so a script that changes that array does not change the
// store; it has to assign the property. A missing store reads as -1.
template <SequenceKeyframeStore* Sequence::*Store>
void GetStore(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_Unindexed(Property_Index(argc, args, 0))) return;
    const SequenceKeyframeStore* store = SequenceSelf(self)->*Store;
    if (!store) return RValue_SetReal(result, -1);
    // An indexed access has already been refused above, so the whole list is what is asked for.
    Property_GetObjects(result, reinterpret_cast<CScriptObject* const*>(store->Keyframes().data()), store->GetCount(),
                        kNoIndex);
}

// Fills the store the sequence already has rather than making another, so the sequence's pointer
// stays the same and needs no write barrier here. Both keyframe properties share the wording
// "keyframes" in the message.
template <SequenceKeyframeStore* Sequence::*Store>
void SetStore(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (Property_Index(argc, args, 1) != kNoIndex)
        return Error_Raise("Can't currently set an individual element of the keyframes property");
    SequenceKeyframeStore* store = SequenceSelf(self)->*Store;
    if (!store) return Error_Raise("Sequence data is corrupted");
    KeyframeStore_SetFromValue(store, args[0]);
}

void GetTracks(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The linked list is copied into a temporary vector that lives until the call returns. Index 5
    // with 3 tracks raises "trying to access index 5 from an array with 3 elements".
    Property_GetObjects(result, Track_ListOf(SequenceSelf(self)->firstTrack), Property_Index(argc, args, 0), ListWording::INDEX);
}

void SetTracks(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    Sequence* s = SequenceSelf(self);
    // The parent is null because these are the sequence's top-level tracks; the sequence itself
    // goes along as the owner.
    Track_SetListFromValue(&s->firstTrack, nullptr, s, args[0], Property_Index(argc, args, 1));
}

// Each row is a name, its getter and its setter. Where both are templates they must name the same
// field, as nothing checks that a row agrees with itself.
const NativePropertyDef kSequenceProperties[] = {
    {"name", GetName, SetName},
    {"loopmode", GetSequenceNumber<int32_t, &Sequence::playbackType>, SetLoopMode},
    {"playbackSpeed", GetSequenceNumber<float, &Sequence::playbackSpeed>, SetFloat<&Sequence::playbackSpeed, false>},
    {"playbackSpeedType", GetSequenceNumber<int32_t, &Sequence::playbackSpeedType>, SetSpeedType},
    {"length", GetSequenceNumber<float, &Sequence::length>, SetFloat<&Sequence::length, true>},
    {"xorigin", GetSequenceNumber<float, &Sequence::xorigin>, SetFloat<&Sequence::xorigin, false>},
    {"yorigin", GetSequenceNumber<float, &Sequence::yorigin>, SetFloat<&Sequence::yorigin, false>},
    {"volume", GetSequenceNumber<float, &Sequence::volume>, SetFloat<&Sequence::volume, true>},
    {"messageEventKeyframes", GetStore<&Sequence::messages>, SetStore<&Sequence::messages>},
    {"momentKeyframes", GetStore<&Sequence::moments>, SetStore<&Sequence::moments>},
    {"tracks", GetTracks, SetTracks},
};

// The first seven stand in the order of the event numbers 0 to 6 that BindEvents in
// SequencePrepare.cpp uses. It does not bind event_broadcast_message.
constexpr const char* kSequenceEventMembers[] = {"event_create",     "event_destroy",   "event_clean_up",
                                         "event_step",       "event_step_begin", "event_step_end",
                                         "event_async_system", "event_broadcast_message"};

}  // namespace

Sequence::Sequence() : SequenceObject(OBJECT_KIND_SEQUENCE)
{
    Property_InitClass(this, &g_sequencePrototype, "Sequence", "SequencePrototype", kSequenceProperties);
    // Every event member exists from the start with the value -1, and BindEvents leaves that value
    // where it gets no method.
    for (const char* member : kSequenceEventMembers) {
        Variable_GetOrCreateId(member);
        AddReal(member, -1);
    }
    // The collector must learn of a reference stored in an object it may already have visited, so
    // a write barrier follows each store's assignment.
    messages = new SequenceKeyframeStore();
    GC_WriteBarrier(this, messages);
    moments = new SequenceKeyframeStore();
    GC_WriteBarrier(this, moments);
}

// Queues what the sequence refers to instead of marking it recursively, so a deep tree of tracks
// does not deepen the call stack. When the base returns false, nothing is queued.
bool Sequence::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    for (SequenceKeyframeStore* store : {messages, moments})
        if (store) GC_AddToGrayList(store, false);
    // Only the top-level list is walked here; each track queues its own sub-tracks in
    // SequenceTrack::Mark.
    SequenceTrack_ForEach(firstTrack, [](SequenceTrack* t) { GC_AddToGrayList(t, false); });
    return true;
}

// Adding A and then B gives the list B, A. The barrier is raised here because Track_PrependTo does
// not know which object owns the list.
void Sequence::PrependTrack(SequenceTrack* track)
{
    Track_PrependTo(&firstTrack, track, nullptr);
    GC_WriteBarrier(this, track);
}

// Null and empty text both store "", and named tells them apart: false for null, true for "".
void Sequence::SetName(const char* text)
{
    named = text != nullptr;
    name = text ? text : "";
}
