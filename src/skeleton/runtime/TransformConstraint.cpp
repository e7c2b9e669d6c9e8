/*
 * Moves a list of bones toward, or along with, one target bone, with a separate mix for each
 * channel. Create resolves the bones and the target inside one skeleton and copies the mixes.
 * Update then picks one of four variants by the data's local and relative flags. The world
 * variants edit each bone's matrix and world position directly, while the local ones compute new
 * local values from the applied pose and pass them on to rebuild the world transform. Bones are
 * handled in list order.
 */
#include "skeleton/runtime/TransformConstraint.h"

#include <cmath>

namespace {

// Turns both axis columns, (a, c) and (b, d), by r radians, so their lengths and the angle between
// them stay as they were. With r at a quarter turn, the x axis (1, 0) becomes (0, 1).
void RotateMatrix(Bone* bone, float r)
{
    const float cosine = std::cos(r), sine = std::sin(r);
    // All four old values are copied first, because each new one mixes two of them.
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

// What the world variants share: the target's matrix and the offsets in
// radians, signed by the target's reflection.
struct WorldSetup {
    float ta, tb, tc, td, offsetRotation, offsetShearY, targetX, targetY;
    // True when either translation mix is set. Both axes are then computed, and the one with a
    // zero mix adds nothing.
    bool translate;
};

WorldSetup World(const TransformConstraint* self)
{
    const Bone* t = self->target;
    const TransformConstraintData* data = self->data;
    // The determinant's sign tells whether the target is mirrored. A mirrored target turns the
    // other way, so for a = 1, d = -1 an offset of 30 degrees is applied as -30.
    const float reflect = t->a * t->d - t->b * t->c > 0 ? DEG_RAD : -DEG_RAD;
    // The position offset runs through the target's matrix, so it is measured along the target's
    // own axes and turns and scales with it.
    return {t->a, t->b, t->c, t->d, data->offsetRotation * reflect, data->offsetShearY * reflect,
            data->offsetX * t->a + data->offsetY * t->b + t->worldX,
            data->offsetX * t->c + data->offsetY * t->d + t->worldY, self->mixX != 0 || self->mixY != 0};
}

void AbsoluteWorld(TransformConstraint* self)
{
    const WorldSetup w = World(self);
    const TransformConstraintData* data = self->data;
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        Bone* bone = self->bones[i];
        if (self->mixRotate != 0) {
            // The difference of two atan2 results can come close to a full turn, so it is wrapped
            // before the mix takes its share of it.
            const float r = WrapRadians(std::atan2(w.tc, w.ta) - std::atan2(bone->c, bone->a) + w.offsetRotation);
            RotateMatrix(bone, r * self->mixRotate);
        }
        if (w.translate) {
            bone->worldX += (w.targetX - bone->worldX) * self->mixX;
            bone->worldY += (w.targetY - bone->worldY) * self->mixY;
        }
        if (self->mixScaleX > 0) {
            float s = std::sqrt(bone->a * bone->a + bone->c * bone->c);
            // s goes from the axis length to the factor that reaches the mixed length. Length 2,
            // target 3, no offset and mix 0.5 give (2 + 0.5) / 2 = 1.25, so the axis ends at 2.5.
            // A zero length skips the division and stays zero.
            if (s != 0) s = (s + (std::sqrt(w.ta * w.ta + w.tc * w.tc) - s + data->offsetScaleX) * self->mixScaleX) / s;
            bone->a *= s;
            bone->c *= s;
        }
        if (self->mixScaleY != 0) {
            float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            if (s != 0) s = (s + (std::sqrt(w.tb * w.tb + w.td * w.td) - s + data->offsetScaleY) * self->mixScaleY) / s;
            bone->b *= s;
            bone->d *= s;
        }
        if (self->mixShearY > 0) {
            const float by = std::atan2(bone->d, bone->b);
            // Compares the angle from x axis to y axis on the target with the same angle on the
            // bone. If the target has 90 degrees and the bone 80, r is 10, and a mix of 0.5 turns
            // the y axis by 5.
            float r = std::atan2(w.td, w.tb) - std::atan2(w.tc, w.ta) - (by - std::atan2(bone->c, bone->a));
            const float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            r = by + (WrapRadians(r) + w.offsetShearY) * self->mixShearY;
            // Only the direction of the y axis changes; multiplying by its old length s keeps the
            // scale set above.
            bone->b = std::cos(r) * s;
            bone->d = std::sin(r) * s;
        }
        // Must come after all channels, since it works from the finished world matrix and
        // position.
        Bone_UpdateAppliedTransform(bone);
    }
}

void RelativeWorld(TransformConstraint* self)
{
    const WorldSetup w = World(self);
    const TransformConstraintData* data = self->data;
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        Bone* bone = self->bones[i];
        // The target's whole angle is added in proportion to the mix; the bone's own angle plays
        // no part in the amount.
        if (self->mixRotate != 0)
            RotateMatrix(bone, WrapRadians(std::atan2(w.tc, w.ta) + w.offsetRotation) * self->mixRotate);
        if (w.translate) {
            bone->worldX += w.targetX * self->mixX;
            bone->worldY += w.targetY * self->mixY;
        }
        if (self->mixScaleX != 0) {
            // A target length of 1 means no change. Length 1.5 with no offset and mix 0.5 gives
            // the factor 0.5 * 0.5 + 1 = 1.25.
            const float s = (std::sqrt(w.ta * w.ta + w.tc * w.tc) - 1 + data->offsetScaleX) * self->mixScaleX + 1;
            bone->a *= s;
            bone->c *= s;
        }
        if (self->mixScaleY > 0) {
            const float s = (std::sqrt(w.tb * w.tb + w.td * w.td) - 1 + data->offsetScaleY) * self->mixScaleY + 1;
            bone->b *= s;
            bone->d *= s;
        }
        if (self->mixShearY > 0) {
            const float r0 = WrapRadians(std::atan2(w.td, w.tb) - std::atan2(w.tc, w.ta));
            // Unsheared axes stand a quarter turn apart, so that angle is taken off and only the
            // target's real shear is added. Axes 100 degrees apart count as 10.
            const float r = std::atan2(bone->d, bone->b) + (r0 - 1.5707964f + w.offsetShearY) * self->mixShearY;
            const float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            bone->b = std::cos(r) * s;
            bone->d = std::sin(r) * s;
        }
        Bone_UpdateAppliedTransform(bone);
    }
}

// (scale + (target − scale + offset) × mix) / scale: the factor that takes
// the bone's own applied scale there; a zero scale stays.
float AbsoluteScale(float scale, float target, float offset, float mix)
{
    if (mix == 0 || scale == 0) return scale;
    return (scale + (target - scale + offset) * mix) / scale;
}

void AbsoluteLocal(TransformConstraint* self)
{
    const Bone* t = self->target;
    const TransformConstraintData* data = self->data;
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        Bone* bone = self->bones[i];
        float rotation = bone->appliedRotation;
        if (self->mixRotate != 0)
            rotation += Wrap360(t->appliedRotation - rotation + data->offsetRotation) * self->mixRotate;
        // A zero mix needs no test here, as the added term is then zero.
        const float x = bone->appliedX + (t->appliedX - bone->appliedX + data->offsetX) * self->mixX;
        const float y = bone->appliedY + (t->appliedY - bone->appliedY + data->offsetY) * self->mixY;
        const float scaleX = AbsoluteScale(bone->appliedScaleX, t->appliedScaleX, data->offsetScaleX, self->mixScaleX);
        const float scaleY = AbsoluteScale(bone->appliedScaleY, t->appliedScaleY, data->offsetScaleY, self->mixScaleY);
        float shearY = bone->appliedShearY;
        if (self->mixShearY != 0)
            shearY += Wrap360(t->appliedShearY - shearY + data->offsetShearY) * self->mixShearY;
        // Shear X has no mix of its own and is passed through unchanged.
        Bone_UpdateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->appliedShearX, shearY);
    }
}

void RelativeLocal(TransformConstraint* self)
{
    const Bone* t = self->target;
    const TransformConstraintData* data = self->data;
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        Bone* bone = self->bones[i];
        // No channel is tested for a zero mix: the sums then add 0 and the scale factors below
        // become 1.
        const float rotation = bone->appliedRotation + (t->appliedRotation + data->offsetRotation) * self->mixRotate;
        const float x = bone->appliedX + (t->appliedX + data->offsetX) * self->mixX;
        const float y = bone->appliedY + (t->appliedY + data->offsetY) * self->mixY;
        const float scaleX =
            bone->appliedScaleX * ((t->appliedScaleX - 1 + data->offsetScaleX) * self->mixScaleX + 1);
        const float scaleY =
            bone->appliedScaleY * ((t->appliedScaleY - 1 + data->offsetScaleY) * self->mixScaleY + 1);
        const float shearY = bone->appliedShearY + (t->appliedShearY + data->offsetShearY) * self->mixShearY;
        Bone_UpdateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->appliedShearX, shearY);
    }
}

}  // namespace

TransformConstraint* TransformConstraint_Create(TransformConstraintData* data, const Skeleton* skeleton)
{
    TransformConstraint* self = SK_NEW(TransformConstraint);
    self->data = data;
    // Update reads these copies and not the data's values, so a mix can change for this constraint
    // alone.
    self->mixRotate = data->mixRotate;
    self->mixX = data->mixX;
    self->mixY = data->mixY;
    self->mixScaleX = data->mixScaleX;
    self->mixScaleY = data->mixScaleY;
    self->mixShearY = data->mixShearY;
    self->bonesCount = data->head.bonesCount;
    self->bones = Skeleton_FindConstraintBones(skeleton, &data->head);
    // Looked up by name in the given skeleton, because data->target belongs to the setup data and
    // is not the bone to follow.
    self->target = Skeleton_FindBone(skeleton, data->target->name);
    return self;
}

void TransformConstraint_Dispose(TransformConstraint* constraint)
{
    // Only the pointer array and the struct are freed; the bones, the target and the data are left
    // alone.
    Skeleton_Free(constraint->bones);
    Skeleton_Free(constraint);
}

void TransformConstraint_Update(TransformConstraint* self)
{
    // With every mix at zero the bones are not touched at all, not even to recompute their
    // transforms.
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0 && self->mixScaleX == 0 &&
        self->mixScaleY == 0 && self->mixShearY == 0)
        return;
    if (self->data->local)
        self->data->relative ? RelativeLocal(self) : AbsoluteLocal(self);
    else
        self->data->relative ? RelativeWorld(self) : AbsoluteWorld(self);
}
