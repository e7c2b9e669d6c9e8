// The live skeleton of an instance (and of the draw calls that pose one of
// their own): its posed skeleton and animation state, driven by an image
// index, scale and angle; its bounding boxes unrotated and rotated; its
// custom attachments and script-made skin. Main thread only.
#pragma once

#include <cstdint>

struct Skeleton;
struct SkeletonBounds;
struct SkeletonData;
struct Animation;
struct AnimationState;
struct AnimationStateData;
struct Attachment;
struct Atlas;
struct Color;
struct TrackEntry;
class CInstance;
class CSprite;
class CSkeletonAsset;
class CSkeletonSkin;

class CSkeletonAnimation {
public:
    explicit CSkeletonAnimation(const CSkeletonAsset* asset);
    ~CSkeletonAnimation();
    CSkeletonAnimation(const CSkeletonAnimation&) = delete;
    CSkeletonAnimation& operator=(const CSkeletonAnimation&) = delete;

    void SetSkeletonData(SkeletonData* data);
    CSkeletonAnimation* CopyFrom(const CSkeletonAnimation& source);

    // False also when the change fades in over a mix: true only then.
    bool SetAnimation(const char* name, int32_t track, bool loop, CInstance* instance);
    void SetMix(const char* from, const char* to, float duration);
    const char* GetAnimationName(int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    // Whether the pose was recomputed.
    bool Update(float frame, float xscale, float yscale, float angle, CInstance* instance, const CSprite* sprite);
    void UpdateFromInstance(CInstance* instance);
    void UpdateBounds();
    // Frames of track 0's current animation at the sprite's frame rate.
    float FrameCount(const CSprite* sprite) const;

    // Skins, attachments and bone maps (SkeletonSkins.cpp).
    void SetSkin(const char* name);
    void SetSkinObject(CSkeletonSkin* object);
    CSkeletonSkin* CreateSkin(const char* name, const char* const* names, int32_t count);
    void SetAttachment(const char* slotName, const char* attachmentName, bool customOnly);
    bool AttachmentExists(const char* slotName, const char* name, bool customOnly) const;
    void CreateCustomAttachment(const char* name, const char* pageName, int32_t textureId, float width, float height,
                                float u, float v, float u2, float v2, float x, float y, float scaleX, float scaleY,
                                float rotation, const Color& colour, bool replace);
    void CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                    float scaleX, float scaleY, float rotation, uint32_t colour, float alpha,
                                    bool replace);
    bool GetBoneData(const char* boneName, int32_t map) const;
    bool GetBoneState(const CInstance* instance, const char* boneName, int32_t map) const;
    bool SetBoneState(const CInstance* instance, const char* boneName, int32_t map);
    // Releases the skin object in use (the skeleton's skin cleared first).
    void ReleaseSkinObject();
    // Removes custom attachment i (slots showing it lose it).
    void DestroyCustomAttachment(int32_t index);
    int32_t FindCustomAttachment(const char* name) const;
    // The source's custom region attachments made again for this skeleton.
    void CopyCustomAttachments(const CSkeletonAnimation& source);

    float frame = 0;
    int32_t direction = 0;
    bool drawCollision = false;
    bool dirty = false;
    float angle = 0;
    int32_t customCount = 0;
    Attachment** customAttachments = nullptr;
    Atlas** customAtlases = nullptr;
    Skeleton* skeleton = nullptr;
    SkeletonBounds* bounds = nullptr;
    SkeletonBounds* rotatedBounds = nullptr;
    Animation* animation = nullptr;
    AnimationState* state = nullptr;
    AnimationStateData* stateData = nullptr;
    SkeletonData* skeletonData = nullptr;
    CSkeletonSkin* skinObject = nullptr;
};

// Moves an entry's mixing-out chain by a (negative) step.
void TrackEntry_StepMixingFrom(TrackEntry* entry, float delta);
// Draw order as slot order; every slot's setup colour and attachment.
void Skeleton_SetSlotsToSetupPose(Skeleton* skeleton);
