/*
 * Declares constant character arrays and nothing that runs; a text takes effect only where other
 * code writes it or compares a name with it. The groups go from file sections to object records
 * and then to the fields of each family of objects. The text counts, not the identifier: several
 * texts differ from a neighbour by one letter, its case or an ending, and a few occur under two
 * identifiers. Changing a text changes it for each user of that constant at once, so files that
 * hold the old text no longer match. As inline variables, the arrays are shared by the translation
 * units that include them.
 */
#pragma once
// Record names and fixed texts of FBX 6 files, shared by the FBX 6 writer and reader so that a
// misspelt name can't silently turn into a default value on one side only. Add names here,
// never as literals in reader_*.cpp or writer_*.cpp.

namespace fbx6 {

// Sections
inline constexpr char kDocument[] = "Document";
inline constexpr char kReferences[] = "References";
inline constexpr char kDefinitions[] = "Definitions";
inline constexpr char kObjects[] = "Objects";
inline constexpr char kConnections[] = "Connections";
// The plural names the section; kTake further down is the singular "Take", a separate name.
inline constexpr char kTakes[] = "Takes";
inline constexpr char kVersion5[] = "Version5";

// Banner titles (comments: ASCII files only)
inline constexpr char kBannerDescription[] = " Document Description";
inline constexpr char kBannerReferences[] = " Document References";
inline constexpr char kBannerDefinitions[] = " Object definitions";
inline constexpr char kBannerObjects[] = " Object properties";
inline constexpr char kBannerConnections[] = " Object connections";
// Unlike the titles above it, this one has no leading space.
inline constexpr char kBannerVersion5[] = "Version 5 settings";
inline constexpr char kBannerDashes[] = "------------------------------------------------------------------";

// Common fields
inline constexpr char kName[] = "Name";
// Also the start of kVersion5, so comparing only the first seven characters would take "Version5"
// for this field.
inline constexpr char kVersion[] = "Version";
inline constexpr char kCount[] = "Count";

// References
inline constexpr char kFilePathUrl[] = "FilePathUrl";
inline constexpr char kObjectType[] = "ObjectType";
// "References", "Reference_" and "ReferenceTo" all begin with this text, so it has to be compared
// as a whole and not as a prefix.
inline constexpr char kReference[] = "Reference";
inline constexpr char kObject[] = "Object";
inline constexpr char kLibrary[] = "Library";
inline constexpr char kInternal[] = "Internal";
inline constexpr char kExternal[] = "External";
// The underscore is part of the prefix. It is 10 characters long, but sizeof gives 11 because it
// counts the terminating null, which matters when the prefix is compared or cut off by length.
inline constexpr char kReferenceNamePrefix[] = "Reference_";
inline constexpr char kReferenceTo[] = "ReferenceTo";

// Definitions
inline constexpr char kPropertyTemplate[] = "PropertyTemplate";
inline constexpr char kPluginParameters[] = "PluginParameters";
// The identifier ends in Type, the text does not: it is plain "Character".
inline constexpr char kCharacterType[] = "Character";

// Property blocks
inline constexpr char kProperties60[] = "Properties60";
inline constexpr char kProperties70[] = "Properties70";
inline constexpr char kProperty[] = "Property";
inline constexpr char kBinaryData[] = "BinaryData";

// Object records
inline constexpr char kModel[] = "Model";
inline constexpr char kGeometry[] = "Geometry";
inline constexpr char kNodeAttribute[] = "NodeAttribute";
// Begins with the text of kGeometry. A prefix test for "Geometry" would accept this name and
// "GeometryVersion" as well.
inline constexpr char kGeometryWeightedMap[] = "GeometryWeightedMap";
inline constexpr char kGenericNode[] = "GenericNode";
inline constexpr char kContainer[] = "Container";
inline constexpr char kSceneInfo[] = "SceneInfo";
// Holds "SceneInfo" once more, followed by "::" and "GlobalInfo". It is not built from kSceneInfo,
// so a change there has to be repeated here.
inline constexpr char kSceneInfoGlobalInfo[] = "SceneInfo::GlobalInfo";
inline constexpr char kUserData[] = "UserData";
inline constexpr char kPose[] = "Pose";
inline constexpr char kSelectionNode[] = "SelectionNode";
inline constexpr char kCollection[] = "Collection";
inline constexpr char kMaterial[] = "Material";
inline constexpr char kDeformer[] = "Deformer";
inline constexpr char kVideo[] = "Video";
inline constexpr char kTexture[] = "Texture";
inline constexpr char kLayeredTexture[] = "LayeredTexture";
inline constexpr char kCache[] = "Cache";
inline constexpr char kThumbnail[] = "Thumbnail";
inline constexpr char kImplementation[] = "Implementation";
inline constexpr char kBindingTable[] = "BindingTable";
inline constexpr char kBindingOperator[] = "BindingOperator";
inline constexpr char kControlSetPlug[] = "ControlSetPlug";
inline constexpr char kConstraint[] = "Constraint";
inline constexpr char kGlobalSettings[] = "GlobalSettings";

// Connections
inline constexpr char kConnect[] = "Connect";
// The order of the two letters counts: "OP" and "PO" are different texts with a constant each.
inline constexpr char kConnectOO[] = "OO";
inline constexpr char kConnectOP[] = "OP";
inline constexpr char kConnectEP[] = "EP";
inline constexpr char kConnectPO[] = "PO";
inline constexpr char kConnectPP[] = "PP";
inline constexpr char kConnectOD[] = "OD";
// The name the scene's root node carries in connections.
inline constexpr char kSceneRootName[] = "Scene";

// Version names
inline constexpr char kDefaultVersionName[] = "FBX201000";
// Version names are texts, not numbers. Reading only the digits would lose the "v7" at the end of
// this one.
inline constexpr char kTemplateVersionName[] = "FBX200900v7";

// Reader only: object records the reader dispatches that the writer does not write yet.
inline constexpr char kObjectMetaData[] = "ObjectMetaData";
inline constexpr char kAnimationStack[] = "AnimationStack";
inline constexpr char kAnimationLayer[] = "AnimationLayer";

// ---- Read side only ----

// Summary section and take list
inline constexpr char kSummary[] = "Summary";
// A field name of its own; the template of a class in "Definitions" goes by kPropertyTemplate
// instead.
inline constexpr char kTemplate[] = "Template";
inline constexpr char kPasswordProtection[] = "PasswordProtection";
inline constexpr char kContentCount[] = "ContentCount";
inline constexpr char kDevice[] = "Device";
inline constexpr char kActor[] = "Actor";
inline constexpr char kMedia[] = "Media";
inline constexpr char kCurrent[] = "Current";
inline constexpr char kTake[] = "Take";
inline constexpr char kFileName[] = "FileName";
inline constexpr char kComments[] = "Comments";
inline constexpr char kLocalTime[] = "LocalTime";
inline constexpr char kReferenceTime[] = "ReferenceTime";
// The last part of a model name that marks a template file.
inline constexpr char kTemplateModelSuffix[] = "~fbxexport~";
// The "Temp" in front makes this a different name from kGlobalSettings, so an exact search for one
// misses the other.
inline constexpr char kTempGlobalSettings[] = "TempGlobalSettings";

// Scene information and thumbnail
inline constexpr char kFormat[] = "Format";
inline constexpr char kSize[] = "Size";
inline constexpr char kImageEncoding[] = "ImageEncoding";
inline constexpr char kImageData[] = "ImageData";
inline constexpr char kMetaData[] = "MetaData";
inline constexpr char kTitle[] = "Title";
inline constexpr char kSubject[] = "Subject";
inline constexpr char kAuthor[] = "Author";
inline constexpr char kKeywords[] = "Keywords";
inline constexpr char kRevision[] = "Revision";
// Singular, while kComments above is plural; the two constants can't stand in for each other.
inline constexpr char kComment[] = "Comment";
inline constexpr char kType[] = "Type";

// Camera switcher section
inline constexpr char kSwitcher[] = "Switcher";
inline constexpr char kCameraId[] = "CameraId";
inline constexpr char kCameraIndexName[] = "CameraIndexName";

// Suffix of the name of a class's property-template object
inline constexpr char kTemplateObjectSuffix[] = "_TemplateObject";

// ---- Geometry fields (writer_geometry.cpp, reader_geometry.cpp; "GeometryVersion" and
//      "Vertices" are below) ----
inline constexpr char kPolygonVertexIndex[] = "PolygonVertexIndex";
inline constexpr char kEdges[] = "Edges";
// Not the same as kSmoothing further down, whose text is "Smoothing".
inline constexpr char kSmoothness[] = "Smoothness";
inline constexpr char kPreviewDivisionLevels[] = "PreviewDivisionLevels";
inline constexpr char kRenderDivisionLevels[] = "RenderDivisionLevels";
inline constexpr char kDisplaySubdivisions[] = "DisplaySubdivisions";
inline constexpr char kBoundaryRule[] = "BoundaryRule";
inline constexpr char kPreserveBorders[] = "PreserveBorders";
inline constexpr char kPreserveHardEdges[] = "PreserveHardEdges";
inline constexpr char kPropagateEdgeHardness[] = "PropagateEdgeHardness";
// This name, "NurbOrder" and "TrimmedNurbVersion" have "Nurb" without an s, while the surface and
// curve names have "Nurbs". Making the spelling uniform would change the field names themselves.
inline constexpr char kNurbVersion[] = "NurbVersion";
inline constexpr char kNurbOrder[] = "NurbOrder";
inline constexpr char kNurbsSurfaceVersion[] = "NurbsSurfaceVersion";
inline constexpr char kNurbsSurfaceOrder[] = "NurbsSurfaceOrder";
inline constexpr char kSurfaceDisplay[] = "SurfaceDisplay";
inline constexpr char kDimensions[] = "Dimensions";
inline constexpr char kStep[] = "Step";
inline constexpr char kForm[] = "Form";
inline constexpr char kPoints[] = "Points";
inline constexpr char kMultiplicityU[] = "MultiplicityU";
inline constexpr char kMultiplicityV[] = "MultiplicityV";
// The U and V names are separate from kKnotVector, which has no letter at the end and is a third
// field name.
inline constexpr char kKnotVectorU[] = "KnotVectorU";
inline constexpr char kKnotVectorV[] = "KnotVectorV";
inline constexpr char kFlipNormals[] = "FlipNormals";
// This text and the next two are values, not names of fields.
inline constexpr char kPeriodic[] = "Periodic";
inline constexpr char kClosed[] = "Closed";
inline constexpr char kOpen[] = "Open";
inline constexpr char kPatchVersion[] = "PatchVersion";
inline constexpr char kPatchType[] = "PatchType";
inline constexpr char kUCapped[] = "UCapped";
inline constexpr char kVCapped[] = "VCapped";
inline constexpr char kBezier[] = "Bezier";
// Begins with "Bezier", so a prefix test for kBezier would also accept this type. Compare the
// whole text.
inline constexpr char kBezierQuadric[] = "BezierQuadric";
inline constexpr char kCardinal[] = "Cardinal";
inline constexpr char kBSpline[] = "BSpline";
inline constexpr char kLinear[] = "Linear";
inline constexpr char kNurbsCurveVersion[] = "NurbsCurveVersion";
// "Type" appears only in the identifier, which keeps this type name apart from fields such as
// "NurbsSurfaceVersion" and "NurbsSurfaceOrder".
inline constexpr char kNurbsSurfaceType[] = "NurbsSurface";
inline constexpr char kNurbsCurveType[] = "NurbsCurve";
inline constexpr char kTrimNurbsSurfaceType[] = "TrimNurbsSurface";
inline constexpr char kBoundaryType[] = "Boundary";
inline constexpr char kOrder[] = "Order";
inline constexpr char kDimension[] = "Dimension";
inline constexpr char kRational[] = "Rational";
inline constexpr char kKnotVector[] = "KnotVector";
// The field says "TrimmedNurb" where the type name above says "TrimNurbs", so neither can be
// derived from the other.
inline constexpr char kTrimmedNurbVersion[] = "TrimmedNurbVersion";
inline constexpr char kBoundaryVersion[] = "BoundaryVersion";
inline constexpr char kLevelCount[] = "LevelCount";
// Only the last letters separate this from "CurrentLayer", the text of kCurrentLayer.
inline constexpr char kCurrentLevel[] = "CurrentLevel";

// ---- Layer elements, layers and shapes (both sides) ----
// Element record names and "Layer" types come from the layer tables (Layer::KindToken,
// Layer::TextureToken, Layer::UVToken).
inline constexpr char kGeometryVersion[] = "GeometryVersion";
inline constexpr char kMappingInformationType[] = "MappingInformationType";
inline constexpr char kReferenceInformationType[] = "ReferenceInformationType";
inline constexpr char kNormals[] = "Normals";
inline constexpr char kNormalsIndex[] = "NormalsIndex";
inline constexpr char kBinormals[] = "Binormals";
inline constexpr char kBinormalsIndex[] = "BinormalsIndex";
inline constexpr char kTangents[] = "Tangents";
inline constexpr char kTangentsIndex[] = "TangentsIndex";
inline constexpr char kPolygonGroup[] = "PolygonGroup";
inline constexpr char kColors[] = "Colors";
// Breaks the pattern of the names above: "Normals" goes with "NormalsIndex", but "Colors" goes
// with "ColorIndex". An index name therefore can't be formed by adding "Index" to the name of its
// array.
inline constexpr char kColorIndex[] = "ColorIndex";
inline constexpr char kUV[] = "UV";
inline constexpr char kUVIndex[] = "UVIndex";
inline constexpr char kSmoothing[] = "Smoothing";
inline constexpr char kUserDataId[] = "UserDataId";
inline constexpr char kUserDataArray[] = "UserDataArray";
inline constexpr char kUserDataType[] = "UserDataType";
inline constexpr char kUserDataName[] = "UserDataName";
inline constexpr char kUserDataIndex[] = "UserDataIndex";
inline constexpr char kVisibility[] = "Visibility";
inline constexpr char kEdgeCrease[] = "EdgeCrease";
inline constexpr char kVertexCrease[] = "VertexCrease";
inline constexpr char kHole[] = "Hole";
// Plural; the singular "Material" is the object record name in kMaterial.
inline constexpr char kMaterials[] = "Materials";
inline constexpr char kBlendMode[] = "BlendMode";
inline constexpr char kTextureAlpha[] = "TextureAlpha";
inline constexpr char kTextureId[] = "TextureId";
// "LayerElement", "LayerNames" and "LayeredTexture" start with the same five letters, so only a
// comparison of the whole text singles out a layer.
inline constexpr char kLayer[] = "Layer";
inline constexpr char kLayerElement[] = "LayerElement";
inline constexpr char kTypedIndex[] = "TypedIndex";
inline constexpr char kShape[] = "Shape";
// The spelling is "Indexes", not "Indices".
inline constexpr char kIndexes[] = "Indexes";
inline constexpr char kVertices[] = "Vertices";
// An option path, not the name of a record: the bars separate its levels, from "Import" down to
// "Shape".
inline constexpr char kShapeImportOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Shape";

// Document-level records: selection nodes and sets, global settings version
inline constexpr char kSelNode[] = "Node";
inline constexpr char kSelIsTheNodeInSet[] = "IsTheNodeInSet";
inline constexpr char kSelVertexIndexArray[] = "VertexIndexArray";
inline constexpr char kSelEdgeIndexArray[] = "EdgeIndexArray";
inline constexpr char kSelPolygonIndexArray[] = "PolygonIndexArray";
inline constexpr char kSelNbSelectionNodes[] = "NbSelectionNodes";
inline constexpr char kSelNbMembers[] = "NbMembers";
inline constexpr char kSelMember[] = "Member";
// Followed by kSceneRootName it gives "Model::Scene", the root node's name that
// Fbx6RenamingStrategy keeps free of clashes.
inline constexpr char kModelNamePrefix[] = "Model::";
inline constexpr char kSelectionNodeNamePrefix[] = "SelectionNode::";
// ---- Models and node attributes (both sides) ----
inline constexpr char kMultiLayer[] = "MultiLayer";
inline constexpr char kMultiTake[] = "MultiTake";
inline constexpr char kHidden[] = "Hidden";
inline constexpr char kShading[] = "Shading";
inline constexpr char kCulling[] = "Culling";
// The values repeat the word "Culling", so a bare "Off" would not match.
inline constexpr char kCullingOff[] = "CullingOff";
inline constexpr char kCullingOnCCW[] = "CullingOnCCW";
inline constexpr char kCullingOnCW[] = "CullingOnCW";
inline constexpr char kPostTargetRotation[] = "PostTargetRotation";
inline constexpr char kUpTargetRotation[] = "UpTargetRotation";
inline constexpr char kTypeFlags[] = "TypeFlags";
inline constexpr char kNullFlag[] = "Null";
inline constexpr char kLightFlag[] = "Light";
inline constexpr char kNodeAttributeName[] = "NodeAttributeName";
inline constexpr char kNodeAttributeRefTo[] = "NodeAttributeRefTo";
inline constexpr char kPosition[] = "Position";
inline constexpr char kUp[] = "Up";
inline constexpr char kLookAt[] = "LookAt";
inline constexpr char kShowInfoOnMoving[] = "ShowInfoOnMoving";
inline constexpr char kShowAudio[] = "ShowAudio";
inline constexpr char kAudioColor[] = "AudioColor";
inline constexpr char kCameraOrthoZoom[] = "CameraOrthoZoom";
inline constexpr char kPrecompFileContent[] = "PrecompFileContent";
inline constexpr char kCameraName[] = "CameraName";
// The "Model::" prefix is already included. Adding kModelNamePrefix would double it; taking its
// seven characters off leaves "Camera Switcher", with the space.
inline constexpr char kCameraSwitcherModelName[] = "Model::Camera Switcher";
inline constexpr char kProperties[] = "Properties";
inline constexpr char kColor[] = "Color";
inline constexpr char kLimbLength[] = "LimbLength";
inline constexpr char kLook[] = "Look";
inline constexpr char kIKPivot[] = "IKPivot";
inline constexpr char kShowLabel[] = "ShowLabel";
inline constexpr char kChannel[] = "Channel";
inline constexpr char kDefault[] = "Default";
inline constexpr char kIKReachTranslation[] = "IKReachTranslation";
inline constexpr char kIKReachRotation[] = "IKReachRotation";
inline constexpr char kLightTypeVersion[] = "LightTypeVersion";
inline constexpr char kIntensity[] = "Intensity";
inline constexpr char kConeAngle[] = "ConeAngle";
inline constexpr char kFog[] = "Fog";
inline constexpr char kLightType[] = "LightType";
inline constexpr char kCastLight[] = "CastLight";
// Plural, unlike the "BlendMode" of kBlendMode among the layer element fields.
inline constexpr char kBlendModes[] = "BlendModes";
inline constexpr char kContent[] = "Content";

// ---- Video, thumbnail, cache, binding and implementation records (writer_media.cpp,
//      reader_media_records.cpp). Kept in their own namespace until the families' names
//      are merged: the texture family names some of the same records.
namespace media {
// From outside, these names need the media:: qualifier, while code inside this namespace still
// finds those of fbx6 without one.
inline constexpr char kUseMipMap[] = "UseMipMap";
inline constexpr char kOriginalFormat[] = "OriginalFormat";
inline constexpr char kOriginalFilename[] = "OriginalFilename";
// Has a lower-case n, as do "OriginalFilename" and "RelativeFilename". kFileName is "FileName"
// with a capital N, so a comparison that respects case keeps the two apart.
inline constexpr char kFilename[] = "Filename";
inline constexpr char kEntry[] = "Entry";
inline constexpr char kFile[] = "File";
// The dot is part of the text: appended to "a" it gives "a.template".
inline constexpr char kTemplateExtension[] = ".template";
inline constexpr char kEmbeddedOption[] = "Export|AdvOptGrp|Fbx|EMBEDDED";
// The two export paths have no "FileFormat" level, while the import paths with "Fbx" in them do.
// Swapping the first word of an import path therefore doesn't give an export path.
inline constexpr char kSkippedPropertiesOption[] = "Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties";
// Lies under "IncludeGrp", whereas the other import paths here lie under "AdvOptGrp".
inline constexpr char kExtractFolderOption[] = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
} // namespace media
// ---- Materials, textures and layered textures (both sides) ----
inline constexpr char kShadingModel[] = "ShadingModel";
// A value to go with kShadingModel, not the name of a field.
inline constexpr char kDefaultShadingModel[] = "Phong";
// Registered by shading extensions; when present it makes every material of a file.
inline constexpr char kMaterialDefinitionClass[] = "DEZESurfaceMaterialDefinition";
inline constexpr char kTextureName[] = "TextureName";
inline constexpr char kRelativeFilename[] = "RelativeFilename";
inline constexpr char kModelUVTranslation[] = "ModelUVTranslation";
inline constexpr char kModelUVScaling[] = "ModelUVScaling";
// The underscores belong to the name, although "TextureAlpha" above is written without any.
inline constexpr char kTextureAlphaSource[] = "Texture_Alpha_Source";
inline constexpr char kCropping[] = "Cropping";
inline constexpr char kExtractEmbeddedDataOption[] = "Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData";
// Takes and animation (writer_takes.cpp, reader_takes.cpp)
inline constexpr char kTimeWarps[] = "TimeWarps";
inline constexpr char kTW[] = "TW";
// The same text as kTransform below. They are independent constants, so a change meant for both
// has to be made twice.
inline constexpr char kTransformChannel[] = "Transform";
inline constexpr char kLayerNames[] = "LayerNames";
inline constexpr char kLN[] = "LN";
inline constexpr char kCurrentLayer[] = "CurrentLayer";
inline constexpr char kShader[] = "Shader";
inline constexpr char kRenderer[] = "Renderer";
inline constexpr char kInstrument[] = "Instrument";
inline constexpr char kSet[] = "Set";
// Two words with a space between them; "StoryTake" would be a different text.
inline constexpr char kStoryTake[] = "Story Take";
inline constexpr char kGenericObject[] = "GenericObject";
// Includes the dot, so it goes straight after a name that has no extension.
inline constexpr char kTakeFileExtension[] = ".tak";

// ---- Deformers, weighted maps, constraints, characters, poses and "Link" clusters (both
//      sides; the character body records are the FBX 7 ones, fileio/fbx/v7/character_records.h) ----
inline constexpr char kLinkDeformAcuracy[] = "Link_DeformAcuracy";
inline constexpr char kMode[] = "Mode";
inline constexpr char kWeights[] = "Weights";
inline constexpr char kTransform[] = "Transform";
// Starts with the text of kTransform, as "TransformParent" does, so a prefix test would mix up the
// three matrices' names.
inline constexpr char kTransformLink[] = "TransformLink";
inline constexpr char kAssociateModel[] = "AssociateModel";
inline constexpr char kTransformParent[] = "TransformParent";
inline constexpr char kOffset[] = "Offset";
inline constexpr char kNbPoseNodes[] = "NbPoseNodes";
inline constexpr char kPoseNode[] = "PoseNode";
inline constexpr char kPoseNodeNode[] = "Node";
inline constexpr char kMatrix[] = "Matrix";
inline constexpr char kLocal[] = "Local";
inline constexpr char kBindPose[] = "BindPose";
inline constexpr char kRestPose[] = "RestPose";
inline constexpr char kLink[] = "Link";
// Both the leading dot and the space before the last letter are part of the suffix: "a" becomes
// "a.Offset R".
inline constexpr char kOffsetRSuffix[] = ".Offset R";
inline constexpr char kOffsetTSuffix[] = ".Offset T";
inline constexpr char kConstraintImportOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Constraint";
// Ends in the same word as the record name kLink, but is an option path like
// kConstraintImportOption and differs from it only in the last level.
inline constexpr char kLinkImportOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Link";

// Character poses: the block holding the nested FBX 5 pose scene
inline constexpr char kPoseScene[] = "PoseScene";

} // namespace fbx6
