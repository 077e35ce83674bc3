/*
 * Copies fields of a record's current block into an object's properties by name, through small
 * typed setters. The readers open only nested blocks, so the caller must already stand in the
 * record's block. Every successful FindField is closed with EndField and every successful
 * EnterBlock with LeaveBlock, which keeps the next lookup at the right level. A field missing from
 * a marker's "Properties" block keeps the property's current value, while the camera's info, audio
 * and zoom fields fall back to fixed values.
 */
#include "fileio/fbx/attribute_fields.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/record_names.h"
#include "manager/manager.h"
#include "object/color.h"
#include "object/property_ref.h"
#include "scene/node/marker.h"
#include "scene/node/skeleton.h"

// The property receives an address and a type tag, so the tag must match the C++ type behind the
// pointer, here and in the setters below.
void FbxSetDoubleProperty(FbxObject* object, const char* property, double value)
{
    FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Number);
}

void FbxSetIntProperty(FbxObject* object, const char* property, int32_t value)
{
    FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Integer);
}

void FbxSetBoolProperty(FbxObject* object, const char* property, bool value)
{
    FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Bool);
}

// v must point at three doubles: they are copied before the validity test, so they are read even
// when the property is missing.
void FbxSetVectorProperty(FbxObject* object, const char* property, const double* v)
{
    FbxPropertyRef p = object->FindProperty(property);
    FbxDouble3 value;
    value.data[0] = v[0];
    value.data[1] = v[1];
    value.data[2] = v[2];
    if (p.IsValid())
        p.SetValue(&value, FbxValueType::Vector);
}

void FbxReadNullFields(FbxFieldStream& s, FbxObject* null)
{
    if (!s.FindField(fbx6::kProperties))
        return;
    if (s.EnterBlock()) {
        if (s.FindField(fbx6::kSize)) {
            FbxSetDoubleProperty(null, "Size", s.ReadDoubleValue());
            s.EndField();
        }
        s.LeaveBlock();
    }
    s.EndField();
}

void FbxReadSkeletonFields(FbxFieldStream& s, FbxSkeleton* skeleton, int32_t type)
{
    skeleton->SetSkeletonType(type);
    if (type == 3)
        return;
    if (type == 1 && s.FindField(fbx6::kLimbLength)) {
        FbxSetDoubleProperty(skeleton, "LimbLength", s.ReadDoubleValue());
        s.EndField();
    }
    // The older form at the end is tried only when this field is absent: a "Properties" field
    // without "Size" leaves the size alone. In the older form, a stored 0.5 becomes Size 50.
    if (s.FindField(fbx6::kProperties)) {
        if (s.EnterBlock()) {
            if (s.FindField(fbx6::kSize)) {
                FbxSetDoubleProperty(skeleton, "Size", s.ReadDoubleValue());
                s.EndField();
            }
            // A root has a size only.
            if (type != 0 && s.FindField(fbx6::kColor)) {
                double c[3];
                s.ReadDoubleValues(c, 3);
                skeleton->SetLimbNodeColor(FbxColor(c, 1.0));
                s.EndField();
            }
            s.LeaveBlock();
        }
        s.EndField();
    } else if (type == 2 && s.FindField(fbx6::kSize)) {
        // Older limb nodes kept the size in hundredths.
        FbxSetDoubleProperty(skeleton, "Size", s.ReadDoubleValue() * 100.0);
        s.EndField();
    }
}

void FbxReadMarkerFields(FbxFieldStream& s, FbxObject* marker, const FbxMarkerIkFields& ik)
{
    // Starts from the marker's present colour, so a component the file omits keeps its value
    // through the unconditional write further down.
    const FbxDouble3 current = marker->FindProperty("Color").GetVector3();
    double color[3] = {current.data[0], current.data[1], current.data[2]};
    if (s.FindField(fbx6::kProperties)) {
        if (s.EnterBlock()) {
            FbxSetIntProperty(marker, "Look", s.ReadIntField(fbx6::kLook, marker->FindProperty("Look").GetInteger()));
            FbxSetDoubleProperty(marker, "Size",
                                 s.ReadDoubleField(fbx6::kSize, marker->FindProperty("Size").GetDouble()));
            if (s.FindField(fbx6::kColor)) {
                s.ReadDoubleValues(color, 3);
                s.EndField();
            }
            if (s.FindField(fbx6::kIKPivot)) {
                double pivot[3];
                s.ReadDoubleValues(pivot, 3);
                FbxSetVectorProperty(marker, "IKPivot", pivot);
                s.EndField();
            }
            FbxSetBoolProperty(marker, "ShowLabel",
                               s.ReadIntField(fbx6::kShowLabel, marker->FindProperty("ShowLabel").GetBool() ? 1 : 0) !=
                                   0);
            s.LeaveBlock();
        }
        s.EndField();
    } else {
        // Older files: the colour is the default of the "Color" channel's X, Y and Z channels.
        while (s.FindField(fbx6::kChannel)) {
            const FbxText channel(FbxObject::StripNamePrefixCStr(s.ReadStringValue()));
            if (!(channel == fbx6::kColor)) {
                s.EndField();
                continue;
            }
            if (s.EnterBlock()) {
                while (s.FindField(fbx6::kChannel)) {
                    const FbxText axis(FbxObject::StripNamePrefixCStr(s.ReadStringValue()));
                    // Another axis name gives -1 and EnterBlock is not called, so only EndField is
                    // due. With a present colour of 1, 1, 1 and a lone Y default of 0.5, the
                    // result is 1, 0.5, 1.
                    const int k = axis == "X" ? 0 : axis == "Y" ? 1 : axis == "Z" ? 2 : -1;
                    if (k >= 0 && s.EnterBlock()) {
                        color[k] = s.ReadDoubleField(fbx6::kDefault, color[k]);
                        s.LeaveBlock();
                    }
                    s.EndField();
                }
                s.LeaveBlock();
            }
            s.EndField();
            break;
        }
        // The loop has moved the lookup past some of the block's fields; going back to the start
        // lets the IK lookups below find fields stored before those channels.
        s.RewindBlock();
    }
    FbxSetVectorProperty(marker, "Color", color);
    auto* m = static_cast<FbxMarker*>(marker);
    // The type is taken from the marker itself, so the caller must set it before this call.
    if (m->GetType() != 3)
        return;
    // Unlike "Look" or "Size", a missing reach or pull field sets 0 rather than keeping the old
    // value.
    m->SetIKReachTranslation(s.ReadDoubleField(fbx6::kIKReachTranslation, 0));
    m->SetIKReachRotation(s.ReadDoubleField(fbx6::kIKReachRotation, 0));
    if (ik.pull) {
        m->SetIKPull(s.ReadDoubleField(fbx7::kIKPull, 0));
        m->SetIKPullHips(s.ReadDoubleField(fbx7::kIKPullHips, 0));
    }
    struct IkProperty {
        const char* name;
        const char* dataType;
    };
    const IkProperty properties[] = {
        {"IK Reach Translation", ik.reachTypesByName ? "IK Reach Translation" : "Number"},
        {"IK Reach Rotation", ik.reachTypesByName ? "IK Reach Rotation" : "Number"},
        {"IK Pull", "Number"},
        {"IK Pull Hips", "Number"},
    };
    // The pull entries stand last in the table, so a count of 2 leaves them out.
    for (int i = 0, n = ik.pull ? 4 : 2; i < n; ++i) {
        const IkProperty& p = properties[i];
        // A property already present is kept as it is, without the animatable flag being added.
        if (marker->FindProperty(p.name).IsValid())
            continue;
        FbxPropertyRef created = FbxPropertyRef::CreateOnObject(marker, FbxSdkManager::FindDataType(p.dataType), p.name);
        if (created.IsValid())
            created.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    }
}

void FbxReadCameraFields(FbxFieldStream& s, FbxObject* camera, double (*remembered)[3])
{
    (void)s.ReadIntField(fbx6::kVersion, 0);
    struct VectorField {
        const char* field;
        const char* property;
    };
    // The table order is also the row order of remembered, so moving an entry changes what the
    // caller finds in each row.
    const VectorField vectors[] = {{fbx6::kPosition, "Position"}, {fbx6::kUp, "UpVector"},
                                   {fbx6::kLookAt, "InterestPosition"}};
    for (int k = 0; k < 3; ++k) {
        if (s.FindField(vectors[k].field)) {
            double v[3];
            s.ReadDoubleValues(v, 3);
            FbxSetVectorProperty(camera, vectors[k].property, v);
            s.EndField();
        }
        // Read back from the property, not the stream, so a vector missing from the record still
        // yields the camera's present value.
        if (remembered) {
            const FbxDouble3 value = camera->FindProperty(vectors[k].property).GetVector3();
            for (int c = 0; c < 3; ++c)
                remembered[k][c] = value.data[c];
        }
    }
    // From here on a missing field overwrites the property with the fallback given: true, false,
    // green and 1.0 in turn.
    FbxSetBoolProperty(camera, "ShowInfoOnMoving", s.ReadBoolField(fbx6::kShowInfoOnMoving, true));
    FbxSetBoolProperty(camera, "ShowAudio", s.ReadBoolField(fbx6::kShowAudio, false));
    const double green[3] = {0, 1, 0};
    double audio[3];
    s.ReadDouble3Field(fbx6::kAudioColor, audio, green);
    FbxSetVectorProperty(camera, "AudioColor", audio);
    FbxSetDoubleProperty(camera, "OrthoZoom", s.ReadDoubleField(fbx6::kCameraOrthoZoom, 1.0));
}
