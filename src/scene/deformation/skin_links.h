#pragma once
// What the pose code reads of skins: the clusters of a skin (its FbxCluster sources, in
// connection order), the link node of a cluster (its first FbxNode source) and the two matrices
// a cluster recorded at bind time. Kept apart so that the bind-pose check and the creation of
// missing bind poses walk skins the same way.

#include "foundation/matrix.h"
#include "object/object.h"
#include "object/object_filter.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/node/node.h"

#include <cstdint>

inline int32_t FbxSkinLinkClusterCount(const FbxSkin* skin)
{
    return skin ? skin->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxCluster::ClassId)) : 0;
}

// Null out of range.
inline FbxCluster* FbxSkinLinkClusterAt(const FbxSkin* skin, int32_t index)
{
    if (!skin || index < 0)
        return nullptr;
    return static_cast<FbxCluster*>(
        skin->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxCluster::ClassId), index));
}

inline FbxNode* FbxSkinLinkNode(const FbxCluster* cluster)
{
    if (!cluster)
        return nullptr;
    return static_cast<FbxNode*>(cluster->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxNode::ClassId), 0));
}

// The cluster's "Transform" and "TransformLink" matrices; a cluster class that records no
// matrices answers identity for both, as a cluster does before any is set.
template <class Cluster>
void FbxSkinLinkMatrices(Cluster* cluster, FbxAffineMatrix44& transform, FbxAffineMatrix44& transformLink)
{
    transform.SetIdentity();
    transformLink.SetIdentity();
    if constexpr (requires(Cluster* c, FbxAffineMatrix44& m) {
                      c->GetTransformMatrix(m);
                      c->GetTransformLinkMatrix(m);
                  }) {
        if (cluster) {
            cluster->GetTransformMatrix(transform);
            cluster->GetTransformLinkMatrix(transformLink);
        }
    }
}
