// Fbx6FileWriter: the " Object connections" section. Both ends of a "Connect" record are named
// by class prefix and name; node attributes written inside their node's "Model" record are
// left out or replaced by their node.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "io/io_settings.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

namespace {

// Writes the section that lists the links between objects and properties. WriteConnections walks
// the document's source objects in passes: ordinary objects, then, when a scene is set,
// control-set plugs and constraints, and last the flattened objects with their nested documents.
// WriteObjectConnections looks only at what comes into an object, so a link is written from its
// destination's side. The WriteConnect functions each put at most one record into stream_. Since
// records name objects by their current names, renames made for the write must stay in force until
// the block is closed.
constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";
constexpr const char* kOptCharacter = "Export|AdvOptGrp|Fbx|Character";
constexpr const char* kOptConstraint = "Export|AdvOptGrp|Fbx|Constraint";

// The type test has to come before the cast, because GetConstraintType exists only on constraints;
// null gives false.
bool IsCharacterConstraint(const FbxObject* object)
{
    return object && object->Is<FbxConstraint>() &&
           static_cast<const FbxConstraint*>(object)->GetConstraintType() == FbxConstraint::eCharacter;
}

// The node that stands for an attribute written inside its "Model" record; the object itself
// otherwise.
FbxObject* WrittenAs(FbxObject* object)
{
    // An attribute shared by several nodes is represented by its first one. GetNode(0) is not null
    // here, since IsWrittenAsOwnObject is false only for an attribute that has a node.
    if (object && object->Is<FbxNodeAttribute>() && !IsWrittenAsOwnObject(object))
        return static_cast<FbxNodeAttribute*>(object)->GetNode(0);
    return object;
}

} // namespace

// The scene's animation evaluator is working state of the scene, made anew with every scene: a
// file that carried it would gain one more evaluator per load and save.
bool Fbx6FileWriter::IsRuntimeState(const FbxObject* object) const
{
    return scene_ && object && object == static_cast<const FbxObject*>(scene_->Evaluator());
}

void Fbx6FileWriter::WriteConnections(FbxDocument* document)
{
    WriteBanner(fbx6::kBannerConnections);
    stream_->BeginWriteField(fbx6::kConnections);
    stream_->BeginWriteBlock();
    // Connections to the root node read "Model::Scene"; the guard gives the root its own name
    // back on every way out.
    struct RootName {
        // Stays null when there is no scene or no root node, and the destructor then does nothing.
        FbxNode* root = nullptr;
        FbxText name;
        FbxText initialName;
        ~RootName()
        {
            if (!root)
                return;
            // The order matters: the first call sets both names to the saved initial name, and
            // Rename then puts the current name back. Reversed, a root whose current and initial
            // names differ would end up with the initial name for both.
            root->SetNameAndInitialName(initialName.CStr());
            root->Rename(name.CStr());
        }
    } rootName;
    if (scene_ && scene_->RootNode()) {
        rootName.root = scene_->RootNode();
        rootName.name = rootName.root->Name();
        rootName.initialName = rootName.root->InitialName();
        // Both names must be saved before this call, which replaces the current one.
        rootName.root->Rename(fbx6::kSceneRootName);
    }
    // The count is taken once, so nothing called from the loop may add or remove source objects of
    // the document. A failed status ends the loop without a return, so the block and field below
    // are still closed.
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && !object->Is<FbxControlSetPlug>() && !object->Is<FbxConstraint>())
            WriteObjectConnections(document, object);
    }
    if (scene_) {
        const bool characters = GetOption(kOptCharacter, true);
        const bool constraints = GetOption(kOptConstraint, true);
        if (characters) {
            for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
                FbxObject* object = document->SourceObjectAt(i);
                if (object && object->Is<FbxControlSetPlug>())
                    WriteObjectConnections(document, object);
            }
        }
        for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
            FbxObject* object = document->SourceObjectAt(i);
            // Each constraint obeys exactly one option. With Character off and Constraint on, a
            // character constraint is skipped while any other constraint is still written.
            if (object && object->Is<FbxConstraint>() && (IsCharacterConstraint(object) ? characters : constraints))
                WriteObjectConnections(document, object);
        }
    }
    // An entry whose nested document is the written one gives no record but still counts as
    // success.
    for (const FlattenedObject& entry : flattened_)
        (void)WriteConnectOD(document, entry.object, entry.nested);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

void Fbx6FileWriter::WriteObjectConnections(FbxDocument* document, FbxObject* object)
{
    // An object that is not savable loses all its incoming links, those of its properties
    // included.
    if (!object || !object->TestFlags(FbxObjectFlagSavable) || IsRuntimeState(object))
        return;
    // Object-to-object links are kept only when the source belongs to the document being written.
    for (int32_t i = 0, n = object->SourceObjectCount(); i < n; ++i) {
        FbxObject* source = object->SourceObjectAt(i);
        if (source && source->TestFlags(FbxObjectFlagSavable) && source->GetDocument() == document &&
            !IsRuntimeState(source))
            (void)WriteConnectOO(document, source, object);
    }
    // A property marked as not saved is dropped with everything connected to it, whether property
    // or object.
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        if (p.GetFlag(FbxPropertyFlags::FlagNotSaved))
            continue;
        for (int32_t i = 0, n = p.SourcePropertyCount(); i < n; ++i) {
            FbxPropertyRef q = p.SourcePropertyAt(i);
            FbxObject* owner = q.GetOwner();
            if (q.IsValid() && !q.GetFlag(FbxPropertyFlags::FlagNotSaved) && owner &&
                owner->TestFlags(FbxObjectFlagSavable))
                (void)WriteConnectPP(q, p);
        }
        // Unlike the object links above, these have no document test, so the document itself can
        // appear as a source; WriteConnectOP marks that case with its own link type.
        for (int32_t i = 0, n = p.SourceObjectCountUnfiltered(); i < n; ++i) {
            FbxObject* source = p.SourceObjectAtUnfiltered(i);
            if (source && source->TestFlags(FbxObjectFlagSavable))
                (void)WriteConnectOP(document, source, p);
        }
    }
    // Properties connected to the root property are links to the object as a whole, so they are
    // written as property-to-object records that name no destination property.
    const FbxPropertyRef& root = object->RootProperty();
    for (int32_t i = 0, n = root.SourcePropertyCount(); i < n; ++i) {
        FbxPropertyRef q = root.SourcePropertyAt(i);
        if (q.IsValid() && !q.GetFlag(FbxPropertyFlags::FlagNotSaved))
            (void)WriteConnectPO(q, object);
    }
}

bool Fbx6FileWriter::WriteConnectOO(FbxDocument*, FbxObject* source, FbxObject* destination)
{
    // An object linked to itself gets no record.
    if (!source || !destination || source == destination)
        return false;
    if (source->Is<FbxNodeAttribute>() && destination->Is<FbxNode>()) {
        FbxNode* node = static_cast<FbxNodeAttribute*>(source)->GetNode(0);
        // Without a subdivision on the node, only other geometry passes, and only with the model
        // option on: a mesh gets no record, a NURBS curve does. With a subdivision, any attribute
        // is connected.
        if (!node || !node->GetSubdiv()) {
            // Such attributes are part of their node's "Model" record.
            if (!GetOption(kOptModel, true) || !IsOtherGeometry(source))
                return true;
        }
    }
    // Done after the test above, which must see the destination as it was linked. A link into the
    // mesh of node "Cube" is written as a link to "Model::Cube".
    destination = WrittenAs(destination);
    if (!destination)
        return false;
    stream_->BeginWriteField(fbx6::kConnect);
    stream_->WriteStringValue(fbx6::kConnectOO);
    stream_->WriteTextValue(source->NameWithPrefix());
    stream_->WriteTextValue(destination->NameWithPrefix());
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteConnectOP(FbxDocument* document, FbxObject* source, const FbxPropertyRef& destination)
{
    FbxObject* owner = destination.GetOwner();
    if (!source || !destination.IsValid() || !owner)
        return false;
    stream_->BeginWriteField(fbx6::kConnect);
    // The link type depends on the source: the written document gets kConnectEP, any other object
    // kConnectOP. The three values that follow are the same for both.
    stream_->WriteStringValue(source == document ? fbx6::kConnectEP : fbx6::kConnectOP);
    stream_->WriteTextValue(source->NameWithPrefix());
    stream_->WriteTextValue(owner->NameWithPrefix());
    stream_->WriteTextValue(destination.GetHierarchicalName());
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteConnectPO(const FbxPropertyRef& source, FbxObject* destination)
{
    FbxObject* owner = source.GetOwner();
    // WrittenAs passes null through, so the check below covers a missing destination too.
    destination = WrittenAs(destination);
    if (!source.IsValid() || !owner || !destination)
        return false;
    stream_->BeginWriteField(fbx6::kConnect);
    stream_->WriteStringValue(fbx6::kConnectPO);
    // The property follows its owner on the source side. An OP record also has three names but
    // ends with the property, so only the link type tells a reader which name is the property.
    stream_->WriteTextValue(owner->NameWithPrefix());
    stream_->WriteTextValue(source.GetHierarchicalName());
    stream_->WriteTextValue(destination->NameWithPrefix());
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteConnectPP(const FbxPropertyRef& source, const FbxPropertyRef& destination)
{
    FbxObject* sourceOwner = source.GetOwner();
    FbxObject* destinationOwner = destination.GetOwner();
    if (!source.IsValid() || !destination.IsValid() || !sourceOwner || !destinationOwner)
        return false;
    // Four names, an owner and a property for each end, source first.
    stream_->BeginWriteField(fbx6::kConnect);
    stream_->WriteStringValue(fbx6::kConnectPP);
    stream_->WriteTextValue(sourceOwner->NameWithPrefix());
    stream_->WriteTextValue(source.GetHierarchicalName());
    stream_->WriteTextValue(destinationOwner->NameWithPrefix());
    stream_->WriteTextValue(destination.GetHierarchicalName());
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteConnectOD(FbxDocument* document, FbxObject* object, FbxDocument* nested)
{
    // The object already belongs directly to the written document, so there is no nested document
    // to link it to.
    if (nested == document)
        return true;
    if (!object || !nested)
        return false;
    stream_->BeginWriteField(fbx6::kConnect);
    stream_->WriteStringValue(fbx6::kConnectOD);
    stream_->WriteTextValue(object->NameWithPrefix());
    stream_->WriteTextValue(nested->NameWithPrefix());
    stream_->EndWriteField();
    return true;
}
