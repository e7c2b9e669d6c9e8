// Track construction, the id registry, tags, links and sub-track lists.
#include "sequences/SequenceTrack.h"

#include "audio/AudioBus.h"
#include "audio/AudioEffectStruct.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeStore.h"

#include <cstring>

namespace {

// Holds plain pointers and is not walked by the Mark methods here, so an entry does not keep its
// track alive. ReleaseRegistrations has to take it out before the track goes.
SequenceRegistry g_registry;
int32_t g_nextTrackId = 0;

struct TypeName {
    const char* name;
    SequenceTrackType type;
};

// Matched exactly, upper and lower case included. The two clip-mask roles are spelled with an
// underscore and without "Track" at the end.
constexpr TypeName kTypeNames[] = {
    {"GraphicTrack", TRACK_GRAPHIC},         {"AudioTrack", TRACK_AUDIO},
    {"RealTrack", TRACK_REAL},               {"ColourTrack", TRACK_COLOUR},
    {"BoolTrack", TRACK_BOOL},               {"StringTrack", TRACK_STRING},
    {"SequenceTrack", TRACK_SEQUENCE},       {"ClipMaskTrack", TRACK_CLIP_MASK},
    {"ClipMask_Mask", TRACK_CLIP_MASK_MASK}, {"ClipMask_Subject", TRACK_CLIP_MASK_SUBJECT},
    {"GroupTrack", TRACK_GROUP},             {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"InstanceTrack", TRACK_INSTANCE},       {"TextTrack", TRACK_TEXT},
    {"ParticleTrack", TRACK_PARTICLE},       {"AudioEffectTrack", TRACK_AUDIO_EFFECT},
};

}  // namespace

SequenceTrackType Track_TypeFromName(const char* typeName)
{
    for (const TypeName& t : kTypeNames)
        if (typeName && std::strcmp(typeName, t.name) == 0) return t.type;
    return TRACK_NONE;
}

bool Track_HasStore(int32_t type)
{
    // The types without a store are 0 and the run 8 to 11: clip mask, mask, subject and group. So
    // 7 and 13 give true, 8 and 11 false. A type added inside that run would get no store.
    return type != TRACK_NONE && (type < TRACK_CLIP_MASK || type > TRACK_GROUP);
}

bool Track_IsInterpolated(int32_t type)
{
    return type == TRACK_REAL || type == TRACK_COLOUR || type == TRACK_AUDIO_EFFECT;
}

// Prepending A to B, C gives A, B, C, with B's prev set to A. The track must not be in a list
// already, since its old neighbours are not updated, and the caller has to raise the write
// barrier.
void Track_PrependTo(SequenceTrack** first, SequenceTrack* track, SequenceTrack* parent)
{
    track->parent = parent;
    track->prev = nullptr;
    track->next = *first;
    if (*first) (*first)->prev = track;
    *first = track;
}

int32_t SequenceTrack_NextId() { return g_nextTrackId; }

// Does not touch track->trackId. ReleaseRegistrations looks only under that id, so a caller must
// keep the two equal or the entry outlives the track.
void SequenceRegistry_Insert(int32_t trackId, SequenceTrack* track) { g_registry.Insert(trackId, track); }

SequenceTrack* SequenceRegistry_Find(int32_t trackId) { return g_registry.Find(trackId); }

void SequenceRegistry_Remove(int32_t trackId) { g_registry.Remove(trackId); }

SequenceTrack::SequenceTrack(SequenceTrackType trackType)
    : SequenceObject(OBJECT_KIND_SEQUENCE_TRACK), trackId(g_nextTrackId++), type(trackType)
{
    g_registry.Insert(trackId, this);
    Track_InitClass(this);
    // Clip-mask and group tracks stop here with a null m_store, so users of GetKeyframeStore must
    // expect null.
    if (!Track_HasStore(type)) return;
    m_store = new SequenceKeyframeStore();
    GC_WriteBarrier(this, m_store);
}

// The target of a link is not queued: a link is only an id and does not keep its track alive. Once
// the target is released, GetLinkedTrack finds nothing and the track falls back to its own store.
bool SequenceTrack::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    if (m_store) GC_AddToGrayList(m_store, false);
    if (bus) GC_AddToGrayList(bus, false);
    if (effect) GC_AddToGrayList(effect, false);
    SequenceTrack_ForEach(firstSubTrack, [](SequenceTrack* sub) { GC_AddToGrayList(sub, false); });
    return true;
}

// Runs from both FreeContents and DetachWeakRefs, so it must bear being called twice: the second
// time the curve list is empty and the id no longer leads to this track.
void SequenceTrack::ReleaseRegistrations()
{
    for (AnimationCurve* curve : m_ownedCurves) AnimCurve_Remove(curve);
    m_ownedCurves.clear();
    // Insert can replace an entry, so the id may belong to another track by now, and that one has
    // to stay registered.
    if (g_registry.Find(trackId) == this) g_registry.Remove(trackId);
}

void SequenceTrack::FreeContents(bool keepSmallMap)
{
    ReleaseRegistrations();
    SequenceObject::FreeContents(keepSmallMap);
}

void SequenceTrack::DetachWeakRefs()
{
    ReleaseRegistrations();
    SequenceObject::DetachWeakRefs();
}

// Looked up each time rather than cached: the registry is a cheap hash
// lookup and a cached pointer would outlive a collected target.
SequenceTrack* SequenceTrack::GetLinkedTrack()
{
    // Passing this test also means that m_traits and the link tag exist, so neither is checked
    // below.
    if (!HasTag(TRACK_TAG_LINK)) return nullptr;
    const TrackTag* link = m_traits->Find(TRACK_TAG_LINK);
    SequenceTrack* linked = g_registry.Find(link->linkedTrackId);
    return linked && linked->type == type ? linked : nullptr;
}

SequenceKeyframeStore* SequenceTrack::ResolveLinkedStore()
{
    // A chain longer than the registry holds tracks has come round again.
    SequenceTrack* end = this;
    // With 2 registered tracks linked to each other, steps 0, 1 and 2 all find a link, the loop
    // ends and the own store is returned. An open chain of 3 registered tracks reaches its end at
    // step 2.
    for (int32_t steps = 0; steps <= g_registry.Count(); ++steps) {
        SequenceTrack* linked = end->GetLinkedTrack();
        if (!linked) return end->m_store;
        end = linked;
    }
    return m_store;
}

SequenceTrack::~SequenceTrack()
{
    // The map holds plain pointers, so the tags are deleted one by one before the map itself goes.
    if (m_traits) m_traits->Clear([](TrackTag* tag) { delete tag; });
}

// Dereferences m_traits unchecked; HasTag tests it first.
bool SequenceTrack::FindTag(int32_t kind) const { return m_traits->Find(kind) != nullptr; }

void SequenceTrack::SetTag(int32_t kind, bool present)
{
    if (kind < TRACK_TAG_LINK || kind > TRACK_TAG_DISABLED) return;
    // Setting a tag that is present changes nothing, which is how a link keeps its linkedTrackId.
    if (present == HasTag(kind)) return;
    if (!present) {
        // The tag is deleted while the map can still find it. The map stays even when empty;
        // ResolveKeyframeStore then takes the longer way but still ends at the own store.
        delete m_traits->Find(kind);
        m_traits->Remove(kind);
        return;
    }
    if (!m_traits) m_traits = std::make_unique<TrackTraitMap>(8);
    m_traits->Insert(kind, new TrackTag{kind});
}

void SequenceTrack::SetLink(int32_t linkedTrackId)
{
    // Makes sure the tag exists, so the Find below cannot give null.
    SetTag(TRACK_TAG_LINK, true);
    m_traits->Find(TRACK_TAG_LINK)->linkedTrackId = linkedTrackId;
}

void SequenceTrack::PrependSubTrack(SequenceTrack* sub)
{
    Track_PrependTo(&firstSubTrack, sub, this);
    GC_WriteBarrier(this, sub);
}

void SequenceTrack::AddOwnedCurve(AnimationCurve* curve)
{
    m_ownedCurves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

SequenceTrack* SequenceTrack::FindSubTrack(int32_t subType) const
{
    for (SequenceTrack* t = firstSubTrack; t; t = t->next)
        if (t->type == subType) return t;
    return nullptr;
}

void SequenceTrack::UnlinkSubTrack(SequenceTrack* sub)
{
    // Searching this list first means a track that sits in another list keeps its links. The
    // parent is left as it is.
    for (SequenceTrack* t = firstSubTrack; t; t = t->next) {
        if (t != sub) continue;
        (sub->prev ? sub->prev->next : firstSubTrack) = sub->next;
        if (sub->next) sub->next->prev = sub->prev;
        sub->prev = sub->next = nullptr;
        return;
    }
}

// With the list M (type 9), S (type 10), a new mask M2 gives M2, S, and M ends with no links and
// no parent. A role that is already the first of its type changes nothing.
void SequenceTrack::SetRoleTrack(SequenceTrack* role)
{
    SequenceTrack* old = FindSubTrack(role->type);
    if (old == role) return;
    UnlinkSubTrack(role);  // a later sub-track of the type leaves its place
    if (!old) return PrependSubTrack(role);
    // Read only after the unlinking. If role stood right behind old, old->next would otherwise
    // still be role, and role would be linked to itself.
    role->prev = old->prev;
    role->next = old->next;
    (old->prev ? old->prev->next : firstSubTrack) = role;
    if (old->next) old->next->prev = role;
    old->prev = old->next = nullptr;
    old->parent = nullptr;
    role->parent = this;
    GC_WriteBarrier(this, role);
}
