#pragma once
// FbxNurbsSurface: a tensor-product NURBS surface (attribute type 16) over a grid of control
// points, U running fastest (index u + U count x v), W the weight. Per direction an order, a
// count, a step, a form (0 periodic, 1 closed, 2 open) and a knot vector; besides them a
// display mode, the swap flags the writers honour, flip normals, and the nodes carrying its
// surface curves (connected as sources of the surface).
//
// Readers call SetOrder first, then InitControlPoints, which sizes the knot vectors with the
// orders held at that moment; knot values are zero until written through the returned arrays.

#include "scene/geometry/geometry.h"
#include "scene/geometry/nurbs_direction.h"

#include <cstdint>

class FbxNode;

class FbxNurbsSurface : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxNurbsSurface, FbxGeometry)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    int32_t GetAttributeType() const override { return FbxAttributeNurbsSurface; }
    bool InitControlPoints(int32_t count) override { return FbxGeometry::InitControlPoints(count); }

    void SetOrder(int32_t u, int32_t v) { u_.order = u, v_.order = v; }
    void SetStep(int32_t u, int32_t v) { u_.step = u, v_.step = v; }
    void SetSurfaceMode(int32_t mode) { surfaceMode_ = mode; }
    // False, nothing changed, for a negative count or order, or a grid or knot vector too large.
    bool InitControlPoints(int32_t uCount, int32_t uForm, int32_t vCount, int32_t vForm);

    int32_t GetUOrder() const { return u_.order; }
    int32_t GetVOrder() const { return v_.order; }
    int32_t GetUCount() const { return u_.count; }
    int32_t GetVCount() const { return v_.count; }
    int32_t GetUStep() const { return u_.step; }
    int32_t GetVStep() const { return v_.step; }
    int32_t GetUForm() const { return u_.form; }
    int32_t GetVForm() const { return v_.form; }
    int32_t GetSurfaceMode() const { return surfaceMode_; }
    int32_t GetUKnotCount() const { return u_.KnotCount(); }
    int32_t GetVKnotCount() const { return v_.KnotCount(); }
    // The arrays themselves (GetUKnotCount entries); null before InitControlPoints.
    double* GetUKnotVector() { return u_.knots.GetData(); }
    double* GetVKnotVector() { return v_.knots.GetData(); }
    int32_t GetUSpanCount() const { return u_.SpanCount(GetControlPointsCount() > 0); }
    int32_t GetVSpanCount() const { return v_.SpanCount(GetControlPointsCount() > 0); }
    void SetSwapUV(bool on) { swapUV_ = on; }
    bool GetSwapUV() const { return swapUV_; }
    void SetSwapUVClusterIndices(bool on) { swapUVClusterIndices_ = on; }
    bool GetSwapUVClusterIndices() const { return swapUVClusterIndices_; }
    void SetFlipNormals(bool on) { flipNormals_ = on; }
    bool GetFlipNormals() const { return flipNormals_; }

    // Any control point's W off 1 by more than 1e-6.
    bool IsRational() const;
    // Both knot vectors exist, never decrease, and repeat no value more than order times.
    bool CheckKnotVectors() const;
    // Frees the arrays; orders, counts and steps 0, forms open, display mode 4, flags false.
    void Reset();

    // Surface-curve nodes: sources of the root property of exact class FbxNode.
    bool AddSurfaceCurveNode(FbxNode* node);
    FbxNode* GetSurfaceCurveNode(int32_t index) const;
    int32_t GetSurfaceCurveNodeCount() const;
    bool RemoveSurfaceCurveNode(FbxNode* node);

protected:
    FbxNurbsSurface(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    FbxNurbsDirection u_;
    FbxNurbsDirection v_;
    int32_t surfaceMode_ = 4;
    bool swapUV_ = false;
    bool swapUVClusterIndices_ = false;
    bool flipNormals_ = false;
};
