#pragma once
// FbxBoundary: a closed loop (attribute type 15) made of NURBS curves of dimension 2 that lie
// in a surface's parameter space (X is U, Y is V). The curves are its FbxNurbsCurve sources in
// connection order; "OuterBoundary" tells whether it is the outer loop of a trim region.

#include "foundation/vector.h"
#include "scene/geometry/geometry.h"

#include <cstdint>

class FbxNurbsCurve;

class FbxBoundary : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxBoundary, FbxGeometry)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void ConstructProperties(bool forTemplate) override;
    int32_t GetAttributeType() const override { return FbxAttributeBoundary; }

    bool AddCurve(FbxNurbsCurve* curve);
    int32_t GetCurveCount() const;
    FbxNurbsCurve* GetCurve(int32_t index) const;
    // Destroys every curve, last first.
    void ClearCurves();
    // Connects a clone of each of other's curves.
    void CopyCurves(const FbxBoundary& other);
    void ResetOuterBoundary() { outerBoundary.SetBool(false); }

    // Every curve has dimension 2; one curve is closed or periodic, several are all open and,
    // with checkContinuity, each clamped curve ends where the next clamped one starts.
    bool IsValid(bool checkContinuity = false) const;
    // Odd number of crossings of the upward ray from the point (X, Y) with the curves' control
    // polygons.
    bool IsPointInside(const FbxVec4& point) const;
    // The loop of all control points turns counter-clockwise; false without points.
    bool IsCounterClockwise() const;
    // A point just inside the loop near its first control point.
    FbxVec4 ComputeInteriorPoint() const;

    FbxPropertyRef outerBoundary;

protected:
    FbxBoundary(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}
};
