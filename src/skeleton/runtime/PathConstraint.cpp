/*
 * Places a chain of bones along a path attachment and turns them to follow it.
 * PathConstraint_Update drives the work: ComputeSpaces turns bone lengths into gaps,
 * PathConstraint_ComputeWorldPositions walks the path by those gaps, and a final loop moves,
 * scales and rotates each bone toward the results. Positions are triples of x, y and angle in a
 * flat array. The spaces, lengths, positions, world and curves buffers live on the constraint and
 * are reused between updates, so the steps have to run in that order and one constraint cannot
 * serve two updates at once.
 */
#include "skeleton/runtime/PathConstraint.h"

#include "skeleton/runtime/AttachmentGeometry.h"

#include <cmath>

namespace {

// Setup lengths below this count as zero, which keeps ComputeSpaces from dividing by them.
constexpr float kZeroLength = 0.00001f;

// Resizes a work buffer only when the needed count changes.
float* Size(float*& buffer, int32_t& count, int32_t needed)
{
    // A resize drops the old contents and makes earlier pointers to the buffer invalid, so callers
    // size first and fill afterwards.
    if (count != needed) {
        Skeleton_Free(buffer);
        buffer = SK_NEW_ARRAY(float, needed);
        count = needed;
    }
    return buffer;
}

// A path needs at least one whole curve: two points open, one closed, and a
// length for each of its curves when it is not constant speed.
bool HoldsOneCurve(const PathAttachment* path)
{
    const int32_t vertices = path->super.worldVerticesLength;
    if (vertices < (path->closed ? 6 : 12)) return false;
    // Each path point takes six floats: incoming handle, the point itself, outgoing handle. An
    // open path of 12 floats has 12 / 6 - 1 = 1 curve, while a closed one of 12 has 2, since its
    // last point joins the first.
    const int32_t curves = vertices / 6 - (path->closed ? 0 : 1);
    return path->constantSpeed || path->lengthsLength >= curves;
}

// Extends the path in a straight line before its start. temp holds the first point and its
// outgoing handle; p is negative, so adding it along that direction steps backwards.
void AddBeforePosition(float p, const float* temp, int32_t i, float* out, int32_t o)
{
    const float x1 = temp[i], y1 = temp[i + 1], r = std::atan2(temp[i + 3] - y1, temp[i + 2] - x1);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// Extends the path beyond its end, with p as the distance past it. temp holds the last incoming
// handle and then the last point, so the line runs from the handle through the point.
void AddAfterPosition(float p, const float* temp, int32_t i, float* out, int32_t o)
{
    const float x1 = temp[i + 2], y1 = temp[i + 3], r = std::atan2(y1 - temp[i + 1], x1 - temp[i]);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// One cubic: start point, two control points, end point.
struct Curve {
    float x1, y1, cx1, cy1, cx2, cy2, x2, y2;
};

Curve CurveAt(const float* w)
{
    return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
}

// Evaluates the cubic at p in 0..1. The angle is written only when tangents is set or p takes the
// early exit, so callers must ask for it wherever they will read it.
void AddCurvePosition(float p, const Curve& k, float* out, int32_t o, bool tangents)
{
    // A path or curve of zero length makes p NaN through 0 / 0; it is placed at the curve's start,
    // which keeps NaN out of the bones.
    if (p == 0 || std::isnan(p)) {
        out[o] = k.x1;
        out[o + 1] = k.y1;
        out[o + 2] = std::atan2(k.cy1 - k.y1, k.cx1 - k.x1);
        return;
    }
    const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = k.x1 * uuu + k.cx1 * uut3 + k.cx2 * utt3 + k.x2 * ttt;
    const float y = k.y1 * uuu + k.cy1 * uut3 + k.cy2 * utt3 + k.y2 * ttt;
    out[o] = x;
    out[o + 1] = y;
    if (!tangents) return;
    // The general form takes the direction from a point on the quadratic of the first three points
    // to the curve point. Near p = 0 those two nearly coincide, so the first handle gives the
    // direction instead.
    if (p < 0.001f)
        out[o + 2] = std::atan2(k.cy1 - k.y1, k.cx1 - k.x1);
    else
        out[o + 2] = std::atan2(y - (k.y1 * uu + k.cy1 * ut * 2 + k.cy2 * tt),
                                x - (k.x1 * uu + k.cx1 * ut * 2 + k.cx2 * tt));
}

// Forward differences of a cubic with step h (coefficients for h³, 3h², 3h).
struct Differences {
    float dfx, dfy, ddfx, ddfy, dddfx, dddfy;
};

// For a step h the scales are 3h² for tmpScale, 6h³ for dddScale and 3h for dScale; a sixth of the
// 6h³ term supplies the h³ part. The first difference returned is already the first chord, so its
// length can be taken before any Step.
Differences Forward(const Curve& k, float tmpScale, float dddScale, float dScale)
{
    const float tmpx = (k.x1 - k.cx1 * 2 + k.cx2) * tmpScale, tmpy = (k.y1 - k.cy1 * 2 + k.cy2) * tmpScale;
    const float dddfx = ((k.cx1 - k.cx2) * 3 - k.x1 + k.x2) * dddScale;
    const float dddfy = ((k.cy1 - k.cy2) * 3 - k.y1 + k.y2) * dddScale;
    return {(k.cx1 - k.x1) * dScale + tmpx + dddfx * 0.16666667f, (k.cy1 - k.y1) * dScale + tmpy + dddfy * 0.16666667f,
            tmpx * 2 + dddfx, tmpy * 2 + dddfy, dddfx, dddfy};
}

// Advances to the next chord by additions alone and returns its length. The second difference is
// updated after use, ready for the following call.
float Step(Differences& f)
{
    f.dfx += f.ddfx;
    f.dfy += f.ddfy;
    f.ddfx += f.dddfx;
    f.ddfy += f.dddfy;
    return std::sqrt(f.dfx * f.dfx + f.dfy * f.dfy);
}

// Ends a run whose preceding chord added ddfx and ddfy without updating them, so the missing third
// difference is added here together with them.
float LastStep(Differences& f)
{
    f.dfx += f.ddfx + f.dddfx;
    f.dfy += f.ddfy + f.dddfy;
    return std::sqrt(f.dfx * f.dfx + f.dfy * f.dfy);
}

// Length of a curve in four forward-differenced steps.
float CoarseLength(const Curve& k)
{
    // h is 1/4: 3/16 = 0.1875, 6/64 = 0.09375 and 3/4 = 0.75.
    Differences f = Forward(k, 0.1875f, 0.09375f, 0.75f);
    float length = std::sqrt(f.dfx * f.dfx + f.dfy * f.dfy);
    length += Step(f);
    f.dfx += f.ddfx;
    f.dfy += f.ddfy;
    length += std::sqrt(f.dfx * f.dfx + f.dfy * f.dfy);
    return length + LastStep(f);
}

// Cumulative lengths of the curve's ten segments; returns the whole length.
float SegmentLengths(const Curve& k, float* segments)
{
    // h is 1/10, giving 0.03, 0.006 and 0.3. The first chord, seven Step calls and the two written
    // out below make ten.
    Differences f = Forward(k, 0.03f, 0.006f, 0.3f);
    float length = std::sqrt(f.dfx * f.dfx + f.dfy * f.dfy);
    segments[0] = length;
    for (int32_t j = 1; j < 8; ++j) segments[j] = length += Step(f);
    f.dfx += f.ddfx;
    f.dfy += f.ddfy;
    segments[8] = length += std::sqrt(f.dfx * f.dfx + f.dfy * f.dfy);
    segments[9] = length += LastStep(f);
    return length;
}

// Position within the curve found by the cumulative `lengths`, as a
// fraction 0..1 of that curve; `curve` continues from the last call.
float CurveFraction(float p, const float* lengths, int32_t& curve)
{
    while (p > lengths[curve]) ++curve;
    if (curve == 0) return p / lengths[0];
    return (p - lengths[curve - 1]) / (lengths[curve] - lengths[curve - 1]);
}

// Turns entries of spaces into path distance. The proportional divisor cancels the spacesCount
// factor that ComputeSpaces puts in.
float Multiplier(int32_t spacingMode, float pathLength, int32_t spacesCount)
{
    if (spacingMode == SPACING_PERCENT) return pathLength;
    if (spacingMode == SPACING_PROPORTIONAL) return pathLength / static_cast<float>(spacesCount);
    return 1;
}

// Wraps a closed path's position into [0, length).
float WrapClosed(float p, float pathLength)
{
    // fmod keeps the sign of p: -30 on a path of length 100 stays -30 and becomes 70 below.
    p = std::fmod(p, pathLength);
    return p < 0 ? p + pathLength : p;
}

// Uses the cumulative lengths stored with the path to find each curve, then treats the fraction of
// its length directly as the curve parameter. Only the vertices of the curve in hand are computed.
float* ByLengths(PathConstraint* self, PathAttachment* path, int32_t spacesCount, bool tangents)
{
    const VertexAttachment* vertices = &path->super;
    const bool closed = path->closed;
    const int32_t verticesLength = vertices->worldVerticesLength;
    // Index of the last curve, not a count: an open path of 12 floats gives 0, and that entry of
    // lengths is the total.
    const int32_t curveCount = verticesLength / 6 - (closed ? 1 : 2);
    const float pathLength = path->lengths[curveCount];
    float position = self->position;
    if (self->data->positionMode == POSITION_PERCENT) position *= pathLength;
    const float multiplier = Multiplier(self->data->spacingMode, pathLength, spacesCount);
    float* world = Size(self->world, self->worldCount, 8);
    float* out = self->positions;
    // prevCurve tells what world holds: a curve index, -2 for the start leg, -3 for the end leg or
    // -1 for nothing yet. Vertices are recomputed only when that changes.
    int32_t curve = 0, prevCurve = -1;
    for (int32_t i = 0, o = 0; i < spacesCount; ++i, o += 3) {
        const float space = self->spaces[i] * multiplier;
        position += space;
        float p = position;
        if (closed) {
            p = WrapClosed(p, pathLength);
            // Wrapping can bring p back to an earlier curve, so on a closed path the search starts
            // over for each position.
            curve = 0;
        } else if (p < 0) {
            if (prevCurve != -2) {
                prevCurve = -2;
                VertexAttachment_ComputeWorldVertices(vertices, self->target, 2, 4, world, 0);
            }
            AddBeforePosition(p, world, 0, out, o);
            continue;
        } else if (p > pathLength) {
            if (prevCurve != -3) {
                prevCurve = -3;
                VertexAttachment_ComputeWorldVertices(vertices, self->target, verticesLength - 6, 4, world, 0);
            }
            AddAfterPosition(p - pathLength, world, 0, out, o);
            continue;
        }
        p = CurveFraction(p, path->lengths, curve);
        if (curve != prevCurve) {
            prevCurve = curve;
            // The closing curve is split across the array: last point and its outgoing handle from
            // the end, then the first incoming handle and first point from the front.
            if (closed && curve == curveCount) {
                VertexAttachment_ComputeWorldVertices(vertices, self->target, verticesLength - 4, 4, world, 0);
                VertexAttachment_ComputeWorldVertices(vertices, self->target, 0, 4, world, 4);
            } else {
                VertexAttachment_ComputeWorldVertices(vertices, self->target, curve * 6 + 2, 8, world, 0);
            }
        }
        // Two positions at the same spot give no direction between them, so the angle is requested
        // there even outside tangent mode, and PathConstraint_Update reads it.
        AddCurvePosition(p, CurveAt(world), out, o, tangents || (i > 0 && space == 0));
    }
    return out;
}

// The whole path's world vertices for measuring it: a closed path gets its
// first point repeated at the end, an open one loses its outer legs.
float* WholeWorld(PathConstraint* self, const PathAttachment* path, int32_t& verticesLength, int32_t& curveCount)
{
    const VertexAttachment* vertices = &path->super;
    verticesLength = vertices->worldVerticesLength;
    curveCount = verticesLength / 6;
    if (!path->closed) {
        --curveCount;
        verticesLength -= 4;
        float* world = Size(self->world, self->worldCount, verticesLength);
        VertexAttachment_ComputeWorldVertices(vertices, self->target, 2, verticesLength, world, 0);
        return world;
    }
    verticesLength += 2;
    float* world = Size(self->world, self->worldCount, verticesLength);
    VertexAttachment_ComputeWorldVertices(vertices, self->target, 2, verticesLength - 4, world, 0);
    // The first point's incoming handle, skipped by the call above, belongs at the end as second
    // control of the closing curve. A closed path of 12 floats becomes 14: two curves of six plus
    // the final point.
    VertexAttachment_ComputeWorldVertices(vertices, self->target, 0, 2, world, verticesLength - 4);
    world[verticesLength - 2] = world[0];
    world[verticesLength - 1] = world[1];
    return world;
}

// Measures the path in its current pose rather than using stored lengths. Four chords per curve
// locate the curve; ten chords on the chosen one then turn distance into a parameter, so equal
// distances give nearly equal steps.
float* ConstantSpeed(PathConstraint* self, PathAttachment* path, int32_t spacesCount, bool tangents)
{
    const bool closed = path->closed;
    int32_t verticesLength, curveCount;
    const float* world = WholeWorld(self, path, verticesLength, curveCount);
    float* curves = Size(self->curves, self->curvesCount, curveCount);
    float pathLength = 0;
    for (int32_t i = 0; i < curveCount; ++i) curves[i] = pathLength += CoarseLength(CurveAt(world + 6 * i));
    float position = self->position;
    if (self->data->positionMode == POSITION_PERCENT) position *= pathLength;
    const float multiplier = Multiplier(self->data->spacingMode, pathLength, spacesCount);
    float* out = self->positions;
    float curveLength = 0;
    int32_t curve = 0, prevCurve = -1, segment = 0;
    Curve k{};
    for (int32_t i = 0, o = 0; i < spacesCount; ++i, o += 3) {
        const float space = self->spaces[i] * multiplier;
        position += space;
        float p = position;
        if (closed) {
            p = WrapClosed(p, pathLength);
            curve = 0;
        } else if (p < 0) {
            AddBeforePosition(p, world, 0, out, o);
            continue;
        } else if (p > pathLength) {
            AddAfterPosition(p - pathLength, world, verticesLength - 4, out, o);
            continue;
        }
        p = CurveFraction(p, curves, curve);
        if (curve != prevCurve) {
            prevCurve = curve;
            k = CurveAt(world + 6 * curve);
            curveLength = SegmentLengths(k, self->segments);
            segment = 0;
        }
        // The fraction came from the four-chord length, so it is scaled to the ten-chord length
        // before being compared with segments.
        p *= curveLength;
        const float* segments = self->segments;
        while (p > segments[segment]) ++segment;
        if (segment == 0)
            p /= segments[0];
        else
            p = static_cast<float>(segment) + (p - segments[segment - 1]) / (segments[segment] - segments[segment - 1]);
        // p is now counted in segments, 0 to 10. With segments[2] = 6 and segments[3] = 8, a
        // distance of 7 gives 3 + 1/2 = 3.5 and so the parameter 0.35.
        AddCurvePosition(p * 0.1f, k, out, o, tangents || (i > 0 && space == 0));
    }
    return out;
}

// Fills spaces (and the bones' world lengths for chainScale).
void ComputeSpaces(PathConstraint* self, int32_t spacesCount, bool scale)
{
    float* spaces = Size(self->spaces, self->spacesCount, spacesCount);
    float* lengths = scale ? Size(self->lengths, self->lengthsCount, self->bonesCount) : nullptr;
    // The first position sits at the constraint's own position; spaces[i + 1] is the gap that
    // follows bone i.
    spaces[0] = 0;
    const int32_t mode = self->data->spacingMode;
    float sum = 0;
    for (int32_t i = 0; i < spacesCount - 1; ++i) {
        const Bone* bone = self->bones[i];
        const float setupLength = bone->data->length;
        const float x = setupLength * bone->a, y = setupLength * bone->c;
        const float length = std::sqrt(x * x + y * y);
        const bool zero = setupLength < kZeroLength;
        if (scale) lengths[i] = zero ? 0 : length;
        if (mode == SPACING_PERCENT || zero) {
            spaces[i + 1] = self->spacing;
        } else if (mode == SPACING_PROPORTIONAL) {
            spaces[i + 1] = length;
            sum += length;
        } else {
            // length / setupLength carries the bone's world scale into the gap. Setup 50, spacing
            // 10 and world length 100 give 60 * 2 = 120 in length mode and 10 * 2 = 20 otherwise.
            spaces[i + 1] = (mode == SPACING_LENGTH ? setupLength + self->spacing : self->spacing) * length / setupLength;
        }
    }
    if (mode == SPACING_PROPORTIONAL && sum > 0) {
        // World lengths 30 and 10 with spacing 1 and three positions give a factor of 3/40 and
        // spaces of 2.25 and 0.75. On a path of length 200 Multiplier returns 200/3, so the gaps
        // end up as 150 and 50.
        const float factor = static_cast<float>(spacesCount) / sum * self->spacing;
        for (int32_t i = 1; i < spacesCount; ++i) spaces[i] *= factor;
    }
}

}  // namespace

// Bones and target slot are looked up in the given skeleton, so the constraint works on that
// instance only. Position, spacing and mixes are copied from data and can then change without
// touching it.
PathConstraint* PathConstraint_Create(PathConstraintData* data, const Skeleton* skeleton)
{
    PathConstraint* self = SK_NEW(PathConstraint);
    self->data = data;
    self->bonesCount = data->head.bonesCount;
    self->bones = Skeleton_FindConstraintBones(skeleton, &data->head);
    self->target = Skeleton_FindSlot(skeleton, data->target->name);
    self->position = data->position;
    self->spacing = data->spacing;
    self->mixRotate = data->mixRotate;
    self->mixX = data->mixX;
    self->mixY = data->mixY;
    return self;
}

// Frees the array of bone pointers and the work buffers, but not the bones, the target or data.
void PathConstraint_Dispose(PathConstraint* constraint)
{
    Skeleton_Free(constraint->bones);
    Skeleton_Free(constraint->spaces);
    Skeleton_Free(constraint->positions);
    Skeleton_Free(constraint->world);
    Skeleton_Free(constraint->curves);
    Skeleton_Free(constraint->lengths);
    Skeleton_Free(constraint);
}

// Needs self->spaces filled for at least spacesCount entries and a path that HoldsOneCurve
// accepts. The result belongs to the constraint and is overwritten by the next call.
float* PathConstraint_ComputeWorldPositions(PathConstraint* self, PathAttachment* path, int32_t spacesCount,
                                            bool tangents)
{
    // In tangent mode there is one triple per bone, yet the update loop also reads x and y of a
    // following one. For 3 bones that is index 9 and 10, which the two extra floats keep inside
    // the buffer.
    Size(self->positions, self->positionsCount, spacesCount * 3 + 2);
    return path->constantSpeed ? ConstantSpeed(self, path, spacesCount, tangents)
                               : ByLengths(self, path, spacesCount, tangents);
}

namespace {

// Turns the bone along the path (or toward the next position) and, in
// chain mode without offset, moves the next bone's start to this one's tip.
void RotateAlong(PathConstraint* self, Bone* bone, float r, bool tip, float offsetRotation, float dx, float dy,
                 float& boneX, float& boneY)
{
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    // Leaves the turn still needed from the bone's present x axis, not an absolute angle.
    r -= std::atan2(c, a);
    if (tip) {
        const float cosine = std::cos(r), sine = std::sin(r), length = bone->data->length;
        // boneX already stands on the next path position. Subtracting dx and adding the rotated
        // bone vector moves it to the real tip at full mix, and part of the way at less.
        boneX += (length * (cosine * a - sine * c) - dx) * self->mixRotate;
        boneY += (length * (sine * a + cosine * c) - dy) * self->mixRotate;
    } else {
        r += offsetRotation;
    }
    // Wrapping comes before the mix because a scaled angle no longer differs from the wanted one
    // by whole turns.
    r = WrapRadians(r) * self->mixRotate;
    const float cosine = std::cos(r), sine = std::sin(r);
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

}  // namespace

void PathConstraint_Update(PathConstraint* self)
{
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0) return;
    Attachment* attachment = self->target->attachment;
    // The type check has to come before the cast, since a slot can hold other kinds of attachment.
    if (!attachment || attachment->type != ATTACHMENT_PATH) return;
    auto* path = reinterpret_cast<PathAttachment*>(attachment);
    if (!HoldsOneCurve(path)) return;
    const PathConstraintData* data = self->data;
    const bool tangents = data->rotateMode == ROTATE_TANGENT, scale = data->rotateMode == ROTATE_CHAIN_SCALE;
    // Tangent mode needs one position per bone. The other modes aim each bone at the next
    // position, so the last bone needs one more.
    const int32_t spacesCount = tangents ? self->bonesCount : self->bonesCount + 1;
    ComputeSpaces(self, spacesCount, scale);
    const float* positions = PathConstraint_ComputeWorldPositions(self, path, spacesCount, tangents);
    float boneX = positions[0], boneY = positions[1], offsetRotation = data->offsetRotation;
    bool tip;
    if (offsetRotation == 0) {
        tip = data->rotateMode == ROTATE_CHAIN;
    } else {
        tip = false;
        const Bone* p = self->target->bone;
        // A negative determinant means the target bone is mirrored, so the offset turns the other
        // way. Degrees become radians in the same step.
        offsetRotation *= p->a * p->d - p->b * p->c > 0 ? DEG_RAD : -DEG_RAD;
    }
    for (int32_t i = 0, k = 3; i < self->bonesCount; ++i, k += 3) {
        Bone* bone = self->bones[i];
        bone->worldX += (boneX - bone->worldX) * self->mixX;
        bone->worldY += (boneY - bone->worldY) * self->mixY;
        const float x = positions[k], y = positions[k + 1], dx = x - boneX, dy = y - boneY;
        if (scale && self->lengths[i] != 0) {
            // Mixes between scale 1 and the scale that makes the bone span the gap: a gap of 60,
            // length 50 and mix 0.5 give (1.2 - 1) * 0.5 + 1 = 1.1. Only a and c, the bone's
            // length axis, are scaled.
            const float s = (std::sqrt(dx * dx + dy * dy) / self->lengths[i] - 1) * self->mixRotate + 1;
            bone->a *= s;
            bone->c *= s;
        }
        // Set before RotateAlong, which corrects these values when the next bone should start at
        // this one's tip.
        boneX = x;
        boneY = y;
        if (self->mixRotate > 0) {
            // k - 1 is the angle in this bone's own triple and k + 2 the one in the next. The
            // latter serves when the gap is zero and atan2(dy, dx) would have no direction to
            // measure.
            const float r = tangents ? positions[k - 1] : self->spaces[i + 1] == 0 ? positions[k + 2] : std::atan2(dy, dx);
            RotateAlong(self, bone, r, tip, offsetRotation, dx, dy, boneX, boneY);
        }
        // Called after the last change to the bone, so position, scale and rotation are all in
        // place.
        Bone_UpdateAppliedTransform(bone);
    }
}
