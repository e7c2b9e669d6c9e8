/*
 * Turns one bone, or a parent and its child, so that the end of the chain reaches for the target
 * bone's world position. IkConstraint_Update picks the solver by bone count; both solvers bring
 * the target into the space of the first bone's parent, find the angles there and blend them in by
 * the mix. They read the applied pose and world matrices, which must be current, and write through
 * Bone_UpdateWorldTransformWith, leaving the local pose untouched. Apply2 solves a triangle or an
 * ellipse depending on the parent's scale, and hands over to Apply1 when the two bones share an
 * origin.
 */
#include "skeleton/runtime/IkConstraint.h"

#include <cmath>

namespace {

// The world matrix a bone's position is expressed in.
struct Frame {
    float a, b, c, d, worldX, worldY;
};

// The parent's world transform; for a root bone the skeleton's own (scale,
// Y direction and position), which is what a root's pose is composed with.
Frame ParentFrame(const Bone* bone)
{
    if (const Bone* p = bone->parent) return {p->a, p->b, p->c, p->d, p->worldX, p->worldY};
    const Skeleton* skeleton = bone->skeleton;
    const float sy = Bone_yDown ? -skeleton->scaleY : skeleton->scaleY;
    return {skeleton->scaleX, 0, 0, sy, skeleton->x, skeleton->y};
}

// Keeps a blended turn on the short way round: 270 becomes -90, so a mix of 0.5 turns the bone by
// -45 rather than 135. It corrects by one turn at most.
float Wrap180(float degrees)
{
    if (degrees > 180) return degrees - 360;
    if (degrees < -180) return degrees + 360;
    return degrees;
}

}  // namespace

IkConstraint* IkConstraint_Create(IkConstraintData* data, const Skeleton* skeleton)
{
    IkConstraint* self = SK_NEW(IkConstraint);
    self->data = data;
    // These settings are copied so that each constraint can change its own; uniform is still read
    // from the shared data on every update.
    self->bendDirection = data->bendDirection;
    self->compress = data->compress;
    self->stretch = data->stretch;
    self->mix = data->mix;
    self->softness = data->softness;
    self->bonesCount = data->head.bonesCount;
    self->bones = Skeleton_FindConstraintBones(skeleton, &data->head);
    self->target = Skeleton_FindBone(skeleton, data->target->name);
    return self;
}

void IkConstraint_Dispose(IkConstraint* constraint)
{
    // The array is owned by the constraint; the bones in it and the target are not.
    Skeleton_Free(constraint->bones);
    Skeleton_Free(constraint);
}

void IkConstraint_Update(IkConstraint* self)
{
    if (self->mix == 0) return;
    const Bone* target = self->target;
    if (self->bonesCount == 1)
        IkConstraint_Apply1(self->bones[0], target->worldX, target->worldY, self->compress, self->stretch,
                            self->data->uniform, self->mix);
    else if (self->bonesCount == 2)
        IkConstraint_Apply2(self->bones[0], self->bones[1], target->worldX, target->worldY, self->bendDirection,
                            self->stretch, self->data->uniform, self->softness, self->mix);
}

void IkConstraint_Apply1(Bone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                         float alpha)
{
    const Frame p = ParentFrame(bone);
    const Skeleton* skeleton = bone->skeleton;
    float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
    // rotationIK is the turn to add, not the final angle: the current rotation and shear are
    // subtracted first, and the direction to the target is added below.
    float rotationIK = -bone->appliedShearX - bone->appliedRotation, tx, ty;
    const int32_t mode = bone->data->transformMode;
    if (mode == TRANSFORM_ONLY_TRANSLATION) {
        // In this mode the bone's matrix ignores the parent's, so the direction is measured in
        // world space.
        tx = targetX - bone->worldX;
        ty = targetY - bone->worldY;
    } else {
        if (mode == TRANSFORM_NO_ROTATION_OR_REFLECTION) {
            // Rebuilds the parent's y axis as the bone's own update does for this mode, and adds
            // back the parent angle which that update subtracts. This must come before det, which
            // uses the new pb and pd.
            const float s = std::fabs(pa * pd - pb * pc) / (pa * pa + pc * pc);
            const float sa = pa / skeleton->scaleX, sc = pc / skeleton->scaleY;
            pb = -sc * s * skeleton->scaleX;
            pd = sa * s * skeleton->scaleY;
            rotationIK += Atan2Deg(sc, sa);
        }
        const float x = targetX - p.worldX, y = targetY - p.worldY, det = pa * pd - pb * pc;
        // The inverse of the frame's matrix puts the target in the parent's space; taking off the
        // applied position leaves the vector from the bone's origin.
        tx = (x * pd - y * pb) / det - bone->appliedX;
        ty = (y * pa - x * pc) / det - bone->appliedY;
    }
    rotationIK += Atan2Deg(ty, tx);
    // A negative x scale makes the bone point backwards, so it needs another half turn.
    if (bone->appliedScaleX < 0) rotationIK += 180;
    rotationIK = Wrap180(rotationIK);
    float sx = bone->appliedScaleX, sy = bone->appliedScaleY;
    if (compress || stretch) {
        if (mode == TRANSFORM_NO_SCALE || mode == TRANSFORM_NO_SCALE_OR_REFLECTION) {
            // In these modes the bone's length does not follow the parent's scale, so the distance
            // is measured again in world space. The angle has already been taken from the old tx
            // and ty.
            tx = targetX - bone->worldX;
            ty = targetY - bone->worldY;
        }
        const float b = bone->data->length * sx, dist = std::sqrt(tx * tx + ty * ty);
        if ((compress && dist < b) || (stretch && dist > b && b > 0.0001f)) {
            // With a length b of 100, a target at 150 and alpha 0.5, s is 1.25. The division needs
            // b above 0: stretch tests for it, and compress implies it because dist is not
            // negative.
            const float s = (dist / b - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    }
    Bone_UpdateWorldTransformWith(bone, bone->appliedX, bone->appliedY, bone->appliedRotation + rotationIK * alpha,
                                  sx, sy, bone->appliedShearX, bone->appliedShearY);
}

namespace {

// Angles of a two-bone chain: a1 for the parent, a2 for the child (radians).
struct Solve {
    float a1, a2;
};

// The parent's scale is not uniform: solve the ellipse the child's end
// describes, or take its nearest or farthest point when out of reach.
Solve NonUniform(float l1, float l2, float psx, float psy, float tx, float ty, float dd, int32_t bendDir)
{
    // With the parent along x, the child's end runs on an ellipse centred at l1 with half axes a
    // and b. The coefficients c2, c1 and c0 form a quadratic for the x, called r below, where it
    // meets the circle through the target around the parent's origin.
    const float a = psx * l2, b = psy * l2, aa = a * a, bb = b * b, ll = l1 * l1, ta = std::atan2(ty, tx);
    float c0 = bb * ll + aa * dd - aa * bb;
    const float c1 = -2 * bb * l1, c2 = bb - aa, d = c1 * c1 - 4 * c2 * c0;
    if (d >= 0) {
        float q = std::sqrt(d);
        // Giving the root the sign of c1 avoids subtracting nearly equal numbers. For c2 = 1, c1 =
        // -6 and c0 = 8, q is 4 and the roots are 4 and 2; the one nearer zero is used.
        if (c1 < 0) q = -q;
        q = -(c1 + q) * 0.5f;
        const float r0 = q / c2, r1 = c0 / q;
        const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
        // An r beyond the target distance has no real y, so the code falls through to the extreme
        // points. Otherwise bendDir selects one of the two mirrored solutions.
        if (r * r <= dd) {
            const float y = std::sqrt(dd - r * r) * static_cast<float>(bendDir);
            return {ta - std::atan2(y, r), std::atan2(y / psy, (r - l1) / psx)};
        }
    }
    // The search starts with the ellipse's two ends on the x axis, at angles π and 0. The
    // distances are squared, like dd.
    float minAngle = SK_PI, minX = l1 - a, minDist = minX * minX, minY = 0;
    float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
    // c0 is reused as the cosine of the angle where the distance to the origin has a further
    // extreme; outside [-1, 1] there is no such angle.
    c0 = -a * l1 / (aa - bb);
    if (c0 >= -1 && c0 <= 1) {
        const float angle = std::acos(c0);
        const float x = a * std::cos(angle) + l1, y = b * std::sin(angle), dist = x * x + y * y;
        if (dist < minDist) {
            minAngle = angle;
            minDist = dist;
            minX = x;
            minY = y;
        }
        if (dist > maxDist) {
            maxAngle = angle;
            maxDist = dist;
            maxX = x;
            maxY = y;
        }
    }
    const float dir = static_cast<float>(bendDir);
    if (dd <= (minDist + maxDist) * 0.5f) return {ta - std::atan2(minY * dir, minX), minAngle * dir};
    return {ta - std::atan2(maxY * dir, maxX), maxAngle * dir};
}

// Pulls the target in as the chain nears full extension, over `softness`.
void Soften(float softness, float l1, float l2, float& tx, float& ty, float& dd)
{
    // sd tells how far the target is into the soft zone, which begins softness short of full
    // reach. With a reach of 100 and softness 20, a target at 100 is pulled in to 95, and one at
    // 120 or beyond to 100. Softness must be positive here.
    const float td = std::sqrt(dd), sd = td - l1 - l2 + softness;
    if (sd <= 0) return;
    float p = std::fmin(1.0f, sd / (softness * 2)) - 1;
    p = (sd - softness * (1 - p * p)) / td;
    tx -= p * tx;
    ty -= p * ty;
    dd = tx * tx + ty * ty;
}

// The parent's scale is uniform: the law of cosines, straight (and
// stretched when allowed) out of reach. l2 is already in the parent's scale.
Solve Uniform(float l1, float l2, float tx, float ty, float dd, int32_t bendDir, bool stretch, bool uniform,
              float alpha, float& sx, float& sy)
{
    // Lengths 3 and 4 with dd = 25 give a cosine of 0, a right-angle bend. Below -1 the target is
    // too close and the chain folds back; above 1 it is too far and the chain lies straight.
    float cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2), a2;
    if (cosine < -1) {
        cosine = -1;
        a2 = SK_PI * static_cast<float>(bendDir);
    } else if (cosine > 1) {
        cosine = 1;
        a2 = 0;
        if (stretch) {
            // For a reach of 10 and a target at 15, full alpha scales the parent by 1.5 and alpha
            // 0.5 by 1.25.
            const float s = (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    } else {
        a2 = std::acos(cosine) * static_cast<float>(bendDir);
    }
    const float a = l1 + l2 * cosine, b = l2 * std::sin(a2);
    // This is the target's angle minus that of the chain's end (a, b), taken in a single atan2.
    return {std::atan2(ty * a - tx * b, tx * a + ty * b), a2};
}

}  // namespace

void IkConstraint_Apply2(Bone* parent, Bone* child, float targetX, float targetY, int32_t bendDir, bool stretch,
                         bool uniform, float softness, float alpha)
{
    const float px = parent->appliedX, py = parent->appliedY;
    float psx = parent->appliedScaleX, psy = parent->appliedScaleY, sx = psx, sy = psy;
    float csx = child->appliedScaleX;
    int32_t o1, o2, s2;
    // The solvers work with positive scales, so signs are moved into half turns (o1, o2) and a
    // turning direction s2. Each negative parent axis flips s2, so two of them cancel out; sx and
    // sy keep the original signs for the final update.
    if (psx < 0) {
        psx = -psx;
        o1 = 180;
        s2 = -1;
    } else {
        o1 = 0;
        s2 = 1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        o2 = 180;
    } else {
        o2 = 0;
    }
    const float cx = child->appliedX;
    const bool u = std::fabs(psx - psy) <= 0.0001f;
    float cy, cwx, cwy;
    if (!u || stretch) {
        // The non-uniform solver and stretching need the child on the parent's x axis, so its y
        // offset is dropped, and the final update stores it as 0.
        cy = 0;
        cwx = parent->a * cx + parent->worldX;
        cwy = parent->c * cx + parent->worldY;
    } else {
        cy = child->appliedY;
        cwx = parent->a * cx + parent->b * cy + parent->worldX;
        cwy = parent->c * cx + parent->d * cy + parent->worldY;
    }
    const Frame pp = ParentFrame(parent);
    const float id = 1 / (pp.a * pp.d - pp.b * pp.c);
    float x = cwx - pp.worldX, y = cwy - pp.worldY;
    const float dx = (x * pp.d - y * pp.b) * id - px, dy = (y * pp.a - x * pp.c) * id - py;
    const float l1 = std::sqrt(dx * dx + dy * dy);
    const float l2 = child->data->length * csx;
    // With both origins in one place there is no triangle to solve: the parent aims alone and the
    // child's rotation is set to 0.
    if (l1 < 0.0001f) {
        IkConstraint_Apply1(parent, targetX, targetY, false, stretch, false, alpha);
        Bone_UpdateWorldTransformWith(child, cx, cy, 0, child->appliedScaleX, child->appliedScaleY,
                                      child->appliedShearX, child->appliedShearY);
        return;
    }
    x = targetX - pp.worldX;
    y = targetY - pp.worldY;
    float tx = (x * pp.d - y * pp.b) * id - px, ty = (y * pp.a - x * pp.c) * id - py;
    float dd = tx * tx + ty * ty;
    // Softness is brought to the chain's scale: 10 with psx 2 and csx 3 becomes 40.
    if (softness != 0) Soften(softness * psx * (csx + 1) * 0.5f, l1, l2 * psx, tx, ty, dd);
    const Solve solve = u ? Uniform(l1, l2 * psx, tx, ty, dd, bendDir, stretch, uniform, alpha, sx, sy)
                          : NonUniform(l1, l2, psx, psy, tx, ty, dd, bendDir);
    // l1 runs straight to the child's origin, which may lie off the parent's x axis. os is that
    // angle; it is taken off the parent's turn and added to the child's.
    const float os = std::atan2(cy, cx) * static_cast<float>(s2);
    float rotation = parent->appliedRotation;
    const float a1 = Wrap180((solve.a1 - os) * RAD_DEG + static_cast<float>(o1) - rotation);
    // The parent goes first because the child's update reads the parent's new world matrix. Its
    // shear is set to 0.
    Bone_UpdateWorldTransformWith(parent, px, py, rotation + a1 * alpha, sx, sy, 0, 0);
    rotation = child->appliedRotation;
    const float a2 = Wrap180(((solve.a2 + os) * RAD_DEG - child->appliedShearX) * static_cast<float>(s2) +
                             static_cast<float>(o2) - rotation);
    Bone_UpdateWorldTransformWith(child, cx, cy, rotation + a2 * alpha, child->appliedScaleX, child->appliedScaleY,
                                  child->appliedShearX, child->appliedShearY);
}
