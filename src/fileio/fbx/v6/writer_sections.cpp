// Fbx6FileWriter: the banners, the document description, the references and the object
// definitions with their property templates.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/dyn_array.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/deformation/constraint.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/library.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Option path read by CollectDefinitions, which takes it as true when it is not set.
constexpr const char* kOptCharacter = "Export|AdvOptGrp|Fbx|Character";

} // namespace

void Fbx6FileWriter::WriteBanner(const char* title)
{
    stream_->WriteComment("");
    stream_->WriteComment(title);
    stream_->WriteComment(fbx6::kBannerDashes);
    stream_->WriteComment("");
}

// ---- Document description ------------------------------------------------------------------

bool Fbx6FileWriter::WriteDocumentDescription(FbxDocument* document)
{
    WriteBanner(fbx6::kBannerDescription);
    stream_->BeginWriteField(fbx6::kDocument);
    stream_->BeginWriteBlock();
    stream_->WriteStringField(fbx6::kName, document->Name());
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return !StatusFailed();
}

// ---- References ----------------------------------------------------------------------------

void Fbx6FileWriter::WriteDocumentChain(FbxDocument* document)
{
    // Each document of the chain inside the previous one, outermost first.
    FbxDynArray<FbxDocument*> chain;
    // Every level opened in the first loop stays open until the second, which is what nests the
    // records. A chain of A and B gives A's record with B's inside it, then two closings.
    document->DocumentChain(chain, true);
    for (FbxDocument* link : chain) {
        stream_->BeginWriteField(fbx6::kDocument);
        stream_->WriteTextValue(link->NameWithoutNameSpace());
        stream_->BeginWriteBlock();
    }
    // One closing pair for each link. The count must match the loop above, or the records that
    // follow would land at the wrong depth.
    for (int32_t i = 0; i < chain.GetCount(); ++i) {
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

// Goes over the referenced documents twice: first for the file each one comes from, then for the
// objects used from it. The name given to each object is kept in references_.
bool Fbx6FileWriter::WriteReferences(FbxDocument* document)
{
    references_.clear();
    FbxDynArray<FbxDocument*> referenced;
    document->ReferencedDocuments(referenced);
    WriteBanner(fbx6::kBannerReferences);
    stream_->BeginWriteField(fbx6::kReferences);
    stream_->BeginWriteBlock();
    for (FbxDocument* owner : referenced) {
        FbxDocumentInfo* info = owner ? owner->DocumentInfo() : nullptr;
        const FbxText url = info ? info->srcDocumentUrl.GetString() : FbxText();
        // A document without an info object or a source path gets no file record, but its objects
        // are still listed by the second pass.
        if (url.IsEmpty())
            continue;
        // The path is made absolute first, since it is the base for the relative form. It stays
        // absolute when the stream has no output path to relate it to.
        FbxText value = FbxPathTools::GetFullPath(url.CStr());
        const char* output = stream_->FullPath();
        if (output && *output)
            value = FbxPathTools::GetRelativeFilePath(output, value.CStr());
        stream_->BeginWriteField(fbx6::kFilePathUrl);
        stream_->WriteTextValue(value);
        stream_->BeginWriteBlock();
        stream_->WriteStringField(fbx6::kObjectType, owner->RuntimeClassId() == FbxLibrary::ClassId
                                                         ? fbx6::kLibrary
                                                         : owner->RuntimeClassId().GetFbxTypeName(true));
        WriteDocumentChain(owner);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    // The number runs on across all owners and does not restart, which keeps the names unique. Two
    // objects from the first owner and one from the second end in 1, 2 and 3.
    int32_t number = 0;
    for (FbxDocument* owner : referenced) {
        if (!owner)
            continue;
        FbxDynArray<FbxDocument*> chain;
        owner->DocumentChain(chain, true);
        // A reference is internal when the document being written is itself in the owner's chain,
        // and external otherwise.
        const bool internal = std::find(chain.begin(), chain.end(), document) != chain.end();
        FbxDynArray<FbxObject*> objects;
        document->ReferencedObjects(owner, objects);
        for (FbxObject* object : objects) {
            // An object reported under a second owner keeps its first name and record. The test
            // comes before the increment, so skipped objects leave no gap in the numbers.
            if (!object || references_.count(object))
                continue;
            FbxText name(fbx6::kReferenceNamePrefix);
            name.AppendInt(++number);
            stream_->BeginWriteField(fbx6::kReference);
            stream_->WriteTextValue(name);
            stream_->WriteStringValue(internal ? fbx6::kInternal : fbx6::kExternal);
            stream_->BeginWriteBlock();
            stream_->BeginWriteField(fbx6::kObject);
            stream_->WriteTextValue(object->NameWithPrefix());
            stream_->BeginWriteBlock();
            stream_->EndWriteBlock();
            stream_->EndWriteField();
            WriteDocumentChain(owner);
            stream_->EndWriteBlock();
            stream_->EndWriteField();
            // Moving the name empties it for further use, so this has to come after the name has
            // been written to the stream.
            references_.emplace(object, std::move(name));
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return !StatusFailed();
}

// ---- Definitions ---------------------------------------------------------------------------

void Fbx6FileWriter::CollectDefinitions(FbxDocument* document)
{
    // Fills the list that WriteDefinitions prints, so it has to run before it. Clearing first
    // keeps the counts of an earlier document out.
    definitions_.Clear();
    const bool characters = GetOption(kOptCharacter, true);
    FbxDocumentInfo* info = document->DocumentInfo();
    // The document info is counted here on its own, and the loop below skips it so that it is not
    // counted twice if it is also among the source objects.
    if (info)
        definitions_.Add(info->RuntimeClassId().GetFbxTypeName(true), info->RuntimeClassId(),
                         info->IsRuntimeClassDifferent());
    const FbxObject* root = scene_ ? scene_->RootNode() : nullptr;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        // Only objects that get a record of their own are counted. The root node is left out, and
        // so are attributes that are written inside their node's record.
        if (!object || object == root || object == info || !object->TestFlags(FbxObjectFlagSavable) ||
            IsRuntimeState(object) || !IsWrittenAsOwnObject(object))
            continue;
        const FbxClassId classId = object->RuntimeClassId();
        // With the option on, a character constraint is listed under the character type name
        // instead of its class's name. The class id passed along is the same either way.
        const bool character = characters && object->Is<FbxConstraint>() &&
                               static_cast<FbxConstraint*>(object)->GetConstraintType() == FbxConstraint::eCharacter;
        definitions_.Add(character ? fbx6::kCharacterType : classId.GetFbxTypeName(true), classId,
                         object->IsRuntimeClassDifferent());
    }
    definitions_.Reorder();
}

void Fbx6FileWriter::WriteDefinitions(FbxDocument* document)
{
    WriteBanner(fbx6::kBannerDefinitions);
    stream_->BeginWriteField(fbx6::kDefinitions);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, 100);
    const int32_t plugins = GetManager().GetPlugins().GetCount();
    // All plugins together add one to the total, while their own entry below gives their real
    // number. A TotalCount of 12 with 3 plugins writes 13 here and 3 there.
    stream_->WriteIntField(fbx6::kCount, definitions_.TotalCount() + (plugins > 0 ? 1 : 0));
    // Shared by all entries of the loop, so the attribute templates are written with the first
    // node class only, even if several entries derive from the node class.
    bool nodeAttributesDone = false;
    for (const Fbx6DefinitionEntry& entry : definitions_.Entries()) {
        stream_->BeginWriteField(fbx6::kObjectType);
        stream_->WriteTextValue(entry.typeName);
        stream_->BeginWriteBlock();
        stream_->WriteIntField(fbx6::kCount, entry.count);
        if (templates_)
            WritePropertyTemplate(entry.classId, document, nodeAttributesDone);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    if (plugins > 0) {
        stream_->BeginWriteField(fbx6::kObjectType);
        stream_->WriteStringValue(fbx6::kPluginParameters);
        stream_->BeginWriteBlock();
        stream_->WriteIntField(fbx6::kCount, plugins);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// Writes the template of one class and, for the first node class, calls itself for each attribute
// class that has no entry of its own. A class without a valid template, or with an empty one, gets
// no template record.
void Fbx6FileWriter::WritePropertyTemplate(const FbxClassId& classId, FbxDocument* document, bool& nodeAttributesDone)
{
    const FbxPropertyRefCore* core = classId.GetPropertyTemplate();
    if (core && core->IsValid()) {
        FbxPropertyRef root(*core);
        FbxPropertyRef first = root.FirstDescendant();
        if (first.IsValid() && !first.GetFlag(FbxPropertyFlags::FlagNotSaved)) {
            const bool attribute = classId.IsA(FbxNodeAttribute::ClassId);
            stream_->BeginWriteField(fbx6::kPropertyTemplate);
            stream_->WriteStringValue(classId.GetName());
            stream_->BeginWriteBlock();
            stream_->BeginWriteField(fbx6::kProperties70);
            stream_->BeginWriteBlock();
            // Unlike an object's block, this walk does not test for overridden values: the
            // defaults have to be here because the objects leave them out.
            for (FbxPropertyRef p = first; p.IsValid(); p = root.NextDescendant(p))
                WriteProperty(p, attribute);
            stream_->EndWriteBlock();
            stream_->EndWriteField();
            stream_->EndWriteBlock();
            stream_->EndWriteField();
        }
    }
    // The attributes written inside "Model" records have no type of their own: their templates
    // go with the nodes', once per class.
    if (!classId.IsA(FbxNode::ClassId) || nodeAttributesDone)
        return;
    nodeAttributesDone = true;
    std::vector<FbxClassId> seen;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        // The counterpart of the test in CollectDefinitions: attributes written as their own
        // objects already have an entry there, and with it a template.
        if (!object || !object->Is<FbxNodeAttribute>() || IsWrittenAsOwnObject(object))
            continue;
        const FbxClassId id = object->RuntimeClassId();
        // Ten cameras of one class therefore give one template. The search is linear over the
        // classes met so far, not over the objects.
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        // A separate flag, already set, stops the nested call after its own template, so it cannot
        // start another scan of the document.
        bool done = true;
        WritePropertyTemplate(id, document, done);
    }
}
