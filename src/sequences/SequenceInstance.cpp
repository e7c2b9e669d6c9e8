// The sequence instance struct: its table, marking, pause and resume, and
// the tear-downs of what its track occurrences made.
#include "sequences/SequenceInstance.h"
#include "sequences/RootedSlots.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvents.h"

#include "audio/AudioBus.h"
#include "audio/EmitterWrappers.h"
#include "audio/SoundPlay.h"
#include "core/GCObjects.h"
#include "particles/ParticleSystem.h"
#include "world/Instance.h"

namespace {

// Keeps the playing copies of sequences in a slot table and undoes what their tracks made.
// Creating one lists it and returns its slot as the id, while destroying only unlists it, so its
// sounds and emitters last until the collector calls DetachWeakRefs, unless a tear-down runs
// first. The track maps name object instances, sounds, emitters and particle systems by id. A
// tear-down writes -1 over the ids it has dealt with, which lets a later one pass over them.
RootedSlots<SequenceInstance> g_instances;

// A live instance a map entry names; null when it is gone.
CInstance* LiveInstance(int32_t id)
{
    // A negative id marks an entry with nothing behind it and skips the lookup. An instance that
    // is found but no longer live counts as gone too.
    CInstance* i = id >= 0 ? Instance_FindById(id) : nullptr;
    return i && i->IsLive() ? i : nullptr;
}

// The caller picks the flags: DestroyTrackInstances clears both, ReleaseTrackInstances only
// INSTANCE_IN_SEQUENCE, so a released instance keeps INSTANCE_SEQUENCE_DRIVEN.
void LeaveSequence(CInstance* i, uint32_t flags)
{
    i->m_sequenceInstance = nullptr;
    i->m_instanceFlags &= ~flags;
}

}  // namespace

SequenceInstance::SequenceInstance() : SequenceObject(OBJECT_KIND_SEQUENCE_INSTANCE)
{
    SequenceInstance_InitClass(this);
}

bool SequenceInstance::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // The sequence is held by index, not by pointer, so it is looked up again at each marking.
    if (Sequence* s = Playing()) GC_AddToGrayList(s, false);
    if (activeTracks) GC_AddToGrayList(activeTracks, false);
    // The collector cannot follow an id, so the instances behind the entries are looked up and
    // grayed here; stale entries add nothing.
    instances.ForEachEntry([](TrackPathInstanceMap::Entry& e) {
        if (CInstance* i = LiveInstance(e.value.instanceId)) GC_AddToGrayList(i, false);
    });
    return true;
}

void SequenceInstance::DetachWeakRefs()
{
    sounds.ForEachEntry([](TrackPathEmitterMap::Entry& e) {
        // The sound stops before its emitter is freed. Unlike in FreeTrackAudio, it stops even
        // when the emitter no longer exists.
        if (e.value.soundId >= 0) Audio_SoundStop(e.value.soundId);
        if (e.value.emitterId >= 0 && Audio_EmitterExists(e.value.emitterId)) Audio_EmitterFree(e.value.emitterId);
        e.value.soundId = e.value.emitterId = -1;
    });
    CScriptObject::DetachWeakRefs();
}

Sequence* SequenceInstance::Playing() const { return Sequence_Get(sequenceIndex); }

void SequenceInstance::Pause()
{
    if (paused) return;
    paused = true;
    sounds.ForEachEntry([](TrackPathEmitterMap::Entry& e) {
        const int32_t sound = e.value.soundId;
        if (sound >= 0 && !Audio_SoundIsPaused(sound)) Audio_SoundPause(sound);
    });
    // The ids stay in the map, so a later DestroyTrackInstances still finds these instances and
    // destroys the owned ones. Resume does not link them again.
    ReleaseTrackInstances();
}

void SequenceInstance::Resume()
{
    if (!paused) return;
    paused = false;
    sounds.ForEachEntry([](TrackPathEmitterMap::Entry& e) {
        const int32_t sound = e.value.soundId;
        if (sound >= 0 && Audio_SoundIsPaused(sound)) Audio_SoundResume(sound);
    });
}

void SequenceInstance::PerformEvent(int32_t kind)
{
    const char* member = nullptr;
    switch (kind) {
    case SEQUENCE_EVENT_CREATE: member = "event_create"; break;
    case SEQUENCE_EVENT_DESTROY: member = "event_destroy"; break;
    case SEQUENCE_EVENT_STEP: member = "event_step"; break;
    case SEQUENCE_EVENT_CLEAN_UP: member = "event_clean_up"; break;
    // Kinds without a case, SEQUENCE_EVENT_OTHER among them, run nothing here.
    default: return;
    }
    if (Sequence* s = Playing()) Sequence_RunEventMember(s, member, this);
}

void SequenceInstance::DestroyTrackInstances()
{
    instances.ForEachEntry([](TrackPathInstanceMap::Entry& e) {
        CInstance* i = LiveInstance(e.value.instanceId);
        if (!i) return;
        // The link is cut before Instance_Destroy, so whatever that call runs sees an instance
        // that has already left the sequence. One that is not owned only leaves and lives on.
        LeaveSequence(i, INSTANCE_IN_SEQUENCE | INSTANCE_SEQUENCE_DRIVEN);
        if (e.value.owned) Instance_Destroy(i);
        e.value.instanceId = -1;
    });
}

void SequenceInstance::ReleaseTrackInstances()
{
    instances.ForEachEntry([](TrackPathInstanceMap::Entry& e) {
        if (CInstance* i = LiveInstance(e.value.instanceId)) LeaveSequence(i, INSTANCE_IN_SEQUENCE);
    });
}

void SequenceInstance::FreeTrackAudio()
{
    sounds.ForEachEntry([](TrackPathEmitterMap::Entry& e) {
        if (e.value.emitterId < 0 || !Audio_EmitterExists(e.value.emitterId)) return;
        if (e.value.soundId >= 0) Audio_SoundStop(e.value.soundId);
        Audio_EmitterFree(e.value.emitterId);
        e.value.soundId = e.value.emitterId = -1;
    });
}

void SequenceInstance::StopTrackAudio()
{
    sounds.ForEachEntry([](TrackPathEmitterMap::Entry& e) {
        if (e.value.soundId >= 0) Audio_SoundStop(e.value.soundId);
        const AudioBus* bus = e.value.emitterId >= 0 ? Audio_EmitterGetBus(e.value.emitterId) : nullptr;
        // Only a bus other than the main one has its emitters cleared, as the main bus is not this
        // track's own.
        if (bus && bus != g_AudioMainBus) Audio_BusClearEmitters(bus->GetHandle());
        // The emitter id is kept, so FreeTrackAudio can still free the emitter later.
        e.value.soundId = -1;
    });
}

void SequenceInstance::DestroyTrackParticles()
{
    particles.ForEachEntry([](TrackPathParticleMap::Entry& e) {
        if (e.value.systemId >= 0) ParticleSystem_Destroy(e.value.systemId);
        e.value.systemId = -1;
    });
    // The entries themselves go here, whereas the sound and instance maps keep theirs with ids of
    // -1.
    particles.Clear();
}

int32_t SequenceInstance_Create(int32_t sequenceIndex)
{
    auto* instance = new SequenceInstance();
    instance->sequenceIndex = sequenceIndex;
    instance->id = g_instances.Add(instance);
    return instance->id;
}

SequenceInstance* SequenceInstance_Get(int32_t id) { return g_instances.Get(id); }

void SequenceInstance_Destroy(int32_t id)
{
    // An id that names no listed instance is ignored.
    if (SequenceInstance* i = g_instances.Get(id)) g_instances.Remove(i, id);
}

void SequenceInstance_ClearAll() { g_instances.Clear(); }

SequenceInstance* SequenceInstance_FromValue(const RValue* value)
{
    // The cast down is valid because SequenceObject_FromValue returns null for an object of
    // another kind.
    return static_cast<SequenceInstance*>(SequenceObject_FromValue(value, OBJECT_KIND_SEQUENCE_INSTANCE));
}
