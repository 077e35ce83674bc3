// Characters, control-set plugs, character poses, constraints and selections of the "Objects"
// section, the camera-switcher index pass and the upgrades of older files' characters, lights
// and constraints.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/pose_scenes.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/character_records.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/record_names.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Lists the scene's direct source objects of class T, in scene order. RemapSwitcherCameraIndices
// relies on that order, as it turns a camera's place in the list into its index. The list is a
// copy, so callers may change links while they go through it.
template <class T>
std::vector<T*> SceneMembers(FbxScene* scene)
{
    std::vector<T*> out;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<T>())
            out.push_back(static_cast<T*>(object));
    }
    return out;
}

// The camera's name, or that of its first node when the camera has none.
const char* CameraName(const FbxCamera* camera)
{
    if (*camera->Name())
        return camera->Name();
    const FbxNode* node = camera->GetNode(0);
    return node ? node->Name() : "";
}

// Maps a 1-based position of the switcher's name list to the position among the cameras.
bool RemapIndex(const std::vector<int32_t>& table, double value, int32_t* mapped)
{
    // The tests run on the double, before the cast, so NaN, infinities and values too large for an
    // int never reach it. With a table of {2, -1, 1}, value 3 maps to 1, value 2 has no camera and
    // fails, and 0 or 4 are out of range. On failure *mapped is left untouched.
    if (!std::isfinite(value) || value < 1.0 || value > static_cast<double>(table.size()))
        return false;
    const int32_t entry = table[static_cast<size_t>(static_cast<int32_t>(value)) - 1];
    if (entry < 0)
        return false;
    *mapped = entry;
    return true;
}

} // namespace

// ---- Dispatch ------------------------------------------------------------------------------------

FbxObject* Fbx7FileReader::ReadCharacterRecord(Fbx7ObjectRecord& record)
{
    using B = fbx7::ObjectBody;
    // Characters, plugs and character poses are created straight in the container or scene, so
    // their cases register the id themselves and clear record.enter. The constraint and selection
    // cases leave both to the caller.
    switch (record.row->body) {
    case B::Character: {
        FbxCharacter* character = FbxCharacter::CreateInContainer(record.container, record.name);
        if (!character)
            return nullptr;
        ApplyPropertyTemplate(character);
        ReadCharacter(character);
        // Already a member of the container.
        RegisterObjectId(record.id, character);
        record.enter = false;
        return character;
    }
    case B::ControlSetPlug: {
        // Another sub type is refused before anything is created, so there is nothing to undo.
        if (std::strcmp(record.subType, fbx7::kControlSetPlug) != 0)
            return nullptr;
        FbxControlSetPlug* plug = FbxControlSetPlug::CreateInContainer(record.container, record.name);
        if (!plug)
            return nullptr;
        ApplyPropertyTemplate(plug);
        (void)Stream()->ReadIntField(fbx7::kVersion, 100);
        ReadPropertyBlockWithProgress(plug);
        RegisterObjectId(record.id, plug);
        record.enter = false;
        return plug;
    }
    case B::CharacterPose: {
        if (!record.container || !record.container->Is<FbxScene>())
            return nullptr;
        auto* scene = static_cast<FbxScene*>(record.container);
        const int32_t index = scene->AddCharacterPose(record.name);
        FbxCharacterPose* pose = scene->CharacterPoseAt(index);
        if (!pose)
            return nullptr;
        // The pose already belongs to the scene while it is being read, so a failed read must take
        // it out again by its index. The id is registered only after success; otherwise it would
        // lead to a destroyed pose.
        if (!ReadCharacterPose(pose)) {
            scene->DestroyCharacterPose(index);
            return nullptr;
        }
        RegisterObjectId(record.id, pose);
        record.enter = false;
        return pose;
    }
    case B::Constraint: {
        const FbxClassId cls = impl_->manager->FindClassByFbxType(record.type, record.subType);
        FbxObject* object = nullptr;
        // A type and sub type that give no constraint class leave object null, and the record then
        // goes to the generic reader below.
        if (cls.IsValid() && cls.IsA(FbxConstraint::ClassId))
            object = FindOrCreateObject(cls, record.name, record.referenced);
        // A referenced object of another document is never ours to dispose of.
        const bool own = object && object != record.referenced;
        // An object made here that is no constraint is dropped first, as the generic reader gets
        // an object of its own for the record.
        if (!object || !object->Is<FbxConstraint>()) {
            if (own)
                object->Dispose();
            return ReadGenericRecord(record, FbxConstraint::ClassId);
        }
        // False means constraints are switched off in the import options. The object exists by
        // then, so it is disposed of unless it came in as the referenced one.
        if (!ReadConstraint(static_cast<FbxConstraint*>(object))) {
            if (own)
                object->Dispose();
            return nullptr;
        }
        return object;
    }
    case B::SelectionNode: {
        FbxObject* object = FindOrCreateObject(FbxSelectionNode::ClassId, record.name, record.referenced);
        if (object && object->Is<FbxSelectionNode>())
            ReadSelectionNode(static_cast<FbxSelectionNode*>(object));
        return object;
    }
    case B::SelectionSet: {
        FbxObject* object = FindOrCreateObject(FbxSelectionSet::ClassId, record.name, record.referenced);
        if (object)
            ReadSelectionSet(object);
        return object;
    }
    default:
        return ReadPropertiesRecord(record);
    }
}

// ---- Characters ----------------------------------------------------------------------------------

void Fbx7FileReader::ReadCharacter(FbxCharacter* character)
{
    // Files without "Version" hold the rolls inverted; UpgradeRollProperties turns them after the read.
    character->SetVersion(Stream()->ReadIntField(fbx7::kVersion, 0));
    // The body comes after the property block on purpose: ReadCharacterBody sets "LockXForm" and
    // "LockPick" from their own fields, and those values are the ones that last.
    ReadPropertyBlockWithProgress(character);
    ReadCharacterBody(character);
}

// Shared by character records and character poses. poseNodes is null for a character of the
// "Objects" section, whose links get no node here; ReadCharacterPose passes its nodes by name, and
// the links are then bound to them. A lock field the record lacks sets its property to false.
void Fbx7FileReader::ReadCharacterBody(FbxCharacter* character, const PoseNodesByName* poseNodes)
{
    FbxFieldStream* s = Stream();
    const bool lockXForm = s->ReadBoolField(fbx7::kCharLockXForm, false);
    const bool lockPick = s->ReadBoolField(fbx7::kCharLockPick, false);
    if (FbxPropertyRef p = character->FindProperty("LockXForm"); p.IsValid())
        p.SetBool(lockXForm);
    if (FbxPropertyRef p = character->FindProperty("LockPick"); p.IsValid())
        p.SetBool(lockPick);
    // The callbacks run with the stream standing inside the link's or group's record, which is why
    // they can look up fields directly.
    fbx7::ReadCharacterLinkRecords(
        *s, [&](int32_t id) { ReadCharacterLink(character, id, poseNodes); },
        [&](int32_t group) { ReadCharacterLinkGroup(character, group, poseNodes); });
}

// Reads a group in either of two layouts: links that carry their names, or links known only by
// their position. The first link record decides for the whole group.
void Fbx7FileReader::ReadCharacterLinkGroup(FbxCharacter* character, int32_t group, const PoseNodesByName* poseNodes)
{
    FbxFieldStream* s = Stream();
    bool named = false;
    if (s->FindField(fbx7::kCharLink)) {
        named = *FbxObject::StripNamePrefixCStr(s->ReadStringValue()) != '\0';
        s->EndField();
        // The look at the first link moved the stream past it. Without the rewind both loops below
        // would start at the second link, and the positional one would give each record the wrong
        // id.
        s->RewindBlock();
    }
    if (named) {
        // A link may name an earlier group; the records after it are then looked up there.
        int32_t limit = group;
        while (s->FindField(fbx7::kCharLink)) {
            const FbxText name(FbxObject::StripNamePrefixCStr(s->ReadStringValue()));
            int32_t foundGroup = limit;
            int32_t index = -1;
            // foundGroup goes in as the current limit and comes out as the group the name was
            // found in. An unknown name leaves the limit as it was, and its record is passed over.
            if (FbxCharacter::FindGroupLink(name.CStr(), true, &foundGroup, &index)) {
                limit = foundGroup;
                if (s->EnterBlock()) {
                    ReadCharacterLink(character, FbxCharacter::GetGroupLinkId(foundGroup, index), poseNodes);
                    s->LeaveBlock();
                }
            }
            s->EndField();
        }
        return;
    }
    const int32_t count = FbxCharacter::GetGroupLinkCount(group);
    // The i-th record is link i of the group. The index moves on even when a record has no block,
    // so later links keep their places. Records beyond the group's count are still found and
    // ended, which lets the loop run out: with 5 links and 7 records, the last two are skipped.
    for (int32_t i = 0; s->FindField(fbx7::kCharLink); ++i) {
        if (i < count && s->EnterBlock()) {
            ReadCharacterLink(character, FbxCharacter::GetGroupLinkId(group, i), poseNodes);
            s->LeaveBlock();
        }
        s->EndField();
    }
}

// Expects the stream inside the link's block and fills the character's own link record in place.
// Offsets and rotation space are read before the node is bound, so SetLink receives a complete
// record. An id without a link record is ignored; the caller leaves the block either way.
void Fbx7FileReader::ReadCharacterLink(FbxCharacter* character, int32_t linkId, const PoseNodesByName* poseNodes)
{
    CharacterLinkRecord* link = character->GetLinkRecord(linkId);
    if (!link)
        return;
    FbxNode* node = nullptr;
    if (poseNodes) {
        // An empty model name, or one no pose node has, leaves the link without a new node; its
        // offsets are read all the same.
        const FbxText model(Stream()->ReadStringField(fbx5::kCharModel, ""));
        if (auto at = poseNodes->find(model.CStr()); !model.IsEmpty() && at != poseNodes->end())
            node = at->second;
    }
    fbx7::ReadCharacterLinkOffsets(*Stream(), *link);
    ReadCharacterRotationSpace(*link);
    // Bound as a program binds it: the link's property follows the node.
    if (node) {
        link->node = node;
        (void)character->SetLink(linkId, *link, true);
    }
}

void Fbx7FileReader::ReadCharacterRotationSpace(CharacterLinkRecord& link)
{
    FbxFieldStream* s = Stream();
    // Without the record only the flag is cleared; the rotations and limits the link already holds
    // stay as they are.
    if (!s->FindField(fbx7::kCharRotationSpace)) {
        link.hasRotationSpace = false;
        return;
    }
    link.hasRotationSpace = true;
    if (s->EnterBlock()) {
        double v[3];
        // The present values serve as defaults, so a missing field changes nothing. The file gives
        // three components, and the fourth is carried over from the link. Axis length and order
        // have no such fallback and become 0 when missing.
        const double pre[3] = {link.preRotation[0], link.preRotation[1], link.preRotation[2]};
        s->ReadDouble3Field(fbx7::kCharPre, v, pre);
        link.preRotation = FbxVec4(v[0], v[1], v[2], link.preRotation[3]);
        const double post[3] = {link.postRotation[0], link.postRotation[1], link.postRotation[2]};
        s->ReadDouble3Field(fbx7::kCharPost, v, post);
        link.postRotation = FbxVec4(v[0], v[1], v[2], link.postRotation[3]);
        link.axisLength = s->ReadDoubleField(fbx7::kCharAxisLen, 0.0);
        link.rotationOrder = s->ReadIntField(fbx7::kCharOrder, 0);
        FbxLimitsRecord& limits = link.rotationLimits;
        // Each axis has its own integer switch for minimum and maximum: any value but 0 turns it
        // on, and a missing one counts as off.
        limits.SetMinActive(s->ReadIntField(fbx7::kCharXMinEnable, 0) != 0, s->ReadIntField(fbx7::kCharYMinEnable, 0) != 0,
                            s->ReadIntField(fbx7::kCharZMinEnable, 0) != 0);
        limits.SetMaxActive(s->ReadIntField(fbx7::kCharXMaxEnable, 0) != 0, s->ReadIntField(fbx7::kCharYMaxEnable, 0) != 0,
                            s->ReadIntField(fbx7::kCharZMaxEnable, 0) != 0);
        // One buffer for both: a missing "MAX" repeats the minimum.
        double bound[3] = {0.0, 0.0, 0.0};
        // The buffer is both target and default. With a "MIN" of -10, 0, 5 and no "MAX", both
        // limits become -10, 0, 5; with neither, both are zero.
        s->ReadDouble3Field(fbx7::kCharMin, bound, bound);
        limits.SetMin(FbxVec4(bound[0], bound[1], bound[2]));
        s->ReadDouble3Field(fbx7::kCharMax, bound, bound);
        limits.SetMax(FbxVec4(bound[0], bound[1], bound[2]));
        s->LeaveBlock();
    }
    s->EndField();
}

// ---- Character poses ---------------------------------------------------------------------------

bool Fbx7FileReader::ReadCharacterPose(FbxCharacterPose* pose)
{
    FbxFieldStream* s = Stream();
    ReadPropertyBlockWithProgress(pose);
    // A pose without its scene record, or with one that has no block, fails, and
    // ReadCharacterRecord then destroys it.
    if (!s->FindField(fbx7::kCharPoseScene))
        return false;
    if (!s->EnterBlock()) {
        s->EndField();
        return false;
    }
    FbxScene* poseScene = pose->GetPoseScene();
    bool result = false;
    // Even without a scene to fill, control must reach the end of the function, where the block is
    // left and the field ended; the caller goes on reading from the same stream.
    if (!poseScene) {
        result = false;
    } else if (s->FileVersion() < 7300 && s->FieldInstanceCount(fbx7::kCharNbPoseNodes) == 0 &&
               s->FieldInstanceCount(fbx7::kCharPoseNode) == 0 && s->FieldInstanceCount(fbx7::kCharCharacterize) == 0) {
        // An older file nests an FBX 5 record set; files our writer made before it wrote that
        // record set carry the pose-node layout instead.
        result = ReadFbx5PoseScene(poseScene);
    } else {
        // A missing count reads as 0: no nodes are created, yet the character is still read and
        // the pose succeeds.
        const int32_t count = s->ReadIntField(fbx7::kCharNbPoseNodes, 0);
        // The most recent node of each name: a parent is the nearest earlier node so named.
        std::unordered_map<std::string, FbxNode*> created;
        PoseNodesByName firstOfName;
        // The count only bounds the loop: the records present decide what is read.
        for (int32_t i = 0; i < count && s->FindField(fbx7::kCharPoseNode); ++i) {
            if (!s->EnterBlock()) {
                s->EndField();
                continue;
            }
            FbxText nodeName;
            FbxText attributeKind;
            if (s->FindField(fbx7::kCharPoseNodeName)) {
                // Both values are optional. A record with just a name gives a node without an
                // attribute, and one with neither gives a node with an empty name.
                if (s->RemainingValueCount() > 0)
                    nodeName = s->ReadStringValue();
                if (s->RemainingValueCount() > 0)
                    attributeKind = s->ReadStringValue();
                s->EndField();
            }
            const FbxText parentName(s->ReadStringField(fbx7::kCharPoseNodeParent, ""));
            FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(poseScene), nodeName.CStr());
            if (node) {
                if (!attributeKind.IsEmpty())
                    ReadPoseNodeAttribute(node, attributeKind.CStr());
                // The node's first three property records are taken by position as translation,
                // rotation and scaling; the names written in them play no part.
                ReadPoseNodeProperty(node->FindProperty("Lcl Translation"), 0);
                ReadPoseNodeProperty(node->FindProperty("Lcl Rotation"), 1);
                ReadPoseNodeProperty(node->FindProperty("Lcl Scaling"), 2);
                FbxNode* parent = nullptr;
                // The root is known by its reserved name, since it is never entered in the map. A
                // parent must come before its children in the file: a name not met so far leaves
                // the node without a parent link.
                if (parentName == fbx7::kRootNode) {
                    parent = poseScene->RootNode();
                } else if (auto at = created.find(parentName.CStr()); at != created.end()) {
                    parent = at->second;
                }
                if (parent)
                    (void)parent->AddChild(node);
                // Entered only after the parent was looked up, so a node whose parent has its own
                // name finds the earlier one and not itself. With nodes "Hips", "Arm", "Arm", a
                // later child of "Arm" goes under the second, while a character link to "Arm" gets
                // the first, because emplace keeps the entry already there.
                created[nodeName.CStr()] = node;
                firstOfName.emplace(nodeName.CStr(), node);
            }
            s->LeaveBlock();
            s->EndField();
        }
        // The character's links name pose nodes, so the map must be complete by now. Its fields
        // lie in the same block as the nodes, hence the read before LeaveBlock.
        if (FbxCharacter* character = pose->GetCharacter())
            ReadCharacterBody(character, &firstOfName);
        result = true;
    }
    s->LeaveBlock();
    s->EndField();
    return result;
}

// Expects the stream inside the pose's scene block. A false result makes the whole pose fail.
bool Fbx7FileReader::ReadFbx5PoseScene(FbxScene* poseScene)
{
    FbxSdkManager* manager = impl_->manager;
    return manager && fbxv5::ReadNestedPoseScene(*manager, GetIOSettings(), *Stream(), poseScene, true);
}

void Fbx7FileReader::ReadPoseNodeProperty(const FbxPropertyRef& property, int32_t instance)
{
    FbxFieldStream* s = Stream();
    // A record that isn't there leaves the property as it was created, flags included.
    if (!s->FindFieldInstance(fbx7::kP, instance))
        return;
    (void)s->ReadStringValue(); // name, type and data type: the position decides the property
    (void)s->ReadStringValue();
    (void)s->ReadStringValue();
    const FbxText flags(s->ReadStringValue());
    // A property that isn't valid has nothing to receive the values, but the record still has to
    // be ended below.
    if (property.IsValid()) {
        struct Letter {
            char letter;
            uint32_t flag;
        };
        static const Letter kLetters[] = {
            {'A', FbxPropertyFlags::FlagAnimatable},
            {'U', FbxPropertyFlags::FlagUserDefined},
            {'+', FbxPropertyFlags::FlagAnimated},
            {'H', FbxPropertyFlags::FlagHidden},
        };
        for (const Letter& l : kLetters) {
            // The letters give the full state of these four flags, so a missing letter clears its
            // flag. "A+" turns animatable and animated on, and user-defined and hidden off.
            const bool on = std::strchr(flags.CStr(), l.letter) != nullptr;
            if (property.GetFlag(l.flag) != on)
                property.ModifyFlag(l.flag, on);
        }
        // Values are taken from the record in order, so the vector can be read only after the
        // three strings and the flags.
        if (property.GetValueType() == FbxValueType::Vector) {
            FbxDouble3 v;
            s->ReadDouble3Value(v.data);
            property.SetVector3(v);
        }
    }
    s->EndField();
}

// ---- Constraints and selections ----------------------------------------------------------------

bool Fbx7FileReader::ReadConstraint(FbxConstraint* constraint)
{
    // Checked before anything is read: with the option off the record is left alone, and the false
    // result tells the caller to drop the constraint.
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Constraint", true))
        return false;
    ReadPropertyBlockWithProgress(constraint);
    FbxFieldStream* s = Stream();
    // Parent constraints alone have more to read than the property block. For other types the test
    // stops before FindField, so no field is left open by this return.
    if (constraint->GetConstraintType() != FbxConstraint::eParent || !s->FindField(fbx7::kVersion))
        return true;
    const int32_t version = s->ReadIntValue();
    s->EndField();
    if (version != 101)
        return true;
    // Version 101 keeps the first source's offsets in one record: rotation, then translation.
    constexpr char kRotationSuffix[] = ".Offset R";
    // The terminating zero is not counted: ".Offset R" gives 9.
    constexpr size_t kSuffixLength = sizeof kRotationSuffix - 1;
    for (FbxPropertyRef p = constraint->FirstProperty(); p.IsValid(); p = constraint->NextProperty(p)) {
        const FbxText name = p.GetName();
        // The length test comes first, as a shorter name would make the pointer below start before
        // the string.
        if (name.Length() < kSuffixLength ||
            std::strcmp(name.CStr() + name.Length() - kSuffixLength, kRotationSuffix) != 0)
            continue;
        if (!s->FindField(fbx7::kCnsOffset))
            break;
        double values[6] = {0, 0, 0, 0, 0, 0};
        const int32_t n = s->ValueCount();
        // Takes at most six values; those the record lacks stay 0 and extra ones are ignored. From
        // 10, 20, 30, 1, 2, 3 the rotation becomes 10, 20, 30 and the translation 1, 2, 3 with a
        // fourth component of 0.
        for (int32_t i = 0; i < n && i < 6; ++i)
            values[i] = s->ReadDoubleValue();
        s->EndField();
        p.SetVector3(FbxDouble3{{values[0], values[1], values[2]}});
        // Swaps the suffix to reach the partner property: "Box.Offset R" has 12 characters, the
        // first 3 are kept, and the result is "Box.Offset T".
        FbxText translation(name.CStr(), name.Length() - kSuffixLength);
        translation += ".Offset T";
        FbxPropertyRef t = constraint->FindProperty(translation.CStr());
        if (t.IsValid())
            t.SetVector4(FbxDouble4{{values[3], values[4], values[5], 0.0}});
        // There is one offset record and it belongs to the first source, so the search stops at
        // the first matching property.
        break;
    }
    return true;
}

bool Fbx7FileReader::ReadSelectionNode(FbxSelectionNode* node)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kSelectionNode, 100);
    ReadPropertyBlockWithProgress(node);
    // The selected object comes with the connections.
    if (s->FindField(fbx7::kSelNode))
        s->EndField();
    node->isTheNodeInSet = s->ReadBoolField(fbx7::kSelIsTheNodeInSet, false);
    struct IndexList {
        const char* field;
        FbxDynArray<int32_t>* list;
    };
    const IndexList lists[] = {
        {fbx7::kSelVertexIndexArray, &node->vertexIndexArray},
        {fbx7::kSelEdgeIndexArray, &node->edgeIndexArray},
        {fbx7::kSelPolygonIndexArray, &node->polygonIndexArray},
    };
    // Indices are appended in file order. A missing field leaves its list as it was.
    for (const IndexList& l : lists) {
        if (!s->FindField(l.field))
            continue;
        // One value per index, each already in the parsed record: the count is bounded by it.
        for (int32_t i = 0, n = s->ValueCount(); i < n; ++i)
            l.list->Add(s->ReadIntValue());
        s->EndField();
    }
    return true;
}

bool Fbx7FileReader::ReadSelectionSet(FbxObject* set)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kCollection, 100);
    ReadPropertyBlockWithProgress(set);
    // Members come with the connections.
    (void)s->ReadIntField(fbx7::kSelNbSelectionNodes, 0);
    return true;
}

// ---- Camera switchers ----------------------------------------------------------------------------

void Fbx7FileReader::ReadSwitcherSection(FbxScene* scene)
{
    // Fills the switcher held by the scene's camera settings, with the same reader the
    // "CameraSwitcher" attribute records use. If the scene has none, the section is entered and
    // left without being read.
    FbxFieldStream* s = Stream();
    if (!scene || !s->FindField(fbx7::kCharSwitcher))
        return;
    if (s->EnterBlock()) {
        FbxSceneCameraSettings* settings = scene->CameraSettings();
        if (settings && settings->CameraSwitcher())
            (void)ReadCameraSwitcherData(settings->CameraSwitcher());
        s->LeaveBlock();
    }
    s->EndField();
}

bool Fbx7FileReader::ReadCameraSwitcherData(FbxCameraSwitcher* switcher)
{
    FbxFieldStream* s = Stream();
    switcher->SetDefaultCameraIndex(s->ReadIntField(fbx7::kCameraId, 0));
    // Clearing first makes the record's list replace an earlier one; appended names would shift
    // the positions that camera indices refer to.
    switcher->ClearCameraNames();
    if (s->FindField(fbx7::kCameraIndexName)) {
        // One value per name, each already in the parsed record.
        for (int32_t i = 0, n = s->ValueCount(); i < n; ++i)
            switcher->AddCameraName(FbxObject::StripNamePrefixCStr(s->ReadStringValue()));
        s->EndField();
    }
    return true;
}

// ---- Post-read passes --------------------------------------------------------------------------

void Fbx7FileReader::RemapSwitcherCameraIndices(FbxScene* scene)
{
    // Animated camera indices in the file are positions in the switcher's name list; this pass
    // turns them into positions among the scene's cameras. It needs the connections in place, as
    // it reaches the switcher through its node. It must run once only: with a table of {2, 1}, a
    // second run would turn every index back.
    FbxSceneCameraSettings* settings = scene ? scene->CameraSettings() : nullptr;
    FbxCameraSwitcher* stored = settings ? settings->CameraSwitcher() : nullptr;
    FbxNode* node = stored ? stored->GetNode(0) : nullptr;
    FbxCameraSwitcher* switcher = node ? node->GetCameraSwitcher() : nullptr;
    if (!switcher || switcher->GetCameraNameCount() < 1)
        return;
    const std::vector<FbxCamera*> cameras = SceneMembers<FbxCamera>(scene);
    // Entry i holds the 1-based place of the camera with the i-th name, or -1 when there is none.
    // Names "B", "A", "X" with cameras "A", "B" give {2, 1, -1}: index 1 becomes 2, and index 3
    // stays 3.
    std::vector<int32_t> table(static_cast<size_t>(switcher->GetCameraNameCount()), -1);
    for (size_t i = 0; i < table.size(); ++i) {
        const char* name = switcher->GetCameraName(static_cast<int32_t>(i));
        for (size_t c = 0; c < cameras.size(); ++c) {
            if (name && std::strcmp(CameraName(cameras[c]), name) == 0) {
                table[i] = static_cast<int32_t>(c) + 1;
                // Of several cameras with the same name the first one counts.
                break;
            }
        }
    }
    const FbxPropertyRef index = switcher->FindProperty("Camera Index");
    if (!index.IsValid())
        return;
    for (FbxAnimStack* stack : SceneMembers<FbxAnimStack>(scene)) {
        for (int32_t l = 0, ln = stack->SourceObjectCount(); l < ln; ++l) {
            FbxObject* source = stack->SourceObjectAt(l);
            if (!source || !source->Is<FbxAnimLayer>())
                continue;
            FbxAnimCurveNode* curveNode = index.GetCurveNode(static_cast<FbxAnimLayer*>(source));
            // No curve node means the index isn't animated on this layer, so there is nothing to
            // map.
            if (!curveNode)
                continue;
            int32_t mapped = 0;
            // The fraction is cut off before the look-up, so 2.7 counts as 2. A missing channel
            // reads as 0, which is below the first position and therefore leaves the channel
            // alone.
            if (RemapIndex(table, std::trunc(curveNode->GetChannelValue(0, 0.0f)), &mapped))
                curveNode->SetChannelValue(0, mapped);
            if (FbxAnimCurve* curve = curveNode->GetCurve(0, 0)) {
                // Keys go through the same table as the channel value; a key without a matching
                // camera keeps its value.
                for (int32_t k = 0, kn = curve->KeyGetCount(); k < kn; ++k) {
                    if (RemapIndex(table, std::trunc(curve->KeyGetValue(k)), &mapped))
                        curve->KeySetValue(k, static_cast<float>(mapped));
                }
            }
        }
    }
}

// Brings lights, characters and constraints to the form the scene classes use. It works on
// finished properties and links, so it belongs after both have been read. The light step depends
// on the file version, the constraint step takes one of two ways by it, and the character step
// runs for every file.
void Fbx7FileReader::UpgradeOldCharactersAndConstraints(FbxScene* scene, int32_t version)
{
    if (!scene)
        return;
    if (version < 7201) {
        for (FbxLight* light : SceneMembers<FbxLight>(scene)) {
            const struct {
                const char* from;
                const char* to;
            } kAngles[] = {{"HotSpot", "InnerAngle"}, {"Cone angle", "OuterAngle"}};
            for (const auto& angle : kAngles) {
                const FbxPropertyRef from = light->FindProperty(angle.from);
                const FbxPropertyRef to = light->FindProperty(angle.to);
                // The old angle is copied only where the new property has no value of its own, so
                // an angle already given under the new name is kept.
                if (from.IsValid() && to.IsValid() && !to.IsValueOverridden())
                    (void)to.CopyValue(from);
            }
        }
    }
    // Every file version: a character record without "Version" holds its rolls inverted.
    for (FbxCharacter* character : SceneMembers<FbxCharacter>(scene))
        character->UpgradeRollProperties();
    for (FbxConstraint* constraint : SceneMembers<FbxConstraint>(scene)) {
        // Both start as null, so a constraint type with fewer than two reference properties leaves
        // entries that the loop skips.
        const char* names[2] = {nullptr, nullptr};
        fbx7::ConstraintReferenceProperties(constraint->GetConstraintType(), names);
        for (const char* name : names) {
            if (!name)
                continue;
            const FbxPropertyRef p = constraint->FindProperty(name);
            if (!p.IsValid())
                continue;
            if (version >= 7401) {
                // A reference set in the file is the property's own value, as when it is set
                // through the constraint.
                if (p.SourceObjectAtUnfiltered(0))
                    (void)p.SetValueInheritType(0);
                continue;
            }
            // Older files connect the reference from the property to the object.
            FbxObject* object = p.DestinationObjectAtUnfiltered(0);
            // No object on that side means there is no old-style reference to turn round, and the
            // property is left as it is.
            if (!object)
                continue;
            (void)p.UnlinkDestination(object);
            // A refused request stops here, before the sources the property already has are
            // removed.
            if (!p.NotifySetRequest())
                continue;
            (void)p.UnlinkAllSources();
            // With the other sources gone, the object becomes the property's single source. The
            // change is announced only if the link was made, and after the inherit type is set, so
            // listeners meet the finished state.
            if (p.LinkSource(object)) {
                (void)p.SetValueInheritType(0);
                (void)p.NotifyValueSet();
            }
        }
    }
}
