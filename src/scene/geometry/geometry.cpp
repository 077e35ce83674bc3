/*
 * Handles the pivot, the deformers and the weighted maps of a deformable geometry. Deformers and
 * maps are object connections, not members: each query walks or filters the connections again, so
 * a deformer's index depends on the connection order and shifts when an earlier one is removed.
 * The pivot lives in its own block, made by SetPivot on first use. ApplyPivot carries it into the
 * control points, then the shapes and then the normals of layer 0. Failures show in the return
 * values and, for the indexed deformer lookups, in an optional status.
 */
#include "scene/geometry/geometry.h"

#include "foundation/memory.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "scene/deformation/deformer.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/layer_data_array.h"

#include <new>

FBX_OBJECT_IMPLEMENT(FbxGeometry);

namespace {

// The status is optional for callers, so null is accepted. The message goes in as an argument to
// "%s", so a percent sign in it is not taken as a format.
void SetStatus(FbxReturnStatus* status, int32_t code, const char* message)
{
    if (status)
        status->SetFormatted(code, "%s", message);
}

void ClearStatus(FbxReturnStatus* status)
{
    if (status)
        status->Clear();
}

} // namespace

int32_t FbxGeometry::DeformerTypeOf(const FbxDeformer* deformer)
{
    // One answer for both questions: the deformer's own.
    return deformer ? deformer->GetDeformerType() : FbxDeformer::kTypeUnknown;
}

FbxGeometry::~FbxGeometry()
{
    // The matrix was built by placement new in a block from FbxMemAlloc, so it needs an explicit
    // destructor call and FbxMemFree rather than delete.
    if (pivot_) {
        pivot_->~FbxAffineMatrix44();
        FbxMemFree(pivot_);
    }
}

void FbxGeometry::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
}

void FbxGeometry::Destruct(bool recursive)
{
    if (pivot_) {
        pivot_->~FbxAffineMatrix44();
        FbxMemFree(pivot_);
        // Clearing the pointer keeps the destructor from freeing the same block again.
        pivot_ = nullptr;
    }
    ParentClass::Destruct(recursive);
}

FbxObject& FbxGeometry::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    ParentClass::Copy(source);
    FbxAffineMatrix44 pivot;
    static_cast<const FbxGeometry&>(source).GetPivot(pivot);
    // An identity pivot is stored only if this geometry already has one to overwrite; otherwise no
    // block is allocated, because null reads as identity anyway.
    if (pivot_ || !pivot.IsIdentity())
        SetPivot(pivot);
    // While the cloning flag is set, the deformers are left as they are; a plain copy replaces
    // them.
    if (!TestFlags(FbxObjectFlagCloning))
        ReplaceDeformersWithClonesOf(static_cast<const FbxGeometry&>(source));
    return *this;
}

int32_t FbxGeometry::AddDeformer(FbxDeformer* deformer)
{
    if (!deformer)
        return -1;
    // Counted before linking, so that the number is the position a newly connected deformer takes:
    // with two present, the third returns 2.
    int32_t before = GetDeformerCount();
    return RootProperty().LinkSource(deformer) ? before : -1;
}

FbxDeformer* FbxGeometry::RemoveDeformer(int32_t index, FbxReturnStatus* status)
{
    // GetDeformer also fills the status, so an index out of range is reported without a check
    // here.
    FbxDeformer* deformer = GetDeformer(index, status);
    if (deformer)
        RootProperty().UnlinkSource(deformer);
    return deformer;
}

FbxGeometryWeightedMap* FbxGeometry::GetSourceGeometryWeightedMap() const
{
    // The class filter is what makes the cast valid; a null result stays null through it.
    return static_cast<FbxGeometryWeightedMap*>(
        RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxGeometryWeightedMap::ClassId), 0));
}

int32_t FbxGeometry::GetDestinationGeometryWeightedMapCount() const
{
    return RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(FbxGeometryWeightedMap::ClassId));
}

FbxGeometryWeightedMap* FbxGeometry::GetDestinationGeometryWeightedMap(int32_t index) const
{
    return static_cast<FbxGeometryWeightedMap*>(
        RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxGeometryWeightedMap::ClassId), index));
}

int32_t FbxGeometry::GetDeformerCount() const
{
    return GetDeformerCount(0);
}

// Both conditions share one walk over all sources, which may also hold objects that are not
// deformers.
int32_t FbxGeometry::GetDeformerCount(int32_t type) const
{
    int32_t count = 0;
    for (int32_t i = 0; i < SourceObjectCount(); ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxDeformer>() && (type == 0 || DeformerTypeOf(static_cast<FbxDeformer*>(o)) == type))
            ++count;
    }
    return count;
}

FbxDeformer* FbxGeometry::GetDeformer(int32_t index, FbxReturnStatus* status) const
{
    if (index >= 0) {
        int32_t seen = 0;
        for (int32_t i = 0; i < SourceObjectCount(); ++i) {
            FbxObject* o = SourceObjectAt(i);
            // The && chain raises seen only for deformers. With sources X, A, B, where only A and
            // B are deformers, index 1 compares A as 0 and then returns B.
            if (o && o->Is<FbxDeformer>() && seen++ == index) {
                ClearStatus(status);
                return static_cast<FbxDeformer*>(o);
            }
        }
    }
    SetStatus(status, FbxReturnStatus::IndexOutOfRange, "Index out of range");
    return nullptr;
}

FbxDeformer* FbxGeometry::GetDeformer(int32_t index, int32_t type, FbxReturnStatus* status) const
{
    // Type 0 uses the untyped lookup, so a bad index then gives IndexOutOfRange rather than the
    // UnknownError set below.
    if (type == 0)
        return GetDeformer(index, status);
    if (index >= 0) {
        int32_t seen = 0;
        for (int32_t i = 0; i < SourceObjectCount(); ++i) {
            FbxObject* o = SourceObjectAt(i);
            // The type test stands before seen++, so the index counts only deformers of that type.
            // For types 1, 2, 1, asking for index 1 of type 1 returns the third deformer.
            if (o && o->Is<FbxDeformer>() && DeformerTypeOf(static_cast<FbxDeformer*>(o)) == type &&
                seen++ == index) {
                ClearStatus(status);
                return static_cast<FbxDeformer*>(o);
            }
        }
    }
    SetStatus(status, FbxReturnStatus::UnknownError, "Cannot retrieve deformer");
    return nullptr;
}

FbxAffineMatrix44& FbxGeometry::GetPivot(FbxAffineMatrix44& out) const
{
    if (pivot_)
        out = *pivot_;
    else
        out.SetIdentity();
    return out;
}

// The block is made on the first call, even for an identity matrix, and reused later. If the
// allocation fails, the geometry stays without a pivot and the caller is not told.
void FbxGeometry::SetPivot(const FbxAffineMatrix44& pivot)
{
    if (!pivot_) {
        void* block = FbxMemAlloc(sizeof(FbxAffineMatrix44));
        if (!block)
            return;
        pivot_ = new (block) FbxAffineMatrix44();
    }
    *pivot_ = pivot;
}

// Nothing here resets pivot_, so it remains set and another call would transform the points again.
void FbxGeometry::ApplyPivot()
{
    if (!pivot_)
        return;
    for (FbxVec4& p : controlPoints_)
        p = pivot_->TransformPoint(p);
    ApplyPivotToShapes(*pivot_);
    RotateNormalsOfLayerZero(*pivot_);
}

bool FbxGeometry::AddShapeProperty(const char* name)
{
    if (!name)
        return false;
    // A property already there counts as success and keeps its value and flags; the zero below is
    // for a new one only.
    if (FindProperty(name, true).IsValid())
        return true;
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(this, FbxBuiltinDataType(FbxDataTypeIndex::Number), name, "");
    if (!p.IsValid())
        return false;
    p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    return p.SetDouble(0.0);
}

void FbxGeometry::RotateNormalsOfLayerZero(const FbxAffineMatrix44& pivot)
{
    // Each step may be missing: the layer, its normal element or the direct array. The function
    // then does nothing.
    Layer* layer = GetLayer(0);
    LayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
    FbxLayerDataArray* direct = normals ? normals->GetDirectArray() : nullptr;
    if (!direct)
        return;
    // Rotation only: the Euler angles of the pivot without its scaling.
    FbxAffineMatrix44 rotation;
    // The translation is left out as well, since TransformPoint would otherwise add it to what is
    // a direction.
    rotation.SetRotation(pivot.GetRotation());
    const int32_t count = direct->GetCount();
    // The lock taken here has to be given back by ReleasePointer at the end; the early return
    // below is for a lock that was not obtained.
    FbxDouble4* values = direct->AcquireVec4Pointer(FbxLayerDataArray::kReadWriteLock);
    if (!values)
        return;
    for (int32_t i = 0; i < count; ++i) {
        FbxVec4 n = rotation.TransformPoint(FbxVec4(values[i][0], values[i][1], values[i][2], values[i][3]));
        values[i] = FbxDouble4{{n[0], n[1], n[2], n[3]}};
    }
    void* p = values;
    // ReleasePointer takes the address of the pointer as void**, hence the untyped copy, and a
    // type that matches the four-component access above.
    direct->ReleasePointer(&p, FbxValueType::Vector4);
}
