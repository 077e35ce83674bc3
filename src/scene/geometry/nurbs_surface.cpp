/*
 * Keeps the order, knot and form data of the two directions beside the control points of the
 * geometry base, and copies them together with the linked curve nodes. Grid set-up is handed to
 * FbxInitNurbsGrid. Surface curves exist here only as source connections of the root property, so
 * there is no separate list to keep in step; Reset leaves those connections alone, and Copy
 * replaces them itself.
 */
#include "scene/geometry/nurbs_surface.h"

#include "object/object_filter.h"
#include "scene/node/node.h"

#include <cmath>

FBX_OBJECT_IMPLEMENT(FbxNurbsSurface);

void FbxNurbsSurface::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    Reset();
}

void FbxNurbsSurface::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void FbxNurbsSurface::Reset()
{
    u_.Reset();
    v_.Reset();
    surfaceMode_ = 4;
    swapUV_ = swapUVClusterIndices_ = flipNormals_ = false;
}

bool FbxNurbsSurface::InitControlPoints(int32_t uCount, int32_t uForm, int32_t vCount, int32_t vForm)
{
    return FbxInitNurbsGrid(*this, u_, v_, uCount, uForm, vCount, vForm, false);
}

bool FbxNurbsSurface::IsRational() const
{
    const FbxVec4* points = GetControlPoints();
    // Without points the loop does not run and the answer is false. A W of 1.0000005 still passes
    // as 1, while 1.00001 makes the surface rational.
    for (int32_t i = 0; i < GetControlPointsCount(); ++i)
        if (std::fabs(points[i][3] - 1.0) > 1e-6)
            return true;
    return false;
}

bool FbxNurbsSurface::CheckKnotVectors() const
{
    return u_.CheckKnots() && v_.CheckKnots();
}

FbxObject& FbxNurbsSurface::Copy(const FbxObject& source)
{
    // A self-copy has to stop here, because Reset would wipe the values before they are read.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxNurbsSurface&>(source);
    Reset();
    swapUV_ = other.swapUV_;
    swapUVClusterIndices_ = other.swapUVClusterIndices_;
    flipNormals_ = other.flipNormals_;
    surfaceMode_ = other.surfaceMode_;
    FbxCopyNurbsDirection(u_, other.u_);
    FbxCopyNurbsDirection(v_, other.v_);
    // Goes from the last index down: each removal shortens the filtered list, so counting up would
    // skip nodes.
    for (int32_t i = GetSurfaceCurveNodeCount() - 1; i >= 0; --i)
        RemoveSurfaceCurveNode(GetSurfaceCurveNode(i));
    for (int32_t i = 0; i < other.GetSurfaceCurveNodeCount(); ++i) {
        // The copy links what Clone returns, not the source's own nodes. A null result is skipped,
        // which leaves the copy with fewer curve nodes.
        FbxObject* clone = other.GetSurfaceCurveNode(i)->Clone(FbxCloneReference, nullptr);
        if (clone && clone->Is<FbxNode>())
            AddSurfaceCurveNode(static_cast<FbxNode*>(clone));
    }
    ParentClass::Copy(source);
    return *this;
}

bool FbxNurbsSurface::AddSurfaceCurveNode(FbxNode* node)
{
    if (!node)
        return false;
    // An existing link counts as success, so adding a node twice keeps one link.
    if (RootProperty().IsLinkedSource(node))
        return true;
    return RootProperty().LinkSource(node);
}

FbxNode* FbxNurbsSurface::GetSurfaceCurveNode(int32_t index) const
{
    // The index counts only sources that pass the class filter, the same filter the count uses,
    // and that filter is what makes the static_cast valid.
    return static_cast<FbxNode*>(RootProperty().SourceObjectAt(FbxObjectFilter::ByExactClass(FbxNode::ClassId), index));
}

int32_t FbxNurbsSurface::GetSurfaceCurveNodeCount() const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByExactClass(FbxNode::ClassId));
}

bool FbxNurbsSurface::RemoveSurfaceCurveNode(FbxNode* node)
{
    return node && RootProperty().UnlinkSource(node);
}
