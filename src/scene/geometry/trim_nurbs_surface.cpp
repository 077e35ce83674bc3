/*
 * Divides a trimmed surface's boundary connections into regions by storing the connection index of
 * each region's last boundary. AddBoundary extends that array as boundaries are linked,
 * RebuildRegions derives it again from the outer-loop flags, and the count, lookup and validity
 * methods read it. Its entries are positions in connection order, so the array must stay in step
 * with the links. BeginTrimRegion goes before the first boundary of a further region.
 */
#include "scene/geometry/trim_nurbs_surface.h"

#include "object/object_filter.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/nurbs_surface.h"

FBX_OBJECT_IMPLEMENT(FbxTrimNurbsSurface);

void FbxTrimNurbsSurface::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    flipNormals_ = 0;
    newRegionPending_ = true;
    regionEnds_.ArrayFree();
}

int32_t FbxTrimNurbsSurface::GetControlPointsCount() const
{
    const FbxNurbsSurface* surface = GetNurbsSurface();
    return surface ? surface->GetControlPointsCount() : 0;
}

FbxVec4* FbxTrimNurbsSurface::GetControlPoints()
{
    FbxNurbsSurface* surface = GetNurbsSurface();
    return surface ? surface->GetControlPoints() : nullptr;
}

const FbxVec4* FbxTrimNurbsSurface::GetControlPoints() const
{
    const FbxNurbsSurface* surface = GetNurbsSurface();
    return surface ? surface->GetControlPoints() : nullptr;
}

void FbxTrimNurbsSurface::SetNurbsSurface(FbxNurbsSurface* surface)
{
    // Unlinking comes first because GetNurbsSurface takes the source at index 0, where an older
    // surface would hide the new one.
    RootProperty().UnlinkAllSourcesMatching(FbxObjectFilter::ByClass(FbxNurbsSurface::ClassId));
    if (surface)
        RootProperty().LinkSource(surface);
}

FbxNurbsSurface* FbxTrimNurbsSurface::GetNurbsSurface() const
{
    return static_cast<FbxNurbsSurface*>(
        RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxNurbsSurface::ClassId), 0));
}

int32_t FbxTrimNurbsSurface::BoundarySourceCount() const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxBoundary::ClassId));
}

FbxBoundary* FbxTrimNurbsSurface::BoundarySourceAt(int32_t index) const
{
    return static_cast<FbxBoundary*>(RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxBoundary::ClassId), index));
}

bool FbxTrimNurbsSurface::AddBoundary(FbxBoundary* boundary)
{
    if (!boundary || !boundary->outerBoundary.IsValid())
        return false;
    if (!RootProperty().LinkSource(boundary))
        return false;
    // The flag marks where a region starts, which lets RebuildRegions recover the regions from the
    // connections alone.
    boundary->outerBoundary.SetBool(newRegionPending_);
    if (newRegionPending_) {
        // A new region starts from the previous end, or -1 when there is none, and the increment
        // below makes it cover the boundary just linked. Ends {2} become {2, 2} and then {2, 3},
        // so region 1 holds boundary 3.
        const int32_t last = regionEnds_.IsEmpty() ? -1 : regionEnds_[regionEnds_.GetCount() - 1];
        if (regionEnds_.Add(last) < 0) {
            RootProperty().UnlinkSource(boundary);
            return false;
        }
        newRegionPending_ = false;
    }
    ++regionEnds_[regionEnds_.GetCount() - 1];
    return true;
}

int32_t FbxTrimNurbsSurface::GetBoundaryCount(int32_t region) const
{
    if (region < 0 || region >= regionEnds_.GetCount())
        return -1;
    // Ends are inclusive: {2, 5} gives 2 + 1 = 3 boundaries in region 0 and 5 - 2 = 3 in region 1.
    return region == 0 ? regionEnds_[0] + 1 : regionEnds_[region] - regionEnds_[region - 1];
}

FbxBoundary* FbxTrimNurbsSurface::GetBoundary(int32_t index, int32_t region) const
{
    // A bad region has a count of -1, which rejects whatever index is left, so this check covers
    // both arguments.
    if (index < 0 || index >= GetBoundaryCount(region))
        return nullptr;
    const int32_t first = region == 0 ? 0 : regionEnds_[region - 1] + 1;
    return BoundarySourceAt(first + index);
}

void FbxTrimNurbsSurface::RebuildRegions()
{
    regionEnds_.ArrayFree();
    const int32_t n = BoundarySourceCount();
    for (int32_t i = 0; i < n; ++i) {
        FbxBoundary* boundary = BoundarySourceAt(i);
        // The first boundary becomes an outer loop whatever its flag says, since no earlier region
        // could hold it as a hole.
        if (i == 0) {
            if (!boundary->outerBoundary.GetBool())
                boundary->outerBoundary.SetBool(true);
            regionEnds_.Add(0);
        } else if (boundary->outerBoundary.GetBool()) {
            // Flags true, false, true give ends {0}, then {1}, then {1, 2}.
            regionEnds_.Add(regionEnds_[regionEnds_.GetCount() - 1] + 1);
        } else {
            ++regionEnds_[regionEnds_.GetCount() - 1];
        }
    }
}

void FbxTrimNurbsSurface::ClearBoundaries()
{
    // Runs from the last index down, so the positions still to be visited stay right as boundaries
    // go.
    for (int32_t i = BoundarySourceCount() - 1; i >= 0; --i)
        if (FbxBoundary* boundary = BoundarySourceAt(i))
            boundary->Dispose();
    regionEnds_.ArrayFree();
}

void FbxTrimNurbsSurface::CopyBoundaries(const FbxTrimNurbsSurface& other)
{
    for (int32_t r = 0; r < other.GetTrimRegionCount(); ++r) {
        BeginTrimRegion();
        for (int32_t i = 0; i < other.GetBoundaryCount(r); ++i) {
            FbxBoundary* boundary = other.GetBoundary(i, r);
            FbxObject* clone = boundary ? boundary->Clone(FbxCloneReference, nullptr) : nullptr;
            AddBoundary(clone && clone->Is<FbxBoundary>() ? static_cast<FbxBoundary*>(clone) : nullptr);
        }
    }
}

bool FbxTrimNurbsSurface::IsValidRegion(int32_t region, bool checkContinuity) const
{
    if (!GetNurbsSurface())
        return false;
    const int32_t count = GetBoundaryCount(region);
    if (count <= 0)
        return false;
    const FbxBoundary* outer = GetBoundary(0, region);
    // Orientation is tested on the region's first boundary alone; the loop below tests the
    // validity of them all.
    if (!outer || !outer->IsCounterClockwise())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const FbxBoundary* boundary = GetBoundary(i, region);
        if (!boundary || !boundary->IsValid(checkContinuity))
            return false;
    }
    return true;
}

bool FbxTrimNurbsSurface::IsValid(bool checkContinuity) const
{
    if (!GetNurbsSurface())
        return false;
    // Without regions the loop does not run, so an untrimmed surface is valid.
    for (int32_t r = 0; r < GetTrimRegionCount(); ++r)
        if (!IsValidRegion(r, checkContinuity))
            return false;
    return true;
}

FbxObject& FbxTrimNurbsSurface::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxTrimNurbsSurface&>(source);
    ClearBoundaries();
    ParentClass::Copy(source);
    flipNormals_ = other.flipNormals_;
    regionEnds_.CopyFrom(other.regionEnds_);
    newRegionPending_ = true;
    return *this;
}
