/*
 * Creates, searches and frees the records of a loaded skeleton. The create functions copy the name
 * and set the few defaults that are not zero, and the by-name searches share one template over a
 * lazily extended hash index. That index holds views of the records' own name strings, so a listed
 * record must keep its name unchanged while the index is in use. SkeletonData_Dispose frees the
 * listed records and also copes with lists that were only partly filled.
 */
#include "skeleton/runtime/SkeletonData.h"

#include <string_view>
#include <unordered_map>

namespace {

template <class T>
T* NewNamed(const char* name)
{
    T* record = SK_NEW(T);
    record->name = SK_STRDUP(name);
    return record;
}

// Constraint records keep their name inside the shared head, so they need their own variant of
// NewNamed.
template <class T>
T* NewConstraint(const char* name)
{
    T* record = SK_NEW(T);
    record->head.name = SK_STRDUP(name);
    return record;
}

const char* NameOf(const BoneData* r) { return r->name; }
const char* NameOf(const SlotData* r) { return r->name; }
const char* NameOf(const Skin* r) { return r->name; }
const char* NameOf(const Animation* r) { return r->name; }
const char* NameOf(const IkConstraintData* r) { return r->head.name; }
const char* NameOf(const TransformConstraintData* r) { return r->head.name; }
const char* NameOf(const PathConstraintData* r) { return r->head.name; }

const char* NameOf(const EventData* r) { return r->name; }

}  // namespace

struct SkeletonNameIndex {
    // One list's names: the first index of each name, for the entries
    // indexed so far. Lists only grow while a skeleton is read; a list that
    // shrank is indexed again.
    struct NameMap {
        // The keys point into the records' name strings instead of copying them.
        std::unordered_map<std::string_view, int32_t> first;
        int32_t indexed = 0;
    };
    // One map for each ListKind, indexed by its value from BONES at 0 to EVENTS at 7; a new kind
    // needs a larger array.
    NameMap lists[8];
};

namespace {

enum ListKind { BONES, SLOTS, SKINS, ANIMATIONS, IKS, TRANSFORMS, PATHS, EVENTS };

// Indexes the entries added since the last search of this list, then looks the name up. With 10
// entries indexed and 12 listed, two are added first. The data is const, yet a search can still
// write to the index.
template <class T>
T* FindByName(const SkeletonData* data, ListKind kind, T* const* list, int32_t count, const char* name)
{
    if (!name) return nullptr;
    // Data without an index is searched linearly, with the same first-match result.
    if (!data->names) {
        for (int32_t i = 0; i < count; ++i)
            if (strcmp(NameOf(list[i]), name) == 0) return list[i];
        return nullptr;
    }
    SkeletonNameIndex::NameMap& m = data->names->lists[kind];
    // Only a smaller count triggers a rebuild. An entry replaced or renamed in place goes
    // unnoticed.
    if (count < m.indexed) m = SkeletonNameIndex::NameMap{};
    // emplace leaves an existing key alone, so the first of several equal names wins; records
    // without a name are skipped.
    for (; m.indexed < count; ++m.indexed)
        if (const char* text = NameOf(list[m.indexed])) m.first.emplace(text, m.indexed);
    const auto found = m.first.find(name);
    return found == m.first.end() ? nullptr : list[found->second];
}

// Frees each record of a list through `dispose`, then the list.
template <class T, class Dispose>
void DisposeList(T** list, int32_t count, Dispose dispose)
{
    for (int32_t i = 0; i < count && list; ++i) dispose(list[i]);
    Skeleton_Free(list);
}

// The head lies inside the record, so its name and bone array are freed before the record itself.
// The bones belong to the skeleton's own list.
void DisposeConstraint(ConstraintDataHead* head, void* record)
{
    Skeleton_Free(head->name);
    Skeleton_Free(head->bones);
    Skeleton_Free(record);
}

}  // namespace

BoneData* BoneData_Create(int32_t index, const char* name, BoneData* parent)
{
    auto* bone = NewNamed<BoneData>(name);
    bone->index = index;
    bone->parent = parent;
    // A scale of 0 would collapse the bone, so both axes start at 1.
    bone->scaleX = bone->scaleY = 1;
    return bone;
}

SlotData* SlotData_Create(int32_t index, const char* name, BoneData* boneData)
{
    auto* slot = NewNamed<SlotData>(name);
    slot->index = index;
    slot->boneData = boneData;
    Color_Set(&slot->color, 1, 1, 1, 1);
    return slot;
}

EventData* EventData_Create(const char* name)
{
    return NewNamed<EventData>(name);
}

IkConstraintData* IkConstraintData_Create(const char* name)
{
    // Starts at full mix with a positive bend, the same values the JSON reader uses when those
    // members are absent.
    auto* ik = NewConstraint<IkConstraintData>(name);
    ik->bendDirection = 1;
    ik->mix = 1;
    return ik;
}

TransformConstraintData* TransformConstraintData_Create(const char* name)
{
    return NewConstraint<TransformConstraintData>(name);
}

PathConstraintData* PathConstraintData_Create(const char* name)
{
    return NewConstraint<PathConstraintData>(name);
}

SkeletonData* SkeletonData_Create()
{
    SkeletonData* data = SK_NEW(SkeletonData);
    // Default frame rate for data built directly; the JSON reader overwrites it.
    data->fps = 30;
    data->names = new SkeletonNameIndex;
    return data;
}

void SkeletonData_Dispose(SkeletonData* data)
{
    if (!data) return;
    // The index goes first because its keys view names that are freed below.
    delete data->names;
    DisposeList(data->bones, data->bonesCount, [](BoneData* bone) {
        Skeleton_Free(bone->name);
        Skeleton_Free(bone);
    });
    DisposeList(data->slots, data->slotsCount, [](SlotData* slot) {
        Skeleton_Free(slot->name);
        Skeleton_Free(slot->attachmentName);
        Skeleton_Free(slot->darkColor);
        Skeleton_Free(slot);
    });
    // The default skin is one of these entries too, so it gets no release of its own.
    DisposeList(data->skins, data->skinsCount, Skin_Dispose);
    DisposeList(data->events, data->eventsCount, [](EventData* event) {
        Skeleton_Free(event->audioPath);
        Skeleton_Free(event->stringValue);
        Skeleton_Free(event->name);
        Skeleton_Free(event);
    });
    DisposeList(data->animations, data->animationsCount, Animation_Dispose);
    DisposeList(data->ikConstraints, data->ikConstraintsCount,
                [](IkConstraintData* c) { DisposeConstraint(&c->head, c); });
    DisposeList(data->transformConstraints, data->transformConstraintsCount,
                [](TransformConstraintData* c) { DisposeConstraint(&c->head, c); });
    DisposeList(data->pathConstraints, data->pathConstraintsCount,
                [](PathConstraintData* c) { DisposeConstraint(&c->head, c); });
    Skeleton_Free(data->hash);
    Skeleton_Free(data->version);
    Skeleton_Free(data->imagesPath);
    Skeleton_Free(data->audioPath);
    Skeleton_Free(data);
}

// The kind and the list have to belong together in each of these wrappers, as the kind selects the
// map whose stored positions are applied to the list.
BoneData* SkeletonData_FindBone(const SkeletonData* data, const char* name)
{
    return FindByName(data, BONES, data->bones, data->bonesCount, name);
}

SlotData* SkeletonData_FindSlot(const SkeletonData* data, const char* name)
{
    return FindByName(data, SLOTS, data->slots, data->slotsCount, name);
}

Skin* SkeletonData_FindSkin(const SkeletonData* data, const char* name)
{
    return FindByName(data, SKINS, data->skins, data->skinsCount, name);
}

Animation* SkeletonData_FindAnimation(const SkeletonData* data, const char* name)
{
    return FindByName(data, ANIMATIONS, data->animations, data->animationsCount, name);
}

IkConstraintData* SkeletonData_FindIkConstraint(const SkeletonData* data, const char* name)
{
    return FindByName(data, IKS, data->ikConstraints, data->ikConstraintsCount, name);
}

TransformConstraintData* SkeletonData_FindTransformConstraint(const SkeletonData* data, const char* name)
{
    return FindByName(data, TRANSFORMS, data->transformConstraints, data->transformConstraintsCount, name);
}

PathConstraintData* SkeletonData_FindPathConstraint(const SkeletonData* data, const char* name)
{
    return FindByName(data, PATHS, data->pathConstraints, data->pathConstraintsCount, name);
}

EventData* SkeletonData_FindEvent(const SkeletonData* data, const char* name)
{
    return FindByName(data, EVENTS, data->events, data->eventsCount, name);
}
