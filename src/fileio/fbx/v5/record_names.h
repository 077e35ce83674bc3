/*
 * Supplies the fbx5 namespace with compile-time record names, qualified-name prefixes, import
 * option paths, record-set version numbers and tables that turn a small code into a text. It has
 * no functions and no mutable state, so no set-up or order of calls is needed; as inline constants
 * they can be included by several source files without clashing definitions. The text, not the
 * identifier, is what reaches a file: an identifier can be renamed along with its uses, but a
 * changed text no longer matches files already written. Some texts occur under two constants, so
 * compare contents, as strcmp does, and not addresses.
 */
#pragma once
// Record names and fixed texts of FBX 5 record sets, shared by the FBX 5 writer and reader so
// that a misspelt name can't silently turn into a default value on one side only. Add names
// here, never as literals in reader_*.cpp or writer_*.cpp.

#include <cstdint>

namespace fbx5 {

// ---- Writer and shared names --------------------------------------------------------------

// Top-level records of the version-5 layout
inline constexpr char kMedia[] = "Media";
inline constexpr char kSwitcher[] = "Switcher";
// The take reader finds its "Model" records through the fbx6 constant of this name, so a change
// here doesn't reach the loop in ReadTakeContents.
inline constexpr char kModel[] = "Model";
inline constexpr char kTakes[] = "Takes";
inline constexpr char kGoboManager[] = "GoboManager";
inline constexpr char kSceneGenericPersistence[] = "SceneGenericPersistence";
inline constexpr char kConstraints[] = "Constraints";
inline constexpr char kSettings[] = "Settings";
inline constexpr char kRendererSetting[] = "RendererSetting";
inline constexpr char kCameraIndexName[] = "CameraIndexName";
// Top-level records of the "Definitions" layout of 5.8 files
inline constexpr char kDefinitions[] = "Definitions";
inline constexpr char kObjects[] = "Objects";
inline constexpr char kConnections[] = "Connections";
// The digit belongs to the name. "Version5" is a text of its own, apart from the "Version" field;
// the numbers stored as versions are the int32_t constants further down.
inline constexpr char kVersion5[] = "Version5";
inline constexpr char kObjectType[] = "ObjectType";
inline constexpr char kConnect[] = "Connect";

// Qualified-name prefixes
inline constexpr char kModelPrefix[] = "Model::";
// The separator is already included, so a name is appended directly: "NodeAttribute::" and "Key"
// give "NodeAttribute::Key". For a prefix test with strncmp use sizeof minus 1: the array has 16
// bytes for 15 characters, and comparing the end mark too would reject every name that has
// something after the prefix.
inline constexpr char kNodeAttributePrefix[] = "NodeAttribute::";
// Must stay equal to the end of each prefix constant in this namespace. A qualified name is cut at
// the first separator in the take reader's WithoutPrefix, so "Model::A::B" gives "A::B" and a
// separator inside the name itself survives.
inline constexpr char kNameSeparator[] = "::";

// Common fields
inline constexpr char kVersion[] = "Version";
inline constexpr char kName[] = "Name";
inline constexpr char kType[] = "Type";
inline constexpr char kTypeFlags[] = "TypeFlags";
inline constexpr char kProperties[] = "Properties";
inline constexpr char kSize[] = "Size";
inline constexpr char kColor[] = "Color";

// Model header
inline constexpr int32_t kModelVersion = 194;
inline constexpr char kMultiLayer[] = "MultiLayer";
inline constexpr char kMultiTake[] = "MultiTake";
inline constexpr char kHidden[] = "Hidden";
// A text and not a bool. Used as a condition, the array would count as true whatever it holds, so
// it has to be written or compared as a string, with the capital T.
inline constexpr char kTrue[] = "True";
inline constexpr char kShading[] = "Shading";
inline constexpr char kCulling[] = "Culling";
// The culling values repeat the word "Culling" inside their text. They are complete values and
// must not be joined to the field name again.
inline constexpr char kCullingOff[] = "CullingOff";
inline constexpr char kCullingOnCCW[] = "CullingOnCCW";
inline constexpr char kCullingOnCW[] = "CullingOnCW";
inline constexpr char kChildren[] = "Children";

// "Limits" block; the per-axis names are made from the kind letter (T, R, S), the axis letter
// (X, Y, Z) and one of the endings.
inline constexpr char kLimits[] = "Limits";
// The "Auto" and "Enable" names have a kind letter but no axis letter. They are looked up as they
// stand and aren't products of the naming rule above.
inline constexpr char kTAuto[] = "TAuto";
inline constexpr char kRAuto[] = "RAuto";
inline constexpr char kSAuto[] = "SAuto";
inline constexpr char kTEnable[] = "TEnable";
inline constexpr char kREnable[] = "REnable";
inline constexpr char kSEnable[] = "SEnable";
// Joined last, after the kind and axis letters: "T", "X" and "Default" give "TXDefault". That must
// equal kTXDefault in the reader's block, and nothing but the resulting text ties the two
// together, so a change to an ending has to be made in the nine ready-made names as well.
inline constexpr char kDefaultEnding[] = "Default";
inline constexpr char kMinEnding[] = "Min";
inline constexpr char kMaxEnding[] = "Max";
inline constexpr char kRType[] = "RType";
inline constexpr char kRClampType[] = "RClampType";
// "R", "X" and "Axis" give "RXAxis", the text of kRXAxis below. Ready-made names with this ending
// exist here for the R kind only.
inline constexpr char kAxisEnding[] = "Axis";

// Look-at
inline constexpr char kLookAtModel[] = "LookAtModel";
inline constexpr char kPostTargetRotation[] = "PostTargetRotation";
inline constexpr char kUpTargetRotation[] = "UpTargetRotation";
inline constexpr char kUpVectorModel[] = "UpVectorModel";

// Animated-property lists and user properties
inline constexpr char kAnimatedProperty[] = "AnimatedProperty";
inline constexpr char kAnimated[] = "Animated";
inline constexpr char kUserProperty[] = "UserProperty";
inline constexpr char kLabel[] = "Label";
// The same text as kMinEnding, but here it is a whole field name and not the tail of one. Keep the
// two constants apart, so that a change to the per-axis names leaves this field alone.
inline constexpr char kMin[] = "Min";
inline constexpr char kMax[] = "Max";

// Channels
inline constexpr char kChannel[] = "Channel";
inline constexpr char kTransform[] = "Transform";
// Also the text of kDefaultEnding; this one stands alone as a name, with no kind or axis letter
// before it.
inline constexpr char kDefault[] = "Default";
inline constexpr char kTemp[] = "temp";

// Node attributes: type names
inline constexpr char kNull[] = "Null";
inline constexpr char kMarker[] = "Marker";
inline constexpr char kOpticalMarker[] = "OpticalMarker";
inline constexpr char kFKEffector[] = "FKEffector";
inline constexpr char kIKEffector[] = "IKEffector";
inline constexpr char kSkeleton[] = "Skeleton";
inline constexpr char kRoot[] = "Root";
inline constexpr char kLimb[] = "Limb";
// Starts with the whole of "Limb", so type names need an exact comparison: a test of the first
// four characters would take a "LimbNode" for a "Limb". "Optical" and "OpticalMarker" are the same
// kind of pair.
inline constexpr char kLimbNode[] = "LimbNode";
inline constexpr char kOptical[] = "Optical";
inline constexpr char kLight[] = "Light";
inline constexpr char kCamera[] = "Camera";
inline constexpr char kMesh[] = "Mesh";
inline constexpr char kNurb[] = "Nurb";
inline constexpr char kPatch[] = "Patch";

// Null, marker, skeleton fields
inline constexpr int32_t kAttributePropertiesVersion = 100;
// A double, while the version constant before it is an int32_t, although both are 100. They are
// unrelated values and can't replace each other.
inline constexpr double kNullSize = 100.0;
inline constexpr char kLook[] = "Look";
inline constexpr char kShowLabel[] = "ShowLabel";
inline constexpr char kIKReachTranslation[] = "IKReachTranslation";
inline constexpr char kIKReachRotation[] = "IKReachRotation";
inline constexpr char kLimbLength[] = "LimbLength";

// Light fields
inline constexpr char kGeometryVersion[] = "GeometryVersion";
// Equal to kMeshGeometryVersion only in value. Lights and meshes each have their own constant, so
// raising one must not be carried over to the other.
inline constexpr int32_t kLightGeometryVersion = 123;
inline constexpr char kLightTypeVersion[] = "LightTypeVersion";
inline constexpr int32_t kLightTypeVersionValue = 202;
inline constexpr char kLightType[] = "LightType";
inline constexpr char kCastLight[] = "CastLight";
inline constexpr char kIntensity[] = "Intensity";
inline constexpr char kConeAngle[] = "ConeAngle";
inline constexpr char kFog[] = "Fog";

// Camera switcher fields
inline constexpr char kAnimationMode[] = "AnimationMode";
inline constexpr char kGlobal[] = "Global";
// The space is part of the name. The take reader compares with a constant of its own that holds
// the same text, so both have to change together. It strips the first prefix, then accepts the
// name with or without one more "Model::": from "Model::Model::Camera Switcher" the remaining
// "Model::Camera Switcher" still matches.
inline constexpr char kCameraSwitcherName[] = "Camera Switcher";
// Written without the space, unlike kCameraSwitcherName. An exact comparison with the wrong one of
// the two fails without any error.
inline constexpr char kCameraSwitcherType[] = "CameraSwitcher";
inline constexpr char kCameraId[] = "CameraId";
inline constexpr char kCameraName[] = "CameraName";

// Camera: the record set is data in camera_tables.cpp; these are the records its special rows
// and the reader's extra records use.
inline constexpr int32_t kCameraVersion = 220;
inline constexpr char kCameraAndLens[] = "CameraAndLens";
inline constexpr char kCameraOrthoZoom[] = "CameraOrthoZoom";
inline constexpr char kBackgroundTexture[] = "BackgroundTexture";
inline constexpr char kVideoClipTexture[] = "VideoClipTexture";
inline constexpr char kCustomFormat[] = "Custom";

// Geometry
inline constexpr int32_t kMeshGeometryVersion = 123;
inline constexpr char kVertices[] = "Vertices";
inline constexpr char kNormals[] = "Normals";
inline constexpr char kMaterialAssignation[] = "MaterialAssignation";
inline constexpr char kMaterials[] = "Materials";
// The spelling is the format's own. Correcting it to "ByVertex" would make the text miss the
// records that carry it.
inline constexpr char kByVertice[] = "ByVertice";
inline constexpr char kByPolygon[] = "ByPolygon";
// Contains all of "ByPolygon" at its start, so mapping names must be compared to their end; a
// prefix test would mix up values per polygon with values per polygon corner.
inline constexpr char kByPolygonVertex[] = "ByPolygonVertex";
inline constexpr char kAllSame[] = "AllSame";
inline constexpr char kByModel[] = "ByModel";
inline constexpr char kNoMappingInformation[] = "NoMappingInformation";
inline constexpr char kTextureMode[] = "TextureMode";
inline constexpr char kTextureId[] = "TextureId";
inline constexpr char kPolygonVertexIndex[] = "PolygonVertexIndex";
inline constexpr char kPolygonGroup[] = "PolygonGroup";
inline constexpr char kGeometryUVInfo[] = "GeometryUVInfo";
inline constexpr int32_t kGeometryUVInfoVersion = 240;
inline constexpr char kMappingInformationType[] = "MappingInformationType";
inline constexpr char kTextureUV[] = "TextureUV";
// Not the same text as kTextureVertexIndex in the reader's block: "TextureUVVerticeIndex" against
// "TextureVertexIndex". They name different fields and can't be swapped.
inline constexpr char kTextureUVVerticeIndex[] = "TextureUVVerticeIndex";
inline constexpr char kVertexColorInfo[] = "VertexColorInfo";
inline constexpr int32_t kVertexColorInfoVersion = 100;
inline constexpr char kColors[] = "Colors";
inline constexpr char kColorIndex[] = "ColorIndex";
inline constexpr char kGeometryLayer[] = "GeometryLayer";
inline constexpr char kLayerIndex[] = "LayerIndex";
inline constexpr char kLayerTextureInfo[] = "LayerTextureInfo";
inline constexpr char kTextureBlendMode[] = "TextureBlendMode";
inline constexpr char kTextureIdCount[] = "TextureIdCount";
inline constexpr char kUVMode[] = "UVMode";
inline constexpr char kUVCount[] = "UVCount";
inline constexpr char kUV[] = "UV";
inline constexpr char kUVIdCount[] = "UVIdCount";
inline constexpr char kUVId[] = "UVId";
inline constexpr char kShape[] = "Shape";
inline constexpr char kIndexes[] = "Indexes";
// "LayerTextureInfo" texture modes and "UVMode" values
inline constexpr int32_t kLayerTextureModeNone = 0;
// The modes 0, 2 and 6 leave gaps, so they can't index a packed table. A stored number that is
// none of the three has no constant here and needs a branch of its own.
inline constexpr int32_t kLayerTextureModeAllSame = 2;
inline constexpr int32_t kLayerTextureModeByPolygon = 6;
inline constexpr int32_t kUVModeNone = 0;
inline constexpr int32_t kUVModeByControlPointDirect = 3;
// In both pairs the indexed mode is the direct mode plus one: 3 and 4 by control point, 7 and 8 by
// polygon corner. The numbers between and around them have no constant here, so test for the exact
// values and not for a range.
inline constexpr int32_t kUVModeByControlPointIndexToDirect = 4;
inline constexpr int32_t kUVModeByPolygonVertexDirect = 7;
inline constexpr int32_t kUVModeByPolygonVertexIndexToDirect = 8;
// NURBS and patches
inline constexpr char kNurbVersion[] = "NurbVersion";
inline constexpr char kPatchVersion[] = "PatchVersion";
// Closed NURBS only read back closed from this "NurbVersion" on.
inline constexpr int32_t kNurbVersionValue = 101;
// Counts separately from kNurbVersionValue, which is 101. The rule about closed surfaces belongs
// to that number and doesn't apply to this one.
inline constexpr int32_t kPatchVersionValue = 100;

// NURBS and patch fields (the same layout as FBX 6 files)
inline constexpr char kSurfaceDisplay[] = "SurfaceDisplay";
inline constexpr char kNurbOrder[] = "NurbOrder";
inline constexpr char kDimensions[] = "Dimensions";
inline constexpr char kStep[] = "Step";
inline constexpr char kForm[] = "Form";
inline constexpr char kPoints[] = "Points";
inline constexpr char kMultiplicityU[] = "MultiplicityU";
inline constexpr char kMultiplicityV[] = "MultiplicityV";
inline constexpr char kKnotVectorU[] = "KnotVectorU";
inline constexpr char kKnotVectorV[] = "KnotVectorV";
inline constexpr char kPeriodic[] = "Periodic";
inline constexpr char kClosed[] = "Closed";
inline constexpr char kOpen[] = "Open";
inline constexpr char kPatchType[] = "PatchType";
inline constexpr char kUCapped[] = "UCapped";
inline constexpr char kVCapped[] = "VCapped";
inline constexpr char kBezier[] = "Bezier";
inline constexpr char kBezierQuadric[] = "BezierQuadric";
inline constexpr char kCardinal[] = "Cardinal";
inline constexpr char kBSpline[] = "BSpline";
inline constexpr char kLinear[] = "Linear";

// ---- Materials, textures and media (writer_materials.cpp, reader_materials.cpp,
// writer_media.cpp, reader_media.cpp) --------------------------------------------------------

inline constexpr char kMaterial[] = "Material";
inline constexpr char kMaterialPrefix[] = "Material::";
inline constexpr int32_t kMaterialVersion = 100;
inline constexpr char kShadingModel[] = "ShadingModel";
// A value, not a field name, and in lower case. An exact comparison with "Phong" would fail.
inline constexpr char kDefaultShadingModel[] = "phong";
inline constexpr char kAmbient[] = "Ambient";
inline constexpr char kDiffuse[] = "Diffuse";
inline constexpr char kSpecular[] = "Specular";
inline constexpr char kEmissive[] = "Emissive";
inline constexpr char kShininess[] = "Shininess";
inline constexpr char kAlpha[] = "Alpha";
inline constexpr char kReflectivity[] = "Reflectivity";
inline constexpr char kOpacity[] = "Opacity";
inline constexpr char kTexture[] = "Texture";
inline constexpr int32_t kTextureVersion = 202;
inline constexpr char kTextureName[] = "TextureName";
inline constexpr char kTranslation[] = "Translation";
inline constexpr char kScaling[] = "Scaling";
inline constexpr char kRotation[] = "Rotation";
inline constexpr char kModelUVTranslation[] = "ModelUVTranslation";
inline constexpr char kModelUVScaling[] = "ModelUVScaling";
inline constexpr char kTextureAlpha[] = "TextureAlpha";
// The underscores are part of the text and set it apart from kTextureAlpha, "TextureAlpha". The
// mapping type and planar normal fields below are spelled with underscores too.
inline constexpr char kTextureAlphaSource[] = "Texture_Alpha_Source";
inline constexpr char kCropping[] = "Cropping";
inline constexpr char kTextureMappingType[] = "Texture_Mapping_Type";
inline constexpr char kTexturePlanarMappingNormal[] = "Texture_Planar_Mapping_Normal";
inline constexpr char kSwapUV[] = "SwapUV";
inline constexpr char kMaterialMode[] = "MaterialMode";
inline constexpr char kTextureUse[] = "TextureUse";
inline constexpr char kWrapU[] = "WrapU";
inline constexpr char kWrapV[] = "WrapV";
inline constexpr char kBlendMode[] = "BlendMode";
// Differs from kFilename, "Filename", by the capital N alone. Take care which of them a record
// uses, since a case-sensitive lookup with the other finds nothing.
inline constexpr char kFileName[] = "FileName";
inline constexpr char kRelativeFilename[] = "RelativeFilename";
// Name tables of the texture's string fields, indexed by the code they stand for.
inline constexpr const char* kAlphaSourceNames[] = {"None", "RGB_Intensity", "Alpha_Black"};
// The position is the code: 0 is "None", 4 is "Box" and 7 is "Environment". A name put in the
// middle would shift the codes after it, so new ones go at the end. The table has no end mark, so
// a code read from a file or a scene must be checked against its eight entries first.
inline constexpr const char* kMappingTypeNames[] = {"None", "Planar", "Spherical", "Cylindrical",
                                                    "Box",  "Face",   "UV",        "Environment"};
// Three entries, so the codes 0 to 2 are valid: 1 gives "Y", and 3 would read past the end.
inline constexpr const char* kPlanarNormalNames[] = {"X", "Y", "Z"};
// Six entries, codes 0 to 5; "BumpNormalMap" is 5. The spelling "Reflexion" is what files contain
// and has to stay, and the two names that use it differ in their beginning, "Spherical" against
// "Sphere".
inline constexpr const char* kTextureUseNames[] = {"Standard",           "ShadowMap",         "LightMap",
                                                   "SphericalReflexionMap", "SphereReflexionMap", "BumpNormalMap"};
// Media section and its "Video" records
inline constexpr char kVideo[] = "Video";
inline constexpr char kClip[] = "Clip";
inline constexpr int32_t kMediaVersion = 100;
// One above kMediaVersion, so the number alone can tell the two kinds of media record apart.
// Setting both to the same value would lose that distinction.
inline constexpr int32_t kEmbeddedMediaVersion = 101;
inline constexpr char kOriginalFormat[] = "OriginalFormat";
inline constexpr char kOriginalFilename[] = "OriginalFilename";
inline constexpr char kFilename[] = "Filename";
inline constexpr char kContent[] = "Content";
inline constexpr char kUseMipMap[] = "UseMipMap";
// The whole path with its bars is the option's key. The take reader hands a path of the same form
// to OptionBool together with a default.
inline constexpr char kExtractEmbeddedDataOption[] = "Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData";

// ---- Reader-only names (the reader's own block) -------------------------------------------

inline constexpr char kCharacterCaps[] = "CHARACTER";
inline constexpr char kActorCaps[] = "ACTOR";
inline constexpr char kDefaultCamera[] = "DefaultCamera";
inline constexpr char kDefaultViewingMode[] = "DefaultViewingMode";
inline constexpr char kTXDefault[] = "TXDefault";
inline constexpr char kTYDefault[] = "TYDefault";
inline constexpr char kTZDefault[] = "TZDefault";
inline constexpr char kRXDefault[] = "RXDefault";
inline constexpr char kRYDefault[] = "RYDefault";
inline constexpr char kRZDefault[] = "RZDefault";
inline constexpr char kSXDefault[] = "SXDefault";
inline constexpr char kSYDefault[] = "SYDefault";
inline constexpr char kSZDefault[] = "SZDefault";
inline constexpr char kRXAxis[] = "RXAxis";
inline constexpr char kRYAxis[] = "RYAxis";
inline constexpr char kRZAxis[] = "RZAxis";
inline constexpr char kAxisLen[] = "AxisLen";
inline constexpr char kPivots[] = "Pivots";
inline constexpr int32_t kPivotsVersion = 100;
inline constexpr char kPackage[] = "Package";
inline constexpr char kFile[] = "File";
inline constexpr char kPivotEnabled[] = "PivotEnabled";
inline constexpr char kTranslationOffset[] = "TranslationOffset";
inline constexpr char kRotationPivot[] = "RotationPivot";
inline constexpr char kPreRotation[] = "PreRotation";
inline constexpr char kPostRotation[] = "PostRotation";
inline constexpr char kScalingPivot[] = "ScalingPivot";
inline constexpr char kValue[] = "Value";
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
inline constexpr char kAperture[] = "Aperture";
inline constexpr char kFieldOfViewXProperty[] = "FieldOfViewXProperty";
inline constexpr char kFieldOfViewYProperty[] = "FieldOfViewYProperty";
inline constexpr char kOpticalCenterXProperty[] = "OpticalCenterXProperty";
inline constexpr char kOpticalCenterYProperty[] = "OpticalCenterYProperty";
inline constexpr char kDisplayMode[] = "DisplayMode";
// Has a capital G, while kBackgroundTexture is written with a small one. Both spellings belong to
// their fields and must not be made alike.
inline constexpr char kBackGroundColor[] = "BackGroundColor";
inline constexpr char kUseFrameColor[] = "UseFrameColor";
inline constexpr char kFrameColor[] = "FrameColor";
inline constexpr char kDepthOfField[] = "DepthOfField";
inline constexpr char kAntialiasing[] = "Antialiasing";
inline constexpr char kOverSampling[] = "OverSampling";
inline constexpr char kUseOverSamplingTime[] = "UseOverSamplingTime";
inline constexpr char kTexturePUV[] = "TexturePUV";
inline constexpr char kTextureVertexIndex[] = "TextureVertexIndex";
inline constexpr char kLink[] = "Link";

// ---- Characters, control sets, constraints summary, poses and cluster links ---------------

// "CHARACTER" blocks (the link, offset and group names are those of the FBX 7 character body)
inline constexpr char kCharConstraint[] = "CONSTRAINT";
inline constexpr char kCharInputOutputType[] = "INPUTOUTPUTTYPE";
inline constexpr char kCharActorIndex[] = "ACTORINDEX";
inline constexpr char kCharCharacterIndex[] = "CHARACTERINDEX";
inline constexpr char kCharGameModeParent[] = "GAMEMODEPARENT";
inline constexpr char kCharFilterSet[] = "FILTERSET";
inline constexpr char kCharControlSet[] = "CONTROLSET";
inline constexpr char kCharMbControlSet[] = "MB_CONTROLSET";
inline constexpr char kCharModel[] = "MODEL";
inline constexpr char kCharParam[] = "PARAM";
inline constexpr char kCharMode[] = "MODE";
inline constexpr char kCharValue[] = "VALUE";
inline constexpr char kCharValue0[] = "VALUE0";
// The names in capitals are separate from their mixed-case counterparts: "TYPE" is not kType,
// "MODE" is not kMode and "VALUE" is not kValue. With an exact comparison the general constants
// find nothing in these blocks.
inline constexpr char kCharType[] = "TYPE";
inline constexpr char kCharEffector[] = "EFFECTOR";
inline constexpr char kCharEffectorAux1[] = "EFFECTOR_AUX1";
inline constexpr char kCharShow[] = "SHOW";
inline constexpr char kCharTActive[] = "TACTIVE";
inline constexpr char kCharRActive[] = "RACTIVE";
inline constexpr char kCharCandidateTActive[] = "CANDIDATE_TACTIVE";
inline constexpr char kCharCandidateRActive[] = "CANDIDATE_RACTIVE";
inline constexpr char kCharDefaultName[] = "Character";
// The underscore is included, so a caller adds none: "Character" becomes "Character_Ctrl".
inline constexpr char kCharPlugSuffix[] = "_Ctrl";
// The same text as the field name kCharParam, but this one is a value. Changing the default must
// not change the field.
inline constexpr char kCharParamDefaultName[] = "PARAM";
inline constexpr char kCharEffectorDefaultName[] = "Unknown";
inline constexpr char kConstraintPrefix[] = "Constraint::";
// "Constraints" summary
inline constexpr char kGroup[] = "Group";
inline constexpr char kConstraintGroup[] = "Constraint Group";
inline constexpr char kConstraint[] = "Constraint";
inline constexpr char kFlags[] = "Flags";
inline constexpr char kActive[] = "Active";
inline constexpr char kDescription[] = "Description";
// "Character" in mixed case, equal to kCharDefaultName and different from kCharacterCaps,
// "CHARACTER". It is a type text here, so a new default name must not alter it.
inline constexpr char kCharacterType[] = "Character";
// Poses
inline constexpr char kPose[] = "Pose";
inline constexpr char kPosePrefix[] = "Pose::";
inline constexpr char kBindPose[] = "BindPose";
inline constexpr char kRestPose[] = "RestPose";
inline constexpr char kCharacterPose[] = "CharacterPose";
inline constexpr char kPoseScene[] = "PoseScene";
inline constexpr char kNbPoseNodes[] = "NbPoseNodes";
inline constexpr char kPoseNode[] = "PoseNode";
// The plain "Node", a different text from "PoseNode" before it.
inline constexpr char kPoseNodeNode[] = "Node";
inline constexpr char kMatrix[] = "Matrix";
inline constexpr char kLocal[] = "Local";
// Cluster links and object-layout deformers
inline constexpr char kMode[] = "Mode";
inline constexpr char kUserData[] = "UserData";
inline constexpr char kWeights[] = "Weights";
inline constexpr char kTransformLink[] = "TransformLink";
inline constexpr char kAssociateModel[] = "AssociateModel";
inline constexpr char kTransformParent[] = "TransformParent";
// "Acuracy" with a single c is the text to match; the usual spelling would not be found.
inline constexpr char kLinkDeformAcuracy[] = "Link_DeformAcuracy";
inline constexpr char kLinkImportOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Link";
inline constexpr char kCharacterImportOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Character";
inline constexpr char kConstraintImportOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Constraint";
inline constexpr char kDeformer[] = "Deformer";
inline constexpr char kSkinSubType[] = "Skin";
inline constexpr char kClusterSubType[] = "Cluster";
inline constexpr char kControlSetPlug[] = "ControlSetPlug";
// Gobos inside "GoboManager"
inline constexpr char kGobo[] = "Gobo";
inline constexpr char kGoboName[] = "GoboName";
inline constexpr char kGoboPath[] = "GoboPath";
inline constexpr char kDrawComponent[] = "DrawComponent";
inline constexpr char kLightGobo[] = "LightGobo";
inline constexpr int32_t kGoboVersion = 250;
// Open-time counts: constraint groups inside "Constraints", clip videos inside "Media"
inline constexpr char kConstraintCountGroup[] = "Group";
// Same text as kConstraint, just as the constant before it repeats kGroup. These serve the counts
// made at open time, so if the text of a record changes, both constants must change, or the count
// and the later read would look for different records.
inline constexpr char kConstraintRecord[] = "Constraint";
inline constexpr char kMediaVideo[] = "Video";
// Repeats kClip, as kMediaVideo repeats kVideo. The same rule holds: each pair has to keep one
// text.
inline constexpr char kClipType[] = "Clip";

} // namespace fbx5
