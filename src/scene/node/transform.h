#pragma once
// The transform record every node carries: offsets and pivots, inherit type, limits, the
// rotation space (rotation order with pre- and post-rotation) and the operations from which the
// scene's evaluator composes local and global matrices. Plain values, no heap, nothing virtual;
// the record knows nothing of nodes.
//
// Formulas in the comments use column vectors (a point p becomes R·p); FbxAffineMatrix44 stores
// the transpose, and A·B is A.Multiply(B), B acting first. Angles are degrees.

#include "foundation/matrix.h"
#include "foundation/vector.h"

#include <cstdint>

// One of the seven rotation orders: 0-5 the Euler orders "Euler XYZ" ... "Euler ZYX" (axes and
// parity from RotationOrderTable), 6 "Spheric XYZ" (a twist about X followed by a swing).
class FbxRotationOrder {
public:
    static constexpr int kEulerOrderCount = 6;
    static constexpr int kSphericXYZ = 6;
    static constexpr int kOrderCount = 7;

    // Stores the value as given; the conversions read any value outside 0..6 as 0 (values come
    // from files).
    constexpr explicit FbxRotationOrder(int order = 0) : order_(order) {}

    int GetOrder() const { return order_; }
    // Stores 0..5 unchanged and any other value, "Spheric XYZ" included, as 0.
    void SetOrder(int order) { order_ = (order >= 0 && order < kEulerOrderCount) ? order : 0; }

    // The texts of the node's "RotationOrder" enum; "" outside 0..6.
    static const char* Name(int order);

    // Euler angles e (X, Y, Z about the X, Y, Z axes) to a rotation. Order 0 writes only the 3×3
    // block of m; orders 1-5 make m the identity first; order 6 replaces m's rotation and keeps
    // its translation and scaling.
    void EulerToMatrix(FbxAffineMatrix44& m, const FbxVec4& e) const;
    // The rotation of m (which must carry no scaling) back to Euler angles; W of the result is 0.
    FbxVec4 MatrixToEuler(const FbxAffineMatrix44& m) const;
    // r := the representation of e closest to the previous rotation (see ClosestEulerForAxes).
    // Order 6 copies e and returns false.
    bool ClosestEuler(FbxVec4& r, const FbxVec4& e, const FbxVec4& previous) const;

private:
    int Effective() const { return (order_ >= 0 && order_ < kOrderCount) ? order_ : 0; }

    int32_t order_;
};

// a + 360·n with n the whole number of turns that brings a nearest to reference (an exact half
// turn leaves a as it is).
double ClosestAngle(double a, double reference);
// a folded into [0, 360).
double NormalizeAngle360(double a);
// Writes components axes[0..2] of r: e or its alternate form (e_i + 180, 180 − e_j, e_k + 180),
// unrolled towards previous, whichever is nearer (the alternate on a tie); at the gimbal
// (middle angle 90 or 270) the first and third angles are balanced towards previous. True when
// the alternate form was chosen.
bool ClosestEulerForAxes(FbxVec4& r, const FbxVec4& e, const FbxVec4& previous, const int axes[3]);
bool ClosestEulerXYZ(FbxVec4& r, const FbxVec4& e, const FbxVec4& previous);
// The inverse of the 3×3 block of m by cofactors into the 3×3 block of out (nothing else of
// out is written). A singular block gives the identity block.
void Invert3x3(FbxAffineMatrix44& out, const FbxAffineMatrix44& m);

// Rotation order with optional pre- and post-rotation: R_space = Pre·R(e)·Post⁻¹.
class FbxRotationSpace {
public:
    bool SameBits(const FbxRotationSpace& other) const;

    static constexpr uint8_t kPreBit = 1u << 0;
    static constexpr uint8_t kPostBit = 1u << 1;

    bool HasPreRotation() const { return (flags_ & kPreBit) != 0; }
    bool HasPostRotation() const { return (flags_ & kPostBit) != 0; }
    FbxAffineMatrix44 GetPreRotationMatrix() const { return pre_; }
    FbxAffineMatrix44 GetPostRotationMatrix() const { return post_; }
    // The Euler XYZ rotation of e; the present bit follows whether X, Y or Z differs from 0.
    void SetPreRotation(const FbxVec4& e);
    void SetPostRotation(const FbxVec4& e);

    FbxRotationOrder& GetRotationOrder() { return order_; }
    const FbxRotationOrder& GetRotationOrder() const { return order_; }

    // m := Pre·R(e)·Post⁻¹ (absent parts skipped; R(e) as EulerToMatrix of the order).
    void RotationToMatrix(FbxAffineMatrix44& m, const FbxVec4& e) const;
    // e := the Euler angles of Pre⁻¹·m·Post in the order.
    void MatrixToRotation(FbxVec4& e, const FbxAffineMatrix44& m) const;

private:
    uint8_t flags_ = 0;
    FbxAffineMatrix44 pre_;
    FbxAffineMatrix44 post_;
    FbxRotationOrder order_;
};

class FbxTransform {
public:
    // Inherit types ("InheritType"): how a parent's scaling reaches the child.
    enum InheritType : int32_t { kRrSs = 0, kRSrs = 1, kRrs = 2 };
    static constexpr int kInheritTypeCount = 3;

    // Stored as given; the compositions read a value outside 0..2 as "RrSs".
    int GetInheritType() const { return inheritType_; }
    void SetInheritType(int type) { inheritType_ = type; }

    // Each setter stores all four components and sets the present bit exactly when X, Y or Z
    // differs from 0 (NaN included).
    void SetRotationOffset(const FbxVec4& v) { SetVector(kRotationOffset, v); }
    void SetRotationPivot(const FbxVec4& v) { SetVector(kRotationPivot, v); }
    void SetScalingOffset(const FbxVec4& v) { SetVector(kScalingOffset, v); }
    void SetScalingPivot(const FbxVec4& v) { SetVector(kScalingPivot, v); }
    const FbxVec4& GetRotationOffset() const { return vectors_[kRotationOffset]; }
    const FbxVec4& GetRotationPivot() const { return vectors_[kRotationPivot]; }
    const FbxVec4& GetScalingOffset() const { return vectors_[kScalingOffset]; }
    const FbxVec4& GetScalingPivot() const { return vectors_[kScalingPivot]; }
    bool HasRotationOffset() const { return Has(kRotationOffset); }
    bool HasRotationPivot() const { return Has(kRotationPivot); }
    bool HasScalingOffset() const { return Has(kScalingOffset); }
    bool HasScalingPivot() const { return Has(kScalingPivot); }

    void SetPreRotation(const FbxVec4& e) { rotationSpace_.SetPreRotation(e); }
    void SetPostRotation(const FbxVec4& e) { rotationSpace_.SetPostRotation(e); }
    bool HasPreRotation() const { return rotationSpace_.HasPreRotation(); }
    bool HasPostRotation() const { return rotationSpace_.HasPostRotation(); }

    // Bit 0 of the rotation limits is the rotation-active switch of the whole record.
    FbxLimitsRecord& GetTranslationLimits() { return translationLimits_; }
    FbxLimitsRecord& GetRotationLimits() { return rotationLimits_; }
    FbxLimitsRecord& GetScalingLimits() { return scalingLimits_; }
    const FbxLimitsRecord& GetTranslationLimits() const { return translationLimits_; }
    const FbxLimitsRecord& GetRotationLimits() const { return rotationLimits_; }
    const FbxLimitsRecord& GetScalingLimits() const { return scalingLimits_; }

    FbxRotationOrder& GetRotationOrder() { return rotationSpace_.GetRotationOrder(); }
    const FbxRotationOrder& GetRotationOrder() const { return rotationSpace_.GetRotationOrder(); }
    FbxRotationSpace& GetRotationSpace() { return rotationSpace_; }
    const FbxRotationSpace& GetRotationSpace() const { return rotationSpace_; }

    bool GetRotationSpaceForLimitOnly() const { return rotationSpaceForLimitOnly_; }
    void SetRotationSpaceForLimitOnly(bool on) { rotationSpaceForLimitOnly_ = on; }

    // p := RO + RP + R·(SO + (I − S)·SP − RP), each vector only while present; W of p is 0.
    void ComputePivotTerm(FbxVec4& p, const FbxAffineMatrix44& r, const FbxAffineMatrix44& s) const;
    // X, Y, Z of t plus (minus) the pivot term; W of t is kept.
    void ApplyPivotsToTranslation(FbxVec4& out, const FbxVec4& t, const FbxAffineMatrix44& r,
                                  const FbxAffineMatrix44& s) const;
    void RemovePivotsFromTranslation(FbxVec4& out, const FbxVec4& t, const FbxAffineMatrix44& r,
                                     const FbxAffineMatrix44& s) const;

    // Through the rotation space while rotation is active and the space is not reserved for
    // limit checking (or forLimits asks for it); otherwise plain Euler XYZ.
    void RotationToMatrix(FbxAffineMatrix44& m, const FbxVec4& e, bool forLimits) const;
    void MatrixToRotation(FbxVec4& e, const FbxAffineMatrix44& m, bool forLimits) const;

    // The global scale-shear of a node from its parent's (a), its local scaling and rotation and
    // the parent's local scaling (used by "Rrs").
    void ComputeGlobalScaleShear(FbxAffineMatrix44& ss, const FbxAffineMatrix44& parentScaleShear,
                                 const FbxAffineMatrix44& localScaling, const FbxAffineMatrix44& localRotation,
                                 const FbxVec4& parentLocalScaling) const;
    // G := T(t)·R·SS.
    void ComposeGlobalMatrix(FbxAffineMatrix44& g, const FbxVec4& t, const FbxAffineMatrix44& r,
                             const FbxAffineMatrix44& ss) const;

    // Every field bit for bit equal (so -0 differs from 0 and a NaN equals the same NaN).
    bool SameBits(const FbxTransform& other) const;

private:
    enum VectorIndex { kRotationOffset = 0, kRotationPivot = 1, kScalingOffset = 2, kScalingPivot = 3 };

    void SetVector(VectorIndex index, const FbxVec4& v);
    bool Has(VectorIndex index) const { return (vectorFlags_ & (1u << index)) != 0; }
    int EffectiveInheritType() const
    {
        return (inheritType_ >= 0 && inheritType_ < kInheritTypeCount) ? inheritType_ : kRrSs;
    }
    bool UsesRotationSpace(bool forLimits) const;

    uint8_t vectorFlags_ = 0;
    int32_t inheritType_ = kRrSs;
    FbxVec4 vectors_[4];
    FbxLimitsRecord translationLimits_;
    FbxLimitsRecord rotationLimits_;
    FbxLimitsRecord scalingLimits_;
    bool rotationSpaceForLimitOnly_ = false;
    FbxRotationSpace rotationSpace_;
};
