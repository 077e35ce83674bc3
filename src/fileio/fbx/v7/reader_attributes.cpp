// "NodeAttribute" records: nulls, markers, skeletons, cameras, lights and the other attributes.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/v7/record_names.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "object/color.h"
#include "scene/node/cached_effect.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"

#include <cstring>
#include <iterator>

namespace {

enum class AttributeBody { None, Null, Camera, CameraStereo, Marker, Root, Effector, Limb, LimbNode, CameraSwitcher };

struct AttributeRow {
    const char* subType;
    const FbxClassId* classId;
    const char* lookupClassName;
    AttributeBody body;
    int32_t type; // marker or skeleton type
};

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

void SetDouble(FbxObject* object, const char* property, double value)
{
    FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Number);
}

void SetVector(FbxObject* object, const char* property, const double* v)
{
    FbxPropertyRef p = object->FindProperty(property);
    FbxDouble3 value;
    value.data[0] = v[0];
    value.data[1] = v[1];
    value.data[2] = v[2];
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Vector);
}

void SetBool(FbxObject* object, const char* property, bool value)
{
    FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Bool);
}

} // namespace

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
        static_cast<FbxSkeleton*>(object)->SetSkeletonType(0);
        ReadNullBody(object);
        break;
    case AttributeBody::Effector:
        static_cast<FbxSkeleton*>(object)->SetSkeletonType(3);
        break;
    case AttributeBody::Limb:
    case AttributeBody::LimbNode: {
        auto* skeleton = static_cast<FbxSkeleton*>(object);
        skeleton->SetSkeletonType(row->type);
        if (row->body == AttributeBody::Limb && s->FindField(fbx7::kLimbLength)) {
            SetDouble(object, "LimbLength", s->ReadDoubleValue());
            s->EndField();
        }
        if (s->FindField(fbx7::kProperties)) {
            if (s->EnterBlock()) {
                if (s->FindField(fbx7::kSize)) {
                    SetDouble(object, "Size", s->ReadDoubleValue());
                    s->EndField();
                }
                if (s->FindField(fbx7::kColor)) {
                    double c[3];
                    s->ReadDoubleValues(c, 3);
                    skeleton->SetLimbNodeColor(FbxColor(c, 1.0));
                    s->EndField();
                }
                s->LeaveBlock();
            }
            s->EndField();
        } else if (row->body == AttributeBody::LimbNode && s->FindField(fbx7::kSize)) {
            SetDouble(object, "Size", s->ReadDoubleValue() * 100.0);
            s->EndField();
        }
        break;
    }
    }
    ReadPropertyBlockWithProgress(object);
    if (row->body == AttributeBody::CameraStereo)
        (void)ReadCameraStereoContent(object);
    return static_cast<FbxNodeAttribute*>(object);
}

// The names stay as the file gives them: where the file lands is not stored back on the camera.
bool Fbx7FileReader::ReadCameraStereoContent(FbxObject* stereo)
{
    FbxFieldStream* s = Stream();
    FbxText name = stereo->FindProperty("PrecompFileName").GetString();
    FbxText relative = stereo->FindProperty("RelativePrecompFileName").GetString();
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", true) || name.IsEmpty() ||
        relative.IsEmpty() || !s->FindField(fbx7::kPrecompFileContent))
        return true;
    FbxIOSettings* settings = GetIOSettings();
    const FbxText base =
        settings ? settings->GetString("Import|IncludeGrp|EmbedTexture|ExtractFolder", FbxText()) : FbxText();
    const FbxText folder = s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());
    // A failed extraction leaves the camera as read; a refused media folder is worth a warning.
    (void)s->ExtractEmbeddedData(name, relative, folder.CStr(), nullptr);
    s->EndField();
    if (s->MediaFolderRefused())
        Warn("Unable to create .fbm folder to extract embedded files");
    return true;
}

bool Fbx7FileReader::ReadNullBody(FbxObject* attribute)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kProperties))
        return true;
    if (s->EnterBlock()) {
        if (s->FindField(fbx7::kSize)) {
            SetDouble(attribute, "Size", s->ReadDoubleValue());
            s->EndField();
        }
        s->LeaveBlock();
    }
    s->EndField();
    return true;
}

void Fbx7FileReader::ReadMarkerBody(FbxObject* marker)
{
    FbxFieldStream* s = Stream();
    FbxDouble3 current = marker->FindProperty("Color").GetVector3();
    double color[3] = {current.data[0], current.data[1], current.data[2]};
    if (s->FindField(fbx7::kProperties)) {
        if (s->EnterBlock()) {
            int32_t look = s->ReadIntField(fbx7::kLook, marker->FindProperty("Look").GetInteger());
            FbxPropertyRef lookProperty = marker->FindProperty("Look");
            if (lookProperty.IsValid())
                lookProperty.SetValue(&look, FbxValueType::Integer);
            SetDouble(marker, "Size", s->ReadDoubleField(fbx7::kSize, marker->FindProperty("Size").GetDouble()));
            if (s->FindField(fbx7::kColor)) {
                s->ReadDoubleValues(color, 3);
                s->EndField();
            }
            if (s->FindField(fbx7::kIKPivot)) {
                double pivot[3];
                s->ReadDoubleValues(pivot, 3);
                SetVector(marker, "IKPivot", pivot);
                s->EndField();
            }
            SetBool(marker, "ShowLabel",
                    s->ReadIntField(fbx7::kShowLabel, marker->FindProperty("ShowLabel").GetBool() ? 1 : 0) != 0);
            s->LeaveBlock();
        }
        s->EndField();
    } else {
        while (s->FindField(fbx7::kChannel)) {
            FbxText channel(FbxObject::StripNamePrefixCStr(s->ReadStringValue()));
            if (!(channel == "Color")) {
                s->EndField();
                continue;
            }
            if (s->EnterBlock()) {
                while (s->FindField(fbx7::kChannel)) {
                    FbxText axis(FbxObject::StripNamePrefixCStr(s->ReadStringValue()));
                    const int k = axis == "X" ? 0 : axis == "Y" ? 1 : axis == "Z" ? 2 : -1;
                    if (k >= 0 && s->EnterBlock()) {
                        color[k] = s->ReadDoubleField(fbx7::kDefault, color[k]);
                        s->LeaveBlock();
                    }
                    s->EndField();
                }
                s->LeaveBlock();
            }
            s->EndField();
            break;
        }
        s->RewindBlock();
    }
    SetVector(marker, "Color", color);
    auto* m = static_cast<FbxMarker*>(marker);
    if (m->GetType() == 3) {
        m->SetIKReachTranslation(s->ReadDoubleField(fbx7::kIKReachTranslation, 0));
        m->SetIKReachRotation(s->ReadDoubleField(fbx7::kIKReachRotation, 0));
        m->SetIKPull(s->ReadDoubleField(fbx7::kIKPull, 0));
        m->SetIKPullHips(s->ReadDoubleField(fbx7::kIKPullHips, 0));
        struct IkProperty {
            const char* name;
            const char* dataType;
        };
        const IkProperty ik[] = {{"IK Reach Translation", "IK Reach Translation"},
                                 {"IK Reach Rotation", "IK Reach Rotation"},
                                 {"IK Pull", "Number"},
                                 {"IK Pull Hips", "Number"}};
        for (const IkProperty& p : ik) {
            if (marker->FindProperty(p.name).IsValid())
                continue;
            FbxPropertyRef created =
                FbxPropertyRef::CreateOnObject(marker, FbxSdkManager::FindDataType(p.dataType), p.name);
            if (created.IsValid())
                created.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        }
    }
}

void Fbx7FileReader::ReadCameraBody(FbxObject* camera)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 0);
    struct VectorField {
        const char* field;
        const char* property;
    };
    const VectorField vectors[] = {{fbx7::kPosition, "Position"}, {fbx7::kUp, "UpVector"},
                                   {fbx7::kLookAt, "InterestPosition"}};
    for (const VectorField& f : vectors) {
        if (s->FindField(f.field)) {
            double v[3];
            s->ReadDoubleValues(v, 3);
            SetVector(camera, f.property, v);
            s->EndField();
        }
    }
    SetBool(camera, "ShowInfoOnMoving", s->ReadBoolField(fbx7::kShowInfoOnMoving, true));
    SetBool(camera, "ShowAudio", s->ReadBoolField(fbx7::kShowAudio, false));
    const double green[3] = {0, 1, 0};
    double audio[3];
    s->ReadDouble3Field(fbx7::kAudioColor, audio, green);
    SetVector(camera, "AudioColor", audio);
    SetDouble(camera, "OrthoZoom", s->ReadDoubleField(fbx7::kCameraOrthoZoom, 1.0));
}
