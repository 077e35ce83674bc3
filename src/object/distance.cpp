/*
 * Builds a length from a number and a unit name, and converts lengths between units. The name is
 * looked up in kUnitNames, while conversion rests on the factor that FbxUnit supplies.
 */
#include "object/distance.h"

#include <cstring>

namespace {

struct UnitNames {
    FbxPredefinedUnit unit;
    // Rows with fewer than five spellings are filled up with null, which the search must skip.
    const char* names[5];
};

// Searched in this order; the first match wins.
constexpr UnitNames kUnitNames[] = {
    {FbxPredefinedUnit::Millimetre, {"mm", "millimeter", "millimetre", "millimeters", "millimetres"}},
    {FbxPredefinedUnit::Centimetre, {"cm", "centimeter", "centimetre", "centimeters", "centimetres"}},
    {FbxPredefinedUnit::Decimetre, {"dm", "decimeter", "decimetre", "decimeters", "decimetres"}},
    {FbxPredefinedUnit::Metre, {"m", "meter", "metre", "meters", "metres"}},
    {FbxPredefinedUnit::Kilometre, {"km", "kilometer", "kilometre", "kilometers", "kilometres"}},
    {FbxPredefinedUnit::Inch, {"in", "inch", "\"", "inches", nullptr}},
    {FbxPredefinedUnit::Foot, {"ft", "foot", "'", "feet", nullptr}},
    {FbxPredefinedUnit::Yard, {"yd", "yard", "yards", nullptr, nullptr}},
    {FbxPredefinedUnit::Mile, {"mi", "mile", "miles", nullptr, nullptr}},
};

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // The loop stops where the shorter string ends, so equality here means both have ended: "m"
    // does not match "mm".
    return *a == *b;
}

} // namespace

FbxDistance FbxDistance::FromUnitName(float value, const char* unitName)
{
    FbxDistance d;
    // Set before the lookup, so an unknown name still keeps the number.
    d.value_ = value;
    if (!unitName)
        return d;
    for (const UnitNames& entry : kUnitNames) {
        for (const char* name : entry.names) {
            if (name && EqualsNoCase(unitName, name)) {
                d.unit_ = PredefinedUnit(entry.unit);
                return d;
            }
        }
    }
    return d;
}

float FbxDistance::GetInternalValue() const
{
    return GetValueIn(PredefinedUnit(FbxPredefinedUnit::Inch));
}

float FbxDistance::GetValueIn(const FbxUnit& unit) const
{
    // The product is formed in double and rounded to float once, at the end.
    return static_cast<float>(static_cast<double>(value_) * unit_.ConversionFactorTo(unit));
}
