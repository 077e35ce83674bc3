// Fbx7FileWriter: the file start and the documents, references, definitions, objects and
// connections sections, with the object record header and the connection records.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/path_tools.h"
#include "foundation/progress.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/connection_point.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/container.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/library.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/scene.h"
#include "scene/scene_reference.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"
#include "cache/cache.h"
#include "scene/collection.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

using fbx7::ObjectKind;

namespace {

// These options default to true wherever they are read here. The model option gates node
// attributes, weighted maps and the links from attributes to nodes, but not the model records
// themselves.
constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";
constexpr const char* kOptCharacter = "Export|AdvOptGrp|Fbx|Character";
constexpr const char* kOptConstraint = "Export|AdvOptGrp|Fbx|Constraint";

const char kDashes66[] = "------------------------------------------------------------------";

bool IsCharacter(const FbxObject* object)
{
    return object && object->Is<FbxCharacter>();
}

// Pairs a class with the kind its records are written as. The class id is held by address and read
// when the step runs, so the tables don't copy its value during static initialisation.
struct ClassStep {
    const FbxClassId* classId;
    ObjectKind kind;
};

// Objects of a scene after its models, class by class.
const ClassStep kSceneSteps[] = {
    {&FbxGenericNode::ClassId, ObjectKind::GenericNode},
    {&FbxPose::ClassId, ObjectKind::Pose},
    {&FbxSurfaceMaterial::ClassId, ObjectKind::Material},
    {&FbxSkin::ClassId, ObjectKind::Skin},
    {&FbxCluster::ClassId, ObjectKind::Cluster},
    {&FbxVertexCacheDeformer::ClassId, ObjectKind::VertexCacheDeformer},
    {&FbxBlendShape::ClassId, ObjectKind::BlendShape},
    {&FbxBlendShapeChannel::ClassId, ObjectKind::BlendShapeChannel},
    {&FbxVideo::ClassId, ObjectKind::Video},
    {&FbxFileTexture::ClassId, ObjectKind::FileTexture},
    {&FbxCache::ClassId, ObjectKind::Cache},
    {&FbxImplementation::ClassId, ObjectKind::Implementation},
    {&FbxBindingTable::ClassId, ObjectKind::BindingTable},
    {&FbxBindingOperator::ClassId, ObjectKind::BindingOperator},
    {&FbxLayeredTexture::ClassId, ObjectKind::LayeredTexture},
    {&FbxProceduralTexture::ClassId, ObjectKind::ProceduralTexture},
};

// Kept apart from the scene steps because the character option switches these off as a group.
// WriteStep counts them whatever the option says, which leaves the order of the other steps
// unchanged.
const ClassStep kCharacterSteps[] = {
    {&FbxCharacterPose::ClassId, ObjectKind::CharacterPose},
    {&FbxControlSetPlug::ClassId, ObjectKind::ControlSetPlug},
};

const ClassStep kSceneLateSteps[] = {
    {&FbxContainer::ClassId, ObjectKind::Container},
    {&FbxSelectionNode::ClassId, ObjectKind::SelectionNode},
    {&FbxSelectionSet::ClassId, ObjectKind::SelectionSet},
    {&FbxSceneReference::ClassId, ObjectKind::SceneReference},
};

// Objects of a document that is not a scene, in order (collections and the animation objects
// are written separately).
const ClassStep kDocumentSteps[] = {
    {&FbxSurfaceMaterial::ClassId, ObjectKind::Material},
    {&FbxVideo::ClassId, ObjectKind::Video},
    {&FbxFileTexture::ClassId, ObjectKind::FileTexture},
    {&FbxImplementation::ClassId, ObjectKind::Implementation},
    {&FbxBindingTable::ClassId, ObjectKind::BindingTable},
    {&FbxBindingOperator::ClassId, ObjectKind::BindingOperator},
    {&FbxLayeredTexture::ClassId, ObjectKind::LayeredTexture},
    {&FbxProceduralTexture::ClassId, ObjectKind::ProceduralTexture},
};

// The animation and audio objects, last of a document's objects.
const ClassStep kAnimationSteps[] = {
    {&FbxAnimStack::ClassId, ObjectKind::AnimationStack},
    {&FbxAnimCurve::ClassId, ObjectKind::AnimationCurve},
    {&FbxAnimCurveNode::ClassId, ObjectKind::AnimationCurveNode},
    {&FbxAnimLayer::ClassId, ObjectKind::AnimationLayer},
    {&FbxAudioLayer::ClassId, ObjectKind::AudioLayer},
    {&FbxAudio::ClassId, ObjectKind::Audio},
};

} // namespace

int64_t Fbx7FileWriter::ObjectId(const FbxObject* object)
{
    if (!object)
        return 0;
    // The root node of the scene being written shares 0 with null, and connections to the root
    // therefore name 0 as their end.
    if (scene_ && object == scene_->RootNode())
        return 0;
    // Ids are handed out at the first request and then kept, so a record and the connections
    // naming it agree. The numbers depend on the order of calls: asking for an id earlier shifts
    // the ids that follow.
    auto [it, inserted] = ids_.emplace(object, nextId_);
    if (inserted)
        ++nextId_;
    return it->second;
}

// ---- File start ----------------------------------------------------------------------------

bool Fbx7FileWriter::WriteHeader(FbxDocument* document)
{
    if (stream_->WriteFileHeader()) {
        FbxFileHeader header;
        header.version = 7500;
        stream_->BeginHeaderExtension();
        stream_->WriteHeaderExtension(&header);
        // The main document's info goes into the header extension here; WriteDocuments therefore
        // passes false for its first document and true for the sub-documents, which have no other
        // place for theirs.
        if (document->DocumentInfo())
            WriteSceneInfo(document->DocumentInfo());
        stream_->EndHeaderExtension();
        if (stream_->BeginSectionBody()) {
            int32_t major = 0, minor = 0, revision = 0;
            FbxVersionNumberSplit(stream_->SectionVersion(0), &major, &minor, &revision);
            // Global settings get a section of their own when the section version has a nonzero
            // minor or revision part: 7.1.0 passes, 7.0.0 does not. Without a scene there are none
            // to write.
            if ((minor > 0 || revision > 0) && scene_)
                WriteGlobalSettings(scene_->GlobalSettings());
        }
    }
    return !StatusFailed();
}

void Fbx7FileWriter::WriteBanner(const char* title)
{
    stream_->WriteComment("");
    stream_->WriteComment(title);
    stream_->WriteComment(kDashes66);
    stream_->WriteComment("");
}

// ---- Documents -----------------------------------------------------------------------------

void Fbx7FileWriter::CollectDocuments(std::vector<FbxDocument*>& list, FbxDocument* document)
{
    // Depth first over sub-documents; an explicit stack keeps deep nesting off the call stack.
    std::vector<FbxDocument*> pending{document};
    while (!pending.empty()) {
        FbxDocument* current = pending.back();
        pending.pop_back();
        // The result list doubles as the visited set, so a document reached by two paths, or
        // through a cycle, is listed once and the walk ends.
        if (std::find(list.begin(), list.end(), current) != list.end())
            continue;
        list.push_back(current);
        std::vector<FbxDocument*> children;
        for (int32_t i = 0, n = current->SourceObjectCount(); i < n; ++i) {
            FbxObject* source = current->SourceObjectAt(i);
            if (source && source->Is<FbxDocument>())
                children.push_back(static_cast<FbxDocument*>(source));
        }
        // Children are pushed in reverse so that the first one is popped next. A document A with
        // children B and C, where B holds D, gives A, B, D, C: a parent stands before its
        // sub-documents.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

bool Fbx7FileWriter::WriteDocumentRecord(FbxDocument* document, bool withSceneInfo)
{
    stream_->BeginWriteField(fbx7::kDocument);
    stream_->WriteInt64Value(ObjectId(document));
    stream_->WriteStringValue(document->Name());
    stream_->WriteStringValue(document->RuntimeClassId().GetFbxTypeName(true));
    stream_->BeginWriteBlock();
    ReportProgress(document);
    WriteObjectProperties(document);
    if (document->Is<FbxScene>()) {
        FbxNode* root = static_cast<FbxScene*>(document)->RootNode();
        // The root of the scene being written is named by 0, in line with ObjectId, while the root
        // of a nested scene gets an ordinary id.
        stream_->WriteInt64Field(fbx7::kRootNode, document == scene_ ? 0 : ObjectId(root));
    }
    if (withSceneInfo && document->DocumentInfo())
        WriteSceneInfo(document->DocumentInfo());
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return !StatusFailed();
}

bool Fbx7FileWriter::WriteDocuments(FbxDocument* document)
{
    // A new write gathers anew: classes may have changed without any connection doing so.
    objectIndex_ = ObjectIndex();
    std::vector<FbxDocument*> documents;
    CollectDocuments(documents, document);
    WriteBanner(" Documents Description");
    stream_->BeginWriteField(fbx7::kDocuments);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kCount, static_cast<int32_t>(documents.size()));
    // A failed record ends the loop but not the section: the block and field are still closed
    // below, and the failure is reported through the status.
    for (size_t i = 0; i < documents.size(); ++i) {
        if (!WriteDocumentRecord(documents[i], i > 0))
            break;
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return !StatusFailed();
}

// ---- References ----------------------------------------------------------------------------

void Fbx7FileWriter::CollectReferencedObjects(FbxDocument* document, ReferencedDocuments& out)
{
    std::vector<FbxDocument*> documents;
    CollectDocuments(documents, document);
    // Maps an owner to its position in the output rather than to a pointer, because the vector may
    // move its groups as it grows.
    std::unordered_map<const FbxDocument*, size_t> groupOf;
    std::unordered_set<const FbxObject*> listed;
    for (FbxDocument* current : documents) {
        for (int32_t i = 0, n = current->SourceObjectCount(); i < n; ++i) {
            FbxObject* member = current->SourceObjectAt(i);
            FbxObject* source = member ? member->GetInstanceSource() : nullptr;
            // A source without a document has nowhere to be found again: its instances are
            // refused by the object header.
            FbxDocument* owner = source ? source->GetDocument() : nullptr;
            // Several instances may share one source, and the set lets it in once. The owner is
            // tested first, so a source without a document never enters the set.
            if (!owner || !listed.insert(source).second)
                continue;
            // Groups stand in the order their owners are first met. Sources s1 from X, s2 from Y
            // and s3 from X give X with s1 and s3, then Y with s2.
            auto [at, added] = groupOf.try_emplace(owner, out.size());
            if (added)
                out.emplace_back(owner, std::vector<FbxObject*>());
            out[at->second].second.push_back(source);
        }
    }
}

void Fbx7FileWriter::WriteDocumentPath(FbxDocument* document)
{
    FbxDynArray<FbxDocument*> chain;
    document->DocumentChain(chain, true);
    stream_->BeginWriteField(fbx7::kDocumentPath);
    for (FbxDocument* link : chain)
        stream_->WriteTextValue(link->NameWithoutNameSpace());
    stream_->EndWriteField();
}

bool Fbx7FileWriter::WriteReferences(FbxDocument* document)
{
    // Must run before the object records: the names gathered here are what WriteObjectHeader looks
    // up for an instance, and it refuses an instance whose source is not among them.
    referenceNames_.clear();
    ReferencedDocuments referenced;
    CollectReferencedObjects(document, referenced);
    WriteBanner(" Document References");
    stream_->BeginWriteField(fbx7::kReferences);
    stream_->BeginWriteBlock();
    for (const auto& [owner, objects] : referenced) {
        FbxDocumentInfo* info = owner->DocumentInfo();
        const FbxText url = info ? info->srcDocumentUrl.GetString() : FbxText();
        // An owner with no source URL gets no file entry, but its objects are still listed in the
        // second loop, so their instances can be written.
        if (url.IsEmpty())
            continue;
        FbxText value = FbxPathTools::GetFullPath(url.CStr());
        const char* output = stream_->FullPath();
        // The path is made absolute first and then relative to the output file. A stream without a
        // path of its own keeps the absolute form.
        if (output && *output)
            value = FbxPathTools::GetRelativeFilePath(output, value.CStr());
        stream_->BeginWriteField(fbx7::kFilePathUrl);
        stream_->WriteTextValue(value);
        stream_->BeginWriteBlock();
        stream_->WriteStringField(fbx7::kObjectType, owner->RuntimeClassId() == FbxLibrary::ClassId
                                                         ? fbx7::kLibrary
                                                         : owner->RuntimeClassId().GetFbxTypeName(true));
        WriteDocumentPath(owner);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    // The number runs on across the owners and does not restart with each group, which keeps the
    // reference names unique in the file.
    int32_t number = 0;
    for (const auto& [owner, objects] : referenced) {
        FbxDynArray<FbxDocument*> chain;
        owner->DocumentChain(chain, true);
        // A reference is internal when the document being written is in the owner's chain of
        // documents, that is, when the source is part of this same write.
        const bool internal = std::find(chain.begin(), chain.end(), document) != chain.end();
        for (FbxObject* object : objects) {
            FbxText name(fbx7::kReferenceNamePrefix);
            name.AppendInt(++number);
            stream_->BeginWriteField(fbx7::kReference);
            stream_->WriteTextValue(name);
            stream_->WriteStringValue(internal ? fbx7::kInternal : fbx7::kExternal);
            stream_->BeginWriteBlock();
            stream_->BeginWriteField(fbx7::kObject);
            // An internal source is also identified by its id, which may be assigned here, before
            // its own record is reached. An external one is given by name and document path alone.
            if (internal)
                stream_->WriteInt64Value(ObjectId(object));
            stream_->WriteTextValue(object->NameWithPrefix());
            stream_->EndWriteField();
            WriteDocumentPath(owner);
            stream_->EndWriteBlock();
            stream_->EndWriteField();
            // The name is moved into the map last, after it has been written; it must not be used
            // below this line.
            referenceNames_.emplace(object, std::move(name));
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return !StatusFailed();
}

// ---- Definitions ---------------------------------------------------------------------------

const char* Fbx7FileWriter::CountedTypeName(FbxObject* object) const
{
    // Null means the object is not counted in "Definitions": the main scene's root, unsavable
    // objects, the evaluator and documents. OrderMembers ranks by the same names, so counting and
    // ordering agree on what an object's type is.
    if (!object || (scene_ && object == scene_->RootNode()) || !object->TestFlags(FbxObjectFlagSavable) ||
        IsRuntimeState(object) || object->Is<FbxDocument>())
        return nullptr;
    // With the character option off, a character goes by its class's own type name instead.
    if (IsCharacter(object) && GetOption(kOptCharacter, true))
        return "Character";
    return object->RuntimeClassId().GetFbxTypeName(true);
}

void Fbx7FileWriter::CountObjectTypes(FbxDocument* document)
{
    std::vector<FbxDocument*> pending{document};
    std::vector<FbxDocument*> seen;
    while (!pending.empty()) {
        FbxDocument* current = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), current) != seen.end())
            continue;
        seen.push_back(current);
        std::vector<FbxDocument*> children;
        // Walks the sorted members rather than the raw connections, so the first object met of a
        // type is the one that comes first in the written order. That matters because it picks the
        // type's template.
        for (FbxObject* object : Members(current)) {
            // Rules out the cases in which CountedTypeName returns null by its own tests, and
            // kept-out objects besides. Documents are handled next: they are walked into, not
            // counted.
            if (!object || (scene_ && object == scene_->RootNode()) || !object->TestFlags(FbxObjectFlagSavable) ||
                IsRuntimeState(object) || IsKeptOut(object))
                continue;
            if (object->Is<FbxDocument>()) {
                children.push_back(static_cast<FbxDocument*>(object));
                continue;
            }
            types_.Add(CountedTypeName(object), object->RuntimeClassId(), object->IsRuntimeClassDifferent());
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// The FBX 7 reader creates the objects of a file type by type (its own order of the types of
// "Definitions"), each type in record order, after the objects a document makes for itself; the
// first object of a type picks the type's template. The writer lists the members in that order,
// so that the file it writes for a scene read from an FBX 7 file it wrote is that file again,
// whatever order the scene was first built or read in (FBX 6 and 5 files, other writers).
void Fbx7FileWriter::OrderMembers(FbxDocument* document)
{
    members_.clear();
    // Notes the connection state this order was built from. Members compares it on every call and
    // sorts again once a connection has changed.
    membersEpoch_ = FbxConnectionEpoch();
    objectIndex_.root = nullptr;
    if (!document)
        return;
    std::vector<FbxDocument*> documents;
    CollectDocuments(documents, document);
    // Picks out what a document brings along itself or what is not an ordinary member. These
    // objects, like null entries, get rank -1 and go to the front.
    auto isOwn = [this](FbxDocument* owner, FbxObject* object) {
        return object->Is<FbxDocument>() || object->Is<FbxGlobalSettings>() || IsRuntimeState(object) ||
               (scene_ && object == scene_->RootNode()) || object == owner->DocumentInfo();
    };
    // The ranks are built while the table is empty and reused by later sorts, so a change of
    // connections during the write does not reshuffle the types.
    if (typeRanks_.empty()) {
        FbxDynArray<FbxText> types;
        std::unordered_set<std::string_view> seen; // class names live as long as the manager
        for (FbxDocument* current : documents) {
            for (int32_t i = 0, n = current->SourceObjectCount(); i < n; ++i) {
                FbxObject* object = current->SourceObjectAt(i);
                const char* name = object && !isOwn(current, object) ? CountedTypeName(object) : nullptr;
                if (name && *name && seen.insert(name).second)
                    types.Add(FbxText(name));
            }
        }
        // The names go in as first met and come back in the reader's own order; the position in
        // that list becomes the rank.
        Fbx7FileReader::OrderObjectTypes(types);
        for (int32_t i = 0; i < types.GetCount(); ++i)
            typeRanks_.emplace(types[i].CStr(), i);
    }
    constexpr int32_t kLast = INT32_MAX;
    struct Keyed {
        int32_t rank;
        int32_t place;
        FbxObject* object;
    };
    std::vector<Keyed> keyed;
    for (FbxDocument* current : documents) {
        keyed.clear();
        for (int32_t i = 0, n = current->SourceObjectCount(); i < n; ++i) {
            FbxObject* object = current->SourceObjectAt(i);
            // A type that has no rank sorts behind those that have one, and so does an object
            // without a type name.
            int32_t rank = kLast;
            if (!object || isOwn(current, object)) {
                rank = -1;
            } else if (const char* name = CountedTypeName(object)) {
                auto found = typeRanks_.find(std::string_view(name));
                if (found != typeRanks_.end())
                    rank = found->second;
            }
            // Before the records are written, the step that will write them stands for their place.
            int32_t place = kLast;
            // Within a type, the order is that of the records. Once membersByRecords_ is set, the
            // real places noted by WriteObjectHeader are used, and an object that got no record
            // goes last in its type.
            if (membersByRecords_ && object) {
                auto found = recordPlaces_.find(object);
                if (found != recordPlaces_.end())
                    place = found->second;
            } else if (object && rank >= 0) {
                place = WriteStep(object, scene_ && current == scene_);
            }
            keyed.push_back({rank, place, object});
        }
        // Rank decides first, then place: (2, 5), (-1, last), (2, 3) become (-1, last), (2, 3),
        // (2, 5). The sort has to be stable, since objects written by the same step tie and must
        // keep their connection order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.place < b.place;
        });
        std::vector<FbxObject*>& out = members_[current];
        out.reserve(keyed.size());
        // Null entries are carried over, which is why the loops over Members test for null.
        for (const Keyed& k : keyed)
            out.push_back(k.object);
    }
}

const std::vector<FbxObject*>& Fbx7FileWriter::Members(FbxDocument* document)
{
    // The whole tree of the document being written is sorted at once. A new sort clears the lists,
    // which ends the life of references returned earlier; WriteObjects and WriteConnections
    // therefore loop over a copy.
    if (membersEpoch_ != FbxConnectionEpoch() || members_.find(document) == members_.end())
        OrderMembers(document_ ? document_ : document);
    auto found = members_.find(document);
    if (found == members_.end()) {
        // A document outside the one being written: its own order.
        std::vector<FbxObject*>& out = members_[document];
        for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i)
            out.push_back(document->SourceObjectAt(i));
        return out;
    }
    return found->second;
}

void Fbx7FileWriter::ClassifyObjectTypes()
{
    for (Fbx7ObjectTypeEntry& entry : types_.Entries()) {
        // A class without a row gets both marks: it is written generically and has a template. A
        // row can take away either one through its flags.
        const fbx7::ObjectTypeRow* row = fbx7::FindObjectTypeRow(entry.classId);
        entry.genericWrite = !(row && (row->flags & fbx7::kDedicatedWriter));
        entry.writeTemplate = !(row && (row->flags & fbx7::kNoTemplate));
    }
}

void Fbx7FileWriter::WriteDefinitions(FbxDocument* document)
{
    // Counting comes first because it creates the entries that ClassifyObjectTypes marks, and the
    // marks in turn decide below which types get a template.
    CountObjectTypes(document);
    if (progress_)
        progress_->SetTotal(static_cast<float>(types_.TotalCount()));
    ClassifyObjectTypes();
    progressSuspended_ = true;
    WriteBanner(" Object definitions");
    stream_->BeginWriteField(fbx7::kDefinitions);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    // The plug-ins' parameter records count as one more object.
    const bool plugins = GetManager().GetPlugins().GetCount() > 0;
    // However many plug-ins there are, they add one: 12 counted objects give 12 without plug-ins
    // and 13 with one or with five.
    stream_->WriteIntField(fbx7::kCount, types_.TotalCount() + (plugins ? 1 : 0));
    for (const Fbx7ObjectTypeEntry& entry : types_.Entries()) {
        stream_->BeginWriteField(fbx7::kObjectType);
        stream_->WriteTextValue(entry.typeName);
        stream_->BeginWriteBlock();
        stream_->WriteIntField(fbx7::kCount, entry.count);
        if (entry.writeTemplate)
            WritePropertyTemplate(entry.classId);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    progressSuspended_ = false;
}

// ---- Objects -------------------------------------------------------------------------------

void Fbx7FileWriter::WriteAnimationAndAudioObjects(FbxDocument* document)
{
    for (const ClassStep& step : kAnimationSteps) {
        if (!WriteObjectsOfKind(document, *step.classId, step.kind))
            break;
    }
}

// The place of the step of WriteObjects that writes the object's record, counted over the steps
// of that document kind; generic objects, written after all steps, come last.
int32_t Fbx7FileWriter::WriteStep(const FbxObject* object, bool sceneSteps) const
{
    // The step counts the misses before the match. In a scene a node attribute gets 0, a weighted
    // map 1, a node 2, a generic node 3 and a pose 4; an object that matches nothing ends at 33,
    // or at 18 in a document that is not a scene.
    int32_t step = 0;
    auto isA = [object](const FbxClassId& classId) { return object->RuntimeClassId().IsA(classId); };
    // A table that does not match adds its whole length, and one that matches adds the index of
    // the matching row.
    auto in = [&](const ClassStep* steps, size_t count) {
        for (size_t i = 0; i < count; ++i, ++step)
            if (isA(*steps[i].classId))
                return true;
        return false;
    };
    auto one = [&](bool matches) {
        if (!matches)
            ++step;
        return matches;
    };
    // Compares the exact class instead of using IsA, so an object of a derived class is not taken
    // for a plain collection and goes on to its own step.
    const bool collection = object->RuntimeClassId() == FbxCollection::ClassId;
    // The chain stops at the first match, and its result is dropped because the count in step is
    // the answer. The terms must follow the order of the calls in WriteObjects; a step added or
    // moved there has to be added or moved here too, or the members are sorted differently from
    // the records.
    if (sceneSteps) {
        (void)(one(isA(FbxNodeAttribute::ClassId)) || one(isA(FbxGeometryWeightedMap::ClassId)) ||
               one(isA(FbxNode::ClassId)) || in(kSceneSteps, std::size(kSceneSteps)) ||
               in(kCharacterSteps, std::size(kCharacterSteps)) || in(kSceneLateSteps, std::size(kSceneLateSteps)) ||
               one(collection) || one(isA(FbxConstraint::ClassId)) || in(kAnimationSteps, std::size(kAnimationSteps)));
    } else {
        (void)(in(kDocumentSteps, std::size(kDocumentSteps)) || one(collection) || one(isA(FbxThumbnail::ClassId)) ||
               one(isA(FbxNodeAttribute::ClassId)) || one(isA(FbxNode::ClassId)) ||
               in(kAnimationSteps, std::size(kAnimationSteps)));
    }
    return step;
}

void Fbx7FileWriter::WriteObjects(FbxDocument* document)
{
    WriteBanner(" Object properties");
    stream_->BeginWriteField(fbx7::kObjects);
    stream_->BeginWriteBlock();
    // Checks for cancellation before each step, so a cancelled write starts no further class.
    auto run = [&](const ClassStep* steps, size_t count) {
        for (size_t i = 0; i < count && !cancelled_; ++i)
            WriteObjectsOfKind(document, *steps[i].classId, steps[i].kind);
    };
    if (scene_ && document == scene_) {
        WritePluginParametersRecords(*stream_, true);
        // The option leaves out the attributes and weighted maps; the nodes are still written by
        // WriteModels below.
        if (!cancelled_ && GetOption(kOptModel, true)) {
            WriteObjectsOfKind(document, FbxNodeAttribute::ClassId, ObjectKind::NodeAttribute);
            if (!cancelled_)
                WriteObjectsOfKind(document, FbxGeometryWeightedMap::ClassId, ObjectKind::GeometryWeightedMap);
        }
        if (!cancelled_ && scene_->RootNode())
            WriteModels(document);
        run(kSceneSteps, std::size(kSceneSteps));
        if (GetOption(kOptCharacter, true))
            run(kCharacterSteps, std::size(kCharacterSteps));
        run(kSceneLateSteps, std::size(kSceneLateSteps));
        // Plain collections are counted in "Definitions" and connected to their members.
        if (!cancelled_)
            WriteCollections(document);
        const bool characters = GetOption(kOptCharacter, true);
        const bool constraints = GetOption(kOptConstraint, true);
        if (!cancelled_ && (characters || constraints)) {
            // A copy, because Members may sort again while records are being written, and that
            // would destroy the list under the loop.
            const std::vector<FbxObject*> members = Members(document);
            for (size_t i = 0; i < members.size() && !cancelled_; ++i) {
                FbxObject* object = members[i];
                if (!object || !object->Is<FbxConstraint>() || !object->TestFlags(FbxObjectFlagSavable))
                    continue;
                // Characters are constraints by class and so pass the test above. Here each object
                // follows its own option, so one sort can be written while the other is left out.
                if (IsCharacter(object) ? characters : constraints)
                    WriteObjectOfKind(object, IsCharacter(object) ? ObjectKind::Character : ObjectKind::Constraint);
            }
        }
        if (!cancelled_)
            WriteAnimationAndAudioObjects(document);
    } else {
        // Other documents have no root node to start from: their nodes are written as a plain
        // class step, after the thumbnails and attributes.
        run(kDocumentSteps, std::size(kDocumentSteps));
        if (!cancelled_)
            WriteCollections(document);
        if (!cancelled_)
            WriteObjectsOfKind(document, FbxThumbnail::ClassId, ObjectKind::Thumbnail);
        if (!cancelled_)
            WriteObjectsOfKind(document, FbxNodeAttribute::ClassId, ObjectKind::NodeAttribute);
        if (!cancelled_)
            WriteObjectsOfKind(document, FbxNode::ClassId, ObjectKind::Model);
        if (!cancelled_)
            WriteAnimationAndAudioObjects(document);
    }
    // Generic objects come last; WriteStep relies on this by giving them the highest number.
    if (!cancelled_)
        WriteGenericObjects(document);
    // Closed after a cancelled write as well, so that the blocks of the file stay balanced.
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// On true the record is left open, and the caller writes the rest and ends it. On false nothing is
// open: either no field was begun or it was ended here, so the caller must not end it again.
bool Fbx7FileWriter::WriteObjectHeader(FbxObject* object, const char* recordName, const char* subTypeName)
{
    if (!object || !recordName || !subTypeName)
        return false;
    // Numbers the records 0, 1, 2 in the order written, for OrderMembers to sort by. A second
    // header for the same object keeps the first place, and a record refused below still uses one
    // up.
    recordPlaces_.emplace(object, static_cast<int32_t>(recordPlaces_.size()));
    stream_->BeginWriteField(recordName);
    stream_->WriteInt64Value(ObjectId(object));
    stream_->WriteTextValue(object->NameWithPrefix());
    stream_->WriteStringValue(subTypeName);
    // An instance names the entry its source is listed under; a source that is not listed
    // (it has no document) cannot be found again, so the record is ended and refused.
    if (FbxObject* source = object->GetInstanceSource()) {
        auto listed = referenceNames_.find(source);
        if (listed == referenceNames_.end()) {
            stream_->EndWriteField();
            return false;
        }
        stream_->WriteStringValue(fbx7::kReferenceTo);
        stream_->WriteTextValue(listed->second);
    }
    FbxDocument* owner = object->GetDocument();
    // The owner is named when it is not the document being written, so an object without this
    // entry belongs to the main document or to none.
    if (owner && owner != document_) {
        stream_->WriteStringValue(fbx7::kDoc);
        stream_->WriteInt64Value(ObjectId(owner));
    }
    return true;
}

// ---- Connections ---------------------------------------------------------------------------

void Fbx7FileWriter::WriteConnections(FbxDocument* document)
{
    WriteBanner(" Object connections");
    stream_->BeginWriteField(fbx7::kConnections);
    stream_->BeginWriteBlock();
    std::vector<FbxDocument*> documents;
    CollectDocuments(documents, document);
    const bool characters = GetOption(kOptCharacter, true);
    for (FbxDocument* current : documents) {
        // A copy, for the same reason as in WriteObjects.
        const std::vector<FbxObject*> members = Members(current);
        if (current->Is<FbxScene>() && characters) {
            // In a scene, control set plugs go first, then characters, then the rest, each group
            // in member order: node n1, character c, plug p, node n2 are written as p, c, n1, n2.
            std::vector<FbxObject*> first;
            for (FbxObject* object : members)
                if (object && object->Is<FbxControlSetPlug>())
                    first.push_back(object);
            for (FbxObject* object : members)
                if (IsCharacter(object))
                    first.push_back(object);
            for (FbxObject* object : first)
                WriteObjectConnections(current, object);
            // Skips what the first loop has written, so that no object's connections appear twice.
            for (FbxObject* object : members)
                if (object && std::find(first.begin(), first.end(), object) == first.end())
                    WriteObjectConnections(current, object);
        } else {
            for (FbxObject* object : members)
                WriteObjectConnections(current, object);
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// The scene's animation evaluator is working state of the scene, made anew with every scene: a
// file that carried it would gain one more evaluator per load and save.
bool Fbx7FileWriter::IsRuntimeState(const FbxObject* object) const
{
    return scene_ && object && object == static_cast<const FbxObject*>(scene_->Evaluator());
}

bool Fbx7FileWriter::IsKeptOut(const FbxObject* object) const
{
    // Applies to the attributes and weighted maps of the main scene alone; those owned by a
    // sub-document are still counted and connected.
    return attributesKeptOut_ && object && object->GetDocument() == scene_ &&
           (object->Is<FbxNodeAttribute>() || object->Is<FbxGeometryWeightedMap>());
}

void Fbx7FileWriter::WriteObjectConnections(FbxDocument* document, FbxObject* object)
{
    // The same objects are left out here as in CountObjectTypes, apart from the root node, which
    // is not counted but needs its connections, since its children hang on it.
    if (!object || !object->TestFlags(FbxObjectFlagSavable) || IsRuntimeState(object) || IsKeptOut(object))
        return;
    if (object->Is<FbxDocument>()) {
        // A sub-document is linked to the document that lists it. The links among its members are
        // written when WriteConnections reaches it as a document of its own.
        WriteObjectConnection(object, document);
    } else {
        const int32_t count = object->SourceObjectCount();
        for (int32_t i = 0; i < count; ++i) {
            FbxObject* source = object->SourceObjectAt(i);
            if (!source)
                break;
            // An object link is written when its source belongs to the document at hand. The
            // property links below have no such test and may cross documents.
            if (source->TestFlags(FbxObjectFlagSavable) && source->GetDocument() == document &&
                !IsRuntimeState(source) && !IsKeptOut(source))
                WriteObjectConnection(source, object);
        }
    }
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        // Most properties have no connection at all: counted first, the flags only when needed.
        const int32_t propertySources = p.SourcePropertyCount();
        const int32_t objectSources = p.SourceObjectCountUnfiltered();
        if ((propertySources == 0 && objectSources == 0) || p.GetFlag(FbxPropertyFlags::FlagNotSaved))
            continue;
        for (int32_t i = 0; i < propertySources; ++i) {
            FbxPropertyRef q = p.SourcePropertyAt(i);
            FbxObject* owner = q.GetOwner();
            if (q.IsValid() && !q.GetFlag(FbxPropertyFlags::FlagNotSaved) && owner &&
                owner->TestFlags(FbxObjectFlagSavable) && !IsKeptOut(owner))
                WritePropertyPropertyConnection(q, p);
        }
        // A reversed constraint reference is written from its object's side (below).
        if (objectSources == 0)
            continue;
        // For a reversed reference the source at index 0 is left to the last loop. With three
        // sources, 1 and 2 are written here as object to property, and 0 is written there as
        // property to object.
        const int32_t first = WritesReversedConstraintReference(p) ? 1 : 0;
        for (int32_t i = first; i < p.SourceObjectCountUnfiltered(); ++i) {
            FbxObject* source = p.SourceObjectAtUnfiltered(i);
            if (source && source->TestFlags(FbxObjectFlagSavable) && !IsKeptOut(source))
                WriteObjectPropertyConnection(document, source, p);
        }
    }
    // Properties connected to the object as a whole hang on its root property, which the loop over
    // the object's properties does not cover.
    const FbxPropertyRef& root = object->RootProperty();
    const int32_t count = root.SourcePropertyCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxPropertyRef q = root.SourcePropertyAt(i);
        if (q.IsValid() && !q.GetFlag(FbxPropertyFlags::FlagNotSaved))
            WritePropertyObjectConnection(q, object);
    }
    for (int32_t i = 0, n = root.DestinationPropertyCount(); i < n; ++i) {
        FbxPropertyRef q = root.DestinationPropertyAt(i);
        FbxObject* owner = q.GetOwner();
        // Counterpart of the skipped index 0: this object must be the property's first source and
        // the property must be a reversed reference. Both places have to use the same test, or the
        // link would be written twice or not at all.
        if (q.IsValid() && !q.GetFlag(FbxPropertyFlags::FlagNotSaved) && owner &&
            owner->TestFlags(FbxObjectFlagSavable) && q.SourceObjectAtUnfiltered(0) == object &&
            WritesReversedConstraintReference(q))
            WritePropertyObjectConnection(q, object);
    }
}

void Fbx7FileWriter::WriteCommentLines(const FbxObject* first, const FbxObject* second)
{
    // The comments are for readers of the text form; a binary file gets none, and the names are
    // not even built.
    if (stream_->IsBinary())
        return;
    FbxText line;
    if (first)
        line = first->NameWithPrefix();
    // A missing first object leaves its side empty, so a link from the document itself reads as a
    // comma followed by the owner's name.
    line.AppendCString(", ");
    if (second)
        line.AppendCString(second->NameWithPrefix().CStr());
    stream_->WriteComment("");
    stream_->WriteComment(line.CStr());
}

bool Fbx7FileWriter::WriteObjectConnection(FbxObject* source, FbxObject* destination)
{
    // An object is not linked to itself.
    if (!source || !destination || source == destination)
        return false;
    // With the model option off, WriteObjects writes no attribute records for the scene, and the
    // link would name an id without a record. Leaving it out counts as success.
    if (source->Is<FbxNodeAttribute>() && destination->Is<FbxNode>() && !GetOption(kOptModel, true))
        return true;
    WriteCommentLines(source, destination);
    stream_->BeginWriteField(fbx7::kC);
    stream_->WriteStringValue(fbx7::kConnectionOO);
    stream_->WriteInt64Value(ObjectId(source));
    stream_->WriteInt64Value(ObjectId(destination));
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteObjectPropertyConnection(FbxDocument* document, FbxObject* source,
                                                   const FbxPropertyRef& destination)
{
    FbxObject* owner = destination.GetOwner();
    if (!source || !destination.IsValid() || !owner)
        return false;
    // A source that is the document itself is not given an id: the record gets a kind of its own
    // and holds one id less, so the kind must be read before the ids are.
    const bool fromDocument = source == document;
    WriteCommentLines(fromDocument ? nullptr : source, owner);
    stream_->BeginWriteField(fbx7::kC);
    stream_->WriteStringValue(fromDocument ? fbx7::kConnectionEP : fbx7::kConnectionOP);
    if (!fromDocument)
        stream_->WriteInt64Value(ObjectId(source));
    stream_->WriteInt64Value(ObjectId(owner));
    stream_->WriteTextValue(destination.GetHierarchicalName());
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WritePropertyObjectConnection(const FbxPropertyRef& source, FbxObject* destination)
{
    FbxObject* owner = source.GetOwner();
    if (!source.IsValid() || !destination || !owner)
        return false;
    WriteCommentLines(owner, destination);
    stream_->BeginWriteField(fbx7::kC);
    stream_->WriteStringValue(fbx7::kConnectionPO);
    // A property has no id; it is addressed by its owner's id and its hierarchical name. Here that
    // pair comes first and the destination's id last, the reverse of the object to property
    // record.
    stream_->WriteInt64Value(ObjectId(owner));
    stream_->WriteTextValue(source.GetHierarchicalName());
    stream_->WriteInt64Value(ObjectId(destination));
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WritePropertyPropertyConnection(const FbxPropertyRef& source, const FbxPropertyRef& destination)
{
    FbxObject* sourceOwner = source.GetOwner();
    FbxObject* destinationOwner = destination.GetOwner();
    if (!source.IsValid() || !destination.IsValid() || !sourceOwner || !destinationOwner)
        return false;
    WriteCommentLines(sourceOwner, destinationOwner);
    stream_->BeginWriteField(fbx7::kC);
    stream_->WriteStringValue(fbx7::kConnectionPP);
    // Four values, an id and a name for each end, with the source first as in the other kinds.
    stream_->WriteInt64Value(ObjectId(sourceOwner));
    stream_->WriteTextValue(source.GetHierarchicalName());
    stream_->WriteInt64Value(ObjectId(destinationOwner));
    stream_->WriteTextValue(destination.GetHierarchicalName());
    stream_->EndWriteField();
    return true;
}
