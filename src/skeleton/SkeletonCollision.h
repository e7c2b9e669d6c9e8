// Skeletons as collision shapes: the box of a pose, a sprite mask or an
// ellipse against the bounding boxes, and the slots under a point.
#pragma once

#include <cstdint>

class CSkeletonAnimation;
class CSkeletonAsset;
class CSprite;
class CInstance;
struct Slot;

// Left, top, right, bottom at (x, y); false without bounding boxes.
bool SkeletonAnimation_GetBoundingBox(CSkeletonAnimation& s, float out[4], float frame, float x, float y,
                                      float xscale, float yscale, float angle);
bool SkeletonAnimation_CollideSpriteMask(CSkeletonAnimation& s, float frame, float x, float y, float xscale,
                                         float yscale, float angle, const CSprite* other, const float otherBox[4],
                                         float otherFrame, float ox, float oy, float oxscale, float oyscale,
                                         float oangle);
bool SkeletonAnimation_CollideEllipse(CSkeletonAnimation& s, float frame, float x, float y, float xscale,
                                      float yscale, float angle, const float rect[4]);
// Clears the list and appends the names of the slots at (px, py) relative
// to the instance, topmost first.
void SkeletonAsset_FindSlotsAtPoint(CSkeletonAsset* asset, CInstance* instance, float frame, float xscale,
                                    float yscale, float angle, float px, float py, int32_t list);
bool Slot_BoundingBoxContainsPoint(const Slot* slot, float px, float py);
bool Slot_MeshContainsPoint(const Slot* slot, float px, float py);
