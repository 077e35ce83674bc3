/*
 * Supplies the text by which FBX 5 records and fields are found, one character array for each
 * name. The arrays hold file-format text: a changed letter in a value makes a lookup for that name
 * miss the record, while the constant's own name can change freely along with its uses. Because
 * they are inline constexpr, many source files can include the header and still share one
 * definition of each. They are arrays and not pointers, so sizeof counts the closing zero byte:
 * sizeof kLink is 5 for the four letters of "Link".
 */
#pragma once
// Record names of the FBX 5 layouts that the FBX 6 records (v6/record_names.h) do not have.

namespace fbx5r {

// Open time.
inline constexpr char kCharacterCaps[] = "CHARACTER";
// Upper case is part of the stored text here, unlike the mixed-case names below. The open-time
// counting in ReadContentCounts uses names of this kind to fill the Character_Count and
// Actor_Count options.
inline constexpr char kActorCaps[] = "ACTOR";

// Version-5 settings of the version-5 layout.
inline constexpr char kRendererSetting[] = "RendererSetting";
// ReadRendererAndSettings looks for the default camera and the viewing mode inside the renderer
// block, and for the repeated camera records inside the settings block, so the nesting matters as
// much as the spelling.
inline constexpr char kDefaultCamera[] = "DefaultCamera";
inline constexpr char kDefaultViewingMode[] = "DefaultViewingMode";
inline constexpr char kSettings[] = "Settings";
inline constexpr char kCamera[] = "Camera";

// Models.
inline constexpr char kLookAtModel[] = "LookAtModel";
inline constexpr char kUpVectorModel[] = "UpVectorModel";
inline constexpr char kChildren[] = "Children";
inline constexpr char kLimits[] = "Limits";
// The names from here to kSZDefault differ in a single letter or axis, so a swapped pair still
// compiles and would read one channel's value into another.
inline constexpr char kTAuto[] = "TAuto";
inline constexpr char kRAuto[] = "RAuto";
inline constexpr char kSAuto[] = "SAuto";
inline constexpr char kTEnable[] = "TEnable";
inline constexpr char kREnable[] = "REnable";
inline constexpr char kSEnable[] = "SEnable";
inline constexpr char kTXDefault[] = "TXDefault";
inline constexpr char kTYDefault[] = "TYDefault";
inline constexpr char kTZDefault[] = "TZDefault";
inline constexpr char kRXDefault[] = "RXDefault";
inline constexpr char kRYDefault[] = "RYDefault";
inline constexpr char kRZDefault[] = "RZDefault";
inline constexpr char kSXDefault[] = "SXDefault";
inline constexpr char kSYDefault[] = "SYDefault";
inline constexpr char kSZDefault[] = "SZDefault";
inline constexpr char kRType[] = "RType";
inline constexpr char kRClampType[] = "RClampType";
inline constexpr char kRXAxis[] = "RXAxis";
inline constexpr char kRYAxis[] = "RYAxis";
inline constexpr char kRZAxis[] = "RZAxis";
inline constexpr char kAxisLen[] = "AxisLen";
inline constexpr char kPivots[] = "Pivots";
inline constexpr char kPackage[] = "Package";
inline constexpr char kFile[] = "File";
inline constexpr char kPivotEnabled[] = "PivotEnabled";
inline constexpr char kTranslationOffset[] = "TranslationOffset";
inline constexpr char kRotationPivot[] = "RotationPivot";
inline constexpr char kPreRotation[] = "PreRotation";
inline constexpr char kPostRotation[] = "PostRotation";
inline constexpr char kScalingPivot[] = "ScalingPivot";
inline constexpr char kUserProperty[] = "UserProperty";
// Short common words such as this one and the three that follow could easily clash with constants
// elsewhere; the namespace keeps them apart.
inline constexpr char kLabel[] = "Label";
inline constexpr char kValue[] = "Value";
inline constexpr char kMin[] = "Min";
inline constexpr char kMax[] = "Max";

// Cameras.
inline constexpr char kRoll[] = "Roll";
inline constexpr char kTurnTable[] = "TurnTable";
inline constexpr char kFormatName[] = "FormatName";
inline constexpr char kAspectType[] = "AspectType";
inline constexpr char kAspectW[] = "AspectW";
inline constexpr char kAspectH[] = "AspectH";
inline constexpr char kPixelRatio[] = "PixelRatio";
inline constexpr char kNearPlane[] = "NearPlane";
inline constexpr char kFarPlane[] = "FarPlane";
inline constexpr char kCameraLock[] = "CameraLock";
inline constexpr char kApertureFormat[] = "ApertureFormat";
inline constexpr char kApertureMode[] = "ApertureMode";
inline constexpr char kCameraAperture[] = "CameraAperture";
inline constexpr char kSqueezeRatio[] = "SqueezeRatio";
inline constexpr char kFocalLength[] = "FocalLength";
// A separate name from kCameraAperture, kApertureFormat and kApertureMode, which share the word
// but not the text.
inline constexpr char kAperture[] = "Aperture";
inline constexpr char kFieldOfViewXProperty[] = "FieldOfViewXProperty";
inline constexpr char kFieldOfViewYProperty[] = "FieldOfViewYProperty";
inline constexpr char kOpticalCenterXProperty[] = "OpticalCenterXProperty";
inline constexpr char kOpticalCenterYProperty[] = "OpticalCenterYProperty";
inline constexpr char kMedia[] = "Media";
inline constexpr char kBackgroundTexture[] = "BackgroundTexture";
inline constexpr char kVideoClipTexture[] = "VideoClipTexture";
inline constexpr char kDisplayMode[] = "DisplayMode";
// The capital G in the middle belongs to the text, although kBackgroundTexture is written with a
// small one.
inline constexpr char kBackGroundColor[] = "BackGroundColor";
inline constexpr char kUseFrameColor[] = "UseFrameColor";
inline constexpr char kFrameColor[] = "FrameColor";
inline constexpr char kCameraAndLens[] = "CameraAndLens";
inline constexpr char kDepthOfField[] = "DepthOfField";
inline constexpr char kAntialiasing[] = "Antialiasing";
inline constexpr char kOverSampling[] = "OverSampling";
inline constexpr char kUseOverSamplingTime[] = "UseOverSamplingTime";

// Geometry of the version-5 layout.
inline constexpr char kMaterialAssignation[] = "MaterialAssignation";
inline constexpr char kTextureMode[] = "TextureMode";
inline constexpr char kGeometryUVInfo[] = "GeometryUVInfo";
inline constexpr char kTextureUV[] = "TextureUV";
// One letter more than kTextureUV; the two are distinct names and must not be folded into one.
inline constexpr char kTexturePUV[] = "TexturePUV";
inline constexpr char kTextureVertexIndex[] = "TextureVertexIndex";
inline constexpr char kTextureUVVerticeIndex[] = "TextureUVVerticeIndex";
inline constexpr char kVertexColorInfo[] = "VertexColorInfo";
inline constexpr char kGeometryLayer[] = "GeometryLayer";
inline constexpr char kLayerTextureInfo[] = "LayerTextureInfo";
inline constexpr char kTextureBlendMode[] = "TextureBlendMode";
inline constexpr char kUVMode[] = "UVMode";
inline constexpr char kUVCount[] = "UVCount";
inline constexpr char kUVId[] = "UVId";
// "Vertice" is the spelling of the format, here and in kTextureUVVerticeIndex. Correcting it to
// "Vertex" would stop the text from matching, and would bring it confusingly close to
// kByPolygonVertex.
inline constexpr char kByVertice[] = "ByVertice";
inline constexpr char kByPolygon[] = "ByPolygon";
inline constexpr char kByPolygonVertex[] = "ByPolygonVertex";
inline constexpr char kAllSame[] = "AllSame";
inline constexpr char kLink[] = "Link";

} // namespace fbx5r
