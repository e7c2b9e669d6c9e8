/*
 * Checks numbers on behalf of the physics code: each function returns true only when every value
 * in its list passes, and the two OrIgnore forms also print one console line at the first bad
 * value, leaving the caller to skip its work.
 */
#include "physics/PhysicsArguments.h"

#include "core/DebugConsole.h"

#include <cmath>

bool Physics_FiniteOrIgnore(const char* what, std::initializer_list<float> values)
{
    for (const float v : values) {
        if (!std::isfinite(v)) {
            g_DebugConsole.Output("%s: a value that is not finite was ignored\n", what);
            return false;
        }
    }
    return true;
}

bool Physics_ShapeCoordinates(std::initializer_list<float> values)
{
    for (const float v : values)
        if (!(std::fabs(v) <= kPhysicsMaxShapeExtent)) return false;  // NaN fails too
    return true;
}

bool Physics_ShapeLengthsOrIgnore(const char* what, std::initializer_list<float> values)
{
    for (const float v : values) {
        // Written as "not above 0" so that NaN, for which the comparison is false, is refused as
        // well.
        if (!(v > 0.0f) || !Physics_ShapeCoordinates({v})) {
            g_DebugConsole.Output("%s: a length that is not above 0 and at most %g metres was ignored\n", what,
                                  static_cast<double>(kPhysicsMaxShapeExtent));
            return false;
        }
    }
    return true;
}
