// Skins, clusters, vertex-cache deformers, bind and rest poses and caches. Their relations
// (cluster to skin, skin to geometry, bone to cluster, nodes of a pose's entries through ids)
// are connections or ids; nothing here changes the scene being written.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "fileio/fbx/weighted_map_records.h"
#include "foundation/matrix.h"
#include "geometry/conversion/weighted_mapping.h"
#include "object/object_filter.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/node/node.h"

#include <vector>

// Turns one skin, cluster, cache deformer, weighted map, pose or cache into a record on the field
// stream. The kind picks the writer, and where that writer casts, the object's own class is tested
// first; an object that fails the test, or any other kind, falls through to WriteRowRecord. The
// writers share one shape: WriteObjectHeader, a block holding version, properties and data, then
// the closing of the block and of the record. A false result from the header stops the writer
// before it opens a block, so nothing is left for it to close.
bool Fbx7FileWriter::WriteDeformerObject(FbxObject* object, fbx7::ObjectKind kind)
{
    using K = fbx7::ObjectKind;
    switch (kind) {
    case K::Skin:
        if (object->Is<FbxSkin>())
            return WriteSkin(static_cast<FbxSkin*>(object));
        break;
    case K::Cluster:
        if (object->Is<FbxCluster>())
            return WriteCluster(static_cast<FbxCluster*>(object));
        break;
    case K::Pose:
        if (object->Is<FbxPose>())
            return WritePose(static_cast<FbxPose*>(object));
        break;
    case K::VertexCacheDeformer:
        return WriteVersionedRecord(object, fbx7::kDeformer);
    case K::Cache:
        return WriteVersionedRecord(object, fbx7::kCache);
    case K::GeometryWeightedMap:
        if (object->Is<FbxGeometryWeightedMap>())
            return WriteGeometryWeightedMap(object);
        break;
    default:
        break;
    }
    return WriteRowRecord(object);
}

// Reads exactly 16 doubles from values. Callers pass DataConst() of a getter's result in the same
// statement, which keeps a matrix returned by value alive until this call has finished.
void Fbx7FileWriter::WriteMatrixField(const char* name, const double* values)
{
    stream_->BeginWriteField(name);
    stream_->WriteDoubleArray(16, values);
    stream_->EndWriteField();
}

// Enough for kinds whose content is all in their properties. It uses nothing beyond FbxObject,
// which is why the dispatcher calls it without a class test.
bool Fbx7FileWriter::WriteVersionedRecord(FbxObject* object, const char* recordName)
{
    if (!WriteObjectHeader(object, recordName, object->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(object);
    // The block closes before the field: the field is the record that WriteObjectHeader left open.
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Returns false only when the header was refused. Optional parts that are left out below do not
// count as failure.
bool Fbx7FileWriter::WriteSkin(FbxSkin* skin)
{
    if (!WriteObjectHeader(skin, fbx7::kDeformer, skin->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 101);
    WriteObjectPropertiesReported(skin);
    stream_->WriteDoubleField(fbx7::kLinkDeformAcuracy, skin->GetDeformAccuracy());
    // Skinning types and blend weights came with the versions after 2011.
    if (FbxFileVersionFromName(GetExportVersion().CStr()) > 201100) {
        const int32_t type = skin->GetSkinningType();
        // A type without a name leaves out this field alone; the indexes below are still written.
        if (const char* name = FbxSkin::SkinningTypeName(type))
            stream_->WriteStringField(fbx7::kSkinningType, name);
        const int32_t count = skin->GetControlPointIndicesCount();
        if (count > 0) {
            stream_->BeginWriteField(fbx7::kIndexes);
            stream_->WriteIntArray(count, skin->GetControlPointIndices());
            stream_->EndWriteField();
            // Blend weights share count with the indexes, so weight i belongs to index i. Other
            // skinning types write the indexes alone.
            if (type == FbxSkin::kSkinningBlend) {
                stream_->BeginWriteField(fbx7::kBlendWeights);
                stream_->WriteDoubleArray(count, skin->GetControlPointBlendWeights());
                stream_->EndWriteField();
            }
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Fields go out in a fixed order: mode, user data, influences, then matrices. Those that depend on
// a name, a count or a set flag are skipped when it is missing.
bool Fbx7FileWriter::WriteCluster(FbxCluster* cluster)
{
    if (!WriteObjectHeader(cluster, fbx7::kDeformer, cluster->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(cluster);
    if (const char* mode = FbxCluster::LinkModeName(cluster->GetLinkMode()))
        stream_->WriteStringField(fbx7::kMode, mode);
    // One field carries two strings, the id first and the data second, and it is written for every
    // cluster.
    stream_->BeginWriteField(fbx7::kUserData);
    stream_->WriteStringValue(cluster->GetUserDataId());
    stream_->WriteStringValue(cluster->GetUserData());
    stream_->EndWriteField();
    // A single count serves both arrays, which pairs weight i with index i. A cluster that
    // influences no points gets neither field, though its matrices still follow.
    const int32_t count = cluster->GetControlPointIndexCount();
    if (count > 0) {
        stream_->BeginWriteField(fbx7::kIndexes);
        stream_->WriteIntArray(count, cluster->GetControlPointIndices());
        stream_->EndWriteField();
        stream_->BeginWriteField(fbx7::kWeights);
        stream_->WriteDoubleArray(count, cluster->GetControlPointWeights());
        stream_->EndWriteField();
    }
    // The transform and associate-model matrices travel relative to the link; the others go
    // out with the values they were set or read with.
    WriteMatrixField(fbx7::kTransform, cluster->GetTransformMatrixForFile().DataConst());
    WriteMatrixField(fbx7::kTransformLink, cluster->GetTransformLinkMatrixAsStored().DataConst());
    if (cluster->IsTransformAssociateModelSet())
        WriteMatrixField(fbx7::kTransformAssociateModel, cluster->GetTransformAssociateModelMatrix().DataConst());
    const FbxPropertyRef reference = cluster->FindProperty("SrcModelReference", true);
    const FbxObjectFilter isNode = FbxObjectFilter::ByClass(FbxNode::ClassId);
    // A valid property is not enough: it must also have a node as its first source, otherwise the
    // whole sub-record is left out.
    if (reference.IsValid() && reference.SourceObjectAt(isNode, 0)) {
        stream_->BeginWriteField(fbx7::kAssociateModel);
        // The nested block gives the associate model its own scope, since its matrix goes under
        // the same kTransform name as the cluster's matrix above.
        stream_->BeginWriteBlock();
        WriteMatrixField(fbx7::kTransform, cluster->GetAssociateModelMatrixForFile().DataConst());
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    if (cluster->IsTransformParentSet())
        WriteMatrixField(fbx7::kTransformParent, cluster->GetTransformParentMatrixAsStored().DataConst());
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The static_cast relies on the class test in WriteDeformerObject, so a new caller has to make the
// same test first.
bool Fbx7FileWriter::WriteGeometryWeightedMap(FbxObject* object)
{
    const FbxWeightedMapping* mapping = static_cast<FbxGeometryWeightedMap*>(object)->GetValues();
    if (!WriteObjectHeader(object, fbx7::kGeometryWeightedMap, object->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    FbxWriteWeightedMappingFields(*stream_, mapping);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The null test comes first in the condition, so the subtype name is not asked of a null pose.
bool Fbx7FileWriter::WritePose(FbxPose* pose)
{
    if (!pose || !WriteObjectHeader(pose, fbx7::kPose, pose->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    const bool bind = pose->IsBindPose();
    stream_->WriteStringField(fbx7::kType, bind ? fbx7::kBindPose : fbx7::kRestPose);
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(pose);
    // An entry always has its node; one that lost it would name the root node (id 0) instead.
    std::vector<int32_t> entries;
    for (int32_t i = 0, n = pose->GetCount(); i < n; ++i)
        if (pose->GetNode(i))
            entries.push_back(i);
    // Counting the filtered list keeps this number equal to the records that follow. With five
    // entries of which entry 2 has no node, the list is 0, 1, 3, 4 and the count is 4.
    stream_->WriteIntField(fbx7::kNbPoseNodes, static_cast<int32_t>(entries.size()));
    // Here i is the entry's index in the pose, not its position in the list, so node, matrix and
    // local flag come from the same entry.
    for (int32_t i : entries) {
        stream_->BeginWriteField(fbx7::kPoseNode);
        stream_->BeginWriteBlock();
        stream_->WriteInt64Field(fbx7::kNode, ObjectId(pose->GetNode(i)));
        const FbxMatrix44 matrix = pose->GetMatrix(i);
        stream_->BeginWriteField(fbx7::kMatrix);
        stream_->WriteDoubleArray(16, matrix.DataConst());
        stream_->EndWriteField();
        // Only rest poses say whether a matrix is local; a bind pose record has no such field.
        if (!bind)
            stream_->WriteIntField(fbx7::kLocal, pose->IsLocalMatrix(i) ? 1 : 0);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
