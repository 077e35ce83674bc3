#pragma once
// Unit of length: its size in centimetres and a multiplier. Only what values need so far; the
// scene's own unit work extends this file.

#include <cmath>

struct FbxUnit {
    double scaleFactor = 1.0;
    double multiplier = 1.0;

    void Init(double scale, double mult)
    {
        scaleFactor = scale;
        multiplier = mult;
    }
    void InitDefault() { Init(1.0, 1.0); }

    // Scale factors and multipliers within 1e-6.
    bool Equals(const FbxUnit& other) const
    {
        return std::fabs(scaleFactor - other.scaleFactor) <= 1e-6 &&
               std::fabs(multiplier - other.multiplier) <= 1e-6;
    }

    // Own scale over the other's. A scale of at most 2^-52 in magnitude is lifted to 2^-52 with
    // its sign (zero counts as negative). The multiplier takes no part.
    double ConversionFactorTo(const FbxUnit& other) const
    {
        constexpr double kTiny = 2.220446049250313e-16;
        double own = scaleFactor;
        if (std::fabs(own) <= kTiny)
            own = own > 0.0 ? kTiny : -kTiny;
        return own / other.scaleFactor;
    }

    // Short ("cm") or long ("centimeter") name of a predefined unit; "custom unit" otherwise.
    const char* GetName(bool abbreviated) const;
};

// The nine predefined units, in this order.
enum class FbxPredefinedUnit : int {
    Millimetre,
    Centimetre,
    Decimetre,
    Metre,
    Kilometre,
    Inch,
    Foot,
    Yard,
    Mile,
    Count
};

inline constexpr FbxUnit PredefinedUnitTable[static_cast<int>(FbxPredefinedUnit::Count)] = {
    {0.1, 1.0}, {1.0, 1.0}, {10.0, 1.0}, {100.0, 1.0}, {100000.0, 1.0},
    {2.54, 1.0}, {30.48, 1.0}, {91.44, 1.0}, {160934.4, 1.0},
};

inline constexpr const FbxUnit& PredefinedUnit(FbxPredefinedUnit unit)
{
    return PredefinedUnitTable[static_cast<int>(unit)];
}

inline const char* FbxUnit::GetName(bool abbreviated) const
{
    struct Name {
        FbxPredefinedUnit unit;
        const char* shortName;
        const char* longName;
    };
    // Matched in this order; the decimetre comes last.
    static constexpr Name kNames[] = {
        {FbxPredefinedUnit::Millimetre, "mm", "millimeter"},
        {FbxPredefinedUnit::Centimetre, "cm", "centimeter"},
        {FbxPredefinedUnit::Metre, "m", "meter"},
        {FbxPredefinedUnit::Kilometre, "km", "kilometer"},
        {FbxPredefinedUnit::Inch, "in", "inch"},
        {FbxPredefinedUnit::Foot, "ft", "foot"},
        {FbxPredefinedUnit::Yard, "yd", "yard"},
        {FbxPredefinedUnit::Mile, "mi", "mile"},
        {FbxPredefinedUnit::Decimetre, "dm", "decimeter"},
    };
    for (const Name& n : kNames) {
        if (Equals(PredefinedUnit(n.unit)))
            return abbreviated ? n.shortName : n.longName;
    }
    return "custom unit";
}
