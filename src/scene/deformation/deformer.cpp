/*
 * Gives deformers their shared defaults: construction state, a type code found by class tests, a
 * clone without sub-objects, and the step that enters an original and its clone in a clone map.
 */
#include "scene/deformation/deformer.h"

#include "scene/deformation/blend_shape.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"

FBX_OBJECT_IMPLEMENT(FbxDeformer);

void FbxDeformer::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    // Starts false even when a source is given; the source's value is not taken over here.
    multiLayer_ = false;
}

int32_t FbxDeformer::GetDeformerType() const
{
    if (Is<FbxSkin>())
        return kTypeSkin;
    if (Is<FbxBlendShape>())
        return kTypeBlendShape;
    if (Is<FbxVertexCacheDeformer>())
        return kTypeVertexCache;
    return kTypeUnknown;
}

FbxObject* FbxDeformer::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* /*map*/) const
{
    // The qualified name bypasses virtual dispatch: a plain two-argument call would reach this
    // class's override, which forwards back here, and recurse without end.
    return FbxObject::Clone(cloneType, container);
}

void FbxDeformer::RecordClone(FbxCloneMap* map, FbxObject* original, FbxObject* clone)
{
    // Without a map, recording is a silent no-op, so callers can pass their map on unchecked.
    if (!map || !original || !clone)
        return;
    FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources,
                                                 FbxCloneRecord::kConnectExternalDestinations, 0);
    record.clone = clone;
    FbxCloneMap::InsertResult result = map->Insert(original, record);
    // An entry made earlier keeps its policies and takes the new clone.
    if (result.node && !result.inserted)
        result.node->pair.value.clone = clone;
}
