/*
 * Gives sub-deformers their default state, a type code found by testing the object's class, and a
 * plain object clone.
 */
#include "scene/deformation/sub_deformer.h"

#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"

FBX_OBJECT_IMPLEMENT(FbxSubDeformer);

void FbxSubDeformer::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    multiLayer_ = false;
}

int32_t FbxSubDeformer::GetSubDeformerType() const
{
    if (Is<FbxCluster>())
        return kTypeCluster;
    if (Is<FbxBlendShapeChannel>())
        return kTypeBlendShapeChannel;
    return kTypeUnknown;
}

FbxObject* FbxSubDeformer::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* /*map*/) const
{
    // Qualified because this class's own two-argument Clone forwards here and would recurse
    // without end.
    return FbxObject::Clone(cloneType, container);
}
