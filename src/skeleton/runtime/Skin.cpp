/*
 * Keeps a skin's attachments in a list of owned entries, with bucket nodes and a hash index
 * pointing into it for lookup. Storing looks the key up first, then either swaps the attachment of
 * the existing entry or links a new one. Copying a skin goes through that same store, so
 * replacement and reference counting work alike there. The list owns the names and the index only
 * views them, so the index is torn down first.
 */
#include "skeleton/runtime/Skin.h"

#include "skeleton/runtime/Attachment.h"

#include <string_view>
#include <unordered_map>

// The name views the entry's own string, so a key in the index is valid only while that entry
// lives.
struct SkinEntryKey {
    int32_t slotIndex;
    std::string_view name;
    bool operator==(const SkinEntryKey&) const = default;
};

struct SkinEntryKeyHash {
    size_t operator()(const SkinEntryKey& k) const
    {
        return std::hash<std::string_view>()(k.name) * 31 + static_cast<uint32_t>(k.slotIndex);
    }
};

struct SkinEntryIndex {
    std::unordered_map<SkinEntryKey, SkinEntry*, SkinEntryKeyHash> entries;
};

namespace {

// A null name matches nothing. Without an index this walks one bucket, which can mix slots (5 and
// 105 both land in bucket 5), so slot and name are both compared.
SkinEntry* FindEntry(const Skin* skin, int32_t slotIndex, const char* name)
{
    if (!name) return nullptr;
    if (skin->index) {
        const auto found = skin->index->entries.find({slotIndex, name});
        return found == skin->index->entries.end() ? nullptr : found->second;
    }
    for (const SkinBucketNode* node = skin->buckets[Skin_BucketOf(slotIndex)]; node; node = node->next) {
        SkinEntry* entry = node->entry;
        if (entry->slotIndex == slotIndex && strcmp(entry->name, name) == 0) return entry;
    }
    return nullptr;
}

// Compares pointers, not contents. The scan covers items added during this call too, so repeats
// within `from` are added once.
template <class T>
void AddMissing(SkeletonArray<T*>* to, const SkeletonArray<T*>* from)
{
    for (int32_t i = 0; i < from->size; ++i) {
        bool present = false;
        for (int32_t j = 0; j < to->size && !present; ++j) present = to->items[j] == from->items[i];
        if (!present) SkeletonArray_Add(to, from->items[i]);
    }
}

Attachment* CopyForSkin(const Attachment* attachment)
{
    if (attachment->type == ATTACHMENT_MESH) {
        return &MeshAttachment_NewLinkedMesh(reinterpret_cast<const MeshAttachment*>(attachment))->super.super;
    }
    return Attachment_Copy(attachment);
}

}  // namespace

// Slot 205 gives 5, and -1 gives 4294967295 % 100 = 95; a signed remainder would give -1, outside
// the array.
int32_t Skin_BucketOf(int32_t slotIndex)
{
    return static_cast<int32_t>(static_cast<uint32_t>(slotIndex) % SKIN_BUCKETS);
}

Skin* Skin_Create(const char* name)
{
    Skin* skin = SK_NEW(Skin);
    skin->name = SK_STRDUP(name);
    skin->bones = SkeletonArray_Create<BoneData*>(4);
    skin->ikConstraints = SkeletonArray_Create<IkConstraintData*>(4);
    skin->transformConstraints = SkeletonArray_Create<TransformConstraintData*>(4);
    skin->pathConstraints = SkeletonArray_Create<PathConstraintData*>(4);
    skin->index = new SkinEntryIndex;
    return skin;
}

void Skin_Dispose(Skin* skin)
{
    if (!skin) return;
    delete skin->index;
    for (SkinEntry* entry = skin->entries; entry;) {
        SkinEntry* next = entry->next;
        Attachment_Release(entry->attachment);
        Skeleton_Free(entry->name);
        Skeleton_Free(entry);
        entry = next;
    }
    // The entries are already freed here, so a node's entry pointer must not be followed.
    for (SkinBucketNode* node : skin->buckets) {
        while (node) {
            SkinBucketNode* next = node->next;
            Skeleton_Free(node);
            node = next;
        }
    }
    SkeletonArray_Dispose(skin->bones);
    SkeletonArray_Dispose(skin->ikConstraints);
    SkeletonArray_Dispose(skin->transformConstraints);
    SkeletonArray_Dispose(skin->pathConstraints);
    Skeleton_Free(skin->name);
    Skeleton_Free(skin);
}

void Skin_SetAttachment(Skin* skin, int32_t slotIndex, const char* name, Attachment* attachment)
{
    SkinEntry* entry = FindEntry(skin, slotIndex, name);
    // Taken before the release, so storing the same attachment again keeps it.
    if (attachment) ++attachment->refCount;
    if (entry) {
        Attachment_Release(entry->attachment);
        entry->attachment = attachment;
        return;
    }
    entry = SK_NEW(SkinEntry);
    *entry = {slotIndex, SK_STRDUP(name), attachment, skin->entries};
    skin->entries = entry;
    // The key views the entry's copy of the name, since the caller's text may not outlive the
    // call.
    if (skin->index && entry->name) skin->index->entries.emplace(SkinEntryKey{slotIndex, entry->name}, entry);
    SkinBucketNode* node = SK_NEW(SkinBucketNode);
    SkinBucketNode*& head = skin->buckets[Skin_BucketOf(slotIndex)];
    *node = {entry, head};
    head = node;
}

Attachment* Skin_GetAttachment(const Skin* skin, int32_t slotIndex, const char* name)
{
    const SkinEntry* entry = FindEntry(skin, slotIndex, name);
    return entry ? entry->attachment : nullptr;
}

void Skin_CopySkin(Skin* skin, const Skin* other)
{
    AddMissing(skin->bones, other->bones);
    AddMissing(skin->ikConstraints, other->ikConstraints);
    AddMissing(skin->transformConstraints, other->transformConstraints);
    AddMissing(skin->pathConstraints, other->pathConstraints);
    // Each store puts new entries at the front, so entries new to `skin` end up in reverse order:
    // a list C, B, A arrives as A, B, C. Entries without an attachment are skipped and leave what
    // `skin` holds under that key.
    for (const SkinEntry* entry = other->entries; entry; entry = entry->next) {
        if (entry->attachment) Skin_SetAttachment(skin, entry->slotIndex, entry->name, CopyForSkin(entry->attachment));
    }
}
