/*
 * Clamps incoming components to 0..1 and compares colours with a tolerance. Writes through
 * operator[] bypass the clamping in Set, which is why IsValid tests the range again.
 */
#include "object/color.h"

#include "object/value_type.h"

#include <cmath>

namespace {

// Comparisons with a NaN are false, so a NaN comes back unchanged.
double Clamp01(double v)
{
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        return 1.0;
    return v;
}

} // namespace

FbxColor::FbxColor(const double rgb[3], double alpha)
{
    Set(rgb[0], rgb[1], rgb[2], alpha);
}

FbxColor::FbxColor(const double rgba[4])
{
    Set(rgba[0], rgba[1], rgba[2], rgba[3]);
}

FbxColor FbxColor::FromComponents(double red, double green, double blue, double alpha)
{
    FbxColor c;
    c.Set(red, green, blue, alpha);
    return c;
}

void FbxColor::Set(double red, double green, double blue, double alpha)
{
    components_[0] = Clamp01(red);
    components_[1] = Clamp01(green);
    components_[2] = Clamp01(blue);
    components_[3] = Clamp01(alpha);
}

void FbxColor::SetFromRecord(const FbxDouble4& rgba)
{
    Set(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void FbxColor::SetFromPoint(const FbxDouble3& rgb)
{
    Set(rgb[0], rgb[1], rgb[2], components_[3]);
}

bool FbxColor::IsValid() const
{
    for (double c : components_) {
        // The negated test also rejects a NaN, for which both comparisons are false.
        if (!(c >= 0.0 && c <= 1.0))
            return false;
    }
    return true;
}

bool FbxColor::Equals(const FbxColor& other) const
{
    for (int i = 0; i < 4; ++i) {
        // 0.5 and 0.5000005 count as equal. A NaN difference fails the test, so a colour with a
        // NaN component is not equal even to itself.
        if (!(std::fabs(components_[i] - other.components_[i]) <= 1e-6))
            return false;
    }
    return true;
}
