#pragma once
// FbxTrimNurbsSurface: a NURBS surface trimmed by regions of boundaries (attribute type 14).
// The surface is its first FbxNurbsSurface source and the boundaries its FbxBoundary sources
// in connection order; region r holds the boundaries end[r-1] + 1 .. end[r] (region 0 from
// 0), the first of each region being its outer loop and the others holes. Its control points
// are the surface's.

#include "foundation/dyn_array.h"
#include "scene/geometry/geometry.h"

#include <cstdint>

class FbxBoundary;
class FbxNurbsSurface;

class FbxTrimNurbsSurface : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxTrimNurbsSurface, FbxGeometry)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    int32_t GetAttributeType() const override { return FbxAttributeTrimNurbsSurface; }
    // The surface's points; 0 and null without a surface.
    int32_t GetControlPointsCount() const override;
    FbxVec4* GetControlPoints() override;
    const FbxVec4* GetControlPoints() const;

    // Disconnects every surface, then connects this one (when given).
    void SetNurbsSurface(FbxNurbsSurface* surface);
    FbxNurbsSurface* GetNurbsSurface() const;

    // The next boundary added opens a new region.
    void BeginTrimRegion() { newRegionPending_ = true; }
    void EndTrimRegion() { newRegionPending_ = true; }
    // Connects the boundary and puts it in the last region (a new one when one is pending; its
    // first boundary is marked as the outer loop).
    bool AddBoundary(FbxBoundary* boundary);
    int32_t GetTrimRegionCount() const { return regionEnds_.GetCount(); }
    // -1 for a region outside 0 .. count - 1.
    int32_t GetBoundaryCount(int32_t region = 0) const;
    // Null for a region or index outside the ranges.
    FbxBoundary* GetBoundary(int32_t index, int32_t region = 0) const;
    // Regions anew from the boundaries' "OuterBoundary" values (after the connections of a file
    // are read).
    void RebuildRegions();
    // Destroys every boundary and forgets the regions.
    void ClearBoundaries();
    void CopyBoundaries(const FbxTrimNurbsSurface& other);
    bool IsValid(bool checkContinuity = false) const;
    bool IsValidRegion(int32_t region, bool checkContinuity = false) const;

    int32_t GetFlipNormals() const { return flipNormals_; }
    void SetFlipNormals(int32_t value) { flipNormals_ = value; }

protected:
    FbxTrimNurbsSurface(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    int32_t BoundarySourceCount() const;
    FbxBoundary* BoundarySourceAt(int32_t index) const;

    int32_t flipNormals_ = 0;
    FbxDynArray<int32_t> regionEnds_;
    bool newRegionPending_ = true;
};
