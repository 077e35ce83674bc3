#pragma once
// Record names of FBX 7 documents, shared by the reader and the writer so that a misspelt name
// can't silently turn into a default value on one side only. Add names here, never as literals
// in reader_*.cpp or writer_*.cpp.

namespace fbx7 {

// Sections
inline constexpr char kFBXHeaderExtension[] = "FBXHeaderExtension";
inline constexpr char kGlobalSettings[] = "GlobalSettings";
inline constexpr char kDocuments[] = "Documents";
inline constexpr char kReferences[] = "References";
inline constexpr char kDefinitions[] = "Definitions";
inline constexpr char kObjects[] = "Objects";
inline constexpr char kConnections[] = "Connections";
inline constexpr char kTakes[] = "Takes";

// -- writer and reader add their names below, grouped by section --

// Read by the reader (records, fields and values of the sections and objects)
inline constexpr char kSceneInfo[] = "SceneInfo";
inline constexpr char kType[] = "Type";
inline constexpr char kUserData[] = "UserData";
inline constexpr char kVersion[] = "Version";
inline constexpr char kMetaData[] = "MetaData";
inline constexpr char kTitle[] = "Title";
inline constexpr char kSubject[] = "Subject";
inline constexpr char kAuthor[] = "Author";
inline constexpr char kKeywords[] = "Keywords";
inline constexpr char kRevision[] = "Revision";
inline constexpr char kComment[] = "Comment";
inline constexpr char kCount[] = "Count";
inline constexpr char kDocument[] = "Document";
inline constexpr char kRootNode[] = "RootNode";
inline constexpr char kDocumentPath[] = "DocumentPath";
inline constexpr char kReference[] = "Reference";
inline constexpr char kExternal[] = "External";
inline constexpr char kObject[] = "Object";
inline constexpr char kObjectType[] = "ObjectType";
inline constexpr char kPropertyTemplate[] = "PropertyTemplate";
inline constexpr char kModel[] = "Model";
inline constexpr char kComments[] = "Comments";
inline constexpr char kLocalTime[] = "LocalTime";
inline constexpr char kReferenceTime[] = "ReferenceTime";
inline constexpr char kCurrent[] = "Current";
inline constexpr char kTake[] = "Take";
inline constexpr char kFileName[] = "FileName";
inline constexpr char kProperties70[] = "Properties70";
inline constexpr char kP[] = "P";
inline constexpr char kBinaryData[] = "BinaryData";
inline constexpr char kReferenceTo[] = "ReferenceTo";
inline constexpr char kDoc[] = "Doc";
inline constexpr char kShadingModel[] = "ShadingModel";
inline constexpr char kHidden[] = "Hidden";
inline constexpr char kShading[] = "Shading";
inline constexpr char kCulling[] = "Culling";
inline constexpr char kPostTargetRotation[] = "PostTargetRotation";
inline constexpr char kUpTargetRotation[] = "UpTargetRotation";
inline constexpr char kBoundaryVersion[] = "BoundaryVersion";
inline constexpr char kNodeAttribute[] = "NodeAttribute";
inline constexpr char kLimbLength[] = "LimbLength";
inline constexpr char kProperties[] = "Properties";
inline constexpr char kSize[] = "Size";
inline constexpr char kColor[] = "Color";
inline constexpr char kLook[] = "Look";
inline constexpr char kIKPivot[] = "IKPivot";
inline constexpr char kShowLabel[] = "ShowLabel";
inline constexpr char kChannel[] = "Channel";
inline constexpr char kDefault[] = "Default";
inline constexpr char kIKReachTranslation[] = "IKReachTranslation";
inline constexpr char kIKReachRotation[] = "IKReachRotation";
inline constexpr char kIKPull[] = "IKPull";
inline constexpr char kIKPullHips[] = "IKPullHips";
inline constexpr char kPosition[] = "Position";
inline constexpr char kUp[] = "Up";
inline constexpr char kLookAt[] = "LookAt";
inline constexpr char kShowInfoOnMoving[] = "ShowInfoOnMoving";
inline constexpr char kShowAudio[] = "ShowAudio";
inline constexpr char kAudioColor[] = "AudioColor";
inline constexpr char kCameraOrthoZoom[] = "CameraOrthoZoom";
inline constexpr char kGeometryVersion[] = "GeometryVersion";
inline constexpr char kSmoothness[] = "Smoothness";
inline constexpr char kPreviewDivisionLevels[] = "PreviewDivisionLevels";
inline constexpr char kRenderDivisionLevels[] = "RenderDivisionLevels";
inline constexpr char kDisplaySubdivisions[] = "DisplaySubdivisions";
inline constexpr char kBoundaryRule[] = "BoundaryRule";
inline constexpr char kPreserveBorders[] = "PreserveBorders";
inline constexpr char kPreserveHardEdges[] = "PreserveHardEdges";
inline constexpr char kPropagateEdgeHardness[] = "PropagateEdgeHardness";
inline constexpr char kVertices[] = "Vertices";
inline constexpr char kPolygonVertexIndex[] = "PolygonVertexIndex";
inline constexpr char kEdges[] = "Edges";
inline constexpr char kLineVersion[] = "LineVersion";
inline constexpr char kPoints[] = "Points";
inline constexpr char kName[] = "Name";
inline constexpr char kMappingInformationType[] = "MappingInformationType";
inline constexpr char kReferenceInformationType[] = "ReferenceInformationType";
inline constexpr char kUV[] = "UV";
inline constexpr char kUVIndex[] = "UVIndex";
inline constexpr char kLayer[] = "Layer";
inline constexpr char kLayerElement[] = "LayerElement";
inline constexpr char kTypedIndex[] = "TypedIndex";
inline constexpr char kC[] = "C";

} // namespace fbx7
