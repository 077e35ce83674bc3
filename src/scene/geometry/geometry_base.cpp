/*
 * Stores the control points shared by the geometry classes and creates the bounding box and
 * visibility properties. Points sit in one array that can be replaced whole, resized, or written
 * one at a time, with the count kept within kMaxControlPointCount. The sizing methods report a
 * refused count or failed allocation by returning false. The bounding box is not updated by the
 * point setters: ComputeBBox has to be called after changes.
 */
#include "scene/geometry/geometry_base.h"

#include "scene/property_table_builder.h"

#include <algorithm>
#include <limits>

FBX_OBJECT_IMPLEMENT(FbxGeometryBase);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// Gives the positions of the rows in kRows and of the references in refs, so both lists must keep
// the same order.
enum Row : int32_t { BBoxMin, BBoxMax, PrimaryVisibility, CastsShadows, ReceiveShadows, RowCount };

// The box corners start at zero, while the 1 in the first value makes the three visibility flags
// start as true.
const FbxPropertyRow kRows[RowCount] = {
    {"BBoxMin", -1, Type::Vector, Kind::Vector, {0, 0, 0, 0}, nullptr, kMember, nullptr},
    {"BBoxMax", -1, Type::Vector, Kind::Vector, {0, 0, 0, 0}, nullptr, kMember, nullptr},
    {"Primary Visibility", -1, Type::Bool, Kind::Bool, {1, 0, 0, 0}, nullptr, kMember, nullptr},
    {"Casts Shadows", -1, Type::Bool, Kind::Bool, {1, 0, 0, 0}, nullptr, kMember, nullptr},
    {"Receive Shadows", -1, Type::Bool, Kind::Bool, {1, 0, 0, 0}, nullptr, kMember, nullptr},
};

} // namespace

void FbxGeometryBase::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    bboxMin = refs[BBoxMin];
    bboxMax = refs[BBoxMax];
    primaryVisibility = refs[PrimaryVisibility];
    castShadow = refs[CastsShadows];
    receiveShadow = refs[ReceiveShadows];
}

FbxObject& FbxGeometryBase::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    ParentClass::Copy(source);
    // The array is not copied onto itself; the base class copy still runs in that case.
    if (&source != this)
        controlPoints_.CopyFrom(static_cast<const FbxGeometryBase&>(source).controlPoints_);
    return *this;
}

void FbxGeometryBase::ContentClear()
{
    controlPoints_.ArrayFree();
    ParentClass::ContentClear();
}

bool FbxGeometryBase::ShrinkStorage()
{
    // Asking for the present count changes no point; it gives back the spare room that
    // SetControlPointAt reserves ahead.
    return controlPoints_.Resize(controlPoints_.GetCount());
}

bool FbxGeometryBase::InitControlPoints(int32_t count)
{
    if (count < 0 || count > kMaxControlPointCount)
        return false;
    // The new array is built apart and swapped in only when it is complete, so a failed allocation
    // leaves the old points in place. After success the old ones are freed with fresh.
    FbxDynArray<FbxVec4> fresh;
    if (!fresh.Resize(count))
        return false;
    controlPoints_.Swap(fresh);
    return true;
}

bool FbxGeometryBase::SetControlPointAt(const FbxVec4& point, int32_t index)
{
    // The last test limits the gap: an index may lie at most kGrowthChunk - 1 beyond the current
    // count, so a stray large index cannot force a huge allocation.
    if (index < 0 || index >= kMaxControlPointCount || index - controlPoints_.GetCount() >= kGrowthChunk)
        return false;
    const int32_t count = controlPoints_.GetCount();
    if (index >= count) {
        // Room grows by doubling, so points appended one by one cost linear time (the count
        // is still index + 1; ShrinkStorage trims the rest).
        const int32_t capacity = controlPoints_.GetCapacity();
        // With a capacity of 100, writing index 100 reserves max(101, 200) = 200 points. The
        // doubling is done in 64 bits and capped, so it cannot overflow, and index + 1 wins when
        // doubling is not enough.
        if (index >= capacity &&
            !controlPoints_.Reserve(std::max(index + 1, int32_t(std::min<int64_t>(2 * int64_t(capacity),
                                                                                    kMaxControlPointCount)))))
            return false;
        FbxVec4* added = controlPoints_.AppendUnfilled(index + 1 - count);
        if (!added)
            return false;
        // AppendUnfilled leaves raw values, so the gap points get defaults here; the last of them
        // is then overwritten with the new point.
        std::fill(added, added + (index + 1 - count), FbxVec4());
    }
    controlPoints_[index] = point;
    return true;
}

FbxVec4 FbxGeometryBase::GetControlPointAt(int32_t index) const
{
    // An index out of range yields a default point, which the caller cannot tell from a stored one
    // of the same value.
    if (index < 0 || index >= controlPoints_.GetCount())
        return FbxVec4();
    return controlPoints_[index];
}

bool FbxGeometryBase::SetControlPointCount(int32_t count)
{
    if (count < 0 || count > kMaxControlPointCount)
        return false;
    return controlPoints_.Resize(count);
}

bool FbxGeometryBase::SetControlPointTriples(const double* xyz, int32_t count)
{
    if (count < 0 || count > kMaxControlPointCount || (count > 0 && !xyz))
        return false;
    // Taken before the resize, since the fourth component of points that already existed is
    // preserved. With two points present and a count of 3, points 0 and 1 keep theirs and point 2
    // gets 0.
    const int32_t kept = std::min(count, controlPoints_.GetCount());
    if (!controlPoints_.ResizeUnfilled(count))
        return false;
    FbxVec4* out = controlPoints_.GetData();
    for (int32_t i = 0; i < count; ++i) {
        // The 64-bit product matters for large arrays: 3 * i leaves the int32_t range from i =
        // 715827883 on.
        out[i][0] = xyz[3 * int64_t(i)];
        out[i][1] = xyz[3 * int64_t(i) + 1];
        out[i][2] = xyz[3 * int64_t(i) + 2];
        if (i >= kept)
            out[i][3] = 0.0;
    }
    return true;
}

uint32_t FbxGeometryBase::GetMemoryUsage() const
{
    // Each point takes four doubles, 32 bytes, so 1000 points add 32000. The count is used, not
    // the capacity, so reserved room does not show.
    uint64_t bytes = sizeof(FbxGeometryBase) + 32ull * static_cast<uint64_t>(controlPoints_.GetCount());
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        bytes += uint64_t(GetLayer(i)->MemorySize());
    return static_cast<uint32_t>(bytes);
}

void FbxGeometryBase::ComputeBBox()
{
    // When the content is not loaded, the stored box is left as it is instead of being computed
    // from an absent array.
    if (!ContentIsLoaded())
        return;
    FbxDouble3 low, high;
    const int32_t n = controlPoints_.GetCount();
    if (n > 0) {
        constexpr double d = std::numeric_limits<double>::max();
        // Starting from the opposite extremes lets the first finite point set both corners. Points
        // (1,5,0) and (3,2,0) give low (1,2,0) and high (3,5,0); the fourth component is ignored.
        low = FbxDouble3{{d, d, d}};
        high = FbxDouble3{{-d, -d, -d}};
        for (const FbxVec4& p : controlPoints_) {
            for (int axis = 0; axis < 3; ++axis) {
                // Written as "unless strictly smaller/larger" so that a NaN coordinate wins.
                if (!(low[axis] < p[axis]))
                    low[axis] = p[axis];
                if (!(high[axis] > p[axis]))
                    high[axis] = p[axis];
            }
        }
    }
    bboxMin.SetVector3(low);
    bboxMax.SetVector3(high);
}
