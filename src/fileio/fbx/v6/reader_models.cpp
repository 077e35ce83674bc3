// The block of "Model" records (node fields, the node's attribute, properties), the records of
// nulls, markers, skeletons, cameras and lights, "NodeAttribute", "GenericNode" and
// "LayeredTexture" records.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/attribute_fields.h"
#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/model_fields.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "object/color.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "scene/document.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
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
#include "scene/shading/layered_texture.h"

#include <cmath>
#include <cstring>

namespace {

// Picks which reader ReadNodeAttributeContents runs on an attribute once the object exists. None
// means that creating the object is enough, as for the "LodGroup" and "Optical" rows.
enum class Contents : uint8_t { None, Null, Marker, Skeleton, Geometry, Light, Camera, CameraStereo, CameraSwitcher };

// Ties a sub-type string to the class to create and to the way its fields are read. Several rows
// may share a class and differ only in the type number, as the marker and skeleton rows do.
struct AttributeRow {
    const char* subType;
    const FbxClassId* classId;
    Contents contents;
    int32_t type; // marker or skeleton type
};

// Sub-types without a row ("NurbsSurface", "NurbsCurve", "TrimNurbsSurface", "Subdiv", ...) make
// no attribute inside a model: those are records of their own.
const AttributeRow kAttributeRows[] = {
    {"LodGroup", &FbxLODGroup::ClassId, Contents::None, 0},
    {"Null", &FbxNull::ClassId, Contents::Null, 0},
    {"Marker", &FbxMarker::ClassId, Contents::Marker, 0},
    {"OpticalMarker", &FbxMarker::ClassId, Contents::Marker, 1},
    {"IKEffector", &FbxMarker::ClassId, Contents::Marker, 3},
    {"FKEffector", &FbxMarker::ClassId, Contents::Marker, 2},
    {"Root", &FbxSkeleton::ClassId, Contents::Skeleton, 0},
    {"Limb", &FbxSkeleton::ClassId, Contents::Skeleton, 1},
    {"LimbNode", &FbxSkeleton::ClassId, Contents::Skeleton, 2},
    {"Effector", &FbxSkeleton::ClassId, Contents::Skeleton, 3},
    {"Nurb", &FbxNurbs::ClassId, Contents::Geometry, 0},
    {"Patch", &FbxPatch::ClassId, Contents::Geometry, 0},
    {"Mesh", &FbxMesh::ClassId, Contents::Geometry, 0},
    {"Light", &FbxLight::ClassId, Contents::Light, 0},
    {"Camera", &FbxCamera::ClassId, Contents::Camera, 0},
    {"CameraStereo", &FbxCameraStereo::ClassId, Contents::CameraStereo, 0},
    {"CameraSwitcher", &FbxCameraSwitcher::ClassId, Contents::CameraSwitcher, 0},
    {"Optical", &FbxOpticalReference::ClassId, Contents::None, 0},
};

// The match is exact and case-sensitive. A null sub-type is compared as an empty string, which no
// row has, so it gives null just like an unknown sub-type.
const AttributeRow* FindAttributeRow(const char* subType)
{
    for (const AttributeRow& row : kAttributeRows)
        if (std::strcmp(row.subType, subType ? subType : "") == 0)
            return &row;
    return nullptr;
}

// The built-in cameras whose position the remembered camera vectors restore.
bool IsProducerCamera(const char* name)
{
    // Compared with the bare node name, without a "Model::" prefix, and the name must not be null
    // because it goes straight to strcmp. "Camera Switcher" is left out here, unlike in
    // ProducerCameraShortName.
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",  "Producer Front", "Producer Back",
                                         "Producer Right",       "Producer Left", "Producer Bottom"};
    for (const char* n : kNames)
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

// Highest blend mode ReadLayeredTexture accepts, itself included: 30 is kept, 31 falls back to
// kBlendNormal.
constexpr int32_t kLastBlendMode = 30;

} // namespace

// ---- Models ---------------------------------------------------------------------------------

bool Fbx6FileReader::ReadModel(FbxObject* object, const ObjectRecord& record)
{
    // The cast is unchecked, so the caller must pass a node; the "Model" row of the object table
    // creates its objects from FbxNode::ClassId.
    auto* node = static_cast<FbxNode*>(object);
    FbxFieldStream* s = Stream();
    // A record without a version counts as 100 and is therefore marked legacy as well; 232 itself
    // is not.
    if (s->ReadIntField(fbx6::kVersion, 100) < 232)
        node->legacyVersion = true;
    ReadModelShading(node);
    FbxReadModelCulling(*Stream(), node);
    ReadTargetRotations(node);
    // Filled in by ReadModelNodeAttribute and then handed to ReadObjectProperties, so the
    // attribute has to be settled before the properties are read. It stays true only when a new
    // attribute was made for this node.
    bool allowN = true;
    (void)ReadModelNodeAttribute(node, record.subType, record.references, allowN);
    (void)ReadObjectProperties(node, s, allowN);
    // Has to follow ReadObjectProperties, since the pivots are taken from the property values just
    // read.
    node->UpdatePivotsFromProperties();

    // May be an attribute made from this record or one found by name that an earlier record
    // registered. A node without one skips the copy below.
    FbxNodeAttribute* attribute = node->GetNodeAttributeCount() > 0 ? node->GetNodeAttribute() : nullptr;
    if (attribute) {
        // Older files keep attribute values among the node's own properties. The node's names
        // are indexed for the walk: one look-up per attribute property.
        const FbxPropertyRefCore& nodeCore = node->RootProperty().GetCore();
        // Must be paired with EndNameIndex after the loop, so nothing may return or break out past
        // that call.
        nodeCore.BeginNameIndex();
        for (FbxPropertyRef p = attribute->FirstProperty(); p.IsValid(); p = attribute->NextProperty(p)) {
            // Both name and data type must agree; a node property of the same name but another
            // type leaves the attribute's value alone. As this runs after the attribute's own
            // fields were read, a matching node property overrides them.
            const FbxPropertyRef own = node->FindProperty(p.GetName().CStr());
            if (own.IsValid() && own.GetDataType() == p.GetDataType())
                (void)p.CopyValue(own);
        }
        nodeCore.EndNameIndex();
    }
    // Comes after the copy loop because ReadStereoPrecompContent looks up the file names on the
    // attribute, where the loop may only just have put them.
    if (attribute && attribute->GetAttributeType() == FbxAttributeCameraStereo && s->IsBinary())
        ReadStereoPrecompContent(attribute);
    else if (attribute && attribute->Is<FbxCameraStereo>())
        static_cast<FbxCameraStereo*>(attribute)->SetPrecompRead(""); // ASCII records carry no bytes
    if (FbxCamera* camera = node->GetCamera(); camera && IsProducerCamera(node->Name())) {
        // Row 0 is the position, row 1 the up vector and row 2 the interest position.
        // ReadCameraContents passes this same array to the camera field reader.
        const double(&v)[3][3] = state_.cameraVectors;
        const FbxDouble3 position = camera->position.GetVector3();
        // Only the position decides, axis by axis. With a remembered x of 10, a property x of
        // 10.0000005 is within the tolerance and nothing is written, while 10.1 rewrites all three
        // vectors. A differing up vector or interest alone changes nothing.
        if (std::fabs(position[0] - v[0][0]) > 1e-6 || std::fabs(position[1] - v[0][1]) > 1e-6 ||
            std::fabs(position[2] - v[0][2]) > 1e-6) {
            FbxSetVectorProperty(camera, "Position", v[0]);
            FbxSetVectorProperty(camera, "UpVector", v[1]);
            FbxSetVectorProperty(camera, "InterestPosition", v[2]);
        }
    }
    // Unconditional, so a failed attribute or property step does not make ReadObject discard the
    // node.
    return true;
}

// The names stay as the file gives them: where the file lands is not stored on the camera.
void Fbx6FileReader::ReadStereoPrecompContent(FbxObject* stereo)
{
    FbxFieldStream* s = Stream();
    FbxText name = stereo->FindProperty("PrecompFileName").GetString();
    FbxText relative = stereo->FindProperty("RelativePrecompFileName").GetString();
    // ReadModel gets here by the attribute type, not by the class, so the object is checked before
    // the cast; when it fails, the SetPrecompRead calls are skipped.
    auto* camera = stereo->Is<FbxCameraStereo>() ? static_cast<FbxCameraStereo*>(stereo) : nullptr;
    // Either name will do to extract under: a rig given one name only carries its bytes too.
    if (name.IsEmpty())
        name = relative;
    // FindField stands last on purpose: it opens the field only once the option and the name allow
    // extraction, so the early return never leaves an open field behind.
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", true) || name.IsEmpty() ||
        !s->FindField(fbx6::kPrecompFileContent)) {
        // No bytes of its own: the names stay references.
        if (camera)
            camera->SetPrecompRead("");
        return;
    }
    FbxIOSettings* settings = GetIOSettings();
    const FbxText base =
        settings ? settings->GetString("Import|IncludeGrp|EmbedTexture|ExtractFolder", FbxText()) : FbxText();
    // Without settings or with an empty folder option, null is passed instead of an empty path.
    const FbxText folder = s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());
    // A failed extraction leaves the camera as read.
    // Bytes no folder could take stay with the camera.
    FbxByteBuffer kept;
    const bool extracted = fbxembed::ExtractOrKeepField(*s, name, relative, folder.CStr(), kept);
    s->EndField();
    // A write embeds the bytes from where they went, not from whatever the names lead to.
    if (camera)
        camera->SetPrecompRead(extracted ? name.CStr() : "", std::move(kept));
}

void Fbx6FileReader::ReadModelShading(FbxNode* node)
{
    FbxFieldStream* s = Stream();
    // The value is read and dropped; nothing about it is stored on the node. EndField belongs
    // inside the branch, as it closes only a field that FindField opened.
    if (s->FindField(fbx6::kHidden)) {
        (void)s->ReadStringValue();
        s->EndField();
    }
    FbxReadModelShading(*s, node);
}

void Fbx6FileReader::ReadTargetRotations(FbxNode* node)
{
    // Default for both fields: a record that lacks one gets a zero rotation, not the value left in
    // v by the previous read.
    const double zero[3] = {0, 0, 0};
    double v[3];
    Stream()->ReadDouble3Field(fbx6::kPostTargetRotation, v, zero);
    node->SetPostTargetRotation(FbxVec4(v[0], v[1], v[2], 0));
    Stream()->ReadDouble3Field(fbx6::kUpTargetRotation, v, zero);
    node->SetUpTargetRotation(FbxVec4(v[0], v[1], v[2], 0));
}

// Settles the node's attribute in one of two ways: a name without a reference attaches an object
// registered earlier under that name, and everything else creates a new attribute from the
// sub-type. It returns false only when the name belongs to something that is no attribute.
// ReadModel ignores that result and acts on allowN.
bool Fbx6FileReader::ReadModelNodeAttribute(FbxNode* node, const char* subType,
                                            const ExternalReferenceList* references, bool& allowN)
{
    FbxFieldStream* s = Stream();
    allowN = true;
    // Both strings are copied before the next read, because the strings of a record share scratch
    // memory.
    const FbxText ref(s->ReadStringFieldText(fbx6::kNodeAttributeRefTo, ""));
    const FbxText name(s->ReadStringFieldText(fbx6::kNodeAttributeName, ""));
    FbxObject* referenced = nullptr;
    if (!name.IsEmpty() && ref.IsEmpty()) {
        // Finds only objects registered so far. A miss is no error: control falls through to the
        // creation below, which registers the new attribute under this name.
        if (FbxObject* found = FindObjectByName(name.CStr())) {
            // Set before the class check, so it is false whether or not the object found can be
            // attached.
            allowN = false;
            if (!found->Is<FbxNodeAttribute>())
                return false;
            node->SetNodeAttribute(static_cast<FbxNodeAttribute*>(found));
            return true;
        }
    } else if (!name.IsEmpty()) {
        // An external entry already holds its object, while an internal one is looked up by name.
        // With no list or no matching entry, referenced stays null and the attribute is created
        // without it.
        if (const ReferenceEntry* entry = references ? references->FindByReferenceName(ref.CStr()) : nullptr)
            referenced = entry->external ? entry->resolved : FindObjectByName(entry->objectName.CStr());
    }
    // Without a name of its own the attribute takes its node's, as the writers name unnamed
    // attributes: a file written again names it the same.
    FbxNodeAttribute* attribute = CreateNodeAttribute(
        subType, name.IsEmpty() ? node->Name() : FbxObject::StripNamePrefixCStr(name.CStr()), name.CStr(), referenced);
    // No attribute is normal for sub-types without a row, so the function still returns true and
    // only allowN records it.
    if (attribute)
        node->SetNodeAttribute(attribute);
    else
        allowN = false;
    return true;
}

// ---- Node attributes -------------------------------------------------------------------------

FbxNodeAttribute* Fbx6FileReader::CreateNodeAttribute(const char* subType, const char* name,
                                                      const char* qualifiedName, FbxObject* referenced)
{
    // Null tells the caller that this sub-type is not handled here; for a "NodeAttribute" record,
    // ReadObject then falls back to a generic class.
    const AttributeRow* row = FindAttributeRow(subType);
    if (!row)
        return nullptr;
    const char* className = row->contents == Contents::Light ? "DEZELightDefinition" : "";
    FbxObject* object = CreateObjectFromTemplate(*row->classId, name, referenced, className);
    if (!object || !object->Is<FbxNodeAttribute>()) {
        // The referenced object belongs to another owner and must survive, so only an object made
        // here is disposed of.
        if (object && object != referenced)
            object->Dispose();
        return nullptr;
    }
    ReadNodeAttributeContents(object, subType);
    // Registered with its prefix, so that a later model giving this name without a reference
    // shares the attribute instead of making another. An unnamed attribute is not registered.
    if (qualifiedName && *qualifiedName)
        RegisterObjectName(qualifiedName, object);
    return static_cast<FbxNodeAttribute*>(object);
}

// Fills an attribute from the current record according to its sub-type. The class check up front
// is what makes the static casts in the cases below valid, so a new case must rely on its row's
// class only.
void Fbx6FileReader::ReadNodeAttributeContents(FbxObject* attribute, const char* subType)
{
    const AttributeRow* row = FindAttributeRow(subType);
    // The record may have made an object of another class than the sub-type's.
    if (!row || !attribute || !attribute->RuntimeIsA(*row->classId))
        return;
    switch (row->contents) {
    case Contents::None:
        break;
    case Contents::Null:
        ReadNullContents(attribute);
        break;
    case Contents::Marker:
        // The marker type comes from the sub-type, not from a field: "OpticalMarker" gives 1,
        // "FKEffector" gives 2.
        static_cast<FbxMarker*>(attribute)->SetType(row->type);
        ReadMarkerContents(attribute);
        break;
    case Contents::Skeleton:
        // Here the type goes to the field reader rather than being set first; "LimbNode" passes 2.
        ReadSkeletonContents(attribute, row->type);
        break;
    case Contents::Geometry:
        // "Nurb", "Patch" and "Mesh" share this case, so the sub-type is passed on to tell them
        // apart.
        ReadModelGeometry(attribute, subType);
        break;
    case Contents::Light:
        ReadLightContents(attribute);
        break;
    case Contents::Camera:
        ReadCameraContents(attribute);
        break;
    // Only the version is consumed here. The embedded bytes wait until ReadModel has read the
    // properties, since extraction needs the file names.
    case Contents::CameraStereo:
        (void)Stream()->ReadIntField(fbx6::kVersion, 0);
        break;
    case Contents::CameraSwitcher:
        ReadCameraSwitcherNames(static_cast<FbxCameraSwitcher*>(attribute));
        break;
    }
}

void Fbx6FileReader::ReadNullContents(FbxObject* attribute)
{
    FbxReadNullFields(*Stream(), attribute);
}

void Fbx6FileReader::ReadSkeletonContents(FbxObject* object, int32_t skeletonType)
{
    FbxReadSkeletonFields(*Stream(), static_cast<FbxSkeleton*>(object), skeletonType);
}

void Fbx6FileReader::ReadMarkerContents(FbxObject* marker)
{
    FbxReadMarkerFields(*Stream(), marker, FbxMarkerIkFields{/*pull=*/false, /*reachTypesByName=*/false});
}

void Fbx6FileReader::ReadCameraContents(FbxObject* camera)
{
    // The vectors are remembered for the built-in cameras the version-5 settings restore.
    FbxReadCameraFields(*Stream(), camera, state_.cameraVectors);
}

void Fbx6FileReader::ReadLightContents(FbxObject* light)
{
    FbxFieldStream* s = Stream();
    // Version 202 and up. A record without the version field reads as 0 and leaves these four
    // properties untouched.
    if (s->ReadIntField(fbx6::kLightTypeVersion, 0) > 201) {
        // A missing color keeps the property's present value, whereas a missing intensity, cone
        // angle or fog below writes 0.
        if (s->FindField(fbx6::kColor)) {
            double c[3];
            s->ReadDoubleValues(c, 3);
            FbxSetVectorProperty(light, "Color", c);
            s->EndField();
        }
        FbxSetDoubleProperty(light, "Intensity", s->ReadDoubleField(fbx6::kIntensity, 0));
        FbxSetDoubleProperty(light, "OuterAngle", s->ReadDoubleField(fbx6::kConeAngle, 0));
        FbxSetDoubleProperty(light, "Fog", s->ReadDoubleField(fbx6::kFog, 0));
    }
    // Read for every version, with 0 and true standing in for missing fields. In a model record,
    // the copy loop in ReadModel may still replace these values with the node's own.
    FbxSetIntProperty(light, "LightType", s->ReadIntField(fbx6::kLightType, 0));
    FbxSetBoolProperty(light, "CastLightOnObject", s->ReadBoolField(fbx6::kCastLight, true));
}

// ---- Generic nodes and layered textures ------------------------------------------------------

bool Fbx6FileReader::ReadGenericNode(FbxObject* object, const ObjectRecord&)
{
    (void)Stream()->ReadIntField(fbx6::kVersion, 100);
    // The result matters: on false, ReadObject discards the node and never adds it to the scene.
    return ReadObjectProperties(object, Stream(), true);
}

bool Fbx6FileReader::ReadLayeredTexture(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    // An object of another class has no layers to fill, so it gets its properties alone.
    if (!object->Is<FbxLayeredTexture>())
        return ReadObjectProperties(object, s, true);
    auto* texture = static_cast<FbxLayeredTexture*>(object);
    (void)s->ReadIntField(fbx6::kVersion, 100);
    // Without "BlendModes" there are no layers (not the values of whatever record came last).
    const bool hasModes = s->FindField(fbx6::kBlendModes);
    // The count is that of values really in the record, so sizing by it is bounded.
    const int32_t count = hasModes ? s->ValueCount() : 0;
    // If resizing fails no value is read, but the field is still closed below.
    if (texture->ResizeLayers(count)) {
        for (int32_t i = 0; i < count; ++i) {
            // Each call takes the next value of the field, so it must run for every layer, even
            // for modes that are then replaced. The values 3, 31, -1 give mode 3 followed by two
            // layers of kBlendNormal.
            const int32_t mode = s->ReadIntValue();
            const bool known = mode >= 0 && mode <= kLastBlendMode;
            texture->SetTextureBlendMode(i, known ? mode : FbxLayeredTexture::kBlendNormal);
            texture->SetTextureAlpha(i, 1.0);
        }
    }
    // Closes the field before the properties are read, and only if it was opened.
    if (hasModes)
        s->EndField();
    return ReadObjectProperties(object, s, true);
}

// Strips "Model::" from the built-in camera names and the switcher only: "Model::Producer Top"
// becomes "Producer Top", while "Model::Box" and null come back unchanged. The result points into
// the caller's string, so it lives only as long as that does.
const char* Fbx6FileReader::ProducerCameraShortName(const char* name)
{
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",  "Producer Bottom",
                                         "Producer Front",       "Producer Back", "Producer Right",
                                         "Producer Left",        "Camera Switcher"};
    constexpr char kPrefix[] = "Model::";
    // sizeof counts the terminating zero, so 8 - 1 = 7 characters are compared and skipped.
    if (!name || std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0)
        return name;
    const char* rest = name + sizeof(kPrefix) - 1;
    for (const char* n : kNames)
        if (std::strcmp(rest, n) == 0)
            return rest;
    return name;
}
