// The "Objects" section: one record per object, dispatched by type and sub-type through the
// object-type table; models, global settings and the id maps live here too.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/document_records.h"
#include "fileio/fbx/legacy_types.h"
#include "fileio/fbx/model_fields.h"
#include "fileio/fbx/object_record_types.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/record_names.h"
#include "io/plugin_records.h"
#include "foundation/progress.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/shading/audio.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/video.h"

#include <cstring>

namespace {

// Names of the scene's built-in cameras (and their switcher) as root-level nodes.
bool IsProducerCameraName(const char* name)
{
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",   "Producer Bottom",
                                         "Producer Front",       "Producer Back",  "Producer Right",
                                         "Producer Left",        "Camera Switcher"};
    // The match is exact and case-sensitive, so "producer top" or a name with a suffix is an
    // ordinary model and stays out of the node map. The name must not be null.
    for (const char* n : kNames)
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

} // namespace

// ---- Id maps ------------------------------------------------------------------------------------

void Fbx7FileReader::RegisterObjectId(int64_t id, FbxObject* object)
{
    // Callers may pass the result of a failed creation; a null object leaves both maps untouched.
    if (!object)
        return;
    // An id already taken keeps its first object. With id 7 held by A, registering B under 7 finds
    // A in the entry and raises the count, while registering A again does not. ReadObjects
    // compares the count around each record to notice this.
    const auto entry = impl_->idToObject.Insert(id, object);
    if (entry.node && !entry.inserted && entry.node->pair.value != object)
        ++impl_->duplicateIds;
    impl_->objectToId.Insert(object, id);
}

// The id maps and the document link are separate steps: with a null document the object can still
// be found by id but is linked nowhere, and a null object does neither.
void Fbx7FileReader::RegisterObjectIdInDocument(int64_t id, FbxObject* object, FbxDocument* document)
{
    RegisterObjectId(id, object);
    if (object && document)
        document->RootProperty().LinkSource(object);
}

// Lookup goes by object, because callers hold a pointer and not an id. FoldProducerCameras calls
// this before it disposes of a node, so that no id leads to a destroyed object. An object that was
// never registered is ignored.
void Fbx7FileReader::UnregisterObject(FbxObject* object)
{
    auto* node = impl_->objectToId.Find(object);
    if (!node)
        return;
    // The id lives in the reverse entry, so it has to be used before that entry is removed on the
    // next line.
    impl_->idToObject.Remove(node->pair.value);
    impl_->objectToId.RemoveNode(node);
}

FbxObject* Fbx7FileReader::ObjectForId(int64_t id) const
{
    // Id 0 stands for the scene's root node and bypasses the map. Without a scene, 0 is looked up
    // like any other id and usually gives null.
    if (id == 0 && impl_->scene)
        return impl_->scene->RootNode();
    auto* node = impl_->idToObject.Find(id);
    return node ? node->pair.value : nullptr;
}

// ---- Classes and creation -----------------------------------------------------------------------

FbxClassId Fbx7FileReader::FindClassForType(const char* type, const char* subType, const FbxClassId& parent)
{
    return RemapLegacyTypeName(*impl_->manager, type, subType, parent);
}

// Nothing is searched for here. The result is a renamed clone of the referenced object when its
// content is or can be loaded, the referenced object itself when it cannot, and a new object of
// the class when there is no reference or cloning fails. An invalid class then gives null. Unlike
// FindOrCreateObject, the referenced object's class is not checked against the one asked for.
FbxObject* Fbx7FileReader::FindOrCloneObject(const char* name, FbxObject* referenced, const FbxClassId& classId)
{
    if (referenced) {
        // The load is attempted only when the content is not there yet; a result of 0 counts as
        // failure.
        if (referenced->ContentIsLoaded() || referenced->ContentLoad() != 0) {
            if (FbxObject* clone = referenced->Clone(FbxCloneInstance, nullptr)) {
                clone->SetNameAndInitialName(name);
                ApplyPropertyTemplate(clone);
                return clone;
            }
        } else {
            // The shared object is handed out as it is and keeps its own name, so one object may
            // serve several records.
            ApplyPropertyTemplate(referenced);
            return referenced;
        }
    }
    FbxObject* object = classId.IsValid() ? classId.CreateObject(impl_->manager, name, nullptr) : nullptr;
    ApplyPropertyTemplate(object);
    return object;
}

// Callers cast the result straight to the class they asked for, so a reference, a clone or an
// object made through the looked-up class is used only after passing the check against classId. A
// reference of another class is treated as no reference.
FbxObject* Fbx7FileReader::FindOrCreateObject(const FbxClassId& classId, const char* name, FbxObject* referenced,
                                              const char* lookupClassName)
{
    FbxObject* object = nullptr;
    if (referenced && referenced->RuntimeIsA(classId)) {
        if (referenced->ContentIsLoaded() || referenced->ContentLoad() != 0) {
            FbxObject* clone = referenced->Clone(FbxCloneInstance, nullptr);
            if (clone && clone->RuntimeIsA(classId)) {
                clone->SetNameAndInitialName(name);
                object = clone;
            } else if (clone) {
                // A clone of the wrong class is destroyed here, and the object is then created
                // anew below.
                clone->Dispose();
            }
        } else {
            object = referenced;
        }
    }
    if (!object) {
        FbxClassId lookup = lookupClassName && *lookupClassName ? impl_->manager->FindClass(lookupClassName)
                                                                : FbxClassId();
        // A class found by name takes precedence over classId. If its object turns out not to be a
        // classId, the result is null, with no second attempt; classId itself is created only when
        // the name is empty or finds no class.
        if (lookup.IsValid()) {
            object = impl_->manager->CreateObjectOfClass(lookup, name, nullptr, nullptr);
            if (object && !object->RuntimeIsA(classId)) {
                object->Dispose();
                object = nullptr;
            }
        } else {
            object = impl_->manager->CreateObjectOfClass(classId, name, nullptr, nullptr);
        }
    }
    ApplyPropertyTemplate(object);
    return object;
}

// A plug-in's parameters are one property block inside its record.
void Fbx7FileReader::ReadPluginParameters(FbxObject* parameters)
{
    if (parameters)
        (void)ReadPropertyBlock(parameters);
}

// ---- The section --------------------------------------------------------------------------------

bool Fbx7FileReader::ReadObjects(FbxDocument* document, FbxDynArray<FbxText>& types,
                                 ExternalReferenceList& references)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kObjects)) {
        // Objects announced but no section to hold them fail the read (at its end).
        (void)FbxMarkAnnouncedObjectsMissing(*s);
        return true;
    }
    // A section without a block is an empty one and succeeds, but the field still has to be
    // closed.
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    // Types the definitions leave out (or a file without them) are read too, after the listed
    // ones, in the order the file holds them.
    FbxAddUnlistedObjectTypes(*s, types, kPluginParametersRecord);
    // Sorting comes after the unlisted types are added so that it covers both groups. The loop
    // below follows this order, reading all records of one type before the next, whatever their
    // order in the file.
    OrderObjectTypes(types);
    // The plug-ins' parameters come first, so that a plug-in has them before its objects.
    while (!impl_->aborted && s->FindField(kPluginParametersRecord)) {
        (void)s->ReadInt64Value();
        // Values are taken in sequence, so the unused leading integer has to be read before the
        // plug-in's name and version.
        const FbxText plugin = s->ReadStringText();
        const FbxText version = s->ReadStringText();
        ReadPluginParametersRecord(*s, plugin.CStr(), version.CStr());
        s->EndField();
    }
    // The search for parameter records has moved through the block; the object types have to be
    // looked for from its start again.
    s->RewindBlock();
    // Read once per section, since every record's dispatch needs it. RunPostReadConversions asks
    // for the same option with the same default, so reading shapes and converting them stay in
    // step.
    impl_->shapeOption = OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Shape", true);
    for (const FbxText& type : types) {
        if (impl_->aborted)
            break;
        while (!impl_->aborted && s->FindField(type.CStr())) {
            // Copy every string before the next read of the same record.
            const int64_t id = s->ReadInt64Value();
            FbxText qualified(s->ReadStringValue());
            FbxText subType(s->ReadStringValue());
            FbxText fourth(s->ReadStringValue());
            FbxText name = FbxObject::StripNamePrefix(qualified);
            FbxDocument* container = document;
            FbxObject* referenced = nullptr;
            FbxText keyword = fourth;
            if (fourth == fbx7::kReferenceTo) {
                FbxText referenceName(s->ReadStringValue());
                // An external entry carries its object already. An internal one is found by id, so
                // it resolves only if its record was read earlier, which depends on the type
                // order. An unresolved reference stays null and the record creates a fresh object.
                if (const ReferenceEntry* entry = references.FindByReferenceName(referenceName.CStr())) {
                    if (entry->external)
                        referenced = entry->resolved;
                    else
                        referenced = ObjectForId(entry->objectId);
                }
            }
            // The optional values form a chain. With kDoc as the fourth string, the keyword is
            // already there and the next value is the document id. With kReferenceTo, the
            // reference name follows, then one more string is read here, and only if that is kDoc
            // does a document id come after it.
            if (!fourth.IsEmpty() && !(fourth == fbx7::kDoc))
                keyword = s->ReadStringValue();
            if (keyword == fbx7::kDoc) {
                const int64_t docId = s->ReadInt64Value();
                FbxObject* doc = ObjectForId(docId);
                // An unknown id, or one that belongs to something other than a document, leaves
                // the object in the document being read.
                if (doc && doc->Is<FbxDocument>())
                    container = static_cast<FbxDocument*>(doc);
            }
            if (s->EnterBlock()) {
                const int64_t duplicatesBefore = impl_->duplicateIds;
                (void)ReadObjectRecord(container, type.CStr(), subType.CStr(), name.CStr(), id, referenced,
                                       references);
                // Cancelling takes effect between records: the current one is finished and closed,
                // then both loops stop.
                if (impl_->progress && impl_->progress->IsCancelled())
                    impl_->aborted = true;
                s->LeaveBlock();
                // A second object under one id would be left out of every connection (a mesh
                // never placed): the read fails at this record.
                if (impl_->duplicateIds != duplicatesBefore)
                    s->MarkFailureHere();
            } else if (GetStatus().Code() == FbxReturnStatus::InvalidFile) {
                // A record without a block is simply passed over; only a status of InvalidFile
                // ends the section.
                impl_->aborted = true;
            }
            s->EndField();
        }
    }
    s->LeaveBlock();
    s->EndField();
    // False means aborted or cancelled only. A duplicate id is marked on the stream and does not
    // change this result.
    return !impl_->aborted;
}

// Every path returns true, including skipped records; trouble is reported through the status and
// the duplicate count instead. The dispatch row picks the reader, and whatever object comes back
// is registered once, at the end.
bool Fbx7FileReader::ReadObjectRecord(FbxDocument* container, const char* type, const char* subType,
                                      const char* name, int64_t id, FbxObject* referenced, ExternalReferenceList&)
{
    // Kept for the end of the method: if an error was pending and a reader leaves the status at 0,
    // the earlier error is put back. A new error raised by the reader stands.
    const FbxReturnStatus entry = GetStatus();
    const bool inScene = container && container->Is<FbxScene>();
    const fbx7::ReadDispatchRow& row = fbx7::FindReadDispatchRow(type, subType, inScene, impl_->shapeOption);
    // Such rows describe objects that make sense in a scene alone; in a plain document the record
    // is dropped without an error.
    if ((row.flags & fbx7::kRowSceneOnly) && !inScene)
        return true;

    FbxObject* object = nullptr;
    // When false, the object gets neither an id nor a document link. Global settings turn it off,
    // and family readers do so through the record's own flag.
    bool enter = true;
    switch (row.body) {
    case fbx7::ObjectBody::Skip:
        return true;
    case fbx7::ObjectBody::Model: {
        object = FindOrCreateObject(*row.classId, name, referenced, row.lookupClassName);
        if (object) {
            ReadModel(static_cast<FbxNode*>(object));
            // Non-empty sub-types are kept by id, beside the node rather than on it.
            if (subType && *subType)
                impl_->modelSubTypes.emplace_back(id, FbxText(subType));
            // The node map serves the producer-camera pass only; its sorted inserts are
            // linear each, so only the names that pass can fold in are kept.
            if (IsProducerCameraName(name))
                impl_->nodeMap.Insert(name, object);
        }
        break;
    }
    case fbx7::ObjectBody::NodeAttribute:
        object = ReadNodeAttribute(subType, name, id, referenced);
        break;
    case fbx7::ObjectBody::Mesh:
        object = FindOrCreateObject(*row.classId, name, referenced, row.lookupClassName);
        if (object)
            ReadMesh(static_cast<FbxMesh*>(object));
        break;
    case fbx7::ObjectBody::Line:
        object = FindOrCreateObject(*row.classId, name, referenced, row.lookupClassName);
        if (object)
            ReadLine(static_cast<FbxLine*>(object));
        break;
    case fbx7::ObjectBody::Boundary:
        object = FindOrCreateObject(*row.classId, name, referenced, row.lookupClassName);
        if (object)
            ReadBoundary(object);
        break;
    case fbx7::ObjectBody::GlobalSettings:
        // The scene already owns its settings, so they are filled in place; no object is created
        // and the record's id is not registered.
        if (impl_->scene)
            ReadGlobalSettings(impl_->scene->GlobalSettings());
        enter = false;
        break;
    case fbx7::ObjectBody::Material: {
        // A material whose id is already known is skipped and the first one stays. Returning here
        // also keeps RegisterObjectId from counting a duplicate, which would fail the read.
        if (impl_->idToObject.Find(id))
            return true;
        object = ReadMaterial(name, subType, referenced);
        break;
    }
    case fbx7::ObjectBody::Video:
        object = FindOrCreateObject(*row.classId, name, referenced, row.lookupClassName);
        // An object that is not a video is still registered, only its video content is left
        // unread.
        if (object && object->Is<FbxVideo>())
            ReadVideo(static_cast<FbxVideo*>(object));
        break;
    case fbx7::ObjectBody::Audio:
        object = FindOrCreateObject(*row.classId, name, referenced, row.lookupClassName);
        if (object && object->Is<FbxAudio>())
            ReadAudio(static_cast<FbxAudio*>(object));
        break;
    case fbx7::ObjectBody::Properties:
    case fbx7::ObjectBody::Generic:
    default: {
        Fbx7ObjectRecord record;
        record.row = &row;
        record.container = container;
        // Null strings become empty ones, so the family readers can compare them without a check.
        record.type = type ? type : "";
        record.subType = subType ? subType : "";
        record.name = name ? name : "";
        record.id = id;
        record.referenced = referenced;
        object = ReadFamilyRecord(record);
        enter = record.enter;
        break;
    }
    }
    // Registration follows reading, so a record's own reader cannot find its object by id. A null
    // object leaves its id unknown.
    if (object && enter)
        RegisterObjectIdInDocument(id, object, container);

    // A record reader cannot clear an earlier error.
    if (GetStatus().Code() == 0 && entry.Code() != 0)
        GetStatus() = entry;
    return true;
}

FbxObject* Fbx7FileReader::ReadPropertiesRecord(Fbx7ObjectRecord& record)
{
    FbxObject* object =
        FindOrCreateObject(*record.row->classId, record.name, record.referenced, record.row->lookupClassName);
    // The creation step has already applied the template, so the values stored in the record
    // override the template's defaults.
    if (object)
        ReadPropertyBlockWithProgress(object);
    return object;
}

// The class comes from the record's type and sub-type, with the parent class as guidance, not
// directly from the dispatch row.
FbxObject* Fbx7FileReader::ReadGenericRecord(Fbx7ObjectRecord& record, const FbxClassId& parent)
{
    FbxClassId cls = FindClassForType(record.type, record.subType, parent);
    // Without a reference, an unknown class gives null and the record is dropped. With one, a
    // clone can still be made, as it takes its class from the referenced object.
    FbxObject* object = record.referenced ? FindOrCloneObject(record.name, record.referenced, cls)
                        : (cls.IsValid() ? impl_->manager->CreateObjectOfClass(cls, record.name, nullptr, nullptr)
                                         : nullptr);
    // FindOrCloneObject applies the template itself, so only objects created directly here still
    // need it.
    if (object && !record.referenced)
        ApplyPropertyTemplate(object);
    if (object)
        ReadPropertyBlockWithProgress(object);
    return object;
}

FbxObject* Fbx7FileReader::ReadFamilyRecord(Fbx7ObjectRecord& record)
{
    using B = fbx7::ObjectBody;
    // A body without a case here falls through to the generic reader, so a new kind with its own
    // reader has to be added to this switch or it is read as plain properties. Models, meshes and
    // the other bodies handled in ReadObjectRecord do not come this way.
    switch (record.row->body) {
    case B::Properties:
        return ReadPropertiesRecord(record);
    case B::Texture:
    case B::LayeredTexture:
    case B::ProceduralTexture:
    case B::Implementation:
    case B::BindingTable:
    case B::BindingOperator:
    case B::Thumbnail:
        return ReadShadingRecord(record);
    case B::Skin:
    case B::Cluster:
    case B::VertexCacheDeformer:
    case B::Pose:
    case B::Cache:
    case B::GeometryWeightedMap:
        return ReadDeformerRecord(record);
    case B::Nurbs:
    case B::NurbsSurface:
    case B::Patch:
    case B::NurbsCurve:
    case B::TrimNurbsSurface:
        return ReadGeometryRecord(record);
    case B::BlendShape:
    case B::BlendShapeChannel:
    case B::Shape:
        return ReadShapeRecord(record);
    case B::Character:
    case B::ControlSetPlug:
    case B::CharacterPose:
    case B::Constraint:
    case B::SelectionNode:
    case B::SelectionSet:
        return ReadCharacterRecord(record);
    case B::AnimationStack:
    case B::AnimationLayer:
    case B::AnimationCurveNode:
    case B::AnimationCurve:
    case B::AudioLayer:
    case B::Container:
    case B::SceneReference:
        return ReadAnimationRecord(record);
    default:
        return ReadGenericRecord(record, *record.row->classId);
    }
}

// ---- Models and settings ------------------------------------------------------------------------

bool Fbx7FileReader::ReadModel(FbxNode* node)
{
    FbxFieldStream* s = Stream();
    // A missing version counts as 100, so the node is marked as legacy; 231 is marked too, 232 is
    // not.
    if (s->ReadIntField(fbx7::kVersion, 100) < 232)
        node->legacyVersion = true;
    if (s->FindField(fbx7::kHidden)) {
        (void)s->ReadStringValue();
        s->EndField();
    }
    FbxReadModelShading(*s, node);
    FbxReadModelCulling(*s, node);
    const double zero[3] = {0, 0, 0};
    double v[3];
    // Both target rotations are fields of their own, outside the property block, and become zero
    // when absent.
    s->ReadDouble3Field(fbx7::kPostTargetRotation, v, zero);
    node->SetPostTargetRotation(FbxVec4(v[0], v[1], v[2], 0));
    s->ReadDouble3Field(fbx7::kUpTargetRotation, v, zero);
    node->SetUpTargetRotation(FbxVec4(v[0], v[1], v[2], 0));
    ReadPropertyBlockWithProgress(node);
    // The pivots are derived from property values, so this has to come after the property block is
    // read.
    node->UpdatePivotsFromProperties();
    return true;
}

bool Fbx7FileReader::ReadGlobalSettings(FbxGlobalSettings* settings)
{
    // Missing settings are not an error.
    if (!settings)
        return true;
    (void)Stream()->ReadIntField(fbx7::kVersion, 1000);
    ReadPropertyBlockWithProgress(settings);
    return true;
}

bool Fbx7FileReader::ReadGenericNode(FbxObject* node)
{
    (void)Stream()->ReadIntField(fbx7::kVersion, 100);
    // The version does not affect what follows: the same property block is read whatever its
    // value.
    ReadPropertyBlockWithProgress(node);
    return true;
}

bool Fbx7FileReader::ReadBoundary(FbxObject* boundary)
{
    (void)Stream()->ReadIntField(fbx7::kBoundaryVersion, 0);
    // The boundary's data is taken entirely from its property block.
    ReadPropertyBlockWithProgress(boundary);
    return true;
}
