/*
 * Builds each bone's world matrix from a local pose and can derive a pose back from a matrix.
 * Bone_UpdateWorldTransformWith records the pose it was given as the applied pose, then combines
 * it with the parent's matrix, or with the skeleton's scale and position for a root, as the bone's
 * transform mode asks. It reads the parent's matrix as it stands, so parents must be updated
 * before their children. Bone_UpdateAppliedTransform runs the other way, so that later steps
 * working from the applied pose agree with a matrix that was changed directly.
 */
#include "skeleton/runtime/Bone.h"

#include "skeleton/runtime/Skeleton.h"

#include <cmath>

int32_t Bone_yDown = 0;

float CosDeg(float degrees)
{
    return std::cos(degrees * DEG_RAD);
}

float SinDeg(float degrees)
{
    return std::sin(degrees * DEG_RAD);
}

float Atan2Deg(float y, float x)
{
    return std::atan2(y, x) * RAD_DEG;
}

float WrapRadians(float r)
{
    // One turn is taken off at most, so the input must lie within three half turns: 4 gives about
    // -2.28, but 10 stays outside the range at about 3.72.
    if (r > SK_PI) return r - SK_PI2;
    if (r < -SK_PI) return r + SK_PI2;
    return r;
}

Bone* Bone_Create(BoneData* data, Skeleton* skeleton, Bone* parent)
{
    Bone* bone = SK_NEW(Bone);
    bone->data = data;
    bone->skeleton = skeleton;
    bone->parent = parent;
    bone->a = 1;
    bone->d = 1;
    Bone_SetToSetupPose(bone);
    return bone;
}

void Bone_Dispose(Bone* bone)
{
    // Just the array of child pointers belongs to the bone; the child bones themselves are not
    // disposed here.
    Skeleton_Free(bone->children);
    Skeleton_Free(bone);
}

// Resets the local pose alone. The applied pose and the world matrix keep their old values until
// the next update.
void Bone_SetToSetupPose(Bone* bone)
{
    const BoneData* data = bone->data;
    bone->x = data->x;
    bone->y = data->y;
    bone->rotation = data->rotation;
    bone->scaleX = data->scaleX;
    bone->scaleY = data->scaleY;
    bone->shearX = data->shearX;
    bone->shearY = data->shearY;
}

namespace {

struct Matrix {
    float a, b, c, d;
};

// The local 2 × 2 matrix of a rotation, scales and shears.
Matrix Local(float rotation, float scaleX, float scaleY, float shearX, float shearY)
{
    // The first column (a, c) is the bone's x axis and the second (b, d) its y axis, a quarter
    // turn further on. Rotation 90 with unit scales and no shear gives a = 0, b = -1, c = 1, d =
    // 0.
    return {CosDeg(rotation + shearX) * scaleX, CosDeg(rotation + 90 + shearY) * scaleY,
            SinDeg(rotation + shearX) * scaleX, SinDeg(rotation + 90 + shearY) * scaleY};
}

void SetMatrix(Bone* bone, Matrix m)
{
    bone->a = m.a;
    bone->b = m.b;
    bone->c = m.c;
    bone->d = m.d;
}

Matrix NoRotationOrReflection(const Bone* bone, const Bone* p, float rotation, float scaleX, float scaleY,
                              float shearX, float shearY)
{
    const Skeleton* skeleton = bone->skeleton;
    float pa = p->a, pb = p->b, pc = p->c, pd = p->d;
    float s = pa * pa + pc * pc, prx;
    // The parent's y axis is rebuilt at right angles to its x axis, with a length that keeps the
    // area, which removes any mirroring. Its x axis angle, prx, is then taken off the child's
    // rotation: under a parent turned by 90, a rotation of 30 becomes -60 and the parent's matrix
    // turns it back to 30. The skeleton scale is divided out because the caller multiplies it in
    // at the end.
    if (s > 0.0001f) {
        s = std::fabs(pa * pd - pb * pc) / s;
        pa /= skeleton->scaleX;
        pc /= skeleton->scaleY;
        pb = pc * s;
        pd = pa * s;
        prx = Atan2Deg(pc, pa);
    } else {
        // An x axis of almost no length gives neither a direction nor a usable divisor, so the
        // angle comes from the y axis.
        pa = 0;
        pc = 0;
        prx = 90 - Atan2Deg(pd, pb);
    }
    const float rx = rotation + shearX - prx, ry = rotation + shearY - prx + 90;
    const float la = CosDeg(rx) * scaleX, lb = CosDeg(ry) * scaleY;
    const float lc = SinDeg(rx) * scaleX, ld = SinDeg(ry) * scaleY;
    return {pa * la - pb * lc, pa * lb - pb * ld, pc * la + pd * lc, pc * lb + pd * ld};
}

Matrix NoScale(const Bone* bone, const Bone* p, float sx, float sy, float rotation, float scaleX, float scaleY,
               float shearX, float shearY)
{
    const float pa = p->a, pb = p->b, pc = p->c, pd = p->d;
    const float cosine = CosDeg(rotation), sine = SinDeg(rotation);
    // Sends the bone's rotated x direction through the parent, without the skeleton scale, and
    // brings it to length 1, so the parent's turn stays and its scale goes. The test on s avoids
    // dividing by zero when the parent has collapsed.
    float za = (pa * cosine + pb * sine) / sx;
    float zc = (pc * cosine + pd * sine) / sy;
    float s = std::sqrt(za * za + zc * zc);
    if (s > 0.00001f) s = 1 / s;
    za *= s;
    zc *= s;
    s = std::sqrt(za * za + zc * zc);
    // A mirrored parent flips the y axis in this mode. Mirroring that comes from the signs of the
    // skeleton scale does not count, since the caller applies that scale afterwards.
    if (bone->data->transformMode == TRANSFORM_NO_SCALE && (pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0)))
        s = -s;
    const float r = 1.5707964f + std::atan2(zc, za);
    const float zb = std::cos(r) * s, zd = std::sin(r) * s;
    // Rotation is 0 here because za and zc already contain it.
    const Matrix l = Local(0, scaleX, scaleY, shearX, shearY);
    return {za * l.a + zb * l.c, za * l.b + zb * l.d, zc * l.a + zd * l.c, zc * l.b + zd * l.d};
}

}  // namespace

void Bone_UpdateWorldTransformWith(Bone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                   float shearX, float shearY)
{
    bone->appliedX = x;
    bone->appliedY = y;
    bone->appliedRotation = rotation;
    bone->appliedScaleX = scaleX;
    bone->appliedScaleY = scaleY;
    bone->appliedShearX = shearX;
    bone->appliedShearY = shearY;

    const Skeleton* skeleton = bone->skeleton;
    const float sx = skeleton->scaleX, sy = Bone_yDown ? -skeleton->scaleY : skeleton->scaleY;
    const Bone* p = bone->parent;
    if (!p) {
        const Matrix l = Local(rotation, scaleX, scaleY, shearX, shearY);
        SetMatrix(bone, {l.a * sx, l.b * sx, l.c * sy, l.d * sy});
        bone->worldX = x * sx + skeleton->x;
        bone->worldY = y * sy + skeleton->y;
        return;
    }
    const float pa = p->a, pb = p->b, pc = p->c, pd = p->d;
    // The position follows the full parent matrix in every mode; the modes differ just in the 2 ×
    // 2 part.
    bone->worldX = pa * x + pb * y + p->worldX;
    bone->worldY = pc * x + pd * y + p->worldY;

    Matrix m;
    switch (bone->data->transformMode) {
    case TRANSFORM_ONLY_TRANSLATION:
        m = Local(rotation, scaleX, scaleY, shearX, shearY);
        break;
    case TRANSFORM_NO_ROTATION_OR_REFLECTION:
        m = NoRotationOrReflection(bone, p, rotation, scaleX, scaleY, shearX, shearY);
        break;
    case TRANSFORM_NO_SCALE:
    case TRANSFORM_NO_SCALE_OR_REFLECTION:
        m = NoScale(bone, p, sx, sy, rotation, scaleX, scaleY, shearX, shearY);
        break;
    default: {
        // The parent already carries the skeleton scale.
        const Matrix l = Local(rotation, scaleX, scaleY, shearX, shearY);
        SetMatrix(bone, {pa * l.a + pb * l.c, pa * l.b + pb * l.d, pc * l.a + pd * l.c, pc * l.b + pd * l.d});
        return;
    }
    }
    // The modes that reach this line produced a matrix free of the skeleton scale, so it is
    // applied here.
    SetMatrix(bone, {m.a * sx, m.b * sx, m.c * sy, m.d * sy});
}

void Bone_Update(Bone* bone)
{
    // Starts from the applied pose, so changes to x, y, rotation and the other local fields have
    // no effect until they are passed in as the applied pose.
    Bone_UpdateWorldTransformWith(bone, bone->appliedX, bone->appliedY, bone->appliedRotation,
                                  bone->appliedScaleX, bone->appliedScaleY, bone->appliedShearX,
                                  bone->appliedShearY);
}

void Bone_UpdateAppliedTransform(Bone* bone)
{
    const Bone* p = bone->parent;
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    if (!p) {
        bone->appliedX = bone->worldX - bone->skeleton->x;
        bone->appliedY = bone->worldY - bone->skeleton->y;
        bone->appliedRotation = Atan2Deg(c, a);
        bone->appliedScaleX = std::sqrt(a * a + c * c);
        bone->appliedScaleY = std::sqrt(b * b + d * d);
        bone->appliedShearX = 0;
        bone->appliedShearY = Atan2Deg(a * b + c * d, a * d - b * c);
        return;
    }
    const float pa = p->a, pb = p->b, pc = p->c, pd = p->d;
    // Multiplying by the inverse of the parent's matrix undoes it, which requires a nonzero
    // determinant. With a parent of a = d = 2 and b = c = 0, pid is 0.25 and ia 0.5, so a world a
    // of 3 becomes a local ra of 1.5.
    const float pid = 1 / (pa * pd - pb * pc);
    const float dx = bone->worldX - p->worldX, dy = bone->worldY - p->worldY;
    bone->appliedX = dx * pd * pid - dy * pb * pid;
    bone->appliedY = dy * pa * pid - dx * pc * pid;
    const float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
    const float ra = ia * a - ib * c, rb = ia * b - ib * d, rc = id * c - ic * a, rd = id * d - ic * b;
    // Four matrix entries cannot determine two shears, two scales and a rotation, so shearX is
    // fixed at 0 and the rotation takes the whole angle of the x axis.
    bone->appliedShearX = 0;
    bone->appliedScaleX = std::sqrt(ra * ra + rc * rc);
    if (bone->appliedScaleX > 0.0001f) {
        const float det = ra * rd - rb * rc;
        bone->appliedScaleY = det / bone->appliedScaleX;
        bone->appliedShearY = Atan2Deg(ra * rb + rc * rd, det);
        bone->appliedRotation = Atan2Deg(rc, ra);
    } else {
        // With the x axis collapsed there is no angle to read from it, so rotation and scale come
        // from the y axis.
        bone->appliedScaleX = 0;
        bone->appliedScaleY = std::sqrt(rb * rb + rd * rd);
        bone->appliedShearY = 0;
        bone->appliedRotation = 90 - Atan2Deg(rd, rb);
    }
}
