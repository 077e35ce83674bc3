#include "scene/geometry/shape.h"

#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node_attribute.h"

FBX_OBJECT_IMPLEMENT(FbxShape);

namespace {

template <class T>
T* FirstDestinationOf(const FbxObject* object)
{
    for (int32_t i = 0; i < object->DestinationObjectCount(); ++i) {
        FbxObject* o = object->DestinationObjectAt(i);
        if (o && o->Is<T>())
            return static_cast<T*>(o);
    }
    return nullptr;
}

} // namespace

FbxObject& FbxShape::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxShape&>(source);
    Reset();
    ParentClass::Copy(source);
    if (!TestFlags(FbxObjectFlagCloning))
        SetBlendShapeChannel(other.GetBlendShapeChannel());
    indices_.CopyFrom(other.indices_);
    return *this;
}

FbxObject* FbxShape::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxObject* FbxShape::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const
{
    if (cloneType != FbxCloneReference)
        return ParentClass::Clone(cloneType, container);
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    if (!made->Is<FbxShape>()) {
        made->Dispose();
        return nullptr;
    }
    // The clone joins no channel: whoever clones the channel connects it.
    made->SetFlags(FbxObjectFlagCloning, true);
    made->Copy(*this);
    made->SetFlags(FbxObjectFlagCloning, false);
    FbxRecordClone(map, this, made);
    return made;
}

FbxTextList* FbxShape::GetTypeFlags() const
{
    const char* flags[] = {"Shape"};
    return FbxNewTypeFlags(flags, 1);
}

bool FbxShape::ShrinkStorage()
{
    indices_.Resize(indices_.GetCount());
    return ParentClass::ShrinkStorage();
}

bool FbxShape::SetBlendShapeChannel(FbxBlendShapeChannel* channel)
{
    FbxBlendShapeChannel* current = GetBlendShapeChannel();
    if (channel == current)
        return true;
    if (current)
        RootProperty().UnlinkDestination(current);
    return channel ? channel->RootProperty().LinkSource(this) : true;
}

FbxBlendShapeChannel* FbxShape::GetBlendShapeChannel() const
{
    return FirstDestinationOf<FbxBlendShapeChannel>(this);
}

FbxGeometry* FbxShape::GetBaseGeometry() const
{
    FbxBlendShapeChannel* channel = GetBlendShapeChannel();
    FbxBlendShape* blendShape = channel ? FirstDestinationOf<FbxBlendShape>(channel) : nullptr;
    return blendShape ? FirstDestinationOf<FbxGeometry>(blendShape) : nullptr;
}

bool FbxShape::SetControlPointIndicesCount(int32_t count)
{
    return count >= 0 && indices_.Resize(count);
}

void FbxShape::AddControlPointIndex(int32_t index)
{
    if (index >= 0)
        indices_.Add(index);
}

void FbxShape::Reset()
{
    indices_.ArrayFree();
    if (FbxBlendShapeChannel* channel = GetBlendShapeChannel())
        RootProperty().UnlinkDestination(channel);
}

void FbxRecordClone(FbxCloneMap* map, const FbxObject* original, FbxObject* clone)
{
    if (!map || !original || !clone)
        return;
    FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources,
                                                 FbxCloneRecord::kConnectExternalDestinations, FbxCloneReference);
    record.clone = clone;
    FbxCloneMap::InsertResult result = map->Insert(const_cast<FbxObject*>(original), record);
    if (result.node && !result.inserted)
        result.node->pair.value.clone = clone;
}

void FbxForgetClone(FbxCloneMap* map, const FbxObject* original, const FbxObject* clone)
{
    FbxCloneMap::Node* entry = map && original ? map->Find(const_cast<FbxObject*>(original)) : nullptr;
    if (entry && entry->pair.value.clone == clone)
        entry->pair.value.clone = nullptr;
}
