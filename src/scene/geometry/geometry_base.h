#pragma once
// FbxGeometryBase: the common base of every geometry. It adds to the layer container the array
// of control points (four doubles each, W included), the bounding-box and visibility properties,
// and the look-ups of layer elements by kind across all layers.
//
// The control points are handed out as the array itself (GetControlPoints) so that readers,
// writers and the tool change them in place without copies. Counts are capped so that the
// points' byte size fits a 32-bit size: a count or index beyond kMaxControlPointCount is refused
// and leaves the array as it was.

#include "foundation/dyn_array.h"
#include "foundation/vector.h"
#include "scene/geometry/layer_container.h"

#include <cstdint>

class FbxGeometryBase : public FbxLayerContainer {
    FBX_OBJECT_DECLARE(FbxGeometryBase, FbxLayerContainer)
public:
    // 32 bytes a point: the largest count whose byte size fits in an int32.
    static constexpr int32_t kMaxControlPointCount = INT32_MAX / 32;

    FbxObject& Copy(const FbxObject& source) override;
    void ConstructProperties(bool forTemplate) override;
    void ContentClear() override;

    // Trims the control-point storage to its count.
    virtual bool ShrinkStorage();

    // --- Control points -----------------------------------------------------------------------
    // Frees the points, then makes count zero points. False (nothing changed) for a negative or
    // too large count or failed allocation.
    virtual bool InitControlPoints(int32_t count);
    // Stores the point at index, growing the array to index + 1 (new points zero) when needed.
    // A negative index or one at or beyond kMaxControlPointCount changes nothing (false).
    virtual bool SetControlPointAt(const FbxVec4& point, int32_t index);
    // The point at index, or (0, 0, 0, 0) outside 0..count-1.
    virtual FbxVec4 GetControlPointAt(int32_t index) const;
    virtual int32_t GetControlPointsCount() const { return controlPoints_.GetCount(); }
    // The first point (null when there are none); writable in place.
    virtual FbxVec4* GetControlPoints() { return controlPoints_.GetData(); }
    const FbxVec4* GetControlPoints() const { return controlPoints_.GetData(); }
    // Resizes keeping the existing points; new points are zero. A negative or too large count
    // changes nothing (false).
    virtual bool SetControlPointCount(int32_t count);
    // Object size + 32 bytes a point + the memory of every layer.
    virtual uint32_t GetMemoryUsage() const;

    // Sets "BBoxMin" and "BBoxMax" from X, Y, Z of the points ((0,0,0) twice without points).
    // Runs only while the content is loaded.
    void ComputeBBox();

    FbxPropertyRef bboxMin;
    FbxPropertyRef bboxMax;
    FbxPropertyRef primaryVisibility;
    FbxPropertyRef castShadow;
    FbxPropertyRef receiveShadow;

protected:
    FbxGeometryBase(FbxSdkManager* manager, const char* name) : FbxLayerContainer(manager, name) {}

    FbxDynArray<FbxVec4> controlPoints_;
};
