// Fbx5FileReader: bind and rest poses of "SceneGenericPersistence", the "Link" clusters inside
// geometry blocks, and the skin, cluster and constraint records of the "Definitions" layout.
//
// Counts from the file only bound loops over records that are present.

#include "fileio/fbx/cluster_records.h"
#include "fileio/fbx/pose_nodes.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/matrix.h"
#include "manager/manager.h"
#include "object/property_ref.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/character.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_rotation.h"
#include "scene/deformation/constraint_scale.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Returns a pointer into name, so a temporary passed in must last until the result has been used.
// ReadLinkCluster also hands this function to ReadLinkClusterAssociate, which fixes its signature.
const char* AfterFirstScope(const char* name)
{
    const char* scope = name ? std::strstr(name, fbx5::kNameSeparator) : nullptr;
    return scope ? scope + 2 : (name ? name : "");
}

// Bind and rest poses become FbxPose objects, told apart by a flag. Character poses go to
// ReadCharacterPoseRecord, and kOther is skipped.
enum class PoseKind { kBind, kRest, kCharacter, kOther };

// Compares the whole text, so an empty or unknown type gives kOther. The text comes from the type
// field of a pose block, or from the record's subtype in the "Definitions" layout.
PoseKind KindOf(const FbxText& type)
{
    if (type == fbx5::kBindPose)
        return PoseKind::kBind;
    if (type == fbx5::kRestPose)
        return PoseKind::kRest;
    if (type == fbx5::kCharacterPose)
        return PoseKind::kCharacter;
    return PoseKind::kOther;
}

} // namespace

// ---- "SceneGenericPersistence" -----------------------------------------------------------------

void Fbx5FileReader::ReadSceneGenericPersistence(FbxScene* scene)
{
    // Pose entries find their nodes by name, so the models must have been read and registered
    // before this runs; ReadScene calls it after them.
    FbxFieldStream* s = stream_;
    if (!s || !s->FindField(fbx5::kSceneGenericPersistence))
        return;
    if (s->EnterBlock()) {
        // The character-pose pass takes the bind and rest poses too; what it leaves is read
        // as plain poses.
        if (!OptionBool(fbx5::kCharacterImportOption, true) || !ReadCharacterPoses(scene))
            (void)ReadPoses(scene);
        // The scene information the block ends with.
        s->RewindBlock();
        // Looked up from the start of the block, because the pose loops have run through it until
        // no pose record was left. The document information is replaced just when the block holds
        // one.
        if (FbxDocumentInfo* info = ReadSceneInfoField())
            scene->SetDocumentInfo(info);
        s->LeaveBlock();
    }
    s->EndField();
}

// ---- Poses -------------------------------------------------------------------------------------

bool Fbx5FileReader::ReadPoses(FbxScene* scene)
{
    // Used when character import is off, or after ReadCharacterPoses has returned false. Poses
    // that are neither bind nor rest are passed over.
    FbxFieldStream* s = stream_;
    while (s->FindField(fbx5::kPose)) {
        // The name is a value of the record itself and is taken before its block is entered. A
        // record without values gives an empty name.
        const FbxText name(AfterFirstScope(s->RemainingValueCount() > 0 ? s->ReadStringValue() : ""));
        if (s->EnterBlock()) {
            const PoseKind kind = KindOf(FbxText(s->ReadStringField(fbx5::kType, "")));
            if (kind == PoseKind::kBind || kind == PoseKind::kRest) {
                if (FbxPose* pose = FbxPose::Create(&GetManager(), name.CStr())) {
                    pose->SetIsBindPose(kind == PoseKind::kBind);
                    // The nodes are filled in first, then the scene takes the pose. A pose the
                    // scene refuses has no owner and is disposed of here.
                    if (!ReadPoseNodes(pose, kind == PoseKind::kBind) || !scene->AddPose(pose))
                        pose->Dispose();
                }
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    return true;
}

bool Fbx5FileReader::ReadCharacterPoses(FbxScene* scene)
{
    FbxFieldStream* s = stream_;
    // Becomes false as soon as a bind or rest pose turns up, even one that was read and added. It
    // tells ReadSceneGenericPersistence to run ReadPoses afterwards and is not a failure.
    bool result = true;
    while (s->FindField(fbx5::kPose)) {
        const FbxText name(AfterFirstScope(s->RemainingValueCount() > 0 ? s->ReadStringValue() : ""));
        if (s->EnterBlock()) {
            const PoseKind kind = KindOf(FbxText(s->ReadStringField(fbx5::kType, "")));
            if (kind == PoseKind::kBind || kind == PoseKind::kRest) {
                result = false;
                if (FbxPose* pose = FbxPose::Create(&GetManager(), name.CStr())) {
                    pose->SetIsBindPose(kind == PoseKind::kBind);
                    if (!ReadPoseNodes(pose, kind == PoseKind::kBind) || !scene->AddPose(pose))
                        pose->Dispose();
                }
            }
            if (kind == PoseKind::kCharacter)
                ReadCharacterPoseRecord(scene, name.CStr());
            s->LeaveBlock();
        }
        s->EndField();
    }
    return result;
}

bool Fbx5FileReader::ReadPoseNodes(FbxPose* pose, bool bindPose)
{
    // sizeof counts the terminating zero, hence the minus one: a prefix of seven letters has a
    // size of 8.
    constexpr size_t kPrefixLength = sizeof(fbx5::kModelPrefix) - 1;
    ReadPoseNodeRecords(stream_, pose, bindPose, [&](const char* name) -> FbxNode* {
        // The version-5 layout registers models under their own names, while pose entries
        // name them with the class prefix: without the prefix the entry is found.
        FbxObject* object = FindObjectByName(name);
        // The name is tried as written first, which fits the "Definitions" layout, where models
        // are registered with their qualified names. The shortened form is the second try.
        if (!object && std::strncmp(name, fbx5::kModelPrefix, kPrefixLength) == 0)
            object = FindObjectByName(name + kPrefixLength);
        // The name table also holds materials, textures, videos and deformers, so the type is
        // checked before the cast. A null result tells the helper that no node has this name.
        return object && object->Is<FbxNode>() ? static_cast<FbxNode*>(object) : nullptr;
    });
    return true;
}

// ---- "Link" clusters inside a geometry ----------------------------------------------------------

bool Fbx5FileReader::ReadSkinLinks(FbxGeometry* geometry)
{
    // Turns the geometry's link records into clusters of one skin. A link that can't be used is
    // dropped and the loop goes on, so the method returns true in every case.
    FbxFieldStream* s = stream_;
    if (!geometry || !s || !OptionBool(fbx5::kLinkImportOption, true))
        return true;
    // New clusters and skins are created in the document that holds the geometry; a geometry
    // outside any document gets them from the manager.
    FbxObject* container = geometry->GetDocument();
    // Clusters join the geometry's skin; the first one read makes it when there is none.
    FbxSkin* skin = nullptr;
    // Further skins of the geometry are left alone: the clusters join the one at index 0.
    if (geometry->GetDeformerCount(FbxDeformer::kTypeSkin) > 0)
        skin = static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    while (s->FindField(fbx5::kLink)) {
        FbxCluster* cluster = container ? FbxCluster::Create(container, "") : FbxCluster::Create(&GetManager(), "");
        if (!cluster) {
            s->EndField();
            continue;
        }
        if (!ReadLinkCluster(cluster)) {
            cluster->Dispose();
            s->EndField();
            continue;
        }
        if (!skin) {
            skin = container ? FbxSkin::Create(container, "") : FbxSkin::Create(&GetManager(), "");
            // A negative result means the geometry did not take the skin. It is disposed of and
            // the pointer cleared, so the next link record makes a new attempt.
            if (skin && geometry->AddDeformer(skin) < 0) {
                skin->Dispose();
                skin = nullptr;
            }
        }
        // Until AddCluster succeeds nothing refers to the cluster, so it is released here both
        // when there is no skin and when the skin refuses it.
        if (!skin || !skin->AddCluster(cluster))
            cluster->Dispose();
        s->EndField();
    }
    return true;
}

bool Fbx5FileReader::ReadLinkCluster(FbxCluster* cluster)
{
    FbxFieldStream* s = stream_;
    // The temporary FbxText lives to the end of the statement, which keeps the pointer from
    // AfterFirstScope valid during SetLinkName. Splitting the line would need a named copy.
    cluster->SetLinkName(AfterFirstScope(s->RemainingValueCount() > 0 ? FbxText(s->ReadStringValue()).CStr() : ""));
    // A record without a block is accepted: the cluster then has its link name but no influences
    // or matrices from the file.
    if (!s->EnterBlock())
        return true;
    ReadClusterInfluences(s, cluster);
    // The file keeps the transform relative to the link: T = L x F.
    const FbxMatrix44 f = MatrixField(s, fbx5::kTransform);
    const FbxMatrix44 l = MatrixField(s, fbx5::kTransformLink);
    // The order of the factors matters, with the link's matrix on the left. For plain
    // translations, a link at x = 10 and a stored x of -3 give a transform at x = 7.
    cluster->SetTransformMatrix(AsAffine(l.Multiply(f)));
    cluster->SetTransformLinkMatrix(AsAffine(l));
    FbxAffineMatrix44 link;
    // Read back from the cluster, so the associate step works with the matrix as the cluster holds
    // it.
    cluster->GetTransformLinkMatrix(link);
    ReadLinkClusterAssociate(s, cluster, link, AfterFirstScope);
    s->LeaveBlock();
    return true;
}

// ---- Skin, cluster and constraint records of the "Definitions" layout -----------------------

bool Fbx5FileReader::ReadDeformationObject(FbxScene* scene, const char* type, const char* subType, const char* name,
                                           const char* qualifiedName)
{
    // Returns true when the type is one handled here, even if the subtype was skipped or nothing
    // could be created, and false for other types. ReadObject calls it for all its records and
    // ignores the result.
    FbxFieldStream* s = stream_;
    if (std::strcmp(type, fbx5::kDeformer) == 0) {
        if (std::strcmp(subType, fbx5::kSkinSubType) == 0) {
            if (FbxSkin* skin = FbxSkin::Create(scene, name)) {
                (void)ReadSkin(skin);
                // Registered under the qualified name because ReadConnections looks up both ends
                // of a connection by that name; an object left out can't be connected.
                RegisterObjectName(qualifiedName, skin);
            }
        } else if (std::strcmp(subType, fbx5::kClusterSubType) == 0) {
            if (FbxCluster* cluster = FbxCluster::Create(scene, name)) {
                (void)ReadCluster(cluster);
                RegisterObjectName(qualifiedName, cluster);
            }
        }
        return true;
    }
    if (std::strcmp(type, fbx5::kPose) == 0) {
        // Character poses hold a nested pose scene, read by the pose-scene reader.
        const PoseKind kind = KindOf(FbxText(subType));
        // The kind comes from the record's subtype here, while the other layout keeps it in a
        // field of the block.
        if (kind != PoseKind::kBind && kind != PoseKind::kRest)
            return true;
        if (FbxPose* pose = FbxPose::Create(&GetManager(), name)) {
            pose->SetIsBindPose(kind == PoseKind::kBind);
            if (!ReadPoseNodes(pose, kind == PoseKind::kBind) || !scene->AddPose(pose))
                pose->Dispose();
        }
        return true;
    }
    if (std::strcmp(type, fbx5::kConstraint) == 0) {
        FbxConstraint* constraint = nullptr;
        // The codes come from kConstraintTypes in the driver and are compared with FbxConstraint's
        // enumerators, so the two must keep the same numbers. Text that is not in that table gives
        // 0.
        switch (ParseConstraintType(subType)) {
        case FbxConstraint::ePosition: constraint = FbxConstraintPosition::Create(scene, name); break;
        case FbxConstraint::eRotation: constraint = FbxConstraintRotation::Create(scene, name); break;
        case FbxConstraint::eScale: constraint = FbxConstraintScale::Create(scene, name); break;
        case FbxConstraint::eParent: constraint = FbxConstraintParent::Create(scene, name); break;
        case FbxConstraint::eSingleChainIK: constraint = FbxConstraintSingleChainIK::Create(scene, name); break;
        case FbxConstraint::eAim: constraint = FbxConstraintAim::Create(scene, name); break;
        case FbxConstraint::eCharacter: {
            const int32_t index = scene->AddCharacter(name);
            if (FbxCharacter* character = index >= 0 ? scene->CharacterAt(index) : nullptr) {
                // Needed for the call alone. In the "Definitions" layout ReadCharacter does not
                // change these two, and they are not used afterwards.
                int32_t inputType = character->GetInputType();
                int32_t inputIndex = -1;
                (void)ReadCharacter(character, inputType, inputIndex);
                RegisterObjectName(qualifiedName, character);
            }
            // Leaves early because the scene made this character through AddCharacter, so the
            // create, read and dispose steps below do not apply to it.
            return true;
        }
        default: return true;
        }
        if (!constraint)
            return true;
        // False means that constraint import is switched off. The object is then removed, and
        // since it was not registered, connections that name it are skipped.
        if (ReadConstraint(constraint))
            RegisterObjectName(qualifiedName, constraint);
        else
            constraint->Dispose();
        return true;
    }
    if (std::strcmp(type, fbx5::kControlSetPlug) == 0) {
        // Both the type and the subtype must carry this name; any other subtype is accepted and
        // ignored.
        if (std::strcmp(subType, fbx5::kControlSetPlug) != 0)
            return true;
        const int32_t index = scene->AddControlSetPlug(name);
        if (FbxControlSetPlug* plug = index >= 0 ? scene->ControlSetPlugAt(index) : nullptr) {
            (void)s->ReadIntField(fbx5::kVersion, 100);
            (void)ReadProperties(plug);
            RegisterObjectName(qualifiedName, plug);
        }
        return true;
    }
    return false;
}

bool Fbx5FileReader::ReadSkin(FbxSkin* skin)
{
    FbxFieldStream* s = stream_;
    (void)s->ReadIntField(fbx5::kVersion, 100);
    skin->SetMultiLayer(s->ReadIntField(fbx5::kMultiLayer, 0) != 0);
    (void)ReadProperties(skin);
    // Read after the properties and just when present, so a record without it keeps the accuracy
    // the skin already has.
    if (s->FindField(fbx5::kLinkDeformAcuracy)) {
        skin->SetDeformAccuracy(s->ReadDoubleValue());
        s->EndField();
    }
    return true;
}

bool Fbx5FileReader::ReadCluster(FbxCluster* cluster)
{
    FbxFieldStream* s = stream_;
    (void)s->ReadIntField(fbx5::kVersion, 100);
    cluster->SetMultiLayer(s->ReadIntField(fbx5::kMultiLayer, 0) != 0);
    (void)ReadProperties(cluster);
    ReadClusterInfluences(s, cluster);
    // The matrices of this layout go through a shared helper, whereas ReadLinkCluster multiplies
    // them out itself.
    ReadClusterMatrices(s, cluster, MatrixHere);
    return true;
}

bool Fbx5FileReader::ReadConstraint(FbxConstraint* constraint)
{
    if (!OptionBool(fbx5::kConstraintImportOption, true))
        return false;
    FbxFieldStream* s = stream_;
    (void)ReadProperties(constraint);
    // Parent constraints of version 101 keep the offsets in a record of their own. For the rest
    // the properties read above are all there is, and they are done here.
    if (constraint->GetConstraintType() != FbxConstraint::eParent || s->ReadIntField(fbx5::kVersion, 100) != 101)
        return true;
    // The offsets of the first source: the first property whose name holds ".Offset R", and
    // its ".Offset T" twin.
    FbxPropertyRef rotation;
    // A copy of the property's name, which is edited below to get the name of the translation
    // twin.
    std::string name;
    for (FbxPropertyRef p = constraint->FirstProperty(); p.IsValid(); p = constraint->NextProperty(p)) {
        const FbxText text = p.GetName();
        if (std::strstr(text.CStr(), fbx6::kOffsetRSuffix)) {
            rotation = p;
            name = text.CStr();
            break;
        }
    }
    // The record is looked up just when there is a rotation property, so this early return leaves
    // no field open.
    if (!rotation.IsValid() || !s->FindField(fbx6::kOffset))
        return true;
    // Three values give the rotation, six give rotation and then translation. With four or five
    // the extra ones are ignored, and with fewer than three nothing is set.
    const int32_t values = s->ValueCount();
    if (values >= 3) {
        FbxDouble3 r;
        for (int c = 0; c < 3; ++c)
            r[c] = s->ReadDoubleValue();
        (void)rotation.SetVector3(r);
        if (values >= 6) {
            FbxDouble3 t;
            for (int c = 0; c < 3; ++c)
                t[c] = s->ReadDoubleValue();
            // The search can't fail, because the property was picked for containing this same
            // text.
            const size_t at = name.find(fbx6::kOffsetRSuffix);
            // Replaces the suffix without its terminating zero: "Hips.Offset R" becomes
            // "Hips.Offset T".
            name.replace(at, sizeof(fbx6::kOffsetRSuffix) - 1, fbx6::kOffsetTSuffix);
            if (FbxPropertyRef translation = constraint->FindProperty(name.c_str()); translation.IsValid())
                (void)translation.SetVector3(t);
        }
    }
    s->EndField();
    return true;
}
