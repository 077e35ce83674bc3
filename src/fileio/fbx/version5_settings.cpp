/*
 * Moves a scene's light, fog, shadow-plane, time and default-camera settings to and from named
 * records in a field stream. The writers take values from the scene's settings objects and nest
 * them as field, block, values, closing each level in reverse order. The readers look records up
 * by name, enter the block if there is one, fall back to a default for a missing field, and pass
 * the values to the setters. No state is kept between calls: everything lives in the stream's
 * current position and in the scene, so each opened field or block must be closed before
 * returning.
 */
#include "fileio/fbx/version5_settings.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/time.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_light_settings.h"

#include <algorithm>
#include <cstring>

namespace {

// Record names of the block (the fog flag's record is spelt "FlogEnable" in every file).
constexpr char kAmbientRenderSettings[] = "AmbientRenderSettings";
constexpr char kAmbientLightColor[] = "AmbientLightColor";
constexpr char kFogOptions[] = "FogOptions";
constexpr char kFogEnable[] = "FlogEnable";
constexpr char kFogMode[] = "FogMode";
constexpr char kFogDensity[] = "FogDensity";
constexpr char kFogStart[] = "FogStart";
constexpr char kFogEnd[] = "FogEnd";
constexpr char kFogColor[] = "FogColor";
constexpr char kShadowPlanes[] = "ShadowPlanes";
constexpr char kShadowPlanesBanner[] = "Shadow Planes Section ";
constexpr char kShadowPlanesDashes[] = "----------------------------------------------------";
constexpr char kCount[] = "Count";
constexpr char kPlane[] = "Plane";
constexpr char kUseShadow[] = "UseShadow";
constexpr char kShadowIntensity[] = "ShadowIntensity";
constexpr char kSettings[] = "Settings";
constexpr char kFrameRate[] = "FrameRate";
constexpr char kTimeMode[] = "TimeMode";
constexpr char kTimeFormat[] = "TimeFormat";
constexpr char kSnapOnFrames[] = "SnapOnFrames";
constexpr char kReferenceTimeIndex[] = "ReferenceTimeIndex";
constexpr char kTimeMarker[] = "TimeMarker";
constexpr char kTime[] = "Time";
constexpr char kLoop[] = "Loop";
constexpr char kTimeLineStartTime[] = "TimeLineStartTime";
constexpr char kTimeLineStopTime[] = "TimeLineStopTime";
constexpr char kRendererSetting[] = "RendererSetting";
constexpr char kDefaultCamera[] = "DefaultCamera";
constexpr char kDefaultViewingMode[] = "DefaultViewingMode";
constexpr char kVersion[] = "Version";
// The frame rate text that defers to the legacy "TimeMode" code.
constexpr char kNoFrameRate[] = "0.0";
constexpr char kModelPrefix[] = "Model::";

// Camera names that ReadRendererSetting recognises behind a "Model::" prefix and stores without
// it.
const char* const kReducedCameraNames[] = {"Producer Perspective", "Producer Top",  "Producer Bottom",
                                           "Producer Front",       "Producer Back", "Producer Right",
                                           "Producer Left",        "Camera Switcher"};

double Clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Everything up to and including the first "::" dropped.
const char* AfterFirstScope(const char* text)
{
    // The result points into the argument, so it is valid only as long as that text.
    // "Model::Producer Top" gives "Producer Top", "A::B::C" gives "B::C", and a text without "::"
    // comes back whole.
    const char* cut = std::strstr(text, "::");
    return cut ? cut + 2 : text;
}

// Four doubles of the record, or zeros when it is missing.
void ReadFourDoubles(FbxFieldStream& s, const char* name, double out[4])
{
    // Zeroed first, so the caller can pass an uninitialised array and still get defined values
    // when the record is missing.
    out[0] = out[1] = out[2] = out[3] = 0.0;
    if (s.FindField(name)) {
        s.ReadDouble4Value(out);
        s.EndField();
    }
}

} // namespace

namespace fbxv5 {

// ---- Writing -------------------------------------------------------------------------------

void WriteLightSettings(FbxFieldStream& s, FbxScene& scene)
{
    FbxGlobalSettings* global = scene.GlobalSettings();
    FbxSceneLightSettings* light = scene.LightSettings();

    // Without global settings the record is still written, from a default-constructed colour.
    const FbxColor ambient = global ? global->AmbientColor() : FbxColor();
    // Ambient components are limited to 0..1 here, so 1.7 is written as 1.0, and the fourth value
    // is a constant 1. The fog colour below is written without this clamp.
    const double ambientValues[4] = {Clamp01(ambient.Red()), Clamp01(ambient.Green()), Clamp01(ambient.Blue()), 1.0};
    s.BeginWriteField(kAmbientRenderSettings);
    s.BeginWriteBlock();
    s.WriteIntField(kVersion, 101);
    s.WriteDouble4Field(kAmbientLightColor, ambientValues);
    s.EndWriteBlock();
    s.EndWriteField();

    // Default settings stand in for a missing light object, so "FogOptions" is written in either
    // case.
    FbxSceneLightSettings empty;
    const FbxSceneLightSettings& l = light ? *light : empty;
    const FbxColor fog = l.FogColor();
    const double fogValues[4] = {fog.Red(), fog.Green(), fog.Blue(), 1.0};
    s.BeginWriteField(kFogOptions);
    s.BeginWriteBlock();
    s.WriteBoolField(kFogEnable, l.FogEnable());
    s.WriteIntField(kFogMode, l.FogMode());
    s.WriteDoubleField(kFogDensity, l.FogDensity());
    s.WriteDoubleField(kFogStart, l.FogStart());
    s.WriteDoubleField(kFogEnd, l.FogEnd());
    s.WriteDouble4Field(kFogColor, fogValues);
    s.EndWriteBlock();
    s.EndWriteField();

    // A missing light object counts as zero planes, so past the return below light is known to be
    // non-null and is used unchecked.
    const int32_t planes = light ? light->ShadowPlaneCount() : 0;
    if (planes <= 0)
        return;
    s.BeginWriteField(kShadowPlanes);
    s.BeginWriteBlock();
    s.WriteComment(kShadowPlanesBanner);
    s.WriteComment(kShadowPlanesDashes);
    s.WriteIntField(kVersion, 108);
    // This is the length of the list, null entries included, while the loop skips those. With 3
    // entries and one null, the count is 3 and two "Plane" records follow; ReadLightSettings stops
    // when it finds no further record.
    s.WriteIntField(kCount, planes);
    for (int32_t i = 0; i < planes; ++i) {
        const FbxShadowPlane* plane = light->ShadowPlaneAt(i);
        if (!plane)
            continue;
        // Seven unnamed values: origin x, y, z, normal x, y, z, then the enabled flag.
        // ReadLightSettings takes them by position, so the order must change in both places or in
        // neither.
        s.BeginWriteField(kPlane);
        for (int k = 0; k < 3; ++k)
            s.WriteDoubleValue(plane->origin[k]);
        for (int k = 0; k < 3; ++k)
            s.WriteDoubleValue(plane->normal[k]);
        s.WriteBoolValue(plane->enabled);
        s.EndWriteField();
    }
    s.WriteBoolField(kUseShadow, light->ShadowEnable());
    s.WriteDoubleField(kShadowIntensity, light->ShadowIntensity());
    s.EndWriteBlock();
    s.EndWriteField();
}

void WriteFrameRateAndMarkers(FbxFieldStream& s, FbxScene& scene)
{
    // Opens no block of its own: the fields land in whichever block the caller has open, as
    // WriteTimeSettings does with "Settings".
    FbxGlobalSettings* global = scene.GlobalSettings();
    if (!global)
        return;
    s.WriteStringField(kFrameRate, FbxTimeModeTable::GetShortName(global->TimeMode()));
    s.WriteIntField(kTimeFormat, global->TimeProtocol());
    s.WriteIntField(kSnapOnFrames, global->SnapOnFrameMode());
    s.WriteIntField(kReferenceTimeIndex, global->CurrentTimeMarker());
    for (int i = 0, n = global->TimeMarkerCount(); i < n; ++i) {
        const FbxTimeMarker marker = global->GetTimeMarker(i);
        s.BeginWriteField(kTimeMarker);
        s.WriteStringValue(marker.name.CStr());
        s.BeginWriteBlock();
        s.WriteTimeField(kTime, marker.time);
        s.WriteIntField(kLoop, marker.loop ? 1 : 0);
        s.EndWriteBlock();
        s.EndWriteField();
    }
}

void WriteTimeSettings(FbxFieldStream& s, FbxScene& scene)
{
    FbxGlobalSettings* global = scene.GlobalSettings();
    if (!global)
        return;
    s.BeginWriteField(kSettings);
    s.BeginWriteBlock();
    WriteFrameRateAndMarkers(s, scene);
    FbxTimeValue start;
    FbxTimeValue stop;
    global->TimelineDefaultTimeSpan(start, stop);
    // Both ends of the span go out as raw 64-bit tick counts, matching the ReadInt64Field calls in
    // ReadTimeSettings; marker times use the stream's time field instead.
    s.WriteInt64Field(kTimeLineStartTime, start.Get());
    s.WriteInt64Field(kTimeLineStopTime, stop.Get());
    s.EndWriteBlock();
    s.EndWriteField();
}

void WriteRendererSetting(FbxFieldStream& s, FbxScene& scene)
{
    FbxGlobalSettings* global = scene.GlobalSettings();
    FbxSceneCameraSettings* cameras = scene.CameraSettings();
    s.BeginWriteField(kRendererSetting);
    s.BeginWriteBlock();
    // The name is written as stored, with no "Model::" in front; the reader accepts it with or
    // without a scope.
    s.WriteStringField(kDefaultCamera, global ? global->DefaultCamera().CStr() : "");
    s.WriteIntField(kDefaultViewingMode, cameras ? cameras->DefaultViewingMode() : 0);
    s.EndWriteBlock();
    s.EndWriteField();
}

// ---- Reading -------------------------------------------------------------------------------

void ReadLightSettings(FbxFieldStream& s, FbxScene& scene)
{
    FbxSceneLightSettings* light = scene.LightSettings();
    FbxGlobalSettings* global = scene.GlobalSettings();
    if (!light)
        return;
    light->Reset();

    if (s.FindField(kAmbientRenderSettings)) {
        double c[4] = {0.0, 0.0, 0.0, 0.0};
        if (s.EnterBlock()) {
            // If the record has no block, c keeps its zeros and the ambient colour is still set to
            // black below. Only a missing record leaves the reset colour in place.
            ReadFourDoubles(s, kAmbientLightColor, c);
            s.LeaveBlock();
        }
        s.EndField();
        light->SetAmbientColor(FbxColor(c));
        // The scene keeps the ambient colour in two objects, and WriteLightSettings reads this
        // one, so both must be updated for a load and save to keep the colour.
        if (global)
            global->SetAmbientColor(FbxColor::FromComponents(c[0], c[1], c[2]));
    }

    if (s.FindField(kFogOptions)) {
        if (s.EnterBlock()) {
            // Once the block is entered, a missing field sets false or zero, replacing the value
            // left by Reset.
            light->SetFogEnable(s.ReadBoolField(kFogEnable, false));
            light->SetFogMode(s.ReadIntField(kFogMode, 0));
            light->SetFogDensity(s.ReadDoubleField(kFogDensity, 0.0));
            // The start is clamped by the end in force, so it goes first, as written.
            light->SetFogStart(s.ReadDoubleField(kFogStart, 0.0));
            light->SetFogEnd(s.ReadDoubleField(kFogEnd, 0.0));
            double c[4];
            ReadFourDoubles(s, kFogColor, c);
            light->SetFogColor(FbxColor::FromComponents(c[0], c[1], c[2], 1.0));
            s.LeaveBlock();
        }
        s.EndField();
    }

    // Done outside the test below, so the list is empty even when the scene's file has no
    // "ShadowPlanes" record.
    light->RemoveAllShadowPlanes();
    if (s.FindField(kShadowPlanes)) {
        if (s.EnterBlock()) {
            // A missing or non-positive count skips the whole body: "Plane" records are ignored,
            // and so are "UseShadow" and "ShadowIntensity", which keep their reset values.
            const int32_t count = s.ReadIntField(kCount, 0);
            if (count > 0) {
                // The count is only a bound: each pass takes the next "Plane" record, if any,
                // so a large count never allocates more than the records present.
                for (int32_t i = 0; i < count; ++i) {
                    if (!s.FindField(kPlane))
                        break;
                    FbxShadowPlane plane;
                    for (int k = 0; k < 3; ++k)
                        plane.origin[k] = s.ReadDoubleValue();
                    for (int k = 0; k < 3; ++k)
                        plane.normal[k] = s.ReadDoubleValue();
                    // The record holds three components per vector, so the fourth is filled in
                    // here before the plane is added.
                    plane.origin[3] = 0.0;
                    plane.normal[3] = 0.0;
                    plane.enabled = s.ReadBoolValue();
                    s.EndField();
                    light->AddShadowPlane(plane);
                }
                light->SetShadowEnable(s.ReadBoolField(kUseShadow, false));
                light->SetShadowIntensity(s.ReadDoubleField(kShadowIntensity, 0.0));
            }
            s.LeaveBlock();
        }
        s.EndField();
    }
}

void ReadTimeSettings(FbxFieldStream& s, FbxScene& scene)
{
    FbxGlobalSettings* global = scene.GlobalSettings();
    if (!global || !s.FindField(kSettings))
        return;
    if (!s.EnterBlock()) {
        // FindField has opened the record, so it must be closed on this early exit too, or the
        // caller's later lookups would start from the wrong place.
        s.EndField();
        return;
    }
    // A missing record and a literal "0.0" take the same path, to the numeric "TimeMode" code. Any
    // other text is looked up as a mode name.
    const FbxText rate(s.ReadStringField(kFrameRate, kNoFrameRate));
    int mode;
    if (rate == kNoFrameRate)
        mode = FbxTimeModeTable::GetModeFromLegacyCode(s.ReadIntField(kTimeMode, global->timeMode.Get<int32_t>()));
    else
        mode = FbxTimeModeTable::GetModeFromName(rate.CStr());
    global->SetTimeMode(mode);
    global->SetTimeProtocol(s.ReadIntField(kTimeFormat, global->timeProtocol.Get<int32_t>()));
    global->SetSnapOnFrameMode(s.ReadIntField(kSnapOnFrames, global->SnapOnFrameMode()));
    // A block without the span gets 0 to kTicksPerSecond, a timeline of one second.
    global->SetTimelineDefaultTimeSpan(FbxTimeValue(s.ReadInt64Field(kTimeLineStartTime, 0)),
                                       FbxTimeValue(s.ReadInt64Field(kTimeLineStopTime, FbxTimeValue::kTicksPerSecond)));

    // Counted up front to bound the loop below. The old markers are dropped even when the count is
    // 0, so markers from an earlier load do not remain.
    const int32_t markers = s.FieldInstanceCount(kTimeMarker);
    global->RemoveAllTimeMarkers();
    // The index is applied after every marker; it is read once, as the record is read once.
    bool hasReference = false;
    int32_t reference = -1;
    if (s.FindField(kReferenceTimeIndex)) {
        hasReference = true;
        reference = s.ReadIntValue();
        s.EndField();
    }
    for (int32_t i = 0; i < markers; ++i) {
        if (!s.FindField(kTimeMarker))
            break;
        FbxTimeMarker marker;
        marker.name = AfterFirstScope(s.ReadStringValue());
        if (s.EnterBlock()) {
            marker.time = s.ReadTimeField(kTime);
            marker.loop = s.ReadIntField(kLoop, 0) != 0;
            s.LeaveBlock();
            // A marker is added only if its record has a block: three records, one of them without
            // a block, give two markers.
            global->AddTimeMarker(marker);
        }
        s.EndField();
        // Runs again after each record because the index may name a marker not added yet: with
        // index 2, the call after the third marker is the first for which that marker exists.
        // Without a stored index the current one is set again.
        if (global->TimeMarkerCount() > 0)
            (void)global->SetCurrentTimeMarker(hasReference ? reference : global->CurrentTimeMarker());
    }
    s.LeaveBlock();
    s.EndField();
}

void ReadRendererSetting(FbxFieldStream& s, FbxScene& scene)
{
    FbxGlobalSettings* global = scene.GlobalSettings();
    FbxSceneCameraSettings* cameras = scene.CameraSettings();
    if (!s.FindField(kRendererSetting))
        return;
    if (!s.EnterBlock()) {
        s.EndField();
        return;
    }
    // Used as the default below, so a record without "DefaultCamera" leaves the present camera
    // name, less any leading scope.
    const FbxText current = global ? global->DefaultCamera() : FbxText();
    FbxText name(AfterFirstScope(s.ReadStringField(kDefaultCamera, current.CStr())));
    // One scope is already gone, so this matches a name that had two: "Model::Model::Producer Top"
    // arrives as "Model::Producer Top" and becomes "Producer Top". A name outside the table keeps
    // its remaining prefix.
    if (std::strncmp(name.CStr(), kModelPrefix, sizeof(kModelPrefix) - 1) == 0) {
        const char* rest = name.CStr() + sizeof(kModelPrefix) - 1;
        for (const char* reduced : kReducedCameraNames) {
            if (std::strcmp(rest, reduced) == 0) {
                // Assigned from the table entry rather than from rest, which points into the text
                // being replaced.
                name = FbxText(reduced);
                break;
            }
        }
    }
    if (global)
        (void)global->SetDefaultCamera(name.CStr());
    if (cameras) {
        (void)cameras->SetDefaultCamera(name.CStr());
        // A missing field passes the present mode back in, leaving it as it was.
        cameras->SetDefaultViewingMode(s.ReadIntField(kDefaultViewingMode, cameras->DefaultViewingMode()));
    }
    s.LeaveBlock();
    s.EndField();
}

} // namespace fbxv5
