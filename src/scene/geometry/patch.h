#pragma once
// FbxPatch: a parametric surface patch (attribute type 6) over a grid of control points, U
// running fastest. Per direction a patch type (0 Bezier, 1 BezierQuadric, 2 Cardinal,
// 3 BSpline, 4 Linear), a count, a display step, a closed flag and two capped flags; plus a
// display mode.

#include "scene/geometry/geometry.h"

#include <cstdint>

class FbxPatch : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxPatch, FbxGeometry)
public:
    enum Type : int32_t { Bezier = 0, BezierQuadric = 1, Cardinal = 2, BSpline = 3, Linear = 4 };

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    int32_t GetAttributeType() const override { return FbxAttributePatch; }
    bool InitControlPoints(int32_t count) override { return FbxGeometry::InitControlPoints(count); }
    // The patch fields (types, counts, steps, six flags, display mode), then the geometry
    // base's own form. A read that stops short, or whose counts do not match its points,
    // returns false and leaves the fields as they were.
    bool ContentWriteTo(FbxByteStream& stream) override;
    bool ContentReadFrom(FbxByteStream& stream) override;

    // Stores the values and makes uCount x vCount zero points. False, nothing changed, for a
    // negative count or a grid larger than the control points can hold.
    bool InitControlPoints(int32_t uCount, int32_t uType, int32_t vCount, int32_t vType);
    void SetStep(int32_t u, int32_t v) { uStep_ = u, vStep_ = v; }
    void SetClosed(bool u, bool v) { uClosed_ = u, vClosed_ = v; }
    void SetUCapped(bool bottom, bool top) { uCappedBottom_ = bottom, uCappedTop_ = top; }
    void SetVCapped(bool bottom, bool top) { vCappedBottom_ = bottom, vCappedTop_ = top; }
    void SetSurfaceMode(int32_t mode) { surfaceMode_ = mode; }

    int32_t GetUType() const { return uType_; }
    int32_t GetVType() const { return vType_; }
    int32_t GetUCount() const { return uCount_; }
    int32_t GetVCount() const { return vCount_; }
    int32_t GetUStep() const { return uStep_; }
    int32_t GetVStep() const { return vStep_; }
    bool GetUClosed() const { return uClosed_; }
    bool GetVClosed() const { return vClosed_; }
    bool GetUCappedBottom() const { return uCappedBottom_; }
    bool GetUCappedTop() const { return uCappedTop_; }
    bool GetVCappedBottom() const { return vCappedBottom_; }
    bool GetVCappedTop() const { return vCappedTop_; }
    int32_t GetSurfaceMode() const { return surfaceMode_; }
    void Reset();

protected:
    FbxPatch(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    int32_t uType_ = Linear;
    int32_t vType_ = Linear;
    int32_t uCount_ = 0;
    int32_t vCount_ = 0;
    int32_t uStep_ = 0;
    int32_t vStep_ = 0;
    bool uClosed_ = false;
    bool vClosed_ = false;
    bool uCappedBottom_ = false;
    bool uCappedTop_ = false;
    bool vCappedBottom_ = false;
    bool vCappedTop_ = false;
    int32_t surfaceMode_ = 4;
};
