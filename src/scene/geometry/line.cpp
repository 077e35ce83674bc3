/*
 * Describes a line shape as a list of control point indices plus a list of end points, which are
 * positions in that index list and not control points. Setting or adding an index checks it
 * against the current control points, so those must exist first. End marks go through AddEndPoint,
 * which keeps them strictly ascending, and resizing the index list relies on that order.
 */
#include "scene/geometry/line.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxLine);

namespace {

const FbxPropertyRow kRenderable = {"Renderable", -1, FbxDataTypeIndex::Bool, FbxPropertyDefaultKind::Bool, {0, 0, 0, 0},
                                    nullptr, FbxPropertyFlags::FlagClassDefined, nullptr};

} // namespace

void FbxLine::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    Reset();
}

void FbxLine::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    FbxBuildProperties(this, &kRenderable, 1, forTemplate, &renderable);
}

void FbxLine::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

FbxObject& FbxLine::Copy(const FbxObject& source)
{
    // Copying from itself or from an object of another class leaves this line unchanged.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    ParentClass::Copy(source);
    const auto& other = static_cast<const FbxLine&>(source);
    indices_.CopyFrom(other.indices_);
    endPoints_.CopyFrom(other.endPoints_);
    return *this;
}

bool FbxLine::SetIndexArraySize(int32_t n)
{
    if (n < 0 || !indices_.Resize(n))
        return false;
    int32_t keep = endPoints_.GetCount();
    // End points ascend, so those past the new size all sit at the back: with 2, 5, 9 and n = 6,
    // only 9 goes and keep ends at 2.
    while (keep > 0 && endPoints_[keep - 1] >= n)
        --keep;
    if (keep < endPoints_.GetCount())
        endPoints_.Resize(keep);
    return true;
}

bool FbxLine::SetPointIndexAt(int32_t controlPoint, int32_t position, bool asEndPoint)
{
    if (position < 0 || position >= indices_.GetCount() || controlPoint < 0 || controlPoint >= GetControlPointsCount())
        return false;
    indices_[position] = controlPoint;
    // The index is already stored here, so it stays even when the end mark is refused and the
    // result is false.
    return asEndPoint ? AddEndPoint(position) : true;
}

int32_t FbxLine::GetPointIndexAt(int32_t position) const
{
    return position >= 0 && position < indices_.GetCount() ? indices_[position] : -1;
}

bool FbxLine::AddPointIndex(int32_t controlPoint, bool asEndPoint)
{
    if (controlPoint < 0 || controlPoint >= GetControlPointsCount() || indices_.Add(controlPoint) < 0)
        return false;
    return asEndPoint ? AddEndPoint(indices_.GetCount() - 1) : true;
}

bool FbxLine::AddEndPoint(int32_t position)
{
    if (position < 0 || position >= indices_.GetCount())
        return false;
    // Refuses duplicates and earlier positions: after 5, both 5 and 3 fail.
    if (!endPoints_.IsEmpty() && position <= endPoints_[endPoints_.GetCount() - 1])
        return false;
    return endPoints_.Add(position) >= 0;
}

int32_t FbxLine::GetEndPointAt(int32_t i) const
{
    return i >= 0 && i < endPoints_.GetCount() ? endPoints_[i] : -1;
}

void FbxLine::Reset()
{
    controlPoints_.ArrayFree();
    indices_.ArrayFree();
    endPoints_.ArrayFree();
    ClearLayers();
}
