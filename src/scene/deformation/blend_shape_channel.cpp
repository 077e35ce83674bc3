#include "scene/deformation/blend_shape_channel.h"

#include "scene/deformation/blend_shape.h"
#include "object/object_filter.h"
#include "scene/geometry/shape.h"
#include "scene/node/node_attribute.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxBlendShapeChannel);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kAnimatable = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

enum Row : int32_t { DeformPercent, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"DeformPercent", -1, Type::Number, Kind::Number, {0.0}, nullptr, kAnimatable, nullptr},
};

FbxShape* AsShape(FbxObject* object)
{
    return object && object->Is<FbxShape>() ? static_cast<FbxShape*>(object) : nullptr;
}

FbxObjectFilter ShapeSources() { return FbxObjectFilter::ByClass(FbxShape::ClassId); }

// How often the shape is joined to the channel, counted on the shape's side (a few entries).
int32_t EdgesToChannel(const FbxShape* shape, const FbxBlendShapeChannel* channel)
{
    int32_t edges = 0;
    for (int32_t i = 0, n = shape->DestinationObjectCount(); i < n; ++i)
        if (shape->DestinationObjectAt(i) == channel)
            ++edges;
    return edges;
}

} // namespace

void FbxBlendShapeChannel::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    deformPercent = FbxPropertyT<double>(refs[DeformPercent]);
}

void FbxBlendShapeChannel::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    // An instance keeps following its source's percentage.
    if (!source)
        Clear();
}

FbxTextList* FbxBlendShapeChannel::GetTypeFlags() const
{
    const char* flags[] = {"SubDeformer"};
    return FbxNewTypeFlags(flags, 1);
}

void FbxBlendShapeChannel::Clear()
{
    deformPercent.Set(0.0);
    fullWeights_.ArrayFree();
    managingTargets_ = true;
    for (int32_t i = SourceObjectCount() - 1; i >= 0; --i)
        if (FbxShape* shape = AsShape(SourceObjectAt(i)))
            RootProperty().UnlinkSource(shape);
    managingTargets_ = false;
}

bool FbxBlendShapeChannel::SetBlendShapeDeformer(FbxBlendShape* blendShape)
{
    FbxBlendShape* current = GetBlendShapeDeformer();
    if (current == blendShape)
        return true;
    if (current)
        RootProperty().UnlinkDestination(current);
    return blendShape ? RootProperty().LinkDestination(blendShape) : true;
}

FbxBlendShape* FbxBlendShapeChannel::GetBlendShapeDeformer() const
{
    for (int32_t i = 0; i < DestinationObjectCount(); ++i) {
        FbxObject* o = DestinationObjectAt(i);
        if (o && o->Is<FbxBlendShape>())
            return static_cast<FbxBlendShape*>(o);
    }
    return nullptr;
}

bool FbxBlendShapeChannel::AddTargetShape(FbxShape* shape, double fullWeight)
{
    if (!shape)
        return false;
    if (fullWeights_.Add(fullWeight) < 0)
        return false;
    managingTargets_ = true;
    const bool linked = RootProperty().LinkSource(shape);
    managingTargets_ = false;
    // A refused connection must not leave a weight without its target.
    if (!linked)
        fullWeights_.RemoveAt(fullWeights_.GetCount() - 1);
    return linked;
}

FbxShape* FbxBlendShapeChannel::RemoveTargetShape(FbxShape* shape)
{
    if (!shape || GetTargetShapeIndex(shape) < 0)
        return nullptr;
    // The weight leaves with the connection (ConnectNotify), whoever disconnects it.
    return RootProperty().UnlinkSource(shape) ? shape : nullptr;
}

int32_t FbxBlendShapeChannel::GetTargetShapeCount() const
{
    return RootProperty().SourceObjectCount(ShapeSources());
}

FbxShape* FbxBlendShapeChannel::GetTargetShape(int32_t index) const
{
    if (index < 0)
        return nullptr;
    return AsShape(RootProperty().SourceObjectAt(ShapeSources(), index));
}

int32_t FbxBlendShapeChannel::GetTargetShapeIndex(const FbxShape* shape) const
{
    return shape ? FindTarget(shape, false) : -1;
}

double FbxBlendShapeChannel::GetTargetShapeFullWeight(int32_t index) const
{
    if (index < 0 || index >= GetTargetShapeCount())
        return 0.0;
    return index < fullWeights_.GetCount() ? fullWeights_[index] : kDefaultFullWeight;
}

bool FbxBlendShapeChannel::SetFullWeightsCount(int32_t count)
{
    if (count < 0)
        return false;
    if (count == 0) {
        fullWeights_.ArrayFree();
        return true;
    }
    return fullWeights_.Resize(count);
}

int32_t FbxBlendShapeChannel::FindTarget(const FbxShape* shape, bool first) const
{
    // The targets are a filtered view of the sources kept by the connections, so counting and
    // indexing them costs no walk. A shape joined once is looked for from both ends at once: a
    // file's targets arrive at the end and a teardown takes them from either end.
    const FbxPropertyRef& root = RootProperty();
    const FbxObjectFilter shapes = ShapeSources();
    const int32_t count = root.SourceObjectCount(shapes);
    if (first && EdgesToChannel(shape, this) > 1) {
        for (int32_t i = 0; i < count; ++i)
            if (root.SourceObjectAt(shapes, i) == shape)
                return i;
        return -1;
    }
    for (int32_t back = count - 1, front = 0; front <= back; --back, ++front) {
        if (root.SourceObjectAt(shapes, back) == shape)
            return back;
        if (root.SourceObjectAt(shapes, front) == shape) {
            // The last of several entries when asked for it: walk on from the back.
            if (!first && EdgesToChannel(shape, this) > 1)
                break;
            return front;
        }
    }
    for (int32_t i = count - 1; i >= 0; --i)
        if (root.SourceObjectAt(shapes, i) == shape)
            return i;
    return -1;
}

bool FbxBlendShapeChannel::ConnectNotify(const FbxConnectEvent& event)
{
    const bool keepInStep = !managingTargets_ && !FbxIsDestroyingAll() && event.source &&
                            event.destination && *event.destination == RootProperty() &&
                            (event.kind == FbxConnectEvent::ConnectAfter ||
                             event.kind == FbxConnectEvent::DisconnectBefore);
    FbxShape* shape = keepInStep ? AsShape(event.source->GetOwner()) : nullptr;
    if (shape && *event.source == shape->RootProperty()) {
        if (event.kind == FbxConnectEvent::DisconnectBefore) {
            // A caller's disconnect removes the first of duplicate entries.
            const int32_t index = FindTarget(shape, true);
            if (index >= 0 && index < fullWeights_.GetCount())
                fullWeights_.RemoveAt(index);
        } else if (fullWeights_.GetCount() < GetTargetShapeCount()) {
            // Joined by a plain connection: give it the default weight at its place (the last
            // entry of the shape is the new one).
            int32_t index = FindTarget(shape, false);
            if (index < 0)
                index = fullWeights_.GetCount();
            if (index > fullWeights_.GetCount())
                index = fullWeights_.GetCount();
            fullWeights_.InsertAt(index, kDefaultFullWeight);
        }
    }
    return ParentClass::ConnectNotify(event);
}

FbxObject& FbxBlendShapeChannel::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxBlendShapeChannel&>(source);
    Clear();
    ParentClass::Copy(source);
    deformPercent.Set(other.deformPercent.Get());
    int32_t copied = 0;
    for (int32_t i = 0, n = other.GetTargetShapeCount(); i < n; ++i) {
        FbxShape* original = other.GetTargetShape(i);
        FbxShape* shape = original ? FbxShape::Create(OwningManager(), "") : nullptr;
        if (!shape)
            continue;
        // The copy belongs to this channel only: it must not join the original's channel.
        shape->SetFlags(FbxObjectFlagCloning, true);
        shape->Copy(*original);
        shape->SetFlags(FbxObjectFlagCloning, false);
        if (AddTargetShape(shape, other.GetTargetShapeFullWeight(i)))
            ++copied;
        else
            shape->Dispose();
    }
    // The other's list as it stands, unless a target is missing here: then the weights that
    // AddTargetShape kept in step stay.
    if (copied == other.GetTargetShapeCount())
        fullWeights_.CopyFrom(other.fullWeights_);
    return *this;
}

FbxObject* FbxBlendShapeChannel::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxObject* FbxBlendShapeChannel::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const
{
    if (cloneType != FbxCloneReference)
        return ParentClass::Clone(cloneType, container);
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    if (!made->Is<FbxBlendShapeChannel>()) {
        made->Dispose();
        return nullptr;
    }
    auto* clone = static_cast<FbxBlendShapeChannel*>(made);
    clone->Clear();
    clone->FbxObject::Copy(*this);
    int32_t cloned = 0;
    for (int32_t i = 0, n = GetTargetShapeCount(); i < n; ++i) {
        const FbxShape* original = GetTargetShape(i);
        FbxObject* shape = original ? original->Clone(FbxCloneReference, container, map) : nullptr;
        if (!shape)
            continue;
        if (clone->AddTargetShape(static_cast<FbxShape*>(shape), GetTargetShapeFullWeight(i))) {
            FbxRecordClone(map, original, shape);
            ++cloned;
        } else {
            FbxForgetClone(map, original, shape);
            shape->Dispose();
        }
    }
    clone->deformPercent.Set(deformPercent.Get());
    // As in Copy: the whole list only when every target came along.
    if (cloned == GetTargetShapeCount())
        clone->fullWeights_.CopyFrom(fullWeights_);
    return clone;
}
