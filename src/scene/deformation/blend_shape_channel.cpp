#include "scene/deformation/blend_shape_channel.h"

#include "scene/deformation/blend_shape.h"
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
    int32_t count = 0;
    for (int32_t i = 0; i < SourceObjectCount(); ++i)
        if (AsShape(SourceObjectAt(i)))
            ++count;
    return count;
}

FbxShape* FbxBlendShapeChannel::GetTargetShape(int32_t index) const
{
    if (index < 0)
        return nullptr;
    for (int32_t i = 0, seen = 0; i < SourceObjectCount(); ++i)
        if (FbxShape* shape = AsShape(SourceObjectAt(i)); shape && seen++ == index)
            return shape;
    return nullptr;
}

int32_t FbxBlendShapeChannel::GetTargetShapeIndex(const FbxShape* shape) const
{
    int32_t found = -1;
    if (!shape)
        return found;
    for (int32_t i = 0, seen = 0; i < SourceObjectCount(); ++i) {
        FbxShape* target = AsShape(SourceObjectAt(i));
        if (!target)
            continue;
        if (target == shape)
            found = seen;
        ++seen;
    }
    return found;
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

int32_t FbxBlendShapeChannel::TargetIndexOfSourceEntry(int32_t sourceIndex) const
{
    int32_t index = 0;
    for (int32_t i = 0; i < sourceIndex && i < SourceObjectCount(); ++i)
        if (AsShape(SourceObjectAt(i)))
            ++index;
    return index;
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
            int32_t entry = -1;
            for (int32_t i = 0; i < SourceObjectCount() && entry < 0; ++i)
                if (SourceObjectAt(i) == shape)
                    entry = i;
            const int32_t index = entry >= 0 ? TargetIndexOfSourceEntry(entry) : -1;
            if (index >= 0 && index < fullWeights_.GetCount())
                fullWeights_.RemoveAt(index);
        } else if (fullWeights_.GetCount() < GetTargetShapeCount()) {
            // Joined by a plain connection: give it the default weight at its place.
            int32_t entry = -1;
            for (int32_t i = SourceObjectCount() - 1; i >= 0 && entry < 0; --i)
                if (SourceObjectAt(i) == shape)
                    entry = i;
            int32_t index = entry >= 0 ? TargetIndexOfSourceEntry(entry) : fullWeights_.GetCount();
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
