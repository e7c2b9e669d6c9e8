// A named set of attachments keyed by (slot index, name), found through 100
// buckets by slot index, with the bones and constraints the skin activates.
#pragma once

#include "skeleton/runtime/SkeletonArray.h"

#include <cstdint>

struct Attachment;
struct BoneData;
struct IkConstraintData;
struct TransformConstraintData;
struct PathConstraintData;

struct SkinEntry {
    int32_t slotIndex;
    char* name;
    Attachment* attachment;  // holds one reference
    SkinEntry* next;
};

struct SkinBucketNode {
    SkinEntry* entry;
    SkinBucketNode* next;
};

constexpr int32_t SKIN_BUCKETS = 100;

struct SkinEntryIndex;

struct Skin {
    char* name;
    SkeletonArray<BoneData*>* bones;
    SkeletonArray<IkConstraintData*>* ikConstraints;
    SkeletonArray<TransformConstraintData*>* transformConstraints;
    SkeletonArray<PathConstraintData*>* pathConstraints;
    SkinEntry* entries;  // newest first
    SkinBucketNode* buckets[SKIN_BUCKETS];
    // Every entry by slot and name: a slot may hold any number of
    // attachments, and each one read looks its key up.
    SkinEntryIndex* index;
};

Skin* Skin_Create(const char* name);
void Skin_Dispose(Skin* skin);
// Stores `attachment` (may be none) under the key, releasing what it replaces.
void Skin_SetAttachment(Skin* skin, int32_t slotIndex, const char* name, Attachment* attachment);
Attachment* Skin_GetAttachment(const Skin* skin, int32_t slotIndex, const char* name);
// Adds the other skin's bones and constraints and copies of its attachments;
// meshes come over as linked meshes.
void Skin_CopySkin(Skin* skin, const Skin* other);

// The bucket of a slot index: taken as unsigned, modulo the bucket count.
int32_t Skin_BucketOf(int32_t slotIndex);
