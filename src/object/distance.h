#pragma once
// A length: a float value in a unit of length. Nothing to release.

#include "scene/unit.h"

class FbxDistance {
public:
    // 0 centimetres.
    FbxDistance() = default;
    FbxDistance(float value, const FbxUnit& unit) : value_(value), unit_(unit) {}

    // The unit by name, without regard to ASCII case ("mm", "Inches", "\"", "feet", ...). A
    // name outside the table, or null, leaves the unit at centimetre.
    static FbxDistance FromUnitName(float value, const char* unitName);

    float GetValue() const { return value_; }
    FbxUnit GetUnit() const { return unit_; }
    // "mm", "cm", "dm", "m", "km", "in", "ft", "yd", "mi" or "custom unit".
    const char* GetUnitName() const { return unit_.GetName(true); }

    // The value in inches; number conversions of a distance use this form.
    float GetInternalValue() const;
    float GetValueIn(const FbxUnit& unit) const;

    // Same float value (a NaN never equal) and same unit (within 1e-6).
    bool Equals(const FbxDistance& other) const { return value_ == other.value_ && unit_.Equals(other.unit_); }
    bool operator==(const FbxDistance& other) const { return Equals(other); }
    bool operator!=(const FbxDistance& other) const { return !Equals(other); }

private:
    float value_ = 0.0f;
    FbxUnit unit_;
};

static_assert(sizeof(FbxDistance) == 24);
