#pragma once
// Unit of length: its size in centimetres (scale factor) and a multiplier. A plain value; the
// nine predefined units are constants (no start-up code).
//
// Scene-wide conversion to another unit (nodes, animation, poses, limits, clusters, lights,
// cameras) builds on this type in the scene code.

#include "foundation/text.h"

struct FbxUnit {
    double scaleFactor = 1.0;
    double multiplier = 1.0;

    // The centimetre.
    void InitDefault() { Init(1.0, 1.0); }
    void Init(double scale, double mult)
    {
        scaleFactor = scale;
        multiplier = mult;
    }
    void Copy(const FbxUnit& other) { *this = other; }

    double ScaleFactor() const { return scaleFactor; }
    double Multiplier() const { return multiplier; }

    // A unit that conversions accept: a finite scale factor above 0.
    bool IsValid() const;

    // Scale factors and multipliers within 1e-6 (absolute).
    bool Equals(const FbxUnit& other) const;
    bool NotEquals(const FbxUnit& other) const { return !Equals(other); }
    bool operator==(const FbxUnit& other) const { return Equals(other); }
    bool operator!=(const FbxUnit& other) const { return !Equals(other); }

    // Own scale over the target's (lengths in this unit times the factor give lengths in the
    // target). A scale of at most 2^-52 is lifted to 2^-52 before the division. The multiplier
    // takes no part. A unit that is not valid on either side gives 1: no conversion.
    double ConversionFactorTo(const FbxUnit& target) const;
    // The source's scale over this one's, as above.
    double ConversionFactorFrom(const FbxUnit& source) const { return source.ConversionFactorTo(*this); }

    // Short ("cm") or long ("centimeter") name of the first matching predefined unit (tested as
    // mm, cm, m, km, in, ft, yd, mi, dm); "custom unit" when none matches.
    const char* GetName(bool abbreviated) const;
    FbxText ScaleFactorName(bool abbreviated) const { return FbxText(GetName(abbreviated)); }
    // "Millimeters" ... "Decimeters", or "Custom unit".
    FbxText ScaleFactorPluralName() const;
};

// What a scene-wide unit conversion rescales besides the nodes below the root; every switch is on
// by default.
struct FbxUnitConversionOptions {
    bool RescaleRrsNodes = true;
    bool RescaleLimits = true;
    bool RescaleClusters = true;
    bool RescaleLightIntensity = true;
    bool RescaleLightAreas = true;
    bool RescaleCameraClipPlanes = true;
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

inline constexpr int kPredefinedUnitCount = static_cast<int>(FbxPredefinedUnit::Count);

// Named apart from the start-up table of the object code, which carries the same values.
inline constexpr FbxUnit kPredefinedUnits[kPredefinedUnitCount] = {
    {0.1, 1.0},  {1.0, 1.0},   {10.0, 1.0},  {100.0, 1.0},     {100000.0, 1.0},
    {2.54, 1.0}, {30.48, 1.0}, {91.44, 1.0}, {160934.4, 1.0},
};

inline constexpr const FbxUnit& PredefinedUnit(FbxPredefinedUnit unit)
{
    return kPredefinedUnits[static_cast<int>(unit)];
}
