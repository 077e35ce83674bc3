// "NodeAttribute" records: nulls, markers, skeletons, cameras, lights and the other attributes.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/attribute_fields.h"
#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/v7/record_names.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/node/cached_effect.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"

#include <cstring>
#include <iterator>

namespace {

// Picks the fields a record has outside its property block, and with them the cast
// ReadNodeAttribute makes. None means the property block holds everything. CameraStereo is the one
// body with work on both sides of that block. Root, Effector, Limb and LimbNode share a single
// case and differ in the row's type alone.
enum class AttributeBody { None, Null, Camera, CameraStereo, Marker, Root, Effector, Limb, LimbNode, CameraSwitcher };

struct AttributeRow {
    const char* subType;
    const FbxClassId* classId;
    const char* lookupClassName;
    AttributeBody body;
    int32_t type; // marker or skeleton type
};

// Matched by exact, case-sensitive sub type. Several sub types may share a class and differ by
// type: "IKEffector" makes an FbxMarker of type 3, "FKEffector" one of type 2, "Limb" an
// FbxSkeleton of type 1. Body and class of a row must agree, because the switch in
// ReadNodeAttribute casts by body without asking the object for its class.
const AttributeRow kAttributeRows[] = {
    {"CachedEffect", &FbxCachedEffect::ClassId, "", AttributeBody::None, 0},
    {"LodGroup", &FbxLODGroup::ClassId, "", AttributeBody::None, 0},
    {"Null", &FbxNull::ClassId, "", AttributeBody::Null, 0},
    {"Light", &FbxLight::ClassId, "DEZELightDefinition", AttributeBody::None, 0},
    {"Camera", &FbxCamera::ClassId, "", AttributeBody::Camera, 0},
    {"CameraStereo", &FbxCameraStereo::ClassId, "", AttributeBody::CameraStereo, 0},
    {"CameraSwitcher", &FbxCameraSwitcher::ClassId, "", AttributeBody::CameraSwitcher, 0},
    {"Optical", &FbxOpticalReference::ClassId, "", AttributeBody::None, 0},
    {"Marker", &FbxMarker::ClassId, "", AttributeBody::Marker, 0},
    {"OpticalMarker", &FbxMarker::ClassId, "", AttributeBody::Marker, 1},
    {"IKEffector", &FbxMarker::ClassId, "", AttributeBody::Marker, 3},
    {"FKEffector", &FbxMarker::ClassId, "", AttributeBody::Marker, 2},
    {"Root", &FbxSkeleton::ClassId, "", AttributeBody::Root, 0},
    {"Effector", &FbxSkeleton::ClassId, "", AttributeBody::Effector, 3},
    {"Limb", &FbxSkeleton::ClassId, "", AttributeBody::Limb, 1},
    {"LimbNode", &FbxSkeleton::ClassId, "", AttributeBody::LimbNode, 2},
};

} // namespace

// Finds the row for the sub type, gets the object, reads the fields that sit beside the property
// block, then the block itself. Gives null for id 0, for a sub type no class is found for, and
// when no object could be made.
FbxNodeAttribute* Fbx7FileReader::ReadNodeAttribute(const char* subType, const char* name, int64_t id,
                                                    FbxObject* referenced)
{
    if (id == 0)
        return nullptr;
    FbxFieldStream* s = Stream();
    const AttributeRow* row = nullptr;
    for (const AttributeRow& r : kAttributeRows)
        if (std::strcmp(r.subType, subType) == 0) {
            row = &r;
            break;
        }
    // A sub type outside the table may still name a class the reader can look up. A new object
    // gets the property template before its own values are read, so the record's values land on
    // top of the template's; an object cloned from a referenced one gets no template here.
    if (!row) {
        FbxClassId cls = FindClassForType(fbx7::kNodeAttribute, subType, FbxNodeAttribute::ClassId);
        if (!cls.IsValid())
            return nullptr;
        FbxObject* object = referenced ? FindOrCloneObject(name, referenced, cls)
                                       : impl_->manager->CreateObjectOfClass(cls, name, nullptr, nullptr);
        if (!object)
            return nullptr;
        if (!referenced)
            ApplyPropertyTemplate(object);
        ReadPropertyBlockWithProgress(object);
        return object->Is<FbxNodeAttribute>() ? static_cast<FbxNodeAttribute*>(object) : nullptr;
    }
    FbxObject* object = FindOrCreateObject(*row->classId, name, referenced, row->lookupClassName);
    if (!object)
        return nullptr;
    switch (row->body) {
    case AttributeBody::None:
        break;
    case AttributeBody::Null:
        ReadNullBody(object);
        break;
    case AttributeBody::Camera:
        ReadCameraBody(object);
        break;
    case AttributeBody::CameraSwitcher:
        (void)ReadCameraSwitcherData(static_cast<FbxCameraSwitcher*>(object));
        break;
    case AttributeBody::CameraStereo:
        (void)s->ReadIntField(fbx7::kVersion, 0);
        break;
    case AttributeBody::Marker:
        static_cast<FbxMarker*>(object)->SetType(row->type);
        ReadMarkerBody(object);
        break;
    case AttributeBody::Root:
    case AttributeBody::Effector:
    case AttributeBody::Limb:
    case AttributeBody::LimbNode:
        FbxReadSkeletonFields(*s, static_cast<FbxSkeleton*>(object), row->type);
        break;
    }
    ReadPropertyBlockWithProgress(object);
    // Has to wait for the property block: the content is extracted under the names held by
    // "PrecompFileName" and "RelativePrecompFileName", which that block fills in.
    if (row->body == AttributeBody::CameraStereo)
        (void)ReadCameraStereoContent(object);
    return static_cast<FbxNodeAttribute*>(object);
}

// Gives a pose node an attribute of the right kind, made in the node's own scene. Unlike
// ReadNodeAttribute there is no class search for sub types outside the table: such a node simply
// gets no attribute.
void Fbx7FileReader::ReadPoseNodeAttribute(FbxNode* node, const char* subType)
{
    const AttributeRow* row = nullptr;
    for (const AttributeRow& r : kAttributeRows)
        if (std::strcmp(r.subType, subType) == 0) {
            row = &r;
            break;
        }
    FbxScene* poseScene = node ? node->GetScene() : nullptr;
    if (!row || !poseScene)
        return;
    // The kind only: a pose record holds no attribute values.
    FbxObject* object = impl_->manager->CreateObjectOfClass(*row->classId, "", poseScene);
    // The object was made here, so one that can't serve as an attribute is disposed of here too.
    if (!object || !object->Is<FbxNodeAttribute>()) {
        if (object)
            object->Dispose();
        return;
    }
    // Markers are told by the row's body, skeletons by class, since four bodies share that class.
    // "LimbNode" sets skeleton type 2, for example.
    if (row->body == AttributeBody::Marker)
        static_cast<FbxMarker*>(object)->SetType(row->type);
    else if (object->Is<FbxSkeleton>())
        static_cast<FbxSkeleton*>(object)->SetSkeletonType(row->type);
    node->SetNodeAttribute(static_cast<FbxNodeAttribute*>(object));
}

// The names stay as the file gives them: where the file lands is not stored back on the camera.
bool Fbx7FileReader::ReadCameraStereoContent(FbxObject* stereo)
{
    FbxFieldStream* s = Stream();
    FbxText name = stereo->FindProperty("PrecompFileName").GetString();
    FbxText relative = stereo->FindProperty("RelativePrecompFileName").GetString();
    auto* camera = stereo->Is<FbxCameraStereo>() ? static_cast<FbxCameraStereo*>(stereo) : nullptr;
    // Either name will do to extract under: a rig given one name only carries its bytes too.
    if (name.IsEmpty())
        name = relative;
    // FindField has to stay the last test. It opens the field, and this early return does not end
    // it, so the field must be found only when the option is on and there is a name to extract
    // under.
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", true) || name.IsEmpty() ||
        !s->FindField(fbx7::kPrecompFileContent)) {
        // No bytes of its own: the names stay references.
        if (camera)
            camera->SetPrecompRead("");
        return true;
    }
    FbxIOSettings* settings = GetIOSettings();
    const FbxText base =
        settings ? settings->GetString("Import|IncludeGrp|EmbedTexture|ExtractFolder", FbxText()) : FbxText();
    // An empty folder option goes in as null, not as an empty path.
    const FbxText folder = s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());
    // A failed extraction leaves the camera as read; a refused media folder is worth a warning.
    // Bytes no folder could take stay with the camera.
    FbxByteBuffer kept;
    // Works on local copies of the names, so the camera's properties keep what the file gave. On
    // success the camera is told the name as it stands after the call; on failure it gets an empty
    // name together with the kept bytes.
    const bool extracted = fbxembed::ExtractOrKeepField(*s, name, relative, folder.CStr(), kept);
    s->EndField();
    // A write embeds the bytes from where they went, not from whatever the names lead to.
    if (camera)
        camera->SetPrecompRead(extracted ? name.CStr() : "", std::move(kept));
    if (s->MediaFolderRefused())
        Warn("Unable to create .fbm folder to extract embedded files");
    return true;
}

bool Fbx7FileReader::ReadNullBody(FbxObject* attribute)
{
    FbxReadNullFields(*Stream(), attribute);
    return true;
}

// Both marker options are switched on for this file version: the pull field, and reach types given
// by name.
void Fbx7FileReader::ReadMarkerBody(FbxObject* marker)
{
    FbxReadMarkerFields(*Stream(), marker, FbxMarkerIkFields{/*pull=*/true, /*reachTypesByName=*/true});
}

void Fbx7FileReader::ReadCameraBody(FbxObject* camera)
{
    FbxReadCameraFields(*Stream(), camera, nullptr);
}
