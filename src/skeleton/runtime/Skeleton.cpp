/*
 * Builds a posable skeleton from shared data and works out the order in which its bones and
 * constraints must be updated. Creation makes bones, then slots, then constraints, and ends with a
 * first update cache. The cache is a flat list of entries: sorting a constraint first appends the
 * bones it reads, then the constraint, then clears the `sorted` flag of bones below the
 * constrained ones so that they are appended again later. Updating the world transform just
 * replays that list. Changing the skin rebuilds it, because the skin decides which bones and
 * constraints are active.
 */
#include "skeleton/runtime/Skeleton.h"

#include "skeleton/runtime/IkConstraint.h"
#include "skeleton/runtime/PathConstraint.h"
#include "skeleton/runtime/TransformConstraint.h"

#include <cstring>

namespace {

// Parents must come before their children in data->bones: the parent is looked up in the array
// while it is being filled, and an entry not yet created would read as null.
void CreateBones(Skeleton* skeleton, SkeletonData* data)
{
    skeleton->bonesCount = data->bonesCount;
    skeleton->bones = SK_NEW_ARRAY(Bone*, data->bonesCount);
    int32_t* childCounts = SK_NEW_ARRAY(int32_t, data->bonesCount);
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        BoneData* boneData = data->bones[i];
        Bone* parent = boneData->parent ? skeleton->bones[boneData->parent->index] : nullptr;
        if (parent) ++childCounts[boneData->parent->index];
        skeleton->bones[i] = Bone_Create(boneData, skeleton, parent);
    }
    // The first pass counted the children of each bone, so each array gets its exact size.
    // childrenCount starts at zero and serves as the write position below.
    for (int32_t i = 0; i < data->bonesCount; ++i) skeleton->bones[i]->children = SK_NEW_ARRAY(Bone*, childCounts[i]);
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        Bone* bone = skeleton->bones[i];
        if (bone->parent) bone->parent->children[bone->parent->childrenCount++] = bone;
    }
    Skeleton_Free(childCounts);
    skeleton->root = data->bonesCount > 0 ? skeleton->bones[0] : nullptr;
}

void CreateSlots(Skeleton* skeleton, SkeletonData* data)
{
    skeleton->slotsCount = data->slotsCount;
    skeleton->slots = SK_NEW_ARRAY(Slot*, data->slotsCount);
    skeleton->drawOrder = SK_NEW_ARRAY(Slot*, data->slotsCount);
    for (int32_t i = 0; i < data->slotsCount; ++i) {
        SlotData* slotData = data->slots[i];
        // Both arrays point at the same slots; drawOrder starts out in slot order and can be
        // rearranged without touching `slots`.
        skeleton->slots[i] = skeleton->drawOrder[i] = Slot_Create(slotData, skeleton->bones[slotData->boneData->index]);
    }
}

// One loop for the three constraint kinds. `create` gets the skeleton, so its bones and slots must
// already exist.
template <class Constraint, class Data>
Constraint** CreateConstraints(const Skeleton* skeleton, Data** data, int32_t count,
                               Constraint* (*create)(Data*, const Skeleton*))
{
    Constraint** constraints = SK_NEW_ARRAY(Constraint*, count);
    for (int32_t i = 0; i < count; ++i) constraints[i] = create(data[i], skeleton);
    return constraints;
}

template <class Constraint>
void DisposeConstraints(Constraint** constraints, int32_t count, void (*dispose)(Constraint*))
{
    for (int32_t i = 0; i < count; ++i) dispose(constraints[i]);
    Skeleton_Free(constraints);
}

// --- Update cache ----------------------------------------------------------

void AddToUpdateCache(Skeleton* skeleton, UpdateKind kind, void* object)
{
    // Doubling plus one also grows from zero: 0 becomes 1, and 10 becomes 21.
    if (skeleton->updateCacheCount == skeleton->updateCacheCapacity) {
        // Bones re-appended after a constraint reset them need room twice.
        const int32_t capacity = skeleton->updateCacheCapacity * 2 + 1;
        UpdateEntry* entries = SK_NEW_ARRAY(UpdateEntry, capacity);
        if (skeleton->updateCacheCount)
            memcpy(entries, skeleton->updateCache, sizeof(UpdateEntry) * static_cast<size_t>(skeleton->updateCacheCount));
        Skeleton_Free(skeleton->updateCache);
        skeleton->updateCache = entries;
        skeleton->updateCacheCapacity = capacity;
    }
    skeleton->updateCache[skeleton->updateCacheCount++] = {kind, object};
}

// Appends a bone after its ancestors. With root > arm > hand and nothing sorted, sorting the hand
// appends root, arm, hand; sorting the arm afterwards adds nothing. Bones left out by the skin
// enter with `sorted` already set, so they are not appended.
void SortBone(Skeleton* skeleton, Bone* bone)
{
    if (bone->sorted) return;
    if (bone->parent) SortBone(skeleton, bone->parent);
    bone->sorted = 1;
    AddToUpdateCache(skeleton, UPDATE_BONE, bone);
}

// Clears the flag down the tree so that these bones are appended again after a constraint. An
// inactive bone is skipped with its flag still set, since clearing it would let the bone into the
// cache.
void SortReset(Bone** bones, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        Bone* bone = bones[i];
        if (!bone->active) continue;
        if (bone->sorted) SortReset(bone->children, bone->childrenCount);
        bone->sorted = 0;
    }
}

// Two passes, because one constrained bone may lie below another. With bones {hand, arm}, a single
// loop would mark the hand and then clear it again while resetting below the arm, and the hand
// would be updated once more after the constraint.
void ResetThenMarkSorted(Bone** bones, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) SortReset(bones[i]->children, bones[i]->childrenCount);
    for (int32_t i = 0; i < count; ++i) bones[i]->sorted = 1;
}

// Matches by the address of the head, not by name, so the skin must list the very same data
// object. `list` picks the skin's array for the constraint kind. A constraint that needs no skin
// passes at once; one that does fails while no skin is set.
template <class Data>
bool InSkin(const Skeleton* skeleton, const ConstraintDataHead* head, SkeletonArray<Data*>* Skin::*list)
{
    if (!head->skinRequired) return true;
    if (!skeleton->skin) return false;
    const SkeletonArray<Data*>* items = skeleton->skin->*list;
    for (int32_t i = 0; i < items->size; ++i)
        if (&items->items[i]->head == head) return true;
    return false;
}

// Target and constrained bones go in before the constraint, the bones below them again after it.
// An inactive constraint gets no cache entry, and its bones are left for other constraints or the
// final pass to append.
void SortIk(Skeleton* skeleton, IkConstraint* constraint)
{
    constraint->active =
        constraint->target->active && InSkin(skeleton, &constraint->data->head, &Skin::ikConstraints);
    if (!constraint->active) return;
    SortBone(skeleton, constraint->target);
    Bone* parent = constraint->bones[0];
    SortBone(skeleton, parent);
    if (constraint->bonesCount == 1) {
        AddToUpdateCache(skeleton, UPDATE_IK, constraint);
        SortReset(parent->children, parent->childrenCount);
        return;
    }
    Bone* child = constraint->bones[constraint->bonesCount - 1];
    SortBone(skeleton, child);
    AddToUpdateCache(skeleton, UPDATE_IK, constraint);
    SortReset(parent->children, parent->childrenCount);
    // The reset above also cleared the child. Setting its flag again keeps a second bone update
    // from running after the constraint, while the bones below the child stay cleared and do get
    // one.
    child->sorted = 1;
}

void SortTransform(Skeleton* skeleton, TransformConstraint* constraint)
{
    constraint->active = constraint->target->active &&
                         InSkin(skeleton, &constraint->data->head, &Skin::transformConstraints);
    if (!constraint->active) return;
    SortBone(skeleton, constraint->target);
    for (int32_t i = 0; i < constraint->bonesCount; ++i) {
        Bone* bone = constraint->bones[i];
        // SortBone on an already sorted bone returns before it looks at the parent, so the parent
        // is sorted separately. In a chain A > B > C, an earlier constraint on A and C leaves C
        // sorted but B cleared; this call appends B again.
        if (constraint->data->local && bone->parent) SortBone(skeleton, bone->parent);
        SortBone(skeleton, bone);
    }
    AddToUpdateCache(skeleton, UPDATE_TRANSFORM, constraint);
    ResetThenMarkSorted(constraint->bones, constraint->bonesCount);
}

// Sorts the bones that place the path's vertices. Without a bone list that is just the slot's
// bone.
void SortPathAttachment(Skeleton* skeleton, const Attachment* attachment, Bone* slotBone)
{
    if (!attachment || attachment->type != ATTACHMENT_PATH) return;
    const auto* path = reinterpret_cast<const VertexAttachment*>(attachment);
    if (!path->bones) {
        SortBone(skeleton, slotBone);
        return;
    }
    for (int32_t i = 0; i < path->bonesCount;) {
        // The list holds runs of a count followed by that many bone indices; n turns from the
        // count into the end of the run. For {2, 4, 7, 1, 3} the first run sorts bones 4 and 7,
        // the second bone 3.
        int32_t n = path->bones[i++];
        for (n += i; i < n; ++i) SortBone(skeleton, skeleton->bones[path->bones[i]]);
    }
}

void SortPathSkin(Skeleton* skeleton, const Skin* skin, int32_t slotIndex, Bone* slotBone)
{
    for (const SkinEntry* entry = skin->entries; entry; entry = entry->next)
        if (entry->slotIndex == slotIndex) SortPathAttachment(skeleton, entry->attachment, slotBone);
}

// Sorts the bones of each path that a skin holds for the target slot, plus those of the attachment
// it shows now. The resulting order therefore doesn't depend on which of these paths is showing
// when the constraint runs. Skins walked twice do no harm, as SortBone skips bones already sorted.
void SortPath(Skeleton* skeleton, PathConstraint* constraint)
{
    Slot* slot = constraint->target;
    const int32_t slotIndex = slot->data->index;
    Bone* slotBone = slot->bone;
    constraint->active = slotBone->active && InSkin(skeleton, &constraint->data->head, &Skin::pathConstraints);
    if (!constraint->active) return;
    const SkeletonData* data = skeleton->data;
    if (skeleton->skin) SortPathSkin(skeleton, skeleton->skin, slotIndex, slotBone);
    if (data->defaultSkin && data->defaultSkin != skeleton->skin)
        SortPathSkin(skeleton, data->defaultSkin, slotIndex, slotBone);
    for (int32_t i = 0; i < data->skinsCount; ++i) SortPathSkin(skeleton, data->skins[i], slotIndex, slotBone);
    SortPathAttachment(skeleton, slot->attachment, slotBone);
    for (int32_t i = 0; i < constraint->bonesCount; ++i) SortBone(skeleton, constraint->bones[i]);
    AddToUpdateCache(skeleton, UPDATE_PATH, constraint);
    ResetThenMarkSorted(constraint->bones, constraint->bonesCount);
}

// Sets the starting flags for a rebuild. `sorted` doubles as an exclusion mark here: a bone that
// needs a skin starts as sorted and inactive, which keeps it out of the cache unless the current
// skin brings it in.
void ActivateSkinBones(Skeleton* skeleton)
{
    for (int32_t i = 0; i < skeleton->bonesCount; ++i) {
        Bone* bone = skeleton->bones[i];
        bone->sorted = bone->data->skinRequired;
        bone->active = !bone->sorted;
    }
    if (!skeleton->skin) return;
    const SkeletonArray<BoneData*>* bones = skeleton->skin->bones;
    for (int32_t i = 0; i < bones->size; ++i) {
        // Walks up to the root so that a bone listed by the skin has all its ancestors active too,
        // even if the skin doesn't list them.
        for (Bone* bone = skeleton->bones[bones->items[i]->index]; bone; bone = bone->parent) {
            bone->sorted = 0;
            bone->active = 1;
        }
    }
}

// The first constraint whose order is `order`: IK, then transform, then path.
bool SortConstraintOfOrder(Skeleton* skeleton, int32_t order)
{
    for (int32_t i = 0; i < skeleton->ikConstraintsCount; ++i) {
        if (skeleton->ikConstraints[i]->data->head.order != order) continue;
        SortIk(skeleton, skeleton->ikConstraints[i]);
        return true;
    }
    for (int32_t i = 0; i < skeleton->transformConstraintsCount; ++i) {
        if (skeleton->transformConstraints[i]->data->head.order != order) continue;
        SortTransform(skeleton, skeleton->transformConstraints[i]);
        return true;
    }
    for (int32_t i = 0; i < skeleton->pathConstraintsCount; ++i) {
        if (skeleton->pathConstraints[i]->data->head.order != order) continue;
        SortPath(skeleton, skeleton->pathConstraints[i]);
        return true;
    }
    return false;
}

}  // namespace

// The array isn't kept here, so the caller must free it; the bones in it still belong to the
// skeleton.
Bone** Skeleton_FindConstraintBones(const Skeleton* skeleton, const ConstraintDataHead* head)
{
    Bone** bones = SK_NEW_ARRAY(Bone*, head->bonesCount);
    for (int32_t i = 0; i < head->bonesCount; ++i) bones[i] = Skeleton_FindBone(skeleton, head->bones[i]->name);
    return bones;
}

// The data is kept by pointer and not freed on disposal, so it must outlive the skeleton. The
// zero-filled block starts with no skin, and bones and constraints that require one stay inactive
// until a skin is set.
Skeleton* Skeleton_Create(SkeletonData* data)
{
    Skeleton* skeleton = SK_NEW(Skeleton);
    skeleton->data = data;
    CreateBones(skeleton, data);
    CreateSlots(skeleton, data);
    skeleton->ikConstraintsCount = data->ikConstraintsCount;
    skeleton->ikConstraints =
        CreateConstraints(skeleton, data->ikConstraints, data->ikConstraintsCount, IkConstraint_Create);
    skeleton->transformConstraintsCount = data->transformConstraintsCount;
    skeleton->transformConstraints = CreateConstraints(skeleton, data->transformConstraints,
                                                       data->transformConstraintsCount, TransformConstraint_Create);
    skeleton->pathConstraintsCount = data->pathConstraintsCount;
    skeleton->pathConstraints =
        CreateConstraints(skeleton, data->pathConstraints, data->pathConstraintsCount, PathConstraint_Create);
    Color_Set(&skeleton->color, 1, 1, 1, 1);
    skeleton->scaleX = skeleton->scaleY = 1;
    Skeleton_UpdateCache(skeleton);
    return skeleton;
}

// Accepts null. Frees the slots with their deform values and dark colors, but leaves attachments,
// skins and the skeleton data alone.
void Skeleton_Dispose(Skeleton* skeleton)
{
    if (!skeleton) return;
    Skeleton_Free(skeleton->updateCache);
    for (int32_t i = 0; i < skeleton->bonesCount; ++i) Bone_Dispose(skeleton->bones[i]);
    Skeleton_Free(skeleton->bones);
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        Slot* slot = skeleton->slots[i];
        Skeleton_Free(slot->deform);
        Skeleton_Free(slot->darkColor);
        Skeleton_Free(slot);
    }
    Skeleton_Free(skeleton->slots);
    DisposeConstraints(skeleton->ikConstraints, skeleton->ikConstraintsCount, IkConstraint_Dispose);
    DisposeConstraints(skeleton->transformConstraints, skeleton->transformConstraintsCount,
                       TransformConstraint_Dispose);
    DisposeConstraints(skeleton->pathConstraints, skeleton->pathConstraintsCount, PathConstraint_Dispose);
    // Only the array goes: its slots were freed through `slots`.
    Skeleton_Free(skeleton->drawOrder);
    Skeleton_Free(skeleton);
}

// Must run again whenever the skin changes. The starting capacity has room for each bone and
// constraint once; bones appended a second time make it grow.
void Skeleton_UpdateCache(Skeleton* skeleton)
{
    skeleton->updateCacheCapacity = skeleton->bonesCount + skeleton->ikConstraintsCount +
                                    skeleton->transformConstraintsCount + skeleton->pathConstraintsCount;
    Skeleton_Free(skeleton->updateCache);
    skeleton->updateCache = SK_NEW_ARRAY(UpdateEntry, skeleton->updateCacheCapacity);
    skeleton->updateCacheCount = 0;
    // Must come before the sorting, which relies on freshly set `sorted` and `active` flags.
    ActivateSkinBones(skeleton);
    const int32_t constraints = skeleton->ikConstraintsCount + skeleton->transformConstraintsCount +
                                skeleton->pathConstraintsCount;
    // Orders are shared by the three kinds and must run from 0 to the total minus one without
    // duplicates, such as 0, 1 and 2 for two IK constraints and one path. Just the first match for
    // an order is sorted.
    for (int32_t order = 0; order < constraints; ++order) SortConstraintOfOrder(skeleton, order);
    // Picks up the bones no constraint needed and those the constraints cleared.
    for (int32_t i = 0; i < skeleton->bonesCount; ++i) SortBone(skeleton, skeleton->bones[i]);
}

void Skeleton_UpdateWorldTransform(Skeleton* skeleton)
{
    // Starting again from the local pose keeps the previous update's applied values from carrying
    // over into this one.
    for (int32_t i = 0; i < skeleton->bonesCount; ++i) {
        Bone* bone = skeleton->bones[i];
        bone->appliedX = bone->x;
        bone->appliedY = bone->y;
        bone->appliedRotation = bone->rotation;
        bone->appliedScaleX = bone->scaleX;
        bone->appliedScaleY = bone->scaleY;
        bone->appliedShearX = bone->shearX;
        bone->appliedShearY = bone->shearY;
    }
    // A bone may come up more than once, before and after a constraint above it. `kind` is what
    // tells the real type behind the untyped pointer.
    for (int32_t i = 0; i < skeleton->updateCacheCount; ++i) {
        const UpdateEntry& entry = skeleton->updateCache[i];
        switch (entry.kind) {
        case UPDATE_BONE: Bone_Update(static_cast<Bone*>(entry.object)); break;
        case UPDATE_IK: IkConstraint_Update(static_cast<IkConstraint*>(entry.object)); break;
        case UPDATE_PATH: PathConstraint_Update(static_cast<PathConstraint*>(entry.object)); break;
        case UPDATE_TRANSFORM: TransformConstraint_Update(static_cast<TransformConstraint*>(entry.object)); break;
        default: break;
        }
    }
}

// A linear search by exact name, returning the first match, so callers that need a bone often
// should keep the pointer.
Bone* Skeleton_FindBone(const Skeleton* skeleton, const char* name)
{
    for (int32_t i = 0; i < skeleton->bonesCount; ++i)
        if (strcmp(skeleton->bones[i]->data->name, name) == 0) return skeleton->bones[i];
    return nullptr;
}

Slot* Skeleton_FindSlot(const Skeleton* skeleton, const char* name)
{
    for (int32_t i = 0; i < skeleton->slotsCount; ++i)
        if (strcmp(skeleton->slots[i]->data->name, name) == 0) return skeleton->slots[i];
    return nullptr;
}

// Replacing one skin by another changes just the slots that show an attachment of the old one. A
// first skin instead fills slots from their setup attachment names. Passing null clears the skin
// but leaves the slots' attachments as they are.
void Skeleton_SetSkin(Skeleton* skeleton, Skin* skin)
{
    if (skin == skeleton->skin) return;
    if (skin && skeleton->skin) {
        Skin_AttachAll(skin, skeleton, skeleton->skin);
    } else if (skin) {
        for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
            Slot* slot = skeleton->slots[i];
            if (!slot->data->attachmentName) continue;
            Attachment* attachment = Skin_GetAttachment(skin, i, slot->data->attachmentName);
            if (attachment) Slot_SetAttachment(slot, attachment);
        }
    }
    // Set after the swap, which still needs the old skin, and before the rebuild, which reads the
    // new one.
    skeleton->skin = skin;
    Skeleton_UpdateCache(skeleton);
}

Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* skeleton, int32_t slotIndex, const char* name)
{
    if (slotIndex == -1) return nullptr;
    if (skeleton->skin) {
        Attachment* attachment = Skin_GetAttachment(skeleton->skin, slotIndex, name);
        if (attachment) return attachment;
    }
    const Skin* defaultSkin = skeleton->data->defaultSkin;
    return defaultSkin ? Skin_GetAttachment(defaultSkin, slotIndex, name) : nullptr;
}

// Compares attachments by address, so a slot showing something else is left alone. The replacement
// is looked up by the same slot and name; if the new skin has none, the slot keeps the old
// attachment.
void Skin_AttachAll(const Skin* skin, Skeleton* skeleton, const Skin* oldSkin)
{
    for (const SkinEntry* entry = oldSkin->entries; entry; entry = entry->next) {
        Slot* slot = skeleton->slots[entry->slotIndex];
        if (slot->attachment != entry->attachment) continue;
        Attachment* attachment = Skin_GetAttachment(skin, entry->slotIndex, entry->name);
        if (attachment) Slot_SetAttachment(slot, attachment);
    }
}
