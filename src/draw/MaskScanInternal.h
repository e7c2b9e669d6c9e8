// The pixel walks the precise mask tests share, for the files of this
// folder: whole numbers first..last, or pixel centres from floor(lo) + 0.5
// while below ceil(hi), as a start and a count (never negative; a NaN
// bound walks nothing).
#pragma once

#include "vm/RealToInt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct MaskWalk {
    double first;
    int64_t count;
};

inline MaskWalk MaskWalk_Inclusive(double lo, double hi)
{
    return {lo, Real_ToInt64Sat(std::max(0.0, std::floor(hi - lo) + 1))};
}

inline MaskWalk MaskWalk_Centres(double lo, double hi)
{
    const double first = std::floor(lo) + 0.5;
    return {first, Real_ToInt64Sat(std::max(0.0, std::ceil(std::ceil(hi) - first)))};
}

// At most extent + 2 steps: a walk over one tile stays that short however
// coarse huge positions make its steps.
inline MaskWalk MaskWalk_Capped(MaskWalk w, double extent)
{
    w.count = std::min(w.count, Real_ToInt64Sat(std::fabs(extent)) + 2);
    return w;
}

// Whether visit(x, y) holds anywhere on the grid, rows outside.
template <class Visit>
bool MaskWalk_Any(MaskWalk columns, MaskWalk rows, Visit visit)
{
    for (int64_t j = 0; j < rows.count; ++j)
        for (int64_t i = 0; i < columns.count; ++i)
            if (visit(columns.first + static_cast<double>(i), rows.first + static_cast<double>(j))) return true;
    return false;
}
