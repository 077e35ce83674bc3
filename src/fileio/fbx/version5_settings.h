#pragma once
// The "Version5" records: the scene settings that predate objects (ambient light, fog, shadow
// planes, time settings, default camera). FBX 6 keeps them in a "Version5" block at the end of
// the main section, FBX 5 at its top level; the record layout is the same, so both
// generations read and write them through these functions. Each works on the current block of
// the stream; the caller enters and leaves the block around them.

class FbxFieldStream;
class FbxScene;

namespace fbxv5 {

// "AmbientRenderSettings", "FogOptions" and, when the scene has shadow planes, "ShadowPlanes".
void WriteLightSettings(FbxFieldStream& stream, FbxScene& scene);
// "Settings": frame rate, time format, snapping, time markers, timeline span.
void WriteTimeSettings(FbxFieldStream& stream, FbxScene& scene);
// Inside "Settings": "FrameRate", "TimeFormat", "SnapOnFrames", "ReferenceTimeIndex" and the
// time markers (FBX 5 files end the block there, without the timeline span).
void WriteFrameRateAndMarkers(FbxFieldStream& stream, FbxScene& scene);
// "RendererSetting": default camera and viewing mode.
void WriteRendererSetting(FbxFieldStream& stream, FbxScene& scene);

// Resets the light settings, then reads ambient light, fog and shadow planes. A missing record
// keeps the reset values; out-of-range values are clamped by the settings' setters.
void ReadLightSettings(FbxFieldStream& stream, FbxScene& scene);
void ReadTimeSettings(FbxFieldStream& stream, FbxScene& scene);
void ReadRendererSetting(FbxFieldStream& stream, FbxScene& scene);

} // namespace fbxv5
