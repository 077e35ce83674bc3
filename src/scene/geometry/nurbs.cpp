/*
 * Gives a NURBS surface its default state, sizes its grid and copies it, leaving the per-direction
 * arrays to the shared direction helpers and the rest to the base class.
 */
#include "scene/geometry/nurbs.h"

FBX_OBJECT_IMPLEMENT(FbxNurbs);

void FbxNurbs::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    Reset();
}

void FbxNurbs::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void FbxNurbs::Reset()
{
    u_.Reset();
    v_.Reset();
    surfaceMode_ = 4;
    swapUV_ = swapUVClusterIndices_ = false;
}

bool FbxNurbs::InitControlPoints(int32_t uCount, int32_t uForm, int32_t vCount, int32_t vForm)
{
    // Knot lengths come from the orders held now, so SetOrder has to come first. The final true
    // asks for multiplicity arrays.
    return FbxInitNurbsGrid(*this, u_, v_, uCount, uForm, vCount, vForm, true);
}

FbxObject& FbxNurbs::Copy(const FbxObject& source)
{
    // A self-copy must stop here, since Reset would free the arrays to be copied.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxNurbs&>(source);
    Reset();
    swapUV_ = other.swapUV_;
    swapUVClusterIndices_ = other.swapUVClusterIndices_;
    surfaceMode_ = other.surfaceMode_;
    FbxCopyNurbsDirection(u_, other.u_);
    FbxCopyNurbsDirection(v_, other.v_);
    ParentClass::Copy(source);
    return *this;
}
