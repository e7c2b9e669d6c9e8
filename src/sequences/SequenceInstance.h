// A playing copy of a sequence: the script struct a sequence element of a
// room layer owns. It keeps the head, direction, speed and state, and per
// track occurrence what its playback made (sounds with their emitters,
// object instances, particle systems). Listed in a slot table (its slot
// is its id) and rooted while listed. Main thread only.
#pragma once

#include "sequences/SequenceObject.h"
#include "sequences/TrackPathMap.h"

#include <cstdint>

class Sequence;
class SequenceTrack;

// Event kinds of the sequence event members that one instance runs.
enum SequenceEventKind : int32_t {
    SEQUENCE_EVENT_CREATE = 0,
    SEQUENCE_EVENT_DESTROY = 1,
    SEQUENCE_EVENT_STEP = 3,
    SEQUENCE_EVENT_OTHER = 7,
    SEQUENCE_EVENT_CLEAN_UP = 12,
};

class SequenceInstance : public SequenceObject {
public:
    SequenceInstance();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // Stops the track sounds and frees their emitters when the collector
    // lets the instance go.
    void DetachWeakRefs() override;

    // Pausing pauses the track sounds (once) and lets the track instances
    // go; resuming resumes the paused sounds.
    void Pause();
    void Resume();
    // Runs the event member of the kind (create, destroy, step, clean-up)
    // with this instance as self and other.
    void PerformEvent(int32_t kind);

    // What the first update makes: the instances of the instance tracks
    // (objectFilter -1), or an override's replacement (objectFilter the
    // object; -3 replaces every entry), on the layer (-1: depth 0); and an
    // emitter per audio track occurrence. Called with the sequence pushed
    // on the track path stack.
    void SetUpTrackInstances(SequenceTrack* tracks, int32_t objectFilter, int32_t replacement, int32_t layerId);
    void SetUpTrackAudio(SequenceTrack* tracks);
    // Tear-downs: destroy the owned instances (every one leaves sequence
    // control); release them (they stay, no longer driven); stop the sounds
    // and free the emitters; stop the sounds only; destroy the particle
    // systems.
    void DestroyTrackInstances();
    void ReleaseTrackInstances();
    void FreeTrackAudio();
    void StopTrackAudio();
    void DestroyTrackParticles();

    // The sequence played, or null.
    Sequence* Playing() const;

    int32_t id = -1;
    SequenceObject* activeTracks = nullptr;  // the first evaluation node
    int32_t sequenceIndex = -1;
    float headPosition = 0;
    float lastHeadPosition = 0;  // the head before the last advance
    float headDirection = 1;
    float speedScale = 1;
    float volume = 1;
    bool paused = false;
    bool finished = false;
    bool started = false;  // the first update made the track state
    bool wrapped = false;  // the last update wrapped, turned or clamped the head
    int32_t elementID = -1;  // cached id of the element that plays it
    TrackPathEmitterMap sounds;
    TrackPathInstanceMap instances;
    TrackPathParticleMap particles;
};

// The instance table: an instance playing the sequence from its start.
int32_t SequenceInstance_Create(int32_t sequenceIndex);
SequenceInstance* SequenceInstance_Get(int32_t id);  // null when freed or outside
// Unlists and unroots it; the collector frees it.
void SequenceInstance_Destroy(int32_t id);
// Unlists and unroots every instance (game end).
void SequenceInstance_ClearAll();
// Links a new instance to its script class (made on first use).
void SequenceInstance_InitClass(SequenceInstance* instance);
// The instance a value holds when it is a SequenceInstance struct; else null.
SequenceInstance* SequenceInstance_FromValue(const RValue* value);
