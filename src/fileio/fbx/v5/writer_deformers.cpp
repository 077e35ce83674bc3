// Fbx5FileWriter: bind and rest poses inside "SceneGenericPersistence", and the clusters of a
// geometry's skin as "Link" records inside its geometry block. Unlike FBX 6 records these carry
// no "Version" and no property block.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/matrix.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/node/node.h"
#include "scene/scene.h"

namespace {

// Writes a matrix as one field of 16 doubles, in the order they lie in memory. The pointer must
// lead to at least 16 values, as no length is passed.
void WriteMatrix(FbxFieldStream& s, const char* name, const double* values)
{
    s.BeginWriteField(name);
    s.WriteDoubleValues(values, 16);
    s.EndWriteField();
}

} // namespace

// Writes the scene's poses in list order, a null entry being skipped. Bind and rest poses share
// one layout, apart from the type text and a per-node local flag that only rest poses carry.
bool Fbx5FileWriter::WritePoses(FbxScene* scene)
{
    FbxFieldStream& s = *stream_;
    for (int32_t p = 0, count = scene->PoseCount(); p < count; ++p) {
        FbxPose* pose = scene->PoseAt(p);
        if (!pose)
            continue;
        const bool bind = pose->IsBindPose();
        s.BeginWriteField(fbx5::kPose);
        s.WriteTextValue(FbxText(fbx5::kPosePrefix) + pose->Name());
        s.BeginWriteBlock();
        s.WriteStringField(fbx5::kType, bind ? fbx5::kBindPose : fbx5::kRestPose);
        // The count is written ahead of the nodes, so the loop must give exactly that many
        // records. An entry whose node is null is therefore not skipped: its name is the model
        // prefix alone, and its matrix is still written.
        const int32_t n = pose->GetCount();
        s.WriteIntField(fbx5::kNbPoseNodes, n);
        for (int32_t i = 0; i < n; ++i) {
            // The whole current name, a name-space part included: readers find the node by it.
            const FbxNode* node = pose->GetNode(i);
            s.BeginWriteField(fbx5::kPoseNode);
            s.BeginWriteBlock();
            s.WriteTextField(fbx5::kPoseNodeNode, FbxText(fbx5::kModelPrefix) + (node ? node->Name() : ""));
            WriteMatrix(s, fbx5::kMatrix, pose->GetMatrix(i).DataConst());
            if (!bind)
                s.WriteIntField(fbx5::kLocal, pose->IsLocalMatrix(i) ? 1 : 0);
            s.EndWriteBlock();
            s.EndWriteField();
        }
        s.EndWriteBlock();
        s.EndWriteField();
    }
    return true;
}

// Returns false before anything is written when the cluster has no link node, so the caller can
// tell that no record was made. Otherwise it writes one complete record.
bool Fbx5FileWriter::WriteClusterLink(FbxCluster* cluster)
{
    FbxNode* linkNode = cluster->GetLink();
    if (!linkNode)
        return false;
    FbxFieldStream& s = *stream_;
    // Changes the cluster itself: the stored link name is brought up to the node's current name,
    // because the record below is headed by that stored name.
    cluster->SetLinkName(linkNode->Name());
    s.BeginWriteField(fbx5::kLink);
    s.WriteStringValue(cluster->GetLinkName());
    s.BeginWriteBlock();
    // A link mode without a name leaves the field out.
    if (const char* mode = FbxCluster::LinkModeName(cluster->GetLinkMode()))
        s.WriteStringField(fbx5::kMode, mode);
    // One field holds both strings, the id before the data.
    s.BeginWriteField(fbx5::kUserData);
    s.WriteStringValue(cluster->GetUserDataId());
    s.WriteStringValue(cluster->GetUserData());
    s.EndWriteField();
    const int32_t count = cluster->GetControlPointIndexCount();
    const int32_t* indices = cluster->GetControlPointIndices();
    const double* weights = cluster->GetControlPointWeights();
    // Indexes and weights are parallel lists: weight i belongs to index i, so neither loop may
    // skip an entry alone. A null array still leaves its field in the record, without values.
    s.BeginWriteField(fbx5::kIndexes);
    for (int32_t i = 0; i < count && indices; ++i)
        s.WriteIntValue(indices[i]);
    s.EndWriteField();
    s.BeginWriteField(fbx5::kWeights);
    for (int32_t i = 0; i < count && weights; ++i)
        s.WriteDoubleValue(weights[i]);
    s.EndWriteField();
    // The transform and the associate-model matrix travel relative to the link.
    WriteMatrix(s, fbx5::kTransform, cluster->GetTransformMatrixForFile().DataConst());
    WriteMatrix(s, fbx5::kTransformLink, cluster->GetTransformLinkMatrixAsStored().DataConst());
    // Optional: the block with the associated model's name and matrix appears only when such a
    // model is set.
    if (cluster->GetAssociateModel()) {
        s.BeginWriteField(fbx5::kAssociateModel);
        s.WriteStringValue(cluster->GetAssociateModelName());
        s.BeginWriteBlock();
        WriteMatrix(s, fbx5::kTransform, cluster->GetAssociateModelMatrixForFile().DataConst());
        s.EndWriteBlock();
        s.EndWriteField();
    }
    if (cluster->IsTransformParentSet())
        WriteMatrix(s, fbx5::kTransformParent, cluster->GetTransformParentMatrixAsStored().DataConst());
    s.EndWriteBlock();
    s.EndWriteField();
    return true;
}
