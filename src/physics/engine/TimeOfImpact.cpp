/*
 * Finds the time at which two moving convex shapes first come within a target distance, by
 * stepping a time t1 forward from zero. Each round of b2TimeOfImpact measures the distance at t1,
 * builds a separating axis from the closest vertices left in the simplex cache, and lets PushBack
 * move t1 along that axis. PushBack alternates between finding the deepest pair of vertices at a
 * later time and finding the root at which that pair reaches the target. The separation function
 * has to be initialized from the cache of the same round, as the axis depends on the pose at t1.
 */
#include "physics/engine/TimeOfImpact.h"

#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

namespace {

// Running out of axis rounds ends the search as e_failed at the t1 reached, while running out of
// root steps makes FindRoot return the end of its interval.
constexpr int32_t kMaxAxisIterations = 20;
constexpr int32_t kMaxRootIterations = 50;

// The separation of the two shapes along one axis over time: between two
// points, or between a face of one shape and a point of the other.
struct b2SeparationFunction {
    enum Type { e_points, e_faceA, e_faceB };

    // Borrowed from the caller's distance input, which must outlive this record.
    const b2DistanceProxy* m_proxyA;
    const b2DistanceProxy* m_proxyB;
    b2Sweep m_sweepA, m_sweepB;
    Type m_type;
    // Set for the face types alone: the middle of the face, in the frame of the shape that owns
    // it.
    b2Vec2 m_localPoint;
    // A world direction from A to B for e_points, but a normal in the owning shape's frame for the
    // face types, so that it turns with that shape.
    b2Vec2 m_axis;

    void Transforms(float t, b2Transform* xfA, b2Transform* xfB) const
    {
        m_sweepA.GetTransform(xfA, t);
        m_sweepB.GetTransform(xfB, t);
    }

    // A face of `face` (two cached points on it) against a point of
    // `other`: the face normal, turned towards the point.
    void InitializeFace(const b2DistanceProxy* face, const uint8_t* faceIndex, const b2Transform& xfFace,
                        const b2DistanceProxy* other, uint8_t otherIndex, const b2Transform& xfOther)
    {
        const b2Vec2 p1 = face->GetVertex(faceIndex[0]);
        const b2Vec2 p2 = face->GetVertex(faceIndex[1]);
        // The edge turned a quarter clockwise: from (0, 0) to (2, 0) it gives (0, −2), normalized
        // to (0, −1).
        m_axis = b2Cross(p2 - p1, 1.0f);
        m_axis.Normalize();
        const b2Vec2 normal = b2Mul(xfFace.q, m_axis);
        m_localPoint = 0.5f * (p1 + p2);
        const b2Vec2 facePoint = b2Mul(xfFace, m_localPoint);
        const b2Vec2 otherPoint = b2Mul(xfOther, other->GetVertex(otherIndex));
        // The vertex order does not tell which side the other shape is on. With the normal turned
        // towards it, separation is positive while the shapes are apart and falls as they close
        // in.
        if (b2Dot(otherPoint - facePoint, normal) < 0.0f) m_axis = -m_axis;
    }

    void Initialize(const b2SimplexCache& cache, const b2DistanceProxy* proxyA, const b2Sweep& sweepA,
                    const b2DistanceProxy* proxyB, const b2Sweep& sweepB, float t1)
    {
        m_proxyA = proxyA;
        m_proxyB = proxyB;
        m_sweepA = sweepA;
        m_sweepB = sweepB;
        b2Transform xfA, xfB;
        Transforms(t1, &xfA, &xfB);
        // One cached pair means vertex against vertex. Otherwise, a repeated index on A means that
        // two vertices of B face one of A, so B supplies the face; in the remaining case A does,
        // and B's first vertex merely settles the side.
        if (cache.count == 1) {
            m_type = e_points;
            const b2Vec2 pointA = b2Mul(xfA, proxyA->GetVertex(cache.indexA[0]));
            const b2Vec2 pointB = b2Mul(xfB, proxyB->GetVertex(cache.indexB[0]));
            m_axis = pointB - pointA;
            m_axis.Normalize();
        } else if (cache.indexA[0] == cache.indexA[1]) {
            m_type = e_faceB;
            InitializeFace(proxyB, cache.indexB, xfB, proxyA, cache.indexA[0], xfA);
        } else {
            m_type = e_faceA;
            InitializeFace(proxyA, cache.indexA, xfA, proxyB, cache.indexB[0], xfB);
        }
    }

    // The separation of a point of `other` (the given one, or the deepest)
    // from the face of the shape placed by xfFace.
    float FaceSeparation(const b2Transform& xfFace, const b2DistanceProxy* other, const b2Transform& xfOther,
                         int32_t* indexOther, bool findDeepest) const
    {
        const b2Vec2 normal = b2Mul(xfFace.q, m_axis);
        const b2Vec2 facePoint = b2Mul(xfFace, m_localPoint);
        // The deepest point lies farthest against the normal; the direction is rotated into the
        // other shape's frame because its vertices are stored there.
        if (findDeepest) *indexOther = other->GetSupport(b2MulT(xfOther.q, -normal));
        return b2Dot(b2Mul(xfOther, other->GetVertex(*indexOther)) - facePoint, normal);
    }

    // The separation at t of the points given, or (index −1) of the
    // deepest points along the axis, which are then reported.
    float Separation(int32_t* indexA, int32_t* indexB, float t, bool findDeepest) const
    {
        b2Transform xfA, xfB;
        Transforms(t, &xfA, &xfB);
        switch (m_type) {
        case e_points: {
            if (findDeepest) {
                *indexA = m_proxyA->GetSupport(b2MulT(xfA.q, m_axis));
                *indexB = m_proxyB->GetSupport(b2MulT(xfB.q, -m_axis));
            }
            const b2Vec2 pointA = b2Mul(xfA, m_proxyA->GetVertex(*indexA));
            const b2Vec2 pointB = b2Mul(xfB, m_proxyB->GetVertex(*indexB));
            return b2Dot(pointB - pointA, m_axis);
        }
        case e_faceA:
            // The face is fixed by m_localPoint and has no vertex index, so −1 is reported and
            // FaceSeparation is handed just the other shape's index.
            if (findDeepest) *indexA = -1;
            return FaceSeparation(xfA, m_proxyB, xfB, indexB, findDeepest);
        case e_faceB:
            if (findDeepest) *indexB = -1;
            return FaceSeparation(xfB, m_proxyA, xfA, indexA, findDeepest);
        }
        return 0.0f;
    }

    float FindMinSeparation(int32_t* indexA, int32_t* indexB, float t) const
    {
        return Separation(indexA, indexB, t, true);
    }

    // Follows one fixed pair of vertices over time, which gives FindRoot a continuous function;
    // choosing the deepest pair anew at each t would switch vertices midway.
    float Evaluate(int32_t indexA, int32_t indexB, float t) const
    {
        return Separation(&indexA, &indexB, t, false);
    }
};

// The time in [a1, a2] at which the two points' separation reaches the
// target, alternating bisection and the secant; a2 when it is not found.
float FindRoot(const b2SeparationFunction& fcn, int32_t indexA, int32_t indexB, float a1, float s1, float a2,
               float s2, float target, float tolerance)
{
    // Kept because a2 moves as the bracket shrinks, while the fallback is the end first passed in.
    const float t2 = a2;
    for (int32_t iteration = 0; iteration < kMaxRootIterations; ++iteration) {
        // Even rounds halve the bracket and odd ones take the secant. With a1 = 0, s1 = 4, a2 = 1,
        // s2 = 0 and target 1, the secant gives 0 + (−3)·1/(−4) = 0.75, the halving 0.5.
        const float t = (iteration & 1) ? a1 + (target - s1) * (a2 - a1) / (s2 - s1) : 0.5f * (a1 + a2);
        const float s = fcn.Evaluate(indexA, indexB, t);
        if (std::fabs(s - target) < tolerance) return t;
        // Keeps s1 above the target and s2 below it, so the root stays bracketed and the secant's
        // divisor is not zero.
        if (s > target) {
            a1 = t;
            s1 = s;
        } else {
            a2 = t;
            s2 = s;
        }
    }
    return t2;
}

// kDone means that the output has been written; kAdvanced leaves it alone and asks for a new axis.
enum class AxisResult { kDone, kAdvanced };

// Pushes t1 forward along the current axis until it is exhausted; sets
// the output and returns kDone when the search ends here.
AxisResult PushBack(b2TOIOutput* output, const b2SeparationFunction& fcn, float* t1, float tMax, float target,
                    float tolerance)
{
    float t2 = tMax;
    for (int32_t pushBack = 0; pushBack < b2_maxPolygonVertices; ++pushBack) {
        int32_t indexA, indexB;
        // The deepest pair is chosen again at each t2, since another vertex may have come nearer
        // than the one just solved for.
        const float s2 = fcn.FindMinSeparation(&indexA, &indexB, t2);
        if (s2 > target + tolerance) {
            *output = {b2TOIOutput::e_separated, tMax};
            return AxisResult::kDone;
        }
        // Even the deepest pair is at the target here, so this axis can say no more and the next
        // round starts from t2.
        if (s2 > target - tolerance) {
            *t1 = t2;
            return AxisResult::kAdvanced;
        }
        // The same pair is now measured at t1: below the target band is a failure, within it is
        // contact at t1, and above it leaves a root between t1 and t2.
        const float s1 = fcn.Evaluate(indexA, indexB, *t1);
        if (s1 < target - tolerance) {
            *output = {b2TOIOutput::e_failed, *t1};
            return AxisResult::kDone;
        }
        if (s1 <= target + tolerance) {
            *output = {b2TOIOutput::e_touching, *t1};
            return AxisResult::kDone;
        }
        t2 = FindRoot(fcn, indexA, indexB, *t1, s1, t2, s2, target, tolerance);
    }
    return AxisResult::kAdvanced;
}

}  // namespace

void b2TimeOfImpact(b2TOIOutput* output, const b2TOIInput* input)
{
    *output = {b2TOIOutput::e_unknown, input->tMax};
    b2Sweep sweepA = input->sweepA, sweepB = input->sweepB;
    sweepA.Normalize();
    sweepB.Normalize();
    const float tMax = input->tMax;
    const float totalRadius = input->proxyA.m_radius + input->proxyB.m_radius;
    // The distance query ignores the radii, so they enter here. With radii adding up to 10 slops
    // the target is 7, leaving the rounded shapes 3 slops deep at contact; thin shapes keep at
    // least one slop between them.
    const float target = b2MaxOf(b2_linearSlop, totalRadius - 3.0f * b2_linearSlop);
    const float tolerance = 0.25f * b2_linearSlop;

    float t1 = 0.0f;
    b2SimplexCache cache;
    b2DistanceInput distanceInput;
    distanceInput.proxyA = input->proxyA;
    distanceInput.proxyB = input->proxyB;
    // Distances are between the unrounded cores, the same measure that the separation function
    // uses.
    distanceInput.useRadii = false;

    for (int32_t iteration = 0; iteration < kMaxAxisIterations; ++iteration) {
        sweepA.GetTransform(&distanceInput.transformA, t1);
        sweepB.GetTransform(&distanceInput.transformB, t1);
        b2DistanceOutput distanceOutput;
        b2Distance(&distanceOutput, &cache, &distanceInput);
        // Touching cores give no direction for an axis, so the search stops and reports time 0
        // whatever t1 has become.
        if (distanceOutput.distance <= 0.0f) {
            *output = {b2TOIOutput::e_overlapped, 0.0f};
            return;
        }
        if (distanceOutput.distance < target + tolerance) {
            *output = {b2TOIOutput::e_touching, t1};
            return;
        }
        b2SeparationFunction fcn;
        fcn.Initialize(cache, &distanceInput.proxyA, sweepA, &distanceInput.proxyB, sweepB, t1);
        if (PushBack(output, fcn, &t1, tMax, target, tolerance) == AxisResult::kDone) return;
    }
    *output = {b2TOIOutput::e_failed, t1};
}

}  // namespace physics
