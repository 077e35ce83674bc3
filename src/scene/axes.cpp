/*
 * Stores and compares axis systems, builds the matrix that leads from one to another and carries
 * translation limits through it. The fields hold zero-based axes and signs, while the accessors
 * turn them back into the one-based arguments that Init takes. GetMatrix places the three signs in
 * a matrix, ConversionMatrix combines two of these, and ConvertLimits reads the result as a signed
 * permutation.
 */
#include "scene/axes.h"

namespace {

// Zero counts as positive, so a stored sign is +1 or -1 and can be multiplied freely.
int SignOf(int v) { return v < 0 ? -1 : 1; }
int AxisOrX(int v) { return (v >= 0 && v <= 2) ? v : 0; }

} // namespace

const FbxAxes& FbxAxes::Predefined(int index)
{
    // Equal systems are still kept as separate entries: the index is what files and options
    // store.
    static constexpr FbxAxes kPredefined[kPredefinedCount] = {
        FbxAxes(3, -2, 0), FbxAxes(2, 2, 0), FbxAxes(3, -2, 0), FbxAxes(2, 2, 0),
        FbxAxes(2, 2, 0),  FbxAxes(2, 2, 1), FbxAxes(2, 2, 1),
    };
    return kPredefined[(index >= 0 && index < kPredefinedCount) ? index : kDefaultIndex];
}

bool FbxAxes::Equals(const FbxAxes& other) const
{
    return upAxis_ == other.upAxis_ && upSign_ == other.upSign_ && frontAxis_ == other.frontAxis_ &&
           frontSign_ == other.frontSign_ && coordAxis_ == other.coordAxis_ && coordSign_ == other.coordSign_;
}

int FbxAxes::UpVector(int& sign) const
{
    sign = upSign_;
    return upAxis_ + 1;
}

int FbxAxes::FrontVector(int& sign) const
{
    sign = frontSign_;
    // The front is numbered among the two axes that are not up, in X, Y, Z order. With Z up the
    // first is X, so a Y front gives 2.
    const int firstOther = upAxis_ == 0 ? 1 : 0;
    return frontAxis_ == firstOther ? 1 : 2;
}

int FbxAxes::CoordSystem() const
{
    const int d = upAxis_ - frontAxis_;
    const bool adjacent = d == 1 || d == -1;
    // The same sign rule as in Init, multiplied by the stored coordinate sign; what remains is the
    // handedness. For the default system (up 1, front 2, signs +1) the factors are -1 and -1, the
    // product is 1 and the answer is 0, right-handed.
    const int product = upSign_ * frontSign_ * coordSign_ * (adjacent ? -1 : 1) * (upAxis_ < frontAxis_ ? -1 : 1);
    return product == 1 ? 0 : 1;
}

void FbxAxes::SetFields(int upAxis, int upSign, int frontAxis, int frontSign, int coordAxis, int coordSign)
{
    upAxis_ = AxisOrX(upAxis);
    upSign_ = SignOf(upSign);
    frontAxis_ = AxisOrX(frontAxis);
    frontSign_ = SignOf(frontSign);
    coordAxis_ = AxisOrX(coordAxis);
    coordSign_ = SignOf(coordSign);
}

void FbxAxes::GetMatrix(FbxAffineMatrix44& m) const
{
    m.SetIdentity();
    // Clears only the 3x3 diagonal; the last row and column stay those of the identity.
    for (int i = 0; i < 3; ++i)
        m[i][i] = 0.0;
    m[0][coordAxis_] = coordSign_;
    m[1][upAxis_] = upSign_;
    m[2][frontAxis_] = frontSign_;
}

FbxMatrix44 FbxAxes::ConversionMatrix(const FbxAxes& source) const
{
    FbxAffineMatrix44 target, from;
    GetMatrix(target);
    source.GetMatrix(from);
    return FbxMatrix44(target).Multiply(FbxMatrix44(from).Inverse());
}

bool FbxAxes::ConvertLimits(FbxLimitsRecord& limits, const FbxMatrix44& conversion)
{
    // A point p becomes p·M: target axis i receives source axis k scaled by M[k][i].
    int source[3] = {-1, -1, -1};
    double sign[3] = {0.0, 0.0, 0.0};
    bool used[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double v = conversion[k][i];
            if (v == 0.0)
                continue;
            // The comparison is exact. A second entry in the same column or row also ends here,
            // before limits has been touched.
            if ((v != 1.0 && v != -1.0) || source[i] >= 0 || used[k])
                return false;
            source[i] = k;
            sign[i] = v;
            used[k] = true;
        }
        if (source[i] < 0)
            return false;
    }

    // Source and target axes overlap, so the old values are read from a copy while limits is
    // overwritten.
    const FbxLimitsRecord from = limits;
    limits.flags = from.flags & FbxLimitsRecord::kActiveBit;
    for (int i = 0; i < 3; ++i) {
        const int k = source[i];
        const bool minOn = (from.flags & (FbxLimitsRecord::kMinXBit << k)) != 0;
        const bool maxOn = (from.flags & (FbxLimitsRecord::kMaxXBit << k)) != 0;
        const bool flip = sign[i] < 0.0;
        // A flipped range of -1 to 5 becomes -5 to 1: the old maximum, negated, is the new
        // minimum, and the on/off flags below change places in the same way.
        limits.minimum[i] = flip ? -from.maximum[k] : from.minimum[k];
        limits.maximum[i] = flip ? -from.minimum[k] : from.maximum[k];
        if (flip ? maxOn : minOn)
            limits.flags |= FbxLimitsRecord::kMinXBit << i;
        if (flip ? minOn : maxOn)
            limits.flags |= FbxLimitsRecord::kMaxXBit << i;
    }
    return true;
}
