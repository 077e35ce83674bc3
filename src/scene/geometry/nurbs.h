#pragma once
// FbxNurbs: the older NURBS surface (attribute type 5). The same grid, orders, forms (0
// periodic, 1 closed, 2 open), knot vectors and display settings as FbxNurbsSurface, plus one
// multiplicity array per direction (an entry per control point of the direction, each 1 after
// InitControlPoints); no flip-normals flag and no surface curves.

#include "scene/geometry/geometry.h"
#include "scene/geometry/nurbs_direction.h"

#include <cstdint>

class FbxNurbs : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxNurbs, FbxGeometry)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    int32_t GetAttributeType() const override { return FbxAttributeNurbs; }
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
    double* GetUKnotVector() { return u_.knots.GetData(); }
    double* GetVKnotVector() { return v_.knots.GetData(); }
    // GetUCount / GetVCount entries.
    int32_t* GetUMultiplicityVector() { return u_.multiplicity.GetData(); }
    int32_t* GetVMultiplicityVector() { return v_.multiplicity.GetData(); }
    int32_t GetUMultiplicityCount() const { return u_.multiplicity.GetCount(); }
    int32_t GetVMultiplicityCount() const { return v_.multiplicity.GetCount(); }
    int32_t GetUSpanCount() const { return u_.SpanCount(GetControlPointsCount() > 0); }
    int32_t GetVSpanCount() const { return v_.SpanCount(GetControlPointsCount() > 0); }
    void SetSwapUV(bool on) { swapUV_ = on; }
    bool GetSwapUV() const { return swapUV_; }
    void SetSwapUVClusterIndices(bool on) { swapUVClusterIndices_ = on; }
    bool GetSwapUVClusterIndices() const { return swapUVClusterIndices_; }
    void Reset();

protected:
    FbxNurbs(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    FbxNurbsDirection u_;
    FbxNurbsDirection v_;
    int32_t surfaceMode_ = 4;
    bool swapUV_ = false;
    bool swapUVClusterIndices_ = false;
};
