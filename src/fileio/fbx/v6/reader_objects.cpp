// The "Objects" section: one record per object, read type by type in the order of the
// definitions (types they leave out after them), dispatched by type and sub-type through the
// row table below, registered under the qualified name for the connections and linked into the
// document.
#include "fileio/fbx/v6/reader.h"

#include "cache/cache.h"
#include "fileio/fbx/document_records.h"
#include "fileio/fbx/legacy_types.h"
#include "fileio/fbx/object_record_types.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/reader.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/object.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection.h"
#include "scene/container.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/global_settings.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/object_meta_data.h"
#include "scene/scene.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <cstring>

namespace {

// How a row makes its object and what it does with it besides the family reader.
enum class Body : uint8_t {
    SceneInfo,      // the document's information
    Model,          // node from the template, kept for the producer-camera pass
    NodeAttribute,  // attribute of the sub-type's class
    Template,       // the row class from its template
    Material,       // skipped when the qualified name is taken
    Generic,        // class from type and sub-type, derived from the row class when new
    CharacterPose,  // added to the scene, removed again when its reader fails
    Pose,           // bind or rest pose, added to the scene when its reader succeeds
    Container,      // container of the row class
    GenericNode,    // added to the scene's generic nodes
    Character,      // added to the scene
    Constraint,     // class by type and sub-type when it is a constraint, else generic
    ControlSetPlug, // added to the scene
    GlobalSettings, // the scene's own
    InDocument,     // made inside the document
    Nothing,
};

enum RowFlags : uint8_t {
    // Only in a scene; other documents try the rows below.
    kSceneOnly = 0x1,
    // Only in a scene; other documents make nothing of the record.
    kSceneOnlyElseNothing = 0x2,
    kNoNameEntry = 0x4,
    kNoDocumentLink = 0x8,
};

struct ObjectRow {
    const char* type;
    const char* subType; // null: any
    Body body;
    const FbxClassId* classId;
    const char* className; // looked up before the row class (Template rows)
    // The family's reader; null where the record holds its property block alone.
    Fbx6FileReader::FamilyReadProc read;
    uint8_t flags;
};

using R = Fbx6FileReader;

// Tested in order; the first row whose type and sub-type match wins.
const ObjectRow kObjectRows[] = {
    {fbx6::kSceneInfo, nullptr, Body::SceneInfo, nullptr, nullptr, nullptr, kNoNameEntry | kNoDocumentLink},
    {fbx6::kModel, nullptr, Body::Model, &FbxNode::ClassId, nullptr, &R::ReadModel, 0},
    {fbx6::kNodeAttribute, nullptr, Body::NodeAttribute, &FbxNodeAttribute::ClassId, nullptr, &R::ReadPropertiesOnly,
     0},
    {fbx6::kGeometry, "Mesh", Body::Template, &FbxMesh::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "Subdiv", Body::Template, &FbxSubDiv::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "Nurb", Body::Template, &FbxNurbs::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "NurbsSurface", Body::Template, &FbxNurbsSurface::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "Patch", Body::Template, &FbxPatch::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "NurbsCurve", Body::Template, &FbxNurbsCurve::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "TrimNurbsSurface", Body::Template, &FbxTrimNurbsSurface::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, "Boundary", Body::Template, &FbxBoundary::ClassId, nullptr, &R::ReadGeometryObject, 0},
    {fbx6::kGeometry, nullptr, Body::Generic, &FbxGeometry::ClassId, nullptr, nullptr, 0},
    {fbx6::kGeometryWeightedMap, nullptr, Body::Template, &FbxGeometryWeightedMap::ClassId, nullptr,
     &R::ReadGeometryWeightedMap, 0},
    {fbx6::kMaterial, nullptr, Body::Material, &FbxSurfaceMaterial::ClassId, nullptr, nullptr, 0},
    {fbx6::kTexture, nullptr, Body::Template, &FbxFileTexture::ClassId, "DEZETextureDefinition", &R::ReadFileTexture,
     0},
    {fbx6::kThumbnail, nullptr, Body::Template, &FbxThumbnail::ClassId, nullptr, &R::ReadThumbnail, 0},
    {fbx6::kVideo, nullptr, Body::Template, &FbxVideo::ClassId, nullptr, &R::ReadVideo, 0},
    {fbx6::kDeformer, "Skin", Body::Template, &FbxSkin::ClassId, nullptr, &R::ReadSkin, kSceneOnlyElseNothing},
    {fbx6::kDeformer, "Cluster", Body::Template, &FbxCluster::ClassId, nullptr, &R::ReadCluster, kSceneOnlyElseNothing},
    {fbx6::kDeformer, "VertexCacheDeformer", Body::Template, &FbxVertexCacheDeformer::ClassId, nullptr,
     &R::ReadVertexCacheDeformer, kSceneOnlyElseNothing},
    {fbx6::kDeformer, nullptr, Body::Generic, &FbxDeformer::ClassId, nullptr, nullptr, kSceneOnlyElseNothing},
    {fbx6::kPose, "CharacterPose", Body::CharacterPose, nullptr, nullptr, &R::ReadPoseScene,
     kSceneOnlyElseNothing | kNoNameEntry | kNoDocumentLink},
    {fbx6::kPose, "BindPose", Body::Pose, &FbxPose::ClassId, nullptr, &R::ReadPose,
     kSceneOnlyElseNothing | kNoNameEntry | kNoDocumentLink},
    {fbx6::kPose, "RestPose", Body::Pose, &FbxPose::ClassId, nullptr, &R::ReadPose,
     kSceneOnlyElseNothing | kNoNameEntry | kNoDocumentLink},
    {fbx6::kPose, nullptr, Body::Nothing, nullptr, nullptr, nullptr, kSceneOnlyElseNothing},
    {fbx6::kContainer, nullptr, Body::Container, &FbxContainer::ClassId, nullptr, &R::ReadContainer, kSceneOnly},
    {fbx6::kGenericNode, nullptr, Body::GenericNode, &FbxGenericNode::ClassId, nullptr, &R::ReadGenericNode,
     kSceneOnly | kNoDocumentLink},
    {fbx6::kConstraint, fbx6::kCharacterType, Body::Character, &FbxCharacter::ClassId, nullptr, &R::ReadCharacter,
     kSceneOnly},
    {fbx6::kConstraint, nullptr, Body::Constraint, &FbxConstraint::ClassId, nullptr, &R::ReadConstraint, kSceneOnly},
    {fbx6::kControlSetPlug, fbx6::kControlSetPlug, Body::ControlSetPlug, &FbxControlSetPlug::ClassId, nullptr,
     nullptr, kSceneOnly | kNoDocumentLink},
    {fbx6::kControlSetPlug, nullptr, Body::Nothing, nullptr, nullptr, nullptr, kSceneOnly},
    {fbx6::kCache, nullptr, Body::Template, &FbxCache::ClassId, nullptr, &R::ReadCache, kSceneOnly},
    {fbx6::kGlobalSettings, nullptr, Body::GlobalSettings, nullptr, nullptr, nullptr, kSceneOnly | kNoNameEntry},
    {fbx6::kImplementation, nullptr, Body::Template, &FbxImplementation::ClassId, nullptr, &R::ReadImplementation, 0},
    {fbx6::kBindingTable, nullptr, Body::Template, &FbxBindingTable::ClassId, nullptr, &R::ReadBindingTable, 0},
    {fbx6::kBindingOperator, nullptr, Body::Template, &FbxBindingOperator::ClassId, nullptr, &R::ReadBindingOperator,
     0},
    {fbx6::kSelectionNode, nullptr, Body::Template, &FbxSelectionNode::ClassId, nullptr, &R::ReadSelectionNode, 0},
    {fbx6::kCollection, "SelectionSet", Body::Template, &FbxSelectionSet::ClassId, nullptr, &R::ReadSelectionSet, 0},
    {fbx6::kCollection, nullptr, Body::Template, &FbxCollection::ClassId, nullptr, &R::ReadCollection, 0},
    {fbx6::kDocument, nullptr, Body::Template, &FbxDocument::ClassId, nullptr, &R::ReadDocumentObject, 0},
    {fbx6::kLayeredTexture, nullptr, Body::Template, &FbxLayeredTexture::ClassId, nullptr, &R::ReadLayeredTexture, 0},
    {fbx6::kObjectMetaData, nullptr, Body::Template, &FbxObjectMetaData::ClassId, nullptr, nullptr, 0},
    {fbx6::kAnimationStack, nullptr, Body::InDocument, &FbxAnimStack::ClassId, nullptr, nullptr, kNoDocumentLink},
    {fbx6::kAnimationLayer, nullptr, Body::InDocument, &FbxAnimLayer::ClassId, nullptr, nullptr, kNoDocumentLink},
    {nullptr, nullptr, Body::Generic, &FbxObject::ClassId, nullptr, nullptr, 0},
};

// The row of a record; null when the record makes nothing in this document.
const ObjectRow* FindObjectRow(const char* type, const char* subType, bool inScene)
{
    for (const ObjectRow& row : kObjectRows) {
        if (row.type && std::strcmp(row.type, type) != 0)
            continue;
        if (row.subType && std::strcmp(row.subType, subType) != 0)
            continue;
        if (!inScene && (row.flags & kSceneOnlyElseNothing))
            return nullptr;
        if (!inScene && (row.flags & kSceneOnly))
            continue;
        return &row;
    }
    return nullptr;
}

// Names of the scene's built-in cameras: the only nodes the producer-camera pass folds in.
bool IsProducerCameraName(const char* name)
{
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",  "Producer Bottom", "Producer Front",
                                         "Producer Back",        "Producer Right", "Producer Left"};
    for (const char* n : kNames)
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

constexpr char kCameraSwitcherName[] = "Camera Switcher";

} // namespace

// ---- Names --------------------------------------------------------------------------------------

FbxObject* Fbx6FileReader::FindObjectByName(const char* qualifiedName) const
{
    const char* key = qualifiedName ? qualifiedName : "";
    auto* entry = state_.objectNames.Find(key);
    return entry ? static_cast<FbxObject*>(entry->pair.value) : nullptr;
}

void Fbx6FileReader::RegisterObjectName(const char* qualifiedName, FbxObject* object)
{
    if (object)
        (void)state_.objectNames.Insert(FbxText(qualifiedName ? qualifiedName : ""), object);
}

// ---- The section --------------------------------------------------------------------------------

bool Fbx6FileReader::ReadObjects(FbxDocument* document, FbxDynArray<FbxText>& types, ExternalReferenceList& references)
{
    FbxFieldStream* s = Stream();
    state_.fileTimeMode = state_.fileTimeProtocol = false;
    if (!s)
        return true;
    if (!s->FindField(fbx6::kObjects)) {
        // Objects announced but no section to hold them fail the read (at its end).
        (void)FbxMarkAnnouncedObjectsMissing(*s);
        return true;
    }
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    // Subdivision levels are meshes of their own: no level count can exceed these records.
    state_.meshRecordBound = int64_t(s->FieldInstanceCount(fbx6::kGeometry)) + s->FieldInstanceCount(fbx6::kModel);
    // Types the definitions leave out (or a file without them) are read too, after the listed
    // ones, models first as a writer lists them: a pose finds its nodes by name as it is read.
    const int32_t listed = types.GetCount();
    FbxAddUnlistedObjectTypes(*s, types, nullptr);
    if (types.GetCount() > listed) {
        FbxDynArray<FbxText> unlisted;
        for (int32_t i = listed; i < types.GetCount(); ++i)
            if (unlisted.Add(types[i]) < 0)
                s->MarkFailureHere(true);
        Fbx7FileReader::OrderObjectTypes(unlisted);
        for (int32_t i = 0; i < unlisted.GetCount(); ++i)
            types[listed + i] = unlisted[i];
    }
    // A type listed twice would make every object of it twice.
    StringMap seen;
    for (const FbxText& type : types) {
        if (!seen.InsertKey(type).inserted)
            continue;
        while (s->FindField(type.CStr())) {
            // The strings of one record share its scratch: copy each before the next read.
            const FbxText qualified(s->ReadStringText());
            const FbxText subType(s->ReadStringValue());
            const FbxText third(s->ReadStringValue());
            FbxObject* referenced = nullptr;
            if (third == fbx6::kReferenceTo) {
                const FbxText referenceName(s->ReadStringValue());
                if (const ReferenceEntry* entry = references.FindByReferenceName(referenceName.CStr()))
                    referenced = entry->external ? entry->resolved : FindObjectByName(entry->objectName.CStr());
            }
            const FbxText name(FbxObject::StripNamePrefixCStr(qualified.CStr()));
            if (type == fbx6::kPluginParameters) {
                // The plug-in gets the record's block itself.
                ReadPluginParametersRecord(*s, name.CStr(), subType.CStr());
                s->EndField();
                continue;
            }
            if (s->EnterBlock()) {
                const int64_t duplicatesBefore = state_.duplicateNames;
                ObjectRecord record;
                record.document = document;
                record.type = type.CStr();
                record.subType = subType.CStr();
                record.name = name.CStr();
                record.qualifiedName = qualified.CStr();
                record.referenced = referenced;
                record.references = &references;
                (void)ReadObject(record);
                s->LeaveBlock();
                // A second node or geometry of one name would be left out of every connection
                // (a mesh never placed): the read fails at this record.
                if (state_.duplicateNames != duplicatesBefore)
                    s->MarkFailureHere();
            }
            s->EndField();
        }
    }
    s->LeaveBlock();
    s->EndField();
    return true;
}

void Fbx6FileReader::ReadPluginParameters(FbxObject* parameters)
{
    if (parameters)
        (void)ReadObjectPropertyBlock(parameters);
}

bool Fbx6FileReader::ReadPropertiesOnly(FbxObject* object, const ObjectRecord&)
{
    (void)ReadObjectProperties(object, Stream(), true);
    return true;
}

// ---- One record ---------------------------------------------------------------------------------

bool Fbx6FileReader::ReadObject(const ObjectRecord& in)
{
    // A family reader may clear the status: an earlier failure must survive it.
    const FbxReturnStatus entry = GetStatus();
    FbxSdkManager* manager = state_.manager;
    FbxDocument* document = in.document;
    FbxScene* scene = document && document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    ObjectRecord record = in;
    const ObjectRow* row = manager ? FindObjectRow(record.type, record.subType, scene != nullptr) : nullptr;

    // The family's reader, or the properties alone for a family without one.
    auto readFamily = [&](FbxObject* object) {
        return (this->*(row->read ? row->read : &Fbx6FileReader::ReadPropertiesOnly))(object, record);
    };
    // A failed object goes, unless it is the referenced document's own.
    auto discard = [&](FbxObject* object) {
        if (object && object != record.referenced) {
            DisposeReadShapes(object);
            object->Dispose();
        }
    };

    FbxObject* object = nullptr;
    switch (row ? row->body : Body::Nothing) {
    case Body::Nothing:
        break;
    case Body::SceneInfo:
        if (FbxDocumentInfo* info = ReadSceneInfo(record.subType); info && document)
            document->SetDocumentInfo(info);
        break;
    case Body::Model: {
        const bool switcher = !*record.subType && std::strcmp(record.name, kCameraSwitcherName) == 0;
        if (!*record.subType)
            record.subType = switcher ? "CameraSwitcher" : "Mesh";
        object = CreateObjectFromTemplate(*row->classId, record.name, record.referenced, "");
        if (object && !readFamily(object)) {
            discard(object);
            object = nullptr;
        }
        // The node map serves the producer-camera pass only, and its inserts are linear each:
        // only the nodes that pass can fold in are kept.
        if (object && (switcher || std::strcmp(record.subType, "CameraSwitcher") == 0 ||
                       IsProducerCameraName(record.name)))
            (void)state_.nodeNames.Insert(record.name, object);
        break;
    }
    case Body::Template:
        object = CreateObjectFromTemplate(*row->classId, record.name, record.referenced, row->className);
        if (object && !readFamily(object)) {
            discard(object);
            object = nullptr;
        }
        break;
    case Body::Material:
        // The class comes from the record; a record that makes no surface material is skipped.
        if (!FindObjectByName(record.qualifiedName))
            object = ReadMaterial(record.name, record.subType, CastToSurfaceMaterial(record.referenced));
        break;
    case Body::NodeAttribute:
    case Body::Generic: {
        // Attribute kinds the reader knows come with their records; others are generic.
        if (row->body == Body::NodeAttribute) {
            object = CreateNodeAttribute(record.subType, record.name, record.qualifiedName, record.referenced);
            if (object) {
                (void)readFamily(object);
                break;
            }
        }
        const FbxClassId cls = RemapLegacyTypeName(*manager, record.type, record.subType, *row->classId);
        if (record.referenced) {
            object = CreateObjectFromTemplate(cls, record.name, record.referenced, "");
        } else if (cls.IsValid()) {
            object = manager->CreateObjectOfClass(cls, record.name);
            ApplyPropertyTemplate(object);
        }
        if (object && !readFamily(object)) {
            discard(object);
            object = nullptr;
        }
        break;
    }
    case Body::CharacterPose: {
        // The pose's own scene comes with its reader; without one there is nothing to keep.
        const int32_t before = scene->CharacterPoseCount();
        const int32_t index = scene->AddCharacterPose(record.name);
        if (scene->CharacterPoseCount() == before)
            break;
        FbxObject* pose = static_cast<FbxObject*>(scene->CharacterPoseAt(index));
        if (!row->read || !(this->*row->read)(pose, record))
            scene->DestroyCharacterPose(index);
        break;
    }
    case Body::Pose: {
        FbxObject* created = manager->CreateObjectOfClass(*row->classId, record.name);
        if (!created || !created->Is<FbxPose>())
            break;
        auto* pose = static_cast<FbxPose*>(created);
        pose->SetIsBindPose(std::strcmp(record.subType, "BindPose") == 0);
        if (readFamily(pose) && scene->AddPose(pose))
            break;
        pose->Dispose();
        break;
    }
    case Body::Container:
    case Body::GenericNode:
    case Body::InDocument: {
        FbxObject* container = row->body == Body::InDocument ? document : nullptr;
        object = manager->CreateObjectOfClass(*row->classId, record.name, container);
        if (object && !readFamily(object)) {
            discard(object);
            object = nullptr;
        }
        if (object && row->body == Body::GenericNode && !scene->AddGenericNode(static_cast<FbxGenericNode*>(object))) {
            discard(object);
            object = nullptr;
        }
        break;
    }
    case Body::Character: {
        const int32_t before = scene->CharacterCount();
        const int32_t index = scene->AddCharacter(record.name);
        if (scene->CharacterCount() == before)
            break;
        object = static_cast<FbxObject*>(scene->CharacterAt(index));
        if (object && !readFamily(object)) {
            scene->DestroyCharacter(index);
            object = nullptr;
        }
        break;
    }
    case Body::ControlSetPlug: {
        const int32_t before = scene->ControlSetPlugCount();
        const int32_t index = scene->AddControlSetPlug(record.name);
        if (scene->ControlSetPlugCount() == before)
            break;
        object = static_cast<FbxObject*>(scene->ControlSetPlugAt(index));
        (void)Stream()->ReadIntField(fbx6::kVersion, 100);
        if (object && !readFamily(object)) {
            scene->DestroyControlSetPlug(index);
            object = nullptr;
        }
        break;
    }
    case Body::Constraint: {
        const FbxClassId cls = manager->FindClassByFbxType(record.type, record.subType);
        if (cls.IsValid() && cls.IsA(FbxConstraint::ClassId)) {
            object = manager->CreateObjectOfClass(cls, record.name);
            if (object && !readFamily(object)) {
                discard(object);
                object = nullptr;
            }
            break;
        }
        const FbxClassId generic = RemapLegacyTypeName(*manager, record.type, record.subType, *row->classId);
        object = record.referenced ? CreateObjectFromTemplate(generic, record.name, record.referenced, "")
                                   : manager->CreateObjectOfClass(generic, record.name);
        if (object && !record.referenced)
            ApplyPropertyTemplate(object);
        if (object)
            (void)ReadObjectProperties(object, Stream(), true);
        break;
    }
    case Body::GlobalSettings:
        if (FbxGlobalSettings* settings = scene->GlobalSettings()) {
            state_.timeRecordsOf = settings;
            (void)ReadGlobalSettings(settings);
            state_.timeRecordsOf = nullptr;
        }
        break;
    }

    if (object) {
        if (!(row->flags & kNoNameEntry)) {
            const FbxObject* holder = FindObjectByName(record.qualifiedName);
            if (holder && holder != object && (object->Is<FbxNode>() || object->Is<FbxGeometry>()))
                ++state_.duplicateNames;
            RegisterObjectName(record.qualifiedName, object);
        }
        if (!(row->flags & kNoDocumentLink) && document)
            document->RootProperty().LinkSource(object);
    }

    if (GetStatus().Code() == FbxReturnStatus::Success && entry.Code() != FbxReturnStatus::Success)
        GetStatus() = entry;
    return true;
}
