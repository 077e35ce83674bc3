#pragma once
// FbxNurbsCurve: a NURBS curve (attribute type 13) of dimension 2 or 3 over the control
// points (W the weight). Form 0 open, 1 closed, 2 periodic (the reverse of the surfaces'
// numbering). The knot vector is sized by InitControlPoints with the order held at that
// moment, so the order is set first; its length never changes afterwards.

#include "foundation/dyn_array.h"
#include "scene/geometry/geometry.h"

#include <cstdint>

class FbxLine;

class FbxNurbsCurve : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxNurbsCurve, FbxGeometry)
public:
    enum Form : int32_t { Open = 0, Closed = 1, Periodic = 2 };

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    int32_t GetAttributeType() const override { return FbxAttributeNurbsCurve; }
    bool InitControlPoints(int32_t count) override { return FbxGeometry::InitControlPoints(count); }

    // Stores the form, makes count zero points and a zero knot vector of the rule's length.
    // False, nothing changed, for a negative count, an unknown form, an order below 1 or a
    // knot vector too large.
    bool InitControlPoints(int32_t count, int32_t form);
    // Open n + k, closed n + k + 1, periodic n + 2k - 1 (the vector's length once it exists).
    int32_t GetKnotCount() const;
    double* GetKnotVector() { return knots_.GetData(); }
    const double* GetKnotVector() const { return knots_.GetData(); }
    // Open n - k + 1, closed n - k + 2, periodic n; -1 without control points.
    int32_t GetSpanCount() const;

    // Any control point's W off 1 by more than 1e-6.
    bool IsRational() const;
    bool IsBezier() const;
    // The first order knots are equal and so are the last order knots.
    bool IsClamped() const;
    // A polyline through points sampled `steps` times per span (plus the end of the domain);
    // null when the curve gives no point.
    FbxLine* TessellateCurve(int32_t steps);
    void Reset();

    int32_t GetOrder() const { return order_; }
    // False (unchanged) for an order below 1.
    bool SetOrder(int32_t order);
    int32_t GetForm() const { return form_; }
    int32_t GetDimension() const { return dimension_; }
    // False (unchanged) for anything but 2 or 3.
    bool SetDimension(int32_t dimension);
    int32_t GetStep() const { return step_; }
    void SetStep(int32_t step) { step_ = step; }
    // The "Rational" value of a file, kept as read.
    bool GetRationalFlag() const { return rational_; }
    void SetRationalFlag(bool rational) { rational_ = rational; }

protected:
    FbxNurbsCurve(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    static int64_t KnotCountFor(int32_t order, int32_t count, int32_t form);

    bool rational_ = true;
    FbxDynArray<double> knots_;
    int32_t form_ = Open;
    int32_t order_ = -1;
    int32_t dimension_ = 3;
    int32_t step_ = 16;
};
