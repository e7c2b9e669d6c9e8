// What a sequence instance's first update makes for its tracks: an object
// instance per instance-track keyframe channel and an emitter per
// audio-track keyframe channel, each recorded under its track path; and
// the overrides scripts make before that.
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/TrackPath.h"

#include "audio/EmitterWrappers.h"
#include "core/GCOwnerStack.h"
#include "world/Instance.h"
#include "world/ObjectType.h"

namespace {

// A filter of -3 makes Channel override channels of whatever object; other values must equal the
// keyframe's object index.
constexpr int32_t kOverrideAll = -3;
constexpr int32_t kFirstInstanceId = 10000;  // a replacement from here on names an instance

// Pushes the path entries for the duration of one step.
class PathScope {
public:
    explicit PathScope(const void* entry) { Sequence_PushTrackPath(entry); }
    ~PathScope() { Sequence_PopTrackPath(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

// Every keyframe channel of the track's store, the keyframe pushed around it.
template <class Each>
void ForEachChannel(SequenceTrack* track, Each each)
{
    // A track without a store has nothing to visit. The keyframe stays pushed while its channels
    // are handled, so the paths built inside each call include it.
    SequenceKeyframeStore* store = track->ResolveKeyframeStore();
    if (!store) return;
    for (SequenceKeyframe* k : store->Keyframes()) {
        PathScope keyframe(k);
        const KeyframeChannelMap& map = k->Channels();
        const auto* entries = map.Entries();
        for (int32_t i = 0; entries && i < map.Capacity(); ++i)
            if (entries[i].hash > 0 && entries[i].value) each(entries[i].value);
    }
}

// Makes the instance at 0, 0 and ties it to the owning sequence. A layerId of -1 means no layer,
// and the instance goes in at depth 0 instead. Returns null without a room or for an unknown
// object, and callers then leave the map as it was.
CInstance* CreateDriven(SequenceInstance* owner, int32_t objectIndex, int32_t layerId)
{
    if (!g_World.room || !Object_FindByIndex(objectIndex)) return nullptr;
    CInstance* i = layerId == -1 ? Room_CreateInstanceAtDepth(0, 0, 0, objectIndex)
                                 : Room_CreateInstanceOnLayer(0, 0, layerId, 0, objectIndex);
    i->m_sequenceInstance = owner;
    GC_WriteBarrier(i, owner);
    Instance_RunLayerCreation(i, nullptr);
    return i;
}

struct InstanceSetUp {
    SequenceInstance* owner;
    int32_t filter, replacement, layerId;

    // Replaces what is recorded under the current track path. It must run while Channel's scope
    // still has the keyframe data pushed, because the path is read again here for the lookup and
    // the insert.
    void Override(SequenceKeyframeData* data, int32_t slot)
    {
        TrackPathInstanceMap& map = owner->instances;
        if (slot >= 0) {
            const TrackPathInstance& old = map.FindA(Sequence_GetTrackPath())->value;
            // An instance the sequence made is destroyed along with its entry. One supplied by a
            // script has owned false and lives on.
            CInstance* made = old.owned ? Instance_FindById(old.instanceId) : nullptr;
            if (made && made->IsLive()) Instance_Destroy(made);
            map.RemoveAt(slot);
        }
        TrackPathInstance entry{data, -1, -1, false, {}};
        // A replacement of 10000 is stored as an instance id and not owned; 9999 is stored as an
        // object index and owned, with instanceId still -1 so that Channel creates it on a later
        // pass.
        if (replacement >= kFirstInstanceId) entry.instanceId = replacement;
        else entry.objectIndex = replacement, entry.owned = true;
        map.Insert(Sequence_GetTrackPath(), entry);
    }

    void Channel(SequenceKeyframeData* data)
    {
        // Index -1 leaves the channel without an instance. As it returns before the filter is
        // compared, a filter of -1 can match no channel and serves for a plain set-up pass.
        const int32_t object = static_cast<SequenceIndexKeyframeData*>(data)->index;
        if (object == -1) return;
        PathScope scope(data);
        const TrackPath path = Sequence_GetTrackPath();
        const int32_t slot = owner->instances.FindB(path);
        if (filter == kOverrideAll || filter == object) return Override(data, slot);
        // The path is already recorded. Work remains just for an override that names an object and
        // has no instance yet: with objectIndex 5 and instanceId -1, object 5 is created in place
        // of the keyframe's object, and the next pass stops at the id.
        if (slot >= 0) {
            TrackPathInstance& e = owner->instances.FindA(path)->value;
            if (e.objectIndex == -1 || e.instanceId != -1) return;
            if (CInstance* i = CreateDriven(owner, e.objectIndex, layerId)) e.instanceId = i->m_id;
            return;
        }
        // objectIndex stays -1 in this entry, so later passes return early at the recorded path
        // and make no second instance.
        if (CInstance* i = CreateDriven(owner, object, layerId)) owner->instances.Insert(path, {data, -1, i->m_id, true, {}});
    }
};

// Gives a channel with a sound its own emitter. A path already in the map keeps its entry, which
// makes repeated set-up harmless, and a failed emitter creation records nothing, so a later pass
// tries again.
void SetUpAudioChannel(SequenceInstance* owner, SequenceKeyframeData* data)
{
    if (data->dataClass != TRACK_AUDIO || static_cast<SequenceAudioKeyframeData*>(data)->soundIndex == -1) return;
    PathScope scope(data);
    const TrackPath path = Sequence_GetTrackPath();
    if (owner->sounds.FindB(path) >= 0) return;
    const int32_t emitter = Audio_EmitterCreate();
    if (emitter >= 0 && Audio_EmitterExists(emitter)) owner->sounds.Insert(path, {-1, 1, emitter});
}

// The walk both set-ups share: each track pushed while visited, the
// sequences of sequence-track keyframes entered (their data and the nested
// sequence pushed), then the sub-tracks, then the next sibling.
template <class Visit>
void Walk(SequenceTrack* first, Visit& visit);

// Visits one track without its siblings, which lets AudioVisit enter a single role track. It calls
// Walk and Walk calls it, hence the declaration of Walk ahead of it.
template <class Visit>
void WalkOne(SequenceTrack* t, Visit& visit)
{
    PathScope track(t);
    visit.Track(t);
    if (t->type == TRACK_SEQUENCE) {
        ForEachChannel(t, [&](SequenceKeyframeData* data) {
            Sequence* nested = Sequence_Get(static_cast<SequenceIndexKeyframeData*>(data)->index);
            // Stops endless recursion: if sequence B holds a track that plays B, the inner B is
            // found on the path and is not entered.
            if (!nested || Sequence_TrackPathHas(nested)) return;
            // Data goes on before the nested sequence, and the scopes pop in reverse order.
            // Changing this order changes the keys under which nested tracks are recorded.
            PathScope d(data);
            PathScope n(nested);
            Walk(nested->firstTrack, visit);
        });
    }
    // Runs while the track is still pushed, so sub-track paths contain their parent.
    visit.SubTracks(t);
}

template <class Visit>
void Walk(SequenceTrack* first, Visit& visit)
{
    for (SequenceTrack* t = first; t; t = t->next) WalkOne(t, visit);
}

struct InstanceVisit {
    InstanceSetUp setUp;
    void Track(SequenceTrack* t)
    {
        if (t->type == TRACK_INSTANCE) ForEachChannel(t, [&](SequenceKeyframeData* d) { setUp.Channel(d); });
    }
    // Passes itself on by reference, so the whole recursion shares one set-up.
    void SubTracks(SequenceTrack* t) { Walk(t->firstSubTrack, *this); }
};

struct AudioVisit {
    SequenceInstance* owner;
    void Track(SequenceTrack* t)
    {
        if (t->type == TRACK_AUDIO) ForEachChannel(t, [&](SequenceKeyframeData* d) { SetUpAudioChannel(owner, d); });
    }
    // A clip mask is entered through its mask and its subject.
    void SubTracks(SequenceTrack* t)
    {
        if (t->type != TRACK_CLIP_MASK) return Walk(t->firstSubTrack, *this);
        // WalkOne keeps to the role track found here; Walk would go on to its siblings too. A role
        // without a track is skipped.
        for (int32_t role : {TRACK_CLIP_MASK_MASK, TRACK_CLIP_MASK_SUBJECT})
            if (SequenceTrack* r = t->FindSubTrack(role)) WalkOne(r, *this);
    }
};

}  // namespace

// Whatever the caller has already pushed on the track path becomes part of the recorded keys.
// Overrides and the later set-up pass must therefore start from the same path, or the pass will
// not find the overrides.
void SequenceInstance::SetUpTrackInstances(SequenceTrack* tracks, int32_t objectFilter, int32_t replacement,
                                           int32_t layerId)
{
    InstanceVisit visit{{this, objectFilter, replacement, layerId}};
    Walk(tracks, visit);
}

void SequenceInstance::SetUpTrackAudio(SequenceTrack* tracks)
{
    AudioVisit visit{this};
    Walk(tracks, visit);
}
