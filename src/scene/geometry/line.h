#pragma once
// FbxLine: polylines over the control points (attribute type 21). The point-index array lists
// control points in drawing order; the end-point array lists, strictly increasing, the
// positions of the point-index array at which a polyline ends.

#include "foundation/dyn_array.h"
#include "scene/geometry/geometry.h"

#include <cstdint>

class FbxLine : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxLine, FbxGeometry)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    int32_t GetAttributeType() const override { return FbxAttributeLine; }

    // Resizes the point indices (new ones 0); false for a negative n. End points past the new
    // size are dropped so that each still names a position.
    bool SetIndexArraySize(int32_t n);
    int32_t GetIndexArraySize() const { return indices_.GetCount(); }
    // Stores a control point at a position; false for a bad position or control point. With
    // asEndPoint the position is also appended as an end point (the result tells whether it
    // could be).
    bool SetPointIndexAt(int32_t controlPoint, int32_t position, bool asEndPoint = false);
    // -1 outside 0 .. count - 1.
    int32_t GetPointIndexAt(int32_t position) const;
    bool AddPointIndex(int32_t controlPoint, bool asEndPoint = false);
    // False for a position outside the indices or not after the last end point.
    bool AddEndPoint(int32_t position);
    int32_t GetEndPointAt(int32_t i) const;
    int32_t GetEndPointCount() const { return endPoints_.GetCount(); }
    const int32_t* GetIndexArray() const { return indices_.GetData(); }
    const int32_t* GetEndPointArray() const { return endPoints_.GetData(); }
    // Frees the control points, the point indices and the end points and clears the layers.
    void Reset();

    FbxPropertyRef renderable;

protected:
    FbxLine(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    FbxDynArray<int32_t> indices_;
    FbxDynArray<int32_t> endPoints_;
};
