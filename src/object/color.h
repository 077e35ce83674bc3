#pragma once
// RGBA colour of four doubles. Every component that comes in through a constructor or setter
// is clamped to 0..1 on its own; a NaN passes unchanged (and makes the colour invalid).

struct FbxDouble3;
struct FbxDouble4;

class FbxColor {
public:
    // Opaque white.
    FbxColor() = default;
    FbxColor(const double rgb[3], double alpha);
    explicit FbxColor(const double rgba[4]);

    static FbxColor FromComponents(double red, double green, double blue, double alpha = 1.0);

    void Set(double red, double green, double blue, double alpha = 1.0);
    void SetFromRecord(const FbxDouble4& rgba);
    // Takes red, green and blue from a point; the current alpha is kept (and clamped again).
    void SetFromPoint(const FbxDouble3& rgb);

    bool IsValid() const;
    // Component-wise within 1e-6.
    bool Equals(const FbxColor& other) const;
    bool operator==(const FbxColor& other) const { return Equals(other); }
    bool operator!=(const FbxColor& other) const { return !Equals(other); }

    // 0 red, 1 green, 2 blue, 3 alpha; other indices are the caller's to avoid.
    double& operator[](int index) { return components_[index]; }
    const double& operator[](int index) const { return components_[index]; }

    double Red() const { return components_[0]; }
    double Green() const { return components_[1]; }
    double Blue() const { return components_[2]; }
    double Alpha() const { return components_[3]; }

private:
    double components_[4] = {1.0, 1.0, 1.0, 1.0};
};

static_assert(sizeof(FbxColor) == 32);
