/*
 * Compares length units, finds their names and computes the factor between two of them. Naming
 * goes through FindName, which relies on the tolerant Equals, so a unit with slight rounding error
 * still gets its predefined name.
 */
#include "scene/unit.h"

#include <cmath>

namespace {

constexpr double kUnitTolerance = 1e-6;
constexpr double kSmallestScale = 2.220446049250313e-16; // 2^-52

struct UnitName {
    FbxPredefinedUnit unit;
    const char* shortName;
    const char* longName;
    const char* pluralName;
};

// Matched in this order; the decimetre comes last.
constexpr UnitName kNames[] = {
    {FbxPredefinedUnit::Millimetre, "mm", "millimeter", "Millimeters"},
    {FbxPredefinedUnit::Centimetre, "cm", "centimeter", "Centimeters"},
    {FbxPredefinedUnit::Metre, "m", "meter", "Meters"},
    {FbxPredefinedUnit::Kilometre, "km", "kilometer", "Kilometers"},
    {FbxPredefinedUnit::Inch, "in", "inch", "Inches"},
    {FbxPredefinedUnit::Foot, "ft", "foot", "Feet"},
    {FbxPredefinedUnit::Yard, "yd", "yard", "Yards"},
    {FbxPredefinedUnit::Mile, "mi", "mile", "Miles"},
    {FbxPredefinedUnit::Decimetre, "dm", "decimeter", "Decimeters"},
};

// The multiplier has to match as well: scale 2.54 with multiplier 2 is not an inch and gives null.
// A match points into the constant table and stays valid.
const UnitName* FindName(const FbxUnit& unit)
{
    for (const UnitName& n : kNames)
        if (unit.Equals(PredefinedUnit(n.unit)))
            return &n;
    return nullptr;
}

} // namespace

bool FbxUnit::IsValid() const { return std::isfinite(scaleFactor) && scaleFactor > 0.0; }

bool FbxUnit::Equals(const FbxUnit& other) const
{
    // A NaN in either field makes the comparison false, even against itself.
    return std::fabs(scaleFactor - other.scaleFactor) <= kUnitTolerance &&
           std::fabs(multiplier - other.multiplier) <= kUnitTolerance;
}

double FbxUnit::ConversionFactorTo(const FbxUnit& target) const
{
    // A zero, negative or non-finite scale has no meaningful factor (it would flip or collapse
    // everything it scales): refuse to convert.
    if (!IsValid() || !target.IsValid())
        return 1.0;
    // From inches to centimetres this gives 2.54 / 1, so 10 inches become 25.4. Only the own scale
    // is lifted.
    const double own = scaleFactor <= kSmallestScale ? kSmallestScale : scaleFactor;
    return own / target.scaleFactor;
}

const char* FbxUnit::GetName(bool abbreviated) const
{
    const UnitName* n = FindName(*this);
    if (!n)
        return "custom unit";
    return abbreviated ? n->shortName : n->longName;
}

FbxText FbxUnit::ScaleFactorPluralName() const
{
    const UnitName* n = FindName(*this);
    // The fallback is capitalised here, unlike the one in GetName.
    return FbxText(n ? n->pluralName : "Custom unit");
}
