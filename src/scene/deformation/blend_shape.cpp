/*
 * Ties blend shape channels to the geometry they deform purely through connections: channels are
 * sources of the deformer's root property and the geometry is a destination. No channel list or
 * geometry pointer is stored, so lookups scan the links by class on each call. Copy and a
 * reference Clone both empty the target first, then fill it with duplicated channels, disposing of
 * one that cannot be linked.
 */
#include "scene/deformation/blend_shape.h"

#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/shape.h"
#include "scene/node/node_attribute.h"

FBX_OBJECT_IMPLEMENT(FbxBlendShape);

FbxTextList* FbxBlendShape::GetTypeFlags() const
{
    const char* flags[] = {"Deformer"};
    return FbxNewTypeFlags(flags, 1);
}

bool FbxBlendShape::SetGeometry(FbxGeometry* geometry)
{
    FbxGeometry* current = GetGeometry();
    if (current == geometry)
        return true;
    // The old link goes first because GetGeometry returns the first geometry it meets and could
    // otherwise still report the old one. If linking then fails, the deformer is left without a
    // geometry.
    if (current)
        RootProperty().UnlinkDestination(current);
    return geometry ? RootProperty().LinkDestination(geometry) : true;
}

FbxGeometry* FbxBlendShape::GetGeometry() const
{
    for (int32_t i = 0; i < DestinationObjectCount(); ++i) {
        FbxObject* o = DestinationObjectAt(i);
        if (o && o->Is<FbxGeometry>())
            return static_cast<FbxGeometry*>(o);
    }
    return nullptr;
}

bool FbxBlendShape::AddBlendShapeChannel(FbxBlendShapeChannel* channel)
{
    return channel && RootProperty().LinkSource(channel);
}

FbxBlendShapeChannel* FbxBlendShape::RemoveBlendShapeChannel(FbxBlendShapeChannel* channel)
{
    // The returned channel still exists, merely unlinked; null means that nothing was removed.
    return channel && RootProperty().UnlinkSource(channel) ? channel : nullptr;
}

int32_t FbxBlendShape::GetBlendShapeChannelCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < SourceObjectCount(); ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxBlendShapeChannel>())
            ++count;
    }
    return count;
}

FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int32_t index) const
{
    if (index < 0)
        return nullptr;
    for (int32_t i = 0, seen = 0; i < SourceObjectCount(); ++i) {
        FbxObject* o = SourceObjectAt(i);
        // seen advances only for channels, because the class test comes first in the condition.
        // With sources channel, other, channel, index 1 is found at i = 2.
        if (o && o->Is<FbxBlendShapeChannel>() && seen++ == index)
            return static_cast<FbxBlendShapeChannel*>(o);
    }
    return nullptr;
}

void FbxBlendShape::RemoveAllChannels()
{
    // Runs backwards because an unlinked source closes its gap: going forward, the next channel
    // would slide into the current slot and be skipped.
    for (int32_t i = SourceObjectCount() - 1; i >= 0; --i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxBlendShapeChannel>())
            RootProperty().UnlinkSource(o);
    }
}

FbxObject& FbxBlendShape::Copy(const FbxObject& source)
{
    // Copying onto itself must stop here, since RemoveAllChannels would strip the very channels to
    // be copied.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxBlendShape&>(source);
    RemoveAllChannels();
    ParentClass::Copy(source);
    for (int32_t i = 0, n = other.GetBlendShapeChannelCount(); i < n; ++i) {
        FbxBlendShapeChannel* original = other.GetBlendShapeChannel(i);
        FbxBlendShapeChannel* channel = original ? FbxBlendShapeChannel::Create(OwningManager(), "") : nullptr;
        if (!channel)
            continue;
        channel->Copy(*original);
        if (!AddBlendShapeChannel(channel))
            channel->Dispose();
    }
    return *this;
}

FbxObject* FbxBlendShape::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxObject* FbxBlendShape::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const
{
    if (cloneType != FbxCloneReference)
        return ParentClass::Clone(cloneType, container);
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    // The object is created from a runtime class id, so its type is confirmed before the cast
    // below.
    if (!made->Is<FbxBlendShape>()) {
        made->Dispose();
        return nullptr;
    }
    auto* clone = static_cast<FbxBlendShape*>(made);
    clone->RemoveAllChannels();
    // The base Copy is named explicitly: FbxBlendShape::Copy would already duplicate the channels,
    // and the loop below would add a second set.
    clone->FbxObject::Copy(*this);
    for (int32_t i = 0, n = GetBlendShapeChannelCount(); i < n; ++i) {
        const FbxBlendShapeChannel* channel = GetBlendShapeChannel(i);
        FbxObject* cloned = channel ? channel->Clone(FbxCloneReference, container, map) : nullptr;
        if (!cloned)
            continue;
        if (clone->AddBlendShapeChannel(static_cast<FbxBlendShapeChannel*>(cloned))) {
            FbxRecordClone(map, channel, cloned);
        } else {
            // The map entry is dropped before the clone is disposed of, so the map does not keep a
            // pointer to a dead object.
            FbxForgetClone(map, channel, cloned);
            cloned->Dispose();
        }
    }
    return clone;
}
