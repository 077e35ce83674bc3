// Characters and the other constraints, control-set plugs, character poses, selection nodes and
// selection sets of the "Objects" section.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/pose_scenes.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/character_records.h"
#include "fileio/fbx/v7/writer.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"

#include <cstring>
#include <iterator>

using fbx7::ObjectKind;

// Routes one object to the writer for its kind. Most cases test the class before casting; when the
// test fails, the case breaks out and the object gets the plain row record instead of a bad cast.
bool Fbx7FileWriter::WriteCharacterObject(FbxObject* object, ObjectKind kind)
{
    if (!object)
        return false;
    switch (kind) {
    // Both kinds share WriteConstraint, which adds the character body itself when the constraint
    // type calls for it.
    case ObjectKind::Character:
    case ObjectKind::Constraint:
        if (object->Is<FbxConstraint>())
            return WriteConstraint(static_cast<FbxConstraint*>(object));
        break;
    case ObjectKind::ControlSetPlug:
        return WriteControlSetPlug(object);
    case ObjectKind::CharacterPose:
        if (object->Is<FbxCharacterPose>())
            return WriteCharacterPose(static_cast<FbxCharacterPose*>(object));
        break;
    case ObjectKind::SelectionNode:
        if (object->Is<FbxSelectionNode>())
            return WriteSelectionNode(static_cast<FbxSelectionNode*>(object));
        break;
    case ObjectKind::SelectionSet:
        if (object->Is<FbxSelectionSet>())
            return WriteSelectionSet(static_cast<FbxSelectionSet*>(object));
        break;
    default:
        break;
    }
    return WriteRowRecord(object);
}

// InvertedRollOf in writer_animation.cpp applies the same two tests to curves and curve nodes.
// Change them together, or a roll's static value and its animation end up with opposite signs of
// inversion in one file.
bool Fbx7FileWriter::WritesInvertedRoll(const FbxPropertyRef& property)
{
    if (!FbxCharacter::IsRollProperty(property))
        return false;
    // The cast is unchecked: it relies on IsRollProperty accepting only properties owned by a
    // character.
    const auto* character = static_cast<const FbxCharacter*>(property.GetOwner());
    // Characters are written without "Version", so the file holds their rolls inverted; a
    // character that holds them inverted already is written as it is.
    return !character->HasInvertedRolls();
}

// ---- Constraints and characters ------------------------------------------------------------------

bool Fbx7FileWriter::WriteConstraint(FbxConstraint* constraint)
{
    const char* subType = constraint->GetFbxSubTypeName();
    // Returning here is balanced because the block is not open yet. After a successful header, the
    // block and the field it opened must both be closed below.
    if (!WriteObjectHeader(constraint, fbx7::kConstraint, subType))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteStringField(fbx7::kType, subType);
    stream_->WriteIntField(fbx7::kMultiLayer, 0);
    // A character's "Version" would say its rolls are not inverted; the file holds them inverted
    // (WritesInvertedRoll), which is how a record without "Version" is read.
    WriteObjectPropertiesReported(constraint);
    // The body follows the properties inside the same block. Links are filtered against document_,
    // the document being written.
    if (constraint->GetConstraintType() == FbxConstraint::eCharacter)
        WriteCharacterBody(static_cast<FbxCharacter*>(constraint), document_);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Shared by WriteConstraint, which passes document_, and WritePoseScene, which passes the pose
// scene with namesNodes set. The document decides which links are written, and with namesNodes
// also which nodes are named.
void Fbx7FileWriter::WriteCharacterBody(FbxCharacter* character, const FbxDocument* document, bool namesNodes)
{
    stream_->WriteIntField(fbx7::kCharCharacterize, 1);
    stream_->WriteIntField(fbx7::kCharLockXForm, 0);
    stream_->WriteIntField(fbx7::kCharLockPick, 0);
    for (const fbx7::CharacterSingleLink& single : fbx7::kCharacterSingleLinks) {
        stream_->BeginWriteField(single.record);
        stream_->BeginWriteBlock();
        // The record and its block are already open, so a link that is not written leaves an empty
        // block here. Group links differ: they are dropped with their record.
        WriteCharacterLink(character, single.linkId, document, namesNodes);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    for (const fbx7::CharacterGroupRecord& group : fbx7::kCharacterGroups) {
        stream_->BeginWriteField(group.record);
        stream_->BeginWriteBlock();
        WriteCharacterLinkGroup(character, group.group, document, namesNodes);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

void Fbx7FileWriter::WriteCharacterLinkGroup(FbxCharacter* character, int32_t group, const FbxDocument* document,
                                             bool namesNodes)
{
    for (int32_t i = 0, n = FbxCharacter::GetGroupLinkCount(group); i < n; ++i) {
        const int32_t id = FbxCharacter::GetGroupLinkId(group, i);
        // Tested before the record is opened, so a skipped link leaves no trace in the group.
        // WriteCharacterLink repeats the test because single links reach it unfiltered.
        if (!fbx7::CharacterLinkIsWritten(character->GetLinkRecord(id), document))
            continue;
        const char* name = FbxCharacter::GetGroupLinkName(group, i);
        stream_->BeginWriteField(fbx7::kCharLink);
        // A missing name becomes an empty string, so the record still has its one value before the
        // block.
        stream_->WriteStringValue(name ? name : "");
        stream_->BeginWriteBlock();
        WriteCharacterLink(character, id, document, namesNodes);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

void Fbx7FileWriter::WriteCharacterLink(FbxCharacter* character, int32_t linkId, const FbxDocument* document,
                                        bool namesNodes)
{
    const CharacterLinkRecord* link = character->GetLinkRecord(linkId);
    // This test also has to turn down a null record, since link is dereferenced from here on.
    if (!fbx7::CharacterLinkIsWritten(link, document))
        return;
    // The pose node's name as its "PoseNode" record gives it.
    if (namesNodes && link->node && link->node->GetScene() == document)
        stream_->WriteStringField(fbx5::kCharModel, link->node->Name());
    // Written whether or not a name went before: a node from another scene loses only its name
    // field, not these fields.
    fbx7::WriteCharacterLinkFields(*stream_, *link);
}

// ---- Control-set plugs ---------------------------------------------------------------------------

bool Fbx7FileWriter::WriteControlSetPlug(FbxObject* plug)
{
    // Same frame as a constraint record, with the subtype in the header and again as a field, but
    // nothing follows the properties.
    const char* subType = plug->GetFbxSubTypeName();
    if (!WriteObjectHeader(plug, fbx7::kControlSetPlug, subType))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteStringField(fbx7::kType, subType);
    stream_->WriteIntField(fbx7::kMultiLayer, 0);
    WriteObjectPropertiesReported(plug);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Character poses -----------------------------------------------------------------------------

bool Fbx7FileWriter::WriteCharacterPose(FbxCharacterPose* pose)
{
    // Two blocks are nested here, the pose record's and the pose scene's, and they close in
    // reverse order. Unlike the other writers, this one writes no properties of the object itself.
    if (!WriteObjectHeader(pose, fbx7::kPose, pose->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->BeginWriteField(fbx7::kCharPoseScene);
    stream_->BeginWriteBlock();
    // Returns nothing, so this method still reports true when the scene cannot be written; a
    // failure shows only in the status.
    WritePoseScene(pose);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Fills the block WriteCharacterPose opened, choosing the layout by stream version: 7200 takes the
// nested FBX 5 form, while 7300 and later take the node list and character body below.
void Fbx7FileWriter::WritePoseScene(FbxCharacterPose* pose)
{
    FbxScene* poseScene = pose->GetPoseScene();
    // Older files nest the pose scene as an FBX 5 record set. A failed nested write fails the
    // file (its status says why); nothing else is written into the half-written block.
    if (stream_->FileVersion() < 7300) {
        if (poseScene)
            (void)WriteFbx5PoseScene(poseScene);
        return;
    }
    FbxCharacter* character = pose->GetCharacter();
    FbxNode* root = pose->GetRootNode();
    // All three are needed, so a pose lacking one leaves its scene block empty.
    if (!poseScene || !character || !root)
        return;
    int32_t nodes = 0;
    for (int32_t i = 0, n = poseScene->SourceObjectCount(); i < n; ++i) {
        const FbxObject* object = poseScene->SourceObjectAt(i);
        // Class ids are compared for equality, so the count takes in plain nodes alone among the
        // scene's source objects.
        if (object && object->RuntimeClassId() == FbxNode::ClassId)
            ++nodes;
    }
    if (nodes > 1) {
        // The root is counted but gets no record, hence the minus one: a root with a hip and a
        // spine below it counts 3, writes 2 and yields two pose node records. With just the root,
        // neither the count nor a record is written.
        stream_->WriteIntField(fbx7::kCharNbPoseNodes, nodes - 1);
        for (int32_t i = 0, n = root->GetChildCount(); i < n; ++i)
            WritePoseNode(root->GetChild(i), root);
    }
    // Comes after the pose nodes and runs even when there are none. Passing the pose scene as the
    // document makes the links name the nodes recorded above.
    WriteCharacterBody(character, poseScene, true);
}

bool Fbx7FileWriter::WriteFbx5PoseScene(FbxScene* poseScene)
{
    FbxReturnStatus failure;
    if (fbxv5::WriteNestedPoseScene(GetManager(), GetIOSettings(), *stream_, poseScene, true, &failure))
        return true;
    // An error already in the status is kept, as it came first; the nested writer's own failure is
    // copied only when none is set. The caller drops the return value, so the status is what
    // carries the failure.
    if (!StatusFailed())
        GetStatus() = failure;
    return false;
}

void Fbx7FileWriter::WritePoseNode(FbxNode* node, FbxNode* parent)
{
    if (!node || !parent)
        return;
    // Pre-order: a parent's record always comes before its children's.
    stream_->BeginWriteField(fbx7::kCharPoseNode);
    stream_->BeginWriteBlock();
    // The node's name, then the kind of its attribute as a model record names it ("LimbNode").
    stream_->BeginWriteField(fbx7::kCharPoseNodeName);
    stream_->WriteStringValue(node->Name());
    // A node without an attribute gets a record with the name alone, so the second value is
    // optional.
    if (node->GetNodeAttribute())
        stream_->WriteStringValue(node->GetFbxSubTypeName());
    stream_->EndWriteField();
    // The hierarchy is held by this name. For top-level pose nodes it is the root's, which has no
    // record of its own.
    stream_->WriteStringField(fbx7::kCharPoseNodeParent, parent->Name());
    for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"})
        WritePropertyRecord(node->FindProperty(name));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    // Recursion starts after this node's record is closed, so children become sibling records
    // rather than nested ones.
    for (int32_t i = 0, n = node->GetChildCount(); i < n; ++i)
        WritePoseNode(node->GetChild(i), node);
}

// ---- Selection nodes and sets --------------------------------------------------------------------

bool Fbx7FileWriter::WriteSelectionNode(FbxSelectionNode* node)
{
    if (!WriteObjectHeader(node, fbx7::kSelectionNode, ""))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kSelectionNode, 100);
    WriteObjectPropertiesReported(node);
    const FbxObject* selected = node->SelectionObject();
    // With nothing selected, the node's own name stands in, still under the model prefix.
    const FbxText qualified = ReplaceNamePrefix("Model::", selected ? selected->Name() : node->Name());
    stream_->WriteTextField(fbx7::kSelNode, qualified);
    stream_->WriteIntField(fbx7::kSelIsTheNodeInSet, node->isTheNodeInSet ? 1 : 0);
    // Fixes the order of the index fields: vertices, edges, polygons. An empty list writes no
    // field at all, while a vertex list of 4, 7, 9 gives one field with three int values.
    const struct {
        const char* field;
        const FbxDynArray<int32_t>* list;
    } lists[] = {
        {fbx7::kSelVertexIndexArray, &node->vertexIndexArray},
        {fbx7::kSelEdgeIndexArray, &node->edgeIndexArray},
        {fbx7::kSelPolygonIndexArray, &node->polygonIndexArray},
    };
    for (const auto& l : lists) {
        if (l.list->GetCount() <= 0)
            continue;
        // One int value per index in the record, not an array value.
        stream_->BeginWriteField(l.field);
        for (int32_t i = 0, n = l.list->GetCount(); i < n; ++i)
            stream_->WriteIntValue((*l.list)[i]);
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteSelectionSet(FbxSelectionSet* set)
{
    if (!WriteObjectHeader(set, fbx7::kCollection, set->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(set);
    // The number is taken from the set's source objects, not from the two lists GetMembers fills
    // below.
    stream_->WriteIntField(fbx7::kSelNbMembers, set->SourceObjectCount());
    FbxDynArray<FbxSelectionNode*> nodes;
    FbxDynArray<FbxObject*> objects;
    set->GetMembers(nodes, objects);
    // Selection nodes come first, then the other objects; the prefix is what tells the two sorts
    // of member apart in the file.
    for (int32_t i = 0, n = nodes.GetCount(); i < n; ++i)
        stream_->WriteTextField(fbx7::kSelMember, ReplaceNamePrefix("SelectionNode::", nodes[i]->Name()));
    for (int32_t i = 0, n = objects.GetCount(); i < n; ++i)
        stream_->WriteTextField(fbx7::kSelMember, ReplaceNamePrefix("Model::", objects[i]->Name()));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Connections ---------------------------------------------------------------------------------

bool Fbx7FileWriter::WritesReversedConstraintReference(const FbxPropertyRef& property) const
{
    // Asked for every property written: the cheap tests first.
    const FbxObject* owner = property.IsValid() ? property.GetOwner() : nullptr;
    // The parent test limits this to top-level properties, so a nested property that happens to
    // share a name is not matched.
    if (!owner || !owner->Is<FbxConstraint>() || !property.GetParent().Equals(owner->RootProperty()))
        return false;
    // Versions up to and including 201400 qualify; a name that yields zero or less is treated as
    // not qualifying.
    const int32_t v = FbxFileVersionFromName(GetExportVersion().CStr());
    if (v <= 0 || v > 201400)
        return false;
    // Both slots start null because a constraint type may have fewer than two such properties; the
    // loop skips the slots left null.
    const char* names[2] = {nullptr, nullptr};
    fbx7::ConstraintReferenceProperties(static_cast<const FbxConstraint*>(owner)->GetConstraintType(), names);
    const FbxText name = property.GetName();
    for (const char* n : names) {
        if (n && name == n)
            return true;
    }
    return false;
}
