#pragma once
// Plain vector values of the geometry: FbxVec4 (points, normals, Euler angles in degrees,
// scalings, colours) and FbxVec2 (texture coordinates). Fixed-size arrays of doubles, no heap,
// nothing virtual. Included widely: keep it free of heavy headers.
//
// FbxVec4's W is an ordinary component: the arithmetic uses all four components, while the
// geometric operations (dot and cross products, lengths, distance, normalisation, the tolerant
// comparisons, the non-finite clean-up) look at X, Y and Z only.

#include <cstdint>

class FbxQuat;

class FbxVec4 {
public:
    // Constructing operations. The named factories are the same constructors by name.
    constexpr FbxVec4() : data_{0.0, 0.0, 0.0, 0.0} {}
    constexpr FbxVec4(double x, double y, double z, double w) : data_{x, y, z, w} {}
    // Three doubles: W = 1.
    constexpr FbxVec4(double x, double y, double z) : data_{x, y, z, 1.0} {}

    static constexpr FbxVec4 Zero() { return FbxVec4(); }
    static constexpr FbxVec4 FromXYZW(double x, double y, double z, double w) { return FbxVec4(x, y, z, w); }
    static constexpr FbxVec4 FromDouble3(double x, double y, double z) { return FbxVec4(x, y, z); }
    // xyz points at three doubles; W = 1.
    static FbxVec4 FromDouble3(const double* xyz) { return FbxVec4(xyz[0], xyz[1], xyz[2]); }
    static constexpr FbxVec4 CopyConstruct(const FbxVec4& other) { return other; }
    // values points at four doubles (a plain 4-double value such as a Vector4 property).
    static FbxVec4 FromVec4Like(const double* values) { return FbxVec4(values[0], values[1], values[2], values[3]); }

    FbxVec4& Copy(const FbxVec4& other) { return *this = other; }
    FbxVec4& AssignDouble4(const double* values)
    {
        Set(values[0], values[1], values[2], values[3]);
        return *this;
    }
    // Sets W to 1.
    FbxVec4& AssignDouble3(const double* xyz)
    {
        Set(xyz[0], xyz[1], xyz[2], 1.0);
        return *this;
    }
    FbxVec4& AssignDouble3(double x, double y, double z)
    {
        Set(x, y, z, 1.0);
        return *this;
    }
    void Set(double x, double y, double z, double w)
    {
        data_[0] = x;
        data_[1] = y;
        data_[2] = z;
        data_[3] = w;
    }

    // Element access, 0 to 3 (X, Y, Z, W); the index is the caller's to keep in range.
    double& operator[](int i) { return data_[i]; }
    const double& operator[](int i) const { return data_[i]; }
    double* Data() { return data_; }
    const double* Data() const { return data_; }
    const double* DataConst() const { return data_; }

    // Scalar arithmetic on all four components. A zero divisor gives infinities or NaN.
    FbxVec4 AddScalar(double s) const { return FbxVec4(data_[0] + s, data_[1] + s, data_[2] + s, data_[3] + s); }
    FbxVec4 SubScalar(double s) const { return FbxVec4(data_[0] - s, data_[1] - s, data_[2] - s, data_[3] - s); }
    FbxVec4 MulScalar(double s) const { return FbxVec4(data_[0] * s, data_[1] * s, data_[2] * s, data_[3] * s); }
    FbxVec4 DivScalar(double s) const { return FbxVec4(data_[0] / s, data_[1] / s, data_[2] / s, data_[3] / s); }
    FbxVec4& AddScalarInPlace(double s) { return *this = AddScalar(s); }
    FbxVec4& SubScalarInPlace(double s) { return *this = SubScalar(s); }
    FbxVec4& ScaleInPlace(double s) { return *this = MulScalar(s); }
    FbxVec4& DivideInPlace(double s) { return *this = DivScalar(s); }

    // Flips the sign bit of all four components: 0 becomes -0.
    FbxVec4 Negate() const { return FbxVec4(-data_[0], -data_[1], -data_[2], -data_[3]); }

    // Component by component, all four.
    FbxVec4 Add(const FbxVec4& o) const { return FbxVec4(data_[0] + o[0], data_[1] + o[1], data_[2] + o[2], data_[3] + o[3]); }
    FbxVec4 Sub(const FbxVec4& o) const { return FbxVec4(data_[0] - o[0], data_[1] - o[1], data_[2] - o[2], data_[3] - o[3]); }
    FbxVec4 MulComponents(const FbxVec4& o) const { return FbxVec4(data_[0] * o[0], data_[1] * o[1], data_[2] * o[2], data_[3] * o[3]); }
    FbxVec4 DivComponents(const FbxVec4& o) const { return FbxVec4(data_[0] / o[0], data_[1] / o[1], data_[2] / o[2], data_[3] / o[3]); }
    FbxVec4& AddInPlace(const FbxVec4& o) { return *this = Add(o); }
    FbxVec4& SubInPlace(const FbxVec4& o) { return *this = Sub(o); }
    FbxVec4& MulComponentsInPlace(const FbxVec4& o) { return *this = MulComponents(o); }
    FbxVec4& DivComponentsInPlace(const FbxVec4& o) { return *this = DivComponents(o); }

    // X, Y and Z only.
    double DotProduct(const FbxVec4& o) const { return data_[0] * o[0] + data_[1] * o[1] + data_[2] * o[2]; }
    // W of the result is 1.
    FbxVec4 CrossProduct(const FbxVec4& o) const
    {
        return FbxVec4(data_[1] * o[2] - data_[2] * o[1], data_[2] * o[0] - data_[0] * o[2],
                       data_[0] * o[1] - data_[1] * o[0], 1.0);
    }
    double Length() const;
    double SquareLength() const { return DotProduct(*this); }
    double Distance(const FbxVec4& o) const;
    // Divides X, Y, Z by their length; a length of exactly 0 gives X = Y = Z = 0. W untouched.
    void Normalize();

    // X, Y, Z within 1e-6 (a NaN difference does not count as exceeding it); W ignored.
    bool Equals(const FbxVec4& o) const { return Compare(o, 1e-6) == 0; }
    bool NotEquals(const FbxVec4& o) const { return !Equals(o); }
    // 0 when equal. A tolerance of exactly 0 compares the bytes of X, Y, Z (so -0 differs from
    // +0); otherwise 1 when any of X, Y, Z differs by more than the tolerance.
    int Compare(const FbxVec4& o, double tolerance) const;
    // True when the first n components (n clamped to 0..4) are all +0.0 bit for bit.
    bool IsZero(int n) const;
    // X, Y, Z that are NaN or infinite become 0; W is left as it is.
    void ClearNonFinite();

    // Euler XYZ angles (degrees) of the rotation turning the direction this->A into this->B,
    // written into X, Y, Z of angles. Always true.
    bool AlignmentAngles(const FbxVec4& a, const FbxVec4& b, FbxVec4& angles) const;
    // This becomes the Euler XYZ angles (degrees) of q, W = 0.
    void SetFromQuatEuler(const FbxQuat& q);

    FbxVec4 operator-() const { return Negate(); }
    FbxVec4 operator+(const FbxVec4& o) const { return Add(o); }
    FbxVec4 operator-(const FbxVec4& o) const { return Sub(o); }
    FbxVec4 operator*(const FbxVec4& o) const { return MulComponents(o); }
    FbxVec4 operator/(const FbxVec4& o) const { return DivComponents(o); }
    FbxVec4 operator*(double s) const { return MulScalar(s); }
    FbxVec4 operator/(double s) const { return DivScalar(s); }
    FbxVec4& operator+=(const FbxVec4& o) { return AddInPlace(o); }
    FbxVec4& operator-=(const FbxVec4& o) { return SubInPlace(o); }
    FbxVec4& operator*=(double s) { return ScaleInPlace(s); }
    FbxVec4& operator/=(double s) { return DivideInPlace(s); }
    bool operator==(const FbxVec4& o) const { return Equals(o); }
    bool operator!=(const FbxVec4& o) const { return NotEquals(o); }

private:
    double data_[4];
};

class FbxVec2 {
public:
    constexpr FbxVec2() : data_{0.0, 0.0} {}
    constexpr FbxVec2(double x, double y) : data_{x, y} {}

    static constexpr FbxVec2 Zero() { return FbxVec2(); }
    static constexpr FbxVec2 FromXY(double x, double y) { return FbxVec2(x, y); }
    static constexpr FbxVec2 CopyConstruct(const FbxVec2& other) { return other; }

    FbxVec2& Copy(const FbxVec2& other) { return *this = other; }
    void Set(double x, double y)
    {
        data_[0] = x;
        data_[1] = y;
    }

    double& operator[](int i) { return data_[i]; }
    const double& operator[](int i) const { return data_[i]; }
    double* Data() { return data_; }
    const double* Data() const { return data_; }
    const double* DataConst() const { return data_; }

    FbxVec2 AddScalar(double s) const { return FbxVec2(data_[0] + s, data_[1] + s); }
    FbxVec2 SubScalar(double s) const { return FbxVec2(data_[0] - s, data_[1] - s); }
    FbxVec2 MulScalar(double s) const { return FbxVec2(data_[0] * s, data_[1] * s); }
    FbxVec2 DivScalar(double s) const { return FbxVec2(data_[0] / s, data_[1] / s); }
    FbxVec2& AddScalarInPlace(double s) { return *this = AddScalar(s); }
    FbxVec2& SubScalarInPlace(double s) { return *this = SubScalar(s); }
    FbxVec2& ScaleInPlace(double s) { return *this = MulScalar(s); }
    FbxVec2& DivideInPlace(double s) { return *this = DivScalar(s); }

    FbxVec2 Negate() const { return FbxVec2(-data_[0], -data_[1]); }

    FbxVec2 Add(const FbxVec2& o) const { return FbxVec2(data_[0] + o[0], data_[1] + o[1]); }
    FbxVec2 Sub(const FbxVec2& o) const { return FbxVec2(data_[0] - o[0], data_[1] - o[1]); }
    FbxVec2 MulComponents(const FbxVec2& o) const { return FbxVec2(data_[0] * o[0], data_[1] * o[1]); }
    FbxVec2 DivComponents(const FbxVec2& o) const { return FbxVec2(data_[0] / o[0], data_[1] / o[1]); }
    FbxVec2& AddInPlace(const FbxVec2& o) { return *this = Add(o); }
    FbxVec2& SubInPlace(const FbxVec2& o) { return *this = Sub(o); }
    FbxVec2& MulComponentsInPlace(const FbxVec2& o) { return *this = MulComponents(o); }
    FbxVec2& DivComponentsInPlace(const FbxVec2& o) { return *this = DivComponents(o); }

    double DotProduct(const FbxVec2& o) const { return data_[0] * o[0] + data_[1] * o[1]; }
    double Length() const;
    double SquareLength() const { return DotProduct(*this); }
    double Distance(const FbxVec2& o) const;
    // Divides both components by the length without testing it (a zero vector becomes
    // NaN, NaN) and returns the length.
    double Normalize();

    // Exact comparison: the 2-D type has no tolerance, and NaN equals nothing.
    bool Equals(const FbxVec2& o) const { return data_[0] == o[0] && data_[1] == o[1]; }
    bool NotEquals(const FbxVec2& o) const { return !Equals(o); }
    // True when the first n components (n clamped to 0..2) are all +0.0 bit for bit.
    bool IsZero(int n) const;
    void ClearNonFinite();

    FbxVec2 operator-() const { return Negate(); }
    FbxVec2 operator+(const FbxVec2& o) const { return Add(o); }
    FbxVec2 operator-(const FbxVec2& o) const { return Sub(o); }
    FbxVec2 operator*(double s) const { return MulScalar(s); }
    FbxVec2 operator/(double s) const { return DivScalar(s); }
    bool operator==(const FbxVec2& o) const { return Equals(o); }
    bool operator!=(const FbxVec2& o) const { return NotEquals(o); }

private:
    double data_[2];
};

// Transform limits of a node: a flag word (bit 0 active, bits 1-3 minimum X/Y/Z active, bits 4-6
// maximum X/Y/Z active) and the bounds. Only X, Y and Z of the vectors take part.
struct FbxLimitsRecord {
    static constexpr uint64_t kActiveBit = 1u << 0;
    static constexpr uint64_t kMinXBit = 1u << 1;
    static constexpr uint64_t kMaxXBit = 1u << 4;
    static constexpr uint64_t kMinMaxBits = 0x7Eu;

    uint64_t flags = 0;
    double minimum[3] = {0.0, 0.0, 0.0};
    double maximum[3] = {0.0, 0.0, 0.0};

    // Flag word and all six bounds zero.
    void Clear() { *this = FbxLimitsRecord(); }
    // Copies the flag word and the bounds; assigning a record to itself changes nothing.
    void Assign(const FbxLimitsRecord& other);

    // Bit 0. The clamp does not look at it: whoever calls Apply decides whether limits are in force.
    bool GetActive() const { return (flags & kActiveBit) != 0; }
    void SetActive(bool on) { SetBit(kActiveBit, on); }

    bool GetMinXActive() const { return (flags & (kMinXBit << 0)) != 0; }
    bool GetMinYActive() const { return (flags & (kMinXBit << 1)) != 0; }
    bool GetMinZActive() const { return (flags & (kMinXBit << 2)) != 0; }
    void SetMinXActive(bool on) { SetBit(kMinXBit << 0, on); }
    void SetMinYActive(bool on) { SetBit(kMinXBit << 1, on); }
    void SetMinZActive(bool on) { SetBit(kMinXBit << 2, on); }
    void GetMinActive(bool& x, bool& y, bool& z) const
    {
        x = GetMinXActive();
        y = GetMinYActive();
        z = GetMinZActive();
    }
    void SetMinActive(bool x, bool y, bool z)
    {
        SetMinXActive(x);
        SetMinYActive(y);
        SetMinZActive(z);
    }

    bool GetMaxXActive() const { return (flags & (kMaxXBit << 0)) != 0; }
    bool GetMaxYActive() const { return (flags & (kMaxXBit << 1)) != 0; }
    bool GetMaxZActive() const { return (flags & (kMaxXBit << 2)) != 0; }
    void SetMaxXActive(bool on) { SetBit(kMaxXBit << 0, on); }
    void SetMaxYActive(bool on) { SetBit(kMaxXBit << 1, on); }
    void SetMaxZActive(bool on) { SetBit(kMaxXBit << 2, on); }
    void GetMaxActive(bool& x, bool& y, bool& z) const
    {
        x = GetMaxXActive();
        y = GetMaxYActive();
        z = GetMaxZActive();
    }
    void SetMaxActive(bool x, bool y, bool z)
    {
        SetMaxXActive(x);
        SetMaxYActive(y);
        SetMaxZActive(z);
    }

    // The bounds as vectors with W = 1; the setters take X, Y and Z.
    FbxVec4 GetMin() const { return FbxVec4(minimum[0], minimum[1], minimum[2]); }
    FbxVec4 GetMax() const { return FbxVec4(maximum[0], maximum[1], maximum[2]); }
    void SetMin(const FbxVec4& v)
    {
        minimum[0] = v[0];
        minimum[1] = v[1];
        minimum[2] = v[2];
    }
    void SetMax(const FbxVec4& v)
    {
        maximum[0] = v[0];
        maximum[1] = v[1];
        maximum[2] = v[2];
    }

    // True when any minimum or maximum bit is set.
    bool GetAnyMinMax() const { return (flags & kMinMaxBits) != 0; }

    // X, Y, Z of v clamped per axis by the active bounds (W of the result is 1): the minimum is
    // applied first, then the maximum, so a maximum below its minimum wins. NaN stays NaN.
    FbxVec4 Apply(const FbxVec4& v) const;

private:
    void SetBit(uint64_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
};

static_assert(sizeof(FbxVec4) == 4 * sizeof(double));
static_assert(sizeof(FbxVec2) == 2 * sizeof(double));
