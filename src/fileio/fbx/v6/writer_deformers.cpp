// Fbx6FileWriter: skins, clusters, vertex-cache deformers, geometry weighted maps, constraints
// and characters, control-set plugs, and bind and rest poses of the "Objects" section. Their
// relations (skin to geometry, cluster to skin and link node, constraint sources, character
// links to their nodes) are connections; nothing here changes the scene being written.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "fileio/fbx/v7/character_records.h"
#include "fileio/fbx/weighted_map_records.h"
#include "foundation/matrix.h"
#include "geometry/conversion/weighted_mapping.h"
#include "object/object_filter.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/node/node.h"
#include "scene/scene.h"

namespace {

// Writes one field that holds a 4x4 matrix as 16 doubles in storage order. The count is fixed and
// nothing is checked, so values must point at 16 readable doubles.
void WriteMatrix(FbxFieldStream& s, const char* name, const double* values)
{
    s.BeginWriteField(name);
    s.WriteDoubleValues(values, 16);
    s.EndWriteField();
}

// A property the object lacks reads as false: the validity test comes first and keeps GetBool from
// running on an invalid reference. A missing "LockPick" is therefore written as 0 instead of
// stopping the record.
bool BoolProperty(const FbxObject* object, const char* name)
{
    const FbxPropertyRef p = object->FindProperty(name);
    return p.IsValid() && p.GetBool();
}

// Links of this character version and later are unknown to FBX 6.
constexpr int32_t kFirstUnwrittenLinkVersion = 2016500;

} // namespace

// ---- Deformers -----------------------------------------------------------------------------

bool Fbx6FileWriter::WriteSkin(FbxObject* object, const Fbx6ObjectStep& step)
{
    // The class test comes first, so an object of another class gets no header. A successful
    // header leaves its field open, which is why the EndWriteField below has no BeginWriteField in
    // this method; after a failed header nothing may be closed.
    if (!object->Is<FbxSkin>() || !WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, 100);
    WriteObjectPropertiesReported(object);
    stream_->WriteDoubleField(fbx6::kLinkDeformAcuracy, static_cast<FbxSkin*>(object)->GetDeformAccuracy());
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Uses the same framing as WriteSkin and leaves the cluster's own fields to WriteClusterContents,
// whose result can be dropped because it returns true on every path.
bool Fbx6FileWriter::WriteCluster(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!object->Is<FbxCluster>() || !WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, 100);
    WriteObjectPropertiesReported(object);
    (void)WriteClusterContents(static_cast<FbxCluster*>(object));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Writes into the block the caller has already opened, so it must run between BeginWriteBlock and
// EndWriteBlock of the cluster record.
bool Fbx6FileWriter::WriteClusterContents(FbxCluster* cluster)
{
    // A link mode without a name leaves the field out altogether instead of writing an empty
    // string.
    if (const char* mode = FbxCluster::LinkModeName(cluster->GetLinkMode()))
        stream_->WriteStringField(fbx6::kMode, mode);
    // One field with two string values, told apart only by position: first the id, then the data.
    stream_->BeginWriteField(fbx6::kUserData);
    stream_->WriteStringValue(cluster->GetUserDataId());
    stream_->WriteStringValue(cluster->GetUserData());
    stream_->EndWriteField();
    // Both records also when empty: the weights count is the index count.
    const int32_t count = cluster->GetControlPointIndexCount();
    // Index and weight belong together by position. Indices 4, 7, 9 with weights 0.5, 0.5, 1.0
    // give two fields of three values, where the third pair binds point 9 with weight 1.0. A null
    // array skips its own loop only and leaves that field empty.
    const int32_t* indices = cluster->GetControlPointIndices();
    const double* weights = cluster->GetControlPointWeights();
    stream_->BeginWriteField(fbx6::kIndexes);
    for (int32_t i = 0; i < count && indices; ++i)
        stream_->WriteIntValue(indices[i]);
    stream_->EndWriteField();
    stream_->BeginWriteField(fbx6::kWeights);
    for (int32_t i = 0; i < count && weights; ++i)
        stream_->WriteDoubleValue(weights[i]);
    stream_->EndWriteField();
    // The transform and the associate-model matrix travel relative to the link.
    WriteMatrix(*stream_, fbx6::kTransform, cluster->GetTransformMatrixForFile().DataConst());
    // This matrix goes out as stored, while the transform above comes from a getter that prepares
    // it for the file. Exchanging the two kinds of getter would change what the numbers are
    // relative to.
    WriteMatrix(*stream_, fbx6::kTransformLink, cluster->GetTransformLinkMatrixAsStored().DataConst());
    const FbxPropertyRef reference = cluster->FindProperty("SrcModelReference", true);
    // The block needs both the property and at least one node connected to it. Only the matrix is
    // written here, not the name of that node.
    if (reference.IsValid() && reference.SourceObjectAt(FbxObjectFilter::ByClass(FbxNode::ClassId), 0)) {
        stream_->BeginWriteField(fbx6::kAssociateModel);
        stream_->BeginWriteBlock();
        // Reuses the field name of the cluster's own transform; only the enclosing block keeps the
        // two apart.
        WriteMatrix(*stream_, fbx6::kTransform, cluster->GetAssociateModelMatrixForFile().DataConst());
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    // Left out when unset, so a cluster without a parent matrix differs in the file from one whose
    // parent matrix is identity.
    if (cluster->IsTransformParentSet())
        WriteMatrix(*stream_, fbx6::kTransformParent, cluster->GetTransformParentMatrixAsStored().DataConst());
    return true;
}

// ---- Geometry weighted maps ----------------------------------------------------------------

bool Fbx6FileWriter::WriteGeometryWeightedMap(FbxObject* object, const Fbx6ObjectStep& step)
{
    // Unlike skins and clusters, this record gets no property block: the version and the mapping
    // are its whole content.
    if (!object->Is<FbxGeometryWeightedMap>() || !WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    WriteGeometryWeightedMapContents(static_cast<FbxGeometryWeightedMap*>(object));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

void Fbx6FileWriter::WriteGeometryWeightedMapContents(FbxGeometryWeightedMap* map)
{
    const FbxWeightedMapping* mapping = map->GetValues();
    stream_->WriteIntField(fbx6::kVersion, 100);
    FbxWriteWeightedMappingFields(*stream_, mapping);
}

// ---- Constraints and characters ------------------------------------------------------------

bool Fbx6FileWriter::WriteConstraintRecord(FbxObject* object, const Fbx6ObjectStep&)
{
    // Adapts WriteConstraint to the signature of the step table. The step is unused because the
    // record name is fixed, and document_ is set only while WriteAll runs.
    return object->Is<FbxConstraint>() && WriteConstraint(static_cast<FbxConstraint*>(object), document_);
}

// Every constraint gets the type, the layer flag and the property block. Characters and parent
// constraints with a source add fields of their own; other types end after the properties.
bool Fbx6FileWriter::WriteConstraint(FbxConstraint* constraint, FbxDocument* scene)
{
    if (!WriteObjectHeader(constraint, fbx6::kConstraint))
        return false;
    const char* subType = constraint->GetFbxSubTypeName();
    stream_->BeginWriteBlock();
    stream_->WriteStringField(fbx6::kType, subType ? subType : "");
    stream_->WriteIntField(fbx6::kMultiLayer, 0);
    WriteObjectPropertiesReported(constraint);
    // The casts below rest on this value alone, so a class must report the type that matches it.
    const int32_t type = constraint->GetConstraintType();
    if (type == FbxConstraint::eCharacter) {
        auto* character = static_cast<FbxCharacter*>(constraint);
        stream_->WriteIntField(fbx7::kCharCharacterize, BoolProperty(character, "Characterize") ? 1 : 0);
        stream_->WriteIntField(fbx7::kCharLockXForm, BoolProperty(character, "LockXForm") ? 1 : 0);
        stream_->WriteIntField(fbx7::kCharLockPick, BoolProperty(character, "LockPick") ? 1 : 0);
        // The field and block are opened before the link is tested, so a single link that is not
        // written still leaves an empty block under its name. Group links behave differently: they
        // are skipped whole.
        for (const fbx7::CharacterSingleLink& single : fbx7::kCharacterSingleLinks) {
            stream_->BeginWriteField(single.record);
            stream_->BeginWriteBlock();
            WriteCharacterLink(character, single.linkId, scene);
            stream_->EndWriteBlock();
            stream_->EndWriteField();
        }
        for (const fbx7::CharacterGroupRecord& group : fbx7::kCharacterGroups) {
            stream_->BeginWriteField(group.record);
            stream_->BeginWriteBlock();
            WriteCharacterLinkGroup(character, group.group, scene);
            stream_->EndWriteBlock();
            stream_->EndWriteField();
        }
    } else if (type == FbxConstraint::eParent && constraint->GetConstraintSourceCount() > 0) {
        // Only source 0 is looked at: a constraint with three sources still writes one offset.
        // Without sources this branch is not entered, and neither the version nor the offset
        // appears.
        auto* parent = static_cast<FbxConstraintParent*>(constraint);
        const FbxObject* source = constraint->GetConstraintSource(0);
        const FbxVec4 r = parent->GetRotationOffset(source);
        const FbxVec4 t = parent->GetTranslationOffset(source);
        stream_->WriteIntField(fbx6::kVersion, 101);
        // Rotation comes first, then translation, then three zeros; the fourth vector components
        // are dropped. Rotation (0, 90, 0) with translation (1, 2, 3) becomes 0, 90, 0, 1, 2, 3,
        // 0, 0, 0.
        const double offset[9] = {r[0], r[1], r[2], t[0], t[1], t[2], 0.0, 0.0, 0.0};
        stream_->WriteDoubleValuesField(fbx6::kOffset, offset, 9);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

void Fbx6FileWriter::WriteCharacterLinkGroup(FbxCharacter* character, int32_t group, const FbxDocument* scene)
{
    for (int32_t i = 0, n = FbxCharacter::GetGroupLinkCount(group); i < n; ++i) {
        // i counts within the group, whereas id identifies the link on the character; the static
        // group queries take the first and the link record lookup the second.
        const int32_t id = FbxCharacter::GetGroupLinkId(group, i);
        // Both tests run before the field is opened, so a skipped link leaves no trace. The limit
        // itself is excluded: version 2016499 passes, 2016500 does not.
        if (FbxCharacter::GetGroupLinkVersion(group, i) >= kFirstUnwrittenLinkVersion ||
            !fbx7::CharacterLinkIsWritten(character->GetLinkRecord(id), scene))
            continue;
        const char* name = FbxCharacter::GetGroupLinkName(group, i);
        stream_->BeginWriteField(fbx7::kCharLink);
        stream_->WriteStringValue(name ? name : "");
        stream_->BeginWriteBlock();
        WriteCharacterLink(character, id, scene);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

// Tests the link again because the single-link caller opens its block without asking; for group
// links the test has already passed.
void Fbx6FileWriter::WriteCharacterLink(FbxCharacter* character, int32_t linkId, const FbxDocument* scene)
{
    const CharacterLinkRecord* link = character->GetLinkRecord(linkId);
    if (fbx7::CharacterLinkIsWritten(link, scene))
        fbx7::WriteCharacterLinkFields(*stream_, *link);
}

// ---- Control-set plugs ---------------------------------------------------------------------

void Fbx6FileWriter::WriteControlSetPlugs(FbxDocument*, const Fbx6ObjectStep& step)
{
    // The plugs come from scene_, not from the document argument. A document that is no scene
    // gives a count of 0, and a failed status ends the loop before the next plug.
    for (int32_t i = 0, n = scene_ ? scene_->ControlSetPlugCount() : 0; i < n && !StatusFailed(); ++i) {
        FbxObject* plug = static_cast<FbxObject*>(scene_->ControlSetPlugAt(i));
        // FirstWrite is asked last, so it is reached only by plugs that exist and are savable.
        if (plug && plug->TestFlags(FbxObjectFlagSavable) && FirstWrite(plug))
            (this->*step.write)(plug, step);
    }
}

// Begins like a constraint record, with type, layer flag and properties, but adds nothing after
// them and does not test the object's class.
bool Fbx6FileWriter::WriteControlSetPlug(FbxObject* plug, const Fbx6ObjectStep& step)
{
    if (!WriteObjectHeader(plug, step.recordName))
        return false;
    const char* subType = plug->GetFbxSubTypeName();
    stream_->BeginWriteBlock();
    stream_->WriteStringField(fbx6::kType, subType ? subType : "");
    stream_->WriteIntField(fbx6::kMultiLayer, 0);
    WriteObjectPropertiesReported(plug);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Bind and rest poses -------------------------------------------------------------------

void Fbx6FileWriter::WritePoses(FbxDocument*, const Fbx6ObjectStep& step)
{
    // Follows the same pattern as the plugs: no scene means no poses, and the savable test
    // precedes FirstWrite.
    for (int32_t i = 0, n = scene_ ? scene_->PoseCount() : 0; i < n && !StatusFailed(); ++i) {
        FbxObject* pose = static_cast<FbxObject*>(scene_->PoseAt(i));
        if (pose && pose->TestFlags(FbxObjectFlagSavable) && FirstWrite(pose))
            (this->*step.write)(pose, step);
    }
}

bool Fbx6FileWriter::WritePose(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!object->Is<FbxPose>() || !WriteObjectHeader(object, step.recordName))
        return false;
    auto* pose = static_cast<FbxPose*>(object);
    stream_->BeginWriteBlock();
    // There are just two outcomes, so a pose that is not a bind pose is written as a rest pose.
    stream_->WriteStringField(fbx6::kType, pose->IsBindPose() ? fbx6::kBindPose : fbx6::kRestPose);
    stream_->WriteIntField(fbx6::kVersion, 100);
    WriteObjectPropertiesReported(pose);
    WritePoseNodes(pose);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

void Fbx6FileWriter::WritePoseNodes(FbxPose* pose)
{
    const bool bind = pose->IsBindPose();
    const int32_t n = pose->GetCount();
    // The count is written ahead of the entries, and the loop writes one entry for each index.
    // Skipping an entry below would make the two disagree.
    stream_->WriteIntField(fbx6::kNbPoseNodes, n);
    for (int32_t i = 0; i < n; ++i) {
        // The whole name, as the node's "Model" record gives it: a node in a name space is
        // found by it.
        const FbxNode* node = pose->GetNode(i);
        // An entry without a node gets the bare model prefix as its name, which keeps the number
        // of entries equal to the count.
        const FbxText name = node ? node->NameWithPrefix() : FbxText(fbx6::kModelNamePrefix);
        stream_->BeginWriteField(fbx6::kPoseNode);
        stream_->BeginWriteBlock();
        stream_->WriteTextField(fbx6::kPoseNodeNode, name);
        WriteMatrix(*stream_, fbx6::kMatrix, pose->GetMatrix(i).DataConst());
        // Only rest poses say whether each matrix is local; in a bind pose the field is absent,
        // not 0.
        if (!bind)
            stream_->WriteIntField(fbx6::kLocal, pose->IsLocalMatrix(i) ? 1 : 0);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}
