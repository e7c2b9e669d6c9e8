// Skeleton sprites drawn through the vertex batch: the renderer with its
// per-slot colours, blend modes, tint black and clipping, the five draw
// entry points that pose a skeleton first, and the bounding-box outlines.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;
class CSkeletonAsset;
class CSkeletonAnimation;
struct Skeleton;
struct SkeletonBounds;

struct SkeletonDrawState {
    bool blendModesEnabled = false;
    int32_t cachedShader = -2;     // the shader slot at the last render (-2: none seen)
    uint32_t cachedGeneration = 0;
    int32_t tintBlackHandle = -1;
    float lastTintBlack[4] = {0, 0, 0, 0};
    bool tintForced = true;
    int64_t tintUploads = 0;       // read by tests
};
extern SkeletonDrawState g_SkeletonDraw;

// Room for at least `count` float pairs; grows to a power of two, never shrinks.
float* Skeleton_ScratchVertices(int32_t count);

void SkeletonAsset_RenderSkeleton(CSkeletonAsset* asset, Skeleton* skeleton, float x, float y, uint32_t colour,
                                  float alpha, float angle);
void SkeletonAsset_Draw(CSkeletonAsset* asset, float frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha, const CSprite* sprite);
void SkeletonAsset_DrawSkeleton(CSkeletonAsset* asset, const char* animation, const char* skin, float frame, float x,
                                float y, float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                CInstance* instance, const CSprite* sprite);
void SkeletonAsset_DrawSkeletonTime(CSkeletonAsset* asset, const char* animation, const char* skin, float time,
                                    float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                    float alpha);
void SkeletonAsset_DrawSkeletonInstance(CSkeletonAsset* asset, const CSkeletonAnimation& source,
                                        const char* animation, const char* skin, float frame, float x, float y,
                                        float xscale, float yscale, float angle, uint32_t colour, float alpha);
void SkeletonAsset_DrawCollision(CSkeletonAsset* asset, const char* animation, float frame, float x, float y,
                                 float xscale, float yscale, float angle, const CSprite* sprite);
void SkeletonBounds_Draw(const SkeletonBounds* bounds, float x, float y);
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
// The frame a time shows: floor(time / duration × frames + 0.5); 0 without
// an animation.
float SkeletonAsset_FrameAtTime(const CSkeletonAnimation& skeleton, float time);
