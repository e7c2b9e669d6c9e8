// The first moment two convex shapes moving along their sweeps come within
// the target distance of each other, by conservative advancement on
// separating axes.
#pragma once

#include "physics/engine/Distance.h"

namespace physics {

struct b2TOIInput {
    b2DistanceProxy proxyA, proxyB;
    b2Sweep sweepA, sweepB;
    float tMax = 1.0f;  // the end of the interval searched
};

struct b2TOIOutput {
    enum State : int32_t { e_unknown = 0, e_failed = 1, e_overlapped = 2, e_touching = 3, e_separated = 4 };

    State state = e_unknown;
    float t = 0.0f;
};

void b2TimeOfImpact(b2TOIOutput* output, const b2TOIInput* input);

}  // namespace physics
