// A skeleton as authored: setup-pose bones and slots, skins, constraints,
// events and animations. Built once by the skeleton JSON reader, then only
// read; it owns every record listed in it.
#pragma once

#include "skeleton/runtime/Animation.h"
#include "skeleton/runtime/Attachment.h"
#include "skeleton/runtime/Skin.h"

#include <cstdint>

enum TransformMode : int32_t {
    TRANSFORM_NORMAL,
    TRANSFORM_ONLY_TRANSLATION,
    TRANSFORM_NO_ROTATION_OR_REFLECTION,
    TRANSFORM_NO_SCALE,
    TRANSFORM_NO_SCALE_OR_REFLECTION,
};

enum BlendMode : int32_t { BLEND_NORMAL, BLEND_ADDITIVE, BLEND_MULTIPLY, BLEND_SCREEN };
enum PositionMode : int32_t { POSITION_FIXED, POSITION_PERCENT };
enum SpacingMode : int32_t { SPACING_LENGTH, SPACING_FIXED, SPACING_PERCENT, SPACING_PROPORTIONAL };
enum RotateMode : int32_t { ROTATE_TANGENT, ROTATE_CHAIN, ROTATE_CHAIN_SCALE };

struct BoneData {
    int32_t index;
    char* name;
    BoneData* parent;
    float length, x, y, rotation, scaleX, scaleY, shearX, shearY;
    int32_t transformMode;
    int32_t skinRequired;
    Color color;
};

struct SlotData {
    int32_t index;
    char* name;
    BoneData* boneData;
    char* attachmentName;
    Color color;
    Color* darkColor;  // owned; none without two-colour tinting
    int32_t blendMode;
};

struct EventData {
    char* name;
    int32_t intValue;
    float floatValue;
    char* stringValue;
    char* audioPath;
    float volume, balance;
};

// What every constraint record starts with.
struct ConstraintDataHead {
    char* name;
    int32_t order;
    int32_t skinRequired;
    int32_t bonesCount;
    BoneData** bones;  // array owned, bones not
};

struct IkConstraintData {
    ConstraintDataHead head;
    BoneData* target;
    int32_t bendDirection;
    int32_t compress, stretch, uniform;
    float mix, softness;
};

struct TransformConstraintData {
    ConstraintDataHead head;
    BoneData* target;
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    float offsetRotation, offsetX, offsetY, offsetScaleX, offsetScaleY, offsetShearY;
    int32_t relative, local;
};

struct PathConstraintData {
    ConstraintDataHead head;
    SlotData* target;
    int32_t positionMode, spacingMode, rotateMode;
    float offsetRotation, position, spacing, mixRotate, mixX, mixY;
};

struct SkeletonNameIndex;

struct SkeletonData {
    char* version;
    char* hash;
    float x, y, width, height;
    float fps;
    char* imagesPath;
    char* audioPath;
    int32_t bonesCount;
    BoneData** bones;
    int32_t slotsCount;
    SlotData** slots;
    int32_t skinsCount;
    Skin** skins;
    Skin* defaultSkin;  // also in `skins`
    int32_t eventsCount;
    EventData** events;
    int32_t animationsCount;
    Animation** animations;
    int32_t ikConstraintsCount;
    IkConstraintData** ikConstraints;
    int32_t transformConstraintsCount;
    TransformConstraintData** transformConstraints;
    int32_t pathConstraintsCount;
    PathConstraintData** pathConstraints;
    // Owned: the by-name lookups' hash maps, extended as the lists grow, so
    // a reader's lookups cost the same however long the lists are.
    SkeletonNameIndex* names;
};

BoneData* BoneData_Create(int32_t index, const char* name, BoneData* parent);
SlotData* SlotData_Create(int32_t index, const char* name, BoneData* boneData);
EventData* EventData_Create(const char* name);
IkConstraintData* IkConstraintData_Create(const char* name);
TransformConstraintData* TransformConstraintData_Create(const char* name);
PathConstraintData* PathConstraintData_Create(const char* name);

SkeletonData* SkeletonData_Create();
void SkeletonData_Dispose(SkeletonData* data);

// Exact, case-sensitive name searches; the first match in list order.
BoneData* SkeletonData_FindBone(const SkeletonData* data, const char* name);
SlotData* SkeletonData_FindSlot(const SkeletonData* data, const char* name);
Skin* SkeletonData_FindSkin(const SkeletonData* data, const char* name);
Animation* SkeletonData_FindAnimation(const SkeletonData* data, const char* name);
IkConstraintData* SkeletonData_FindIkConstraint(const SkeletonData* data, const char* name);
TransformConstraintData* SkeletonData_FindTransformConstraint(const SkeletonData* data, const char* name);
PathConstraintData* SkeletonData_FindPathConstraint(const SkeletonData* data, const char* name);
EventData* SkeletonData_FindEvent(const SkeletonData* data, const char* name);
