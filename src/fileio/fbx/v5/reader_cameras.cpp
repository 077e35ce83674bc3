// The FBX 5 camera record set. The format setters also set the values that depend on them, so
// the order of the calls below decides the result: aspect, pixel ratio, format; aperture values,
// aperture format. Outside the version-5 layout most values arrive through the properties.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/camera_tables.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/record_names.h"
#include "object/property_ref.h"
#include "scene/node/camera.h"


namespace {

// Looks the property up by name and drops the result of the write, so a camera without that
// property is left alone and the caller is not told. The setters below follow the same pattern.
void SetDouble(FbxObject* object, const char* property, double value)
{
    const FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        (void)p.SetValue(&value, FbxValueType::Number);
}

// SetValue takes an untyped pointer, so the type tag must match the C++ type behind it: int32_t
// goes with Integer here, double with Number above and bool with Bool below.
void SetInt(FbxObject* object, const char* property, int32_t value)
{
    const FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        (void)p.SetValue(&value, FbxValueType::Integer);
}

void SetBool(FbxObject* object, const char* property, bool value)
{
    const FbxPropertyRef p = object->FindProperty(property);
    if (p.IsValid())
        (void)p.SetValue(&value, FbxValueType::Bool);
}

// The caller must supply at least three readable doubles, because they are copied before the
// property is known to exist.
void SetVector(FbxObject* object, const char* property, const double* v)
{
    const FbxPropertyRef p = object->FindProperty(property);
    FbxDouble3 value;
    for (int c = 0; c < 3; ++c)
        value.data[c] = v[c];
    if (p.IsValid())
        (void)p.SetValue(&value, FbxValueType::Vector);
}

// A vector record into the property; absent: the default when given, else unchanged.
void ReadVector(FbxFieldStream& s, FbxObject* camera, const char* field, const char* property,
                const double* defaults)
{
    // EndField pairs only with a FindField that succeeded; the fallback branch has no open field
    // and must not close one.
    if (s.FindField(field)) {
        double v[3];
        s.ReadDoubleValues(v, 3);
        s.EndField();
        SetVector(camera, property, v);
    } else if (defaults) {
        SetVector(camera, property, defaults);
    }
}

void ReadDoubleIfPresent(FbxFieldStream& s, FbxObject* camera, const char* field, const char* property)
{
    // Leaving here keeps the property's present value, unlike the calls that pass a default to
    // ReadDoubleField and write it when the field is absent.
    if (!s.FindField(field))
        return;
    SetDouble(camera, property, s.ReadDoubleValue());
    s.EndField();
}

// One row maps a record field to a camera property, with the value to store when the field is
// absent.
struct IntRow {
    const char* field;
    const char* property;
    int32_t defaultValue;
};
struct DoubleRow {
    const char* field;
    const char* property;
    double defaultValue;
};

} // namespace

// Reads fields by name from the current record and writes them straight to the camera. Absent
// fields become defaults or leave the property alone, depending on the helper used, and the result
// is true on every path, including a null camera, for which nothing is read.
bool Fbx5FileReader::ReadCamera(FbxCamera* camera)
{
    FbxFieldStream* s = stream_;
    if (!camera)
        return true;
    // A missing version counts as 0 and so takes the oldest side of each test below: integer
    // aspect sizes (under 117), texture names instead of a media name (under 200), and a field of
    // view without focal length (under 210).
    const int32_t v = s->ReadIntField(fbx6::kVersion, 0);
    cameraVersion_ = v;
    ReadVector(*s, camera, fbx6::kPosition, "Position", nullptr);
    ReadVector(*s, camera, fbx6::kUp, "UpVector", nullptr);
    ReadVector(*s, camera, fbx6::kLookAt, "InterestPosition", nullptr);
    const bool layout5 = s->IsVersion5Layout();

    if (layout5) {
        SetDouble(camera, "Roll", s->ReadDoubleField(fbx5::kRoll, 0));
        SetInt(camera, "CameraProjectionType", s->ReadIntField(fbx6::kType, 0));
        double aspectW = 0, aspectH = 0;
        // The two version tests are complementary, so one pair is read: integers before the aspect
        // type for older records, doubles after it from 117 on. Height is read first in both,
        // while SetAspect takes width first.
        if (v < 117) {
            aspectH = s->ReadIntField(fbx5::kAspectH, 0);
            aspectW = s->ReadIntField(fbx5::kAspectW, 0);
        }
        const int32_t aspectType = s->ReadIntField(fbx5::kAspectType, 0);
        if (v >= 117) {
            aspectH = s->ReadDoubleField(fbx5::kAspectH, 0);
            aspectW = s->ReadDoubleField(fbx5::kAspectW, 0);
        }
        camera->SetAspect(aspectType, aspectW, aspectH);
        camera->SetPixelRatio(s->ReadDoubleField(fbx5::kPixelRatio, 1.0));
        {
            const FbxText format(s->ReadStringFieldText(fbx5::kFormatName, ""));
            camera->SetFormat(fbx5::CameraFormatFromName(format.CStr()));
        }
        SetBool(camera, "LockMode", s->ReadIntField(fbx5::kCameraLock, 0) != 0);
        camera->SetApertureMode(s->ReadIntField(fbx5::kApertureMode, 0));
        // The field holds width, then height, and each read takes the next value, so the two reads
        // cannot be swapped. Without the field both apertures stay as the calls above left them.
        if (s->FindField(fbx5::kCameraAperture)) {
            const double width = s->ReadDoubleValue();
            const double height = s->ReadDoubleValue();
            s->EndField();
            camera->SetApertureWidth(width);
            camera->SetApertureHeight(height);
        }
        camera->SetSqueezeRatio(s->ReadDoubleField(fbx5::kSqueezeRatio, 0));
        {
            const FbxText aperture(s->ReadStringFieldText(fbx5::kApertureFormat, ""));
            camera->SetApertureFormat(fbx5::ApertureFormatFromName(aperture.CStr()));
        }
        camera->SetNearPlane(s->ReadDoubleField(fbx5::kNearPlane, 10.0));
        camera->SetFarPlane(s->ReadDoubleField(fbx5::kFarPlane, 4000.0));
        // The same field fills FieldOfView in both branches, but its absence differs: at version
        // 210 the property keeps its value, at 209 it is set to 0.
        if (v >= 210) {
            SetDouble(camera, "FocalLength", s->ReadDoubleField(fbx5::kFocalLength, 35.0));
            // The field of view at full precision; its channel keeps a float copy only.
            ReadDoubleIfPresent(*s, camera, fbx5::kAperture, "FieldOfView");
        } else
            SetDouble(camera, "FieldOfView", s->ReadDoubleField(fbx5::kAperture, 0));
        ReadDoubleIfPresent(*s, camera, fbx5::kFieldOfViewXProperty, "FieldOfViewX");
        ReadDoubleIfPresent(*s, camera, fbx5::kFieldOfViewYProperty, "FieldOfViewY");
        ReadDoubleIfPresent(*s, camera, fbx5::kOpticalCenterXProperty, "OpticalCenterX");
        ReadDoubleIfPresent(*s, camera, fbx5::kOpticalCenterYProperty, "OpticalCenterY");
        ReadDoubleIfPresent(*s, camera, fbx5::kTurnTable, "TurnTable");
        if (v >= 200) {
            const FbxText media(s->ReadStringFieldText(fbx5::kMedia, ""));
            camera->SetBackgroundMediaName(media.CStr());
        } else {
            // Both fields are tried in this order and write the same file name, so when both are
            // present the video clip's name replaces the background texture's.
            for (const char* field : {fbx5::kBackgroundTexture, fbx5::kVideoClipTexture}) {
                if (!s->FindField(field))
                    continue;
                const FbxText name(s->ReadStringText());
                s->EndField();
                camera->SetBackgroundFileName(name.CStr());
            }
            // The key is read back from the camera, so a name it already held is registered too
            // when neither field was found.
            if (const char* name = camera->GetBackgroundFileName())
                (void)clipTextures_.Insert(name, camera);
        }
        static const IntRow kInts[] = {
            {"ViewFrustumPlane", "ViewFrustumBackPlaneMode", 2},
            {"ForegroundTransparent", "ShowFrontplate", 1},
        };
        for (const IntRow& row : kInts) {
            const int32_t value = s->ReadIntField(row.field, row.defaultValue);
            // The default also selects the property's type: 1 means a bool, anything else an
            // integer. ViewFrustumPlane, with 2, is stored as an integer and
            // ForegroundTransparent, with 1, as a bool, so changing a default to or from 1 changes
            // how the value is written.
            if (row.defaultValue == 1)
                SetBool(camera, row.property, value != 0);
            else
                SetInt(camera, row.property, value);
        }
        SetDouble(camera, "BackgroundAlphaTreshold", s->ReadDoubleField("BackgroundTreshold", 0.5));
        // Four flags packed in one integer. The default 6 is 2 + 4, giving centre and keep ratio
        // on, fit and crop off; a stored 9 is 1 + 8, giving only fit and crop.
        const int32_t bits = s->ReadIntField(fbx5::kDisplayMode, 6);
        camera->SetBackPlateFitImage((bits & 1) != 0);
        camera->SetBackPlateCenter((bits & 2) != 0);
        camera->SetBackPlateKeepRatio((bits & 4) != 0);
        camera->SetBackPlateCrop((bits & 8) != 0);
        SetDouble(camera, "BackPlaneDistance", s->ReadDoubleField("ViewFrustumPlaneDistance", 100.0));
        SetInt(camera, "BackPlaneDistanceMode", s->ReadIntField("ViewFrustumPlaneDistanceMode", 0));
        static const IntRow kBools[] = {
            {"ViewLookAt", "ViewCameraToLookAt", 1},
            {"ViewFrustum", "ViewFrustumNearFarPlane", 0},
            {"ShowGrid", "ShowGrid", 1},
            {"ShowAzimut", "ShowAzimut", 1},
            {"ShowName", "ShowName", 1},
            {"ShowTimeCode", "ShowTimeCode", 0},
            {"DisplaySafeArea", "DisplaySafeArea", 0},
        };
        // Every row is written as a bool, any nonzero integer counting as true; here the default
        // plays no part in choosing the type.
        for (const IntRow& row : kBools)
            SetBool(camera, row.property, s->ReadIntField(row.field, row.defaultValue) != 0);
        SetInt(camera, "SafeAreaDisplayStyle", s->ReadIntField("SafeAreaStyle", 1));
        SetBool(camera, "DisplaySafeAreaOnRender", s->ReadIntField("DisplaySafeAreaOnRender", 0) != 0);
    }

    // From here some fields are read in either layout, and an absent one still overwrites the
    // property with its default.
    SetBool(camera, "ShowInfoOnMoving", s->ReadIntField(fbx6::kShowInfoOnMoving, 1) != 0);
    SetBool(camera, "ShowAudio", s->ReadIntField(fbx6::kShowAudio, 0) != 0);
    if (layout5) {
        const double black[3] = {0, 0, 0};
        ReadVector(*s, camera, fbx5::kBackGroundColor, "BackgroundColor", black);
    }
    const double green[3] = {0, 1, 0};
    ReadVector(*s, camera, fbx6::kAudioColor, "AudioColor", green);
    SetDouble(camera, "OrthoZoom", s->ReadDoubleField(fbx6::kCameraOrthoZoom, 1.0));

    if (layout5) {
        SetBool(camera, "UseFrameColor", s->ReadIntField(fbx5::kUseFrameColor, 0) != 0);
        const double grey[3] = {0.3, 0.3, 0.3};
        ReadVector(*s, camera, fbx5::kFrameColor, "FrameColor", grey);
        // Closing calls mirror the opening ones: LeaveBlock only if the block was entered,
        // EndField whenever the field was found, even if it has no block to enter.
        if (s->FindField(fbx5::kCameraAndLens)) {
            if (s->EnterBlock()) {
                // The values have no names of their own, so the order of the reads is the record's
                // layout: switch, source, angle, distance.
                if (s->FindField(fbx5::kDepthOfField)) {
                    SetBool(camera, "UseDepthOfField", s->ReadIntValue() != 0);
                    SetInt(camera, "FocusSource", s->ReadIntValue());
                    SetDouble(camera, "FocusAngle", s->ReadDoubleValue());
                    SetDouble(camera, "FocusDistance", s->ReadDoubleValue());
                    s->EndField();
                }
                if (s->FindField(fbx5::kAntialiasing)) {
                    SetBool(camera, "UseAntialiasing", s->ReadIntValue() != 0);
                    SetInt(camera, "AntialiasingMethod", s->ReadIntValue());
                    SetDouble(camera, "AntialiasingIntensity", s->ReadDoubleValue());
                    s->EndField();
                }
                // Here the switch comes last, after the count and type, unlike the two fields
                // above.
                if (s->FindField(fbx5::kOverSampling)) {
                    SetInt(camera, "FrameSamplingCount", s->ReadIntValue());
                    SetInt(camera, "FrameSamplingType", s->ReadIntValue());
                    SetBool(camera, "UseAccumulationBuffer", s->ReadIntValue() != 0);
                    s->EndField();
                }
                // Read inside the nested block, so the default of 1 is applied only when that
                // block exists; otherwise the property is not touched.
                SetBool(camera, "UseRealTimeDOFAndAA", s->ReadIntField(fbx5::kUseOverSamplingTime, 1) != 0);
                s->LeaveBlock();
            }
            s->EndField();
        }
    }
    return true;
}
