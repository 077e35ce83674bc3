#pragma once
// Control points and knots whose values print with many digits, for geometry round trips.

#include "scene/geometry/geometry_base.h"

#include <cstdint>

namespace allkinds {

// Values that print with many digits, so that a lost bit shows.
inline double Awkward(int32_t i)
{
    return 0.1 * i + 1.0 / 3.0;
}

inline void FillPoints(FbxGeometryBase* g, bool weights)
{
    for (int32_t i = 0; i < g->GetControlPointsCount(); ++i)
        g->SetControlPointAt(FbxVec4(Awkward(i), -Awkward(i + 1), Awkward(2 * i), weights ? 1.0 + 0.25 * i : 1.0), i);
}

inline void FillKnots(double* knots, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        knots[i] = i / 7.0;
}

} // namespace allkinds
