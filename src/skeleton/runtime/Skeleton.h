// One posable instance of a SkeletonData: bones, slots and their draw order,
// the constraints, the current skin and the update cache that fixes the
// order in which bones are transformed and constraints applied.
#pragma once

#include "skeleton/runtime/Bone.h"
#include "skeleton/runtime/SkeletonData.h"

#include <cstdint>

struct IkConstraint;
struct TransformConstraint;
struct PathConstraint;

struct Slot {
    SlotData* data;
    Bone* bone;
    Color color;
    Color* darkColor;  // owned; present exactly when the data has one
    Attachment* attachment;
    int32_t attachmentState;
    int32_t deformCapacity, deformCount;
    float* deform;  // owned
    float attachmentTime;
};

enum UpdateKind : int32_t { UPDATE_BONE, UPDATE_IK, UPDATE_PATH, UPDATE_TRANSFORM };

struct UpdateEntry {
    int32_t kind;
    void* object;
};

struct Skeleton {
    SkeletonData* data;
    int32_t bonesCount;
    Bone** bones;
    Bone* root;
    int32_t slotsCount;
    Slot** slots;
    Slot** drawOrder;
    int32_t ikConstraintsCount;
    IkConstraint** ikConstraints;
    int32_t transformConstraintsCount;
    TransformConstraint** transformConstraints;
    int32_t pathConstraintsCount;
    PathConstraint** pathConstraints;
    Skin* skin;
    Color color;
    float time;
    float scaleX, scaleY;
    float x, y;
    int32_t updateCacheCount, updateCacheCapacity;
    UpdateEntry* updateCache;
};

Skeleton* Skeleton_Create(SkeletonData* data);
void Skeleton_Dispose(Skeleton* skeleton);
// Rebuilds the update cache and the active flags of bones and constraints.
void Skeleton_UpdateCache(Skeleton* skeleton);
// Applied pose := local pose for every bone, then runs the update cache.
void Skeleton_UpdateWorldTransform(Skeleton* skeleton);
Bone* Skeleton_FindBone(const Skeleton* skeleton, const char* name);
Slot* Skeleton_FindSlot(const Skeleton* skeleton, const char* name);
void Skeleton_SetSkin(Skeleton* skeleton, Skin* skin);
// From the current skin, else the default skin; none for slot index -1.
Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* skeleton, int32_t slotIndex, const char* name);

Slot* Slot_Create(SlotData* data, Bone* bone);
void Slot_SetToSetupPose(Slot* slot);
// Keeps the deform values only when both attachments deform alike.
void Slot_SetAttachment(Slot* slot, Attachment* attachment);
// Moves slots that show an attachment of the old skin to the new skin's.
void Skin_AttachAll(const Skin* skin, Skeleton* skeleton, const Skin* oldSkin);

// True for the kinds with vertices: bounding box, mesh, path, clipping.
bool Attachment_IsVertex(const Attachment* attachment);

// A constraint's bones, each found by its data's name (none when missing).
Bone** Skeleton_FindConstraintBones(const Skeleton* skeleton, const ConstraintDataHead* head);
