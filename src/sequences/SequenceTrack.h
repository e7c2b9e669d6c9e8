// Tracks: the tree a sequence is made of. A track's type decides what its
// keyframes hold; every type but the clip-mask and group ones has a store
// of its own. A track may link to another (by track id) and then shares the
// keyframes at the end of the chain of links. Ids come from one counter in
// order of construction and are looked up in a registry. Main thread only.
#pragma once

#include "core/HashMap.h"
#include "sequences/ChannelCache.h"
#include "sequences/SequenceObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AnimationCurve;
class AudioBus;
class AudioEffectStruct;
class SequenceKeyframeStore;

enum SequenceTrackType : int32_t {
    TRACK_NONE = 0,
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIP_MASK = 8,
    TRACK_CLIP_MASK_MASK = 9,
    TRACK_CLIP_MASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
    TRACK_PARTICLE = 18,
    TRACK_AUDIO_EFFECT = 19,
};

enum TrackTagKind : int32_t { TRACK_TAG_LINK = 0, TRACK_TAG_HIDDEN = 1, TRACK_TAG_DISABLED = 2 };

// A track's trait: its presence is the flag; a link also names the track.
struct TrackTag {
    int32_t kind = TRACK_TAG_LINK;
    int32_t linkedTrackId = -1;  // links only
};

// Trait kind to trait, owned by the track; made with its first trait.
using TrackTraitMap = IntHashMap<TrackTag>;
// Track id to track: every constructed track until it is released.
class SequenceTrack;
using SequenceRegistry = IntHashMap<SequenceTrack>;

// The type of a type name ("RealTrack" ...); TRACK_NONE for an unknown one.
SequenceTrackType Track_TypeFromName(const char* typeName);
// Whether tracks of the type keep keyframes; real, colour and audio-effect
// tracks also interpolate.
bool Track_HasStore(int32_t type);
bool Track_IsInterpolated(int32_t type);

// What a track's parameter sub-tracks last wrote into a node's values, for
// the next node evaluated at the same head with the same masks in the same
// shared-search span (see KeyframeStore.h): no game code ran in between,
// so the sub-tracks and their keyframes are as they were and the writes
// would be the same. Only plain value parameters are kept; a pass that
// touched anything else (text effects, audio, the image-speed integral) is
// not.
struct ParameterShare {
    static constexpr int kMaxWrites = 16;
    struct Write {
        uint32_t offset;  // into EvalValues
        float value;
    };
    uint64_t span = 0;  // 0: nothing kept
    uint32_t timeBits = 0, lengthBits = 0, inheritedMask = 0;
    uint64_t maskIn = 0;
    uint64_t flags = 0, maskOut = 0;
    uint8_t explicitBits = 0;
    int32_t count = 0;  // -1: the pass cannot be kept
    Write writes[kMaxWrites];
};

class SequenceTrack : public SequenceObject {
public:
    // A track of the type with the next track id, registered.
    explicit SequenceTrack(SequenceTrackType trackType);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    ~SequenceTrack() override;
    // Both release the id and the owned curves first (the latter on the
    // main thread, during the collection pass).
    void FreeContents(bool keepSmallMap) override;
    void DetachWeakRefs() override;

    // The track's own store; null for the types without one.
    SequenceKeyframeStore* GetKeyframeStore() const { return m_store; }
    // The track the link tag names, when it is registered and of this
    // track's type (a link to another type counts as no link).
    SequenceTrack* GetLinkedTrack();
    // The store at the end of the chain of links; the own store when the
    // chain runs in a circle.
    // Inline for the common track without traits: the samplers ask per read.
    SequenceKeyframeStore* ResolveKeyframeStore() { return m_traits ? ResolveLinkedStore() : m_store; }
    bool HasTag(int32_t kind) const { return m_traits && FindTag(kind); }
    // Adds or removes a trait of a kind 0..2 (the link keeps its id).
    void SetTag(int32_t kind, bool present);
    // The trait map; null until the first trait.
    const TrackTraitMap* Traits() const { return m_traits.get(); }
    void SetLink(int32_t linkedTrackId);
    // Puts the track at the front of the sub-track list, as its parent.
    void PrependSubTrack(SequenceTrack* sub);
    void AddOwnedCurve(AnimationCurve* curve);
    // The first sub-track of the type; null when none.
    SequenceTrack* FindSubTrack(int32_t subType) const;
    // A clip mask's mask (type 9) or subject (type 10): the track takes the
    // place of the sub-track of its type, or goes to the front.
    void SetRoleTrack(SequenceTrack* role);
    // Takes the track out of the sub-track list when it is in it.
    void UnlinkSubTrack(SequenceTrack* sub);
    const std::vector<AnimationCurve*>& OwnedCurves() const { return m_ownedCurves; }

    int32_t trackId;
    int32_t type;
    std::optional<std::string> name;
    int32_t paramId = 0;
    int32_t traits = 0;
    bool applyOnce = false;
    int32_t interpolation = 0;  // interpolated types: 0 step, 1 linear
    ChannelCache channelCache;  // interpolated types
    std::unique_ptr<ParameterShare> parameterShare;  // made on the first evaluation in a span
    // Audio tracks: the bus their audio-effect sub-tracks drive, made on
    // first need. Audio-effect tracks: their effect, kept (attached or
    // not) once made. Both stored with the write barrier.
    AudioBus* bus = nullptr;
    AudioEffectStruct* effect = nullptr;
    SequenceTrack* parent = nullptr;
    SequenceTrack* firstSubTrack = nullptr;
    SequenceTrack* next = nullptr;
    SequenceTrack* prev = nullptr;

private:
    SequenceKeyframeStore* ResolveLinkedStore();
    bool FindTag(int32_t kind) const;
    void ReleaseRegistrations();

    SequenceKeyframeStore* m_store = nullptr;
    std::unique_ptr<TrackTraitMap> m_traits;
    std::vector<AnimationCurve*> m_ownedCurves;
};

// Puts the track at the front of the list starting at *first (so a list
// built while reading runs in reverse file order), under the parent.
void Track_PrependTo(SequenceTrack** first, SequenceTrack* track, SequenceTrack* parent);
// The parameter id of a track name (any case); 0 for none or another name.
int32_t Track_ParamIdFromName(const char* name);
// The tracks of a list, in list order.
std::vector<SequenceTrack*> Track_ListOf(SequenceTrack* first);
// The "tracks" assignment of a list (a sequence's, or a track's sub-tracks
// with the track as parent): the list becomes the array's tracks in its
// order, each named once (a repeat is skipped, as it would close the list
// into a circle). An index or an entry that is not a track raises and
// changes nothing; a value that is not an array is ignored.
void Track_SetListFromValue(SequenceTrack** first, SequenceTrack* parent, CScriptObject* owner, const RValue* value,
                            int64_t index);
// Links the track to the script class of its type (made on first use).
void Track_InitClass(SequenceTrack* track);
// The id the next track constructed gets.
int32_t SequenceTrack_NextId();
// The registry: insert or replace, the track of an id (or null), removal.
void SequenceRegistry_Insert(int32_t trackId, SequenceTrack* track);
SequenceTrack* SequenceRegistry_Find(int32_t trackId);
void SequenceRegistry_Remove(int32_t trackId);
// Calls each(track) for the list starting at first, in list order.
template <class Each>
void SequenceTrack_ForEach(SequenceTrack* first, Each each)
{
    for (SequenceTrack* t = first; t; t = t->next) each(t);
}
