/*
 * Supplies compile-time strings for the sections, records, fields and fixed values of an FBX 7
 * document, and one lookup from a constraint type to property names. The constants are inline, so
 * source files that include the header share one copy of each. Their text goes into and comes out
 * of files: renaming an identifier is harmless, but editing a string changes what is written and
 * what is recognised. Several texts occur under more than one constant where record families use
 * the same word, so compare contents, not addresses. The lookup keeps no state and fills an array
 * that the caller provides.
 */
#pragma once
// Record names of FBX 7 documents, shared by the reader and the writer so that a misspelt name
// can't silently turn into a default value on one side only. Add names here, never as literals
// in reader_*.cpp or writer_*.cpp.

namespace fbx7 {

// Sections
inline constexpr char kFBXHeaderExtension[] = "FBXHeaderExtension";
inline constexpr char kGlobalSettings[] = "GlobalSettings";
inline constexpr char kDocuments[] = "Documents";
// Plural, like the other section names that have a singular twin further down: References and
// Reference, Documents and Document, Objects and Object, Takes and Take. Each pair is two
// different texts, so the wrong constant still compiles but names another record.
inline constexpr char kReferences[] = "References";
inline constexpr char kDefinitions[] = "Definitions";
inline constexpr char kObjects[] = "Objects";
inline constexpr char kConnections[] = "Connections";
inline constexpr char kTakes[] = "Takes";

// -- writer and reader add their names below, grouped by section --

// -- writer --
// Object records
inline constexpr char kModel[] = "Model";
inline constexpr char kGeometry[] = "Geometry";
inline constexpr char kNodeAttribute[] = "NodeAttribute";
// Begins with the whole text of kGeometry, so record names must be compared to their full length.
// A test of the first 8 characters would take this for a Geometry record; a test of the first 14
// would take AnimationCurveNode for AnimationCurve.
inline constexpr char kGeometryWeightedMap[] = "GeometryWeightedMap";
inline constexpr char kGenericNode[] = "GenericNode";
inline constexpr char kPose[] = "Pose";
inline constexpr char kMaterial[] = "Material";
inline constexpr char kDeformer[] = "Deformer";
inline constexpr char kVideo[] = "Video";
inline constexpr char kTexture[] = "Texture";
inline constexpr char kLayeredTexture[] = "LayeredTexture";
inline constexpr char kProceduralTexture[] = "ProceduralTexture";
inline constexpr char kCache[] = "Cache";
inline constexpr char kImplementation[] = "Implementation";
inline constexpr char kBindingTable[] = "BindingTable";
inline constexpr char kBindingOperator[] = "BindingOperator";
inline constexpr char kControlSetPlug[] = "ControlSetPlug";
inline constexpr char kConstraint[] = "Constraint";
inline constexpr char kContainer[] = "Container";
inline constexpr char kSelectionNode[] = "SelectionNode";
inline constexpr char kCollection[] = "Collection";
inline constexpr char kSceneReference[] = "SceneReference";
inline constexpr char kThumbnail[] = "Thumbnail";
inline constexpr char kAnimationStack[] = "AnimationStack";
inline constexpr char kAnimationLayer[] = "AnimationLayer";
inline constexpr char kAnimationCurveNode[] = "AnimationCurveNode";
inline constexpr char kAnimationCurve[] = "AnimationCurve";
inline constexpr char kAudio[] = "Audio";
inline constexpr char kAudioLayer[] = "AudioLayer";
inline constexpr char kDocument[] = "Document";

// Common fields
inline constexpr char kVersion[] = "Version";
// In the definitions this name occurs at two levels: once for the total and again inside each
// ObjectType record for that type alone. Types with 3 and 4 objects give a total of 7.
inline constexpr char kCount[] = "Count";
inline constexpr char kType[] = "Type";
inline constexpr char kName[] = "Name";
inline constexpr char kTypeFlags[] = "TypeFlags";
inline constexpr char kGeometryVersion[] = "GeometryVersion";
inline constexpr char kReferenceTo[] = "ReferenceTo";
inline constexpr char kDoc[] = "Doc";

// Scene information and global settings
inline constexpr char kSceneInfo[] = "SceneInfo";
// One complete text, with the double colon as part of it. ASCII FBX writes an object's name as
// class, two colons, name, so this reads as the class SceneInfo followed by the name GlobalInfo.
inline constexpr char kSceneInfoGlobalInfo[] = "SceneInfo::GlobalInfo";
inline constexpr char kUserData[] = "UserData";
inline constexpr char kMetaData[] = "MetaData";
inline constexpr char kTitle[] = "Title";
inline constexpr char kSubject[] = "Subject";
inline constexpr char kAuthor[] = "Author";
inline constexpr char kKeywords[] = "Keywords";
inline constexpr char kRevision[] = "Revision";
inline constexpr char kComment[] = "Comment";
inline constexpr char kFormat[] = "Format";
inline constexpr char kSize[] = "Size";
inline constexpr char kImageEncoding[] = "ImageEncoding";
inline constexpr char kImageData[] = "ImageData";

// Documents, references, definitions
inline constexpr char kRootNode[] = "RootNode";
inline constexpr char kFilePathUrl[] = "FilePathUrl";
inline constexpr char kObjectType[] = "ObjectType";
inline constexpr char kDocumentPath[] = "DocumentPath";
inline constexpr char kObject[] = "Object";
inline constexpr char kReference[] = "Reference";
inline constexpr char kPropertyTemplate[] = "PropertyTemplate";
inline constexpr char kPluginParameters[] = "PluginParameters";
inline constexpr char kInternal[] = "Internal";
// Only the beginning of a name. The underscore is already included, so the rest is appended
// without a separator: with 0 the result is Reference_0.
inline constexpr char kReferenceNamePrefix[] = "Reference_";
inline constexpr char kLibrary[] = "Library";

// Property blocks
inline constexpr char kProperties70[] = "Properties70";
inline constexpr char kP[] = "P";
inline constexpr char kBinaryData[] = "BinaryData";

// Connections
inline constexpr char kC[] = "C";
// The order of the letters carries meaning: the source end comes first and the destination second,
// with O for an object and P for a property. A texture plugged into a material's colour property
// is therefore an OP connection. Swapping the letters turns the connection round.
inline constexpr char kConnectionOO[] = "OO";
inline constexpr char kConnectionOP[] = "OP";
// Constraint references in files up to 7400 run in this direction, since there the property is the
// source and the object it names is the destination. ConstraintReferenceProperties gives the
// property names concerned.
inline constexpr char kConnectionPO[] = "PO";
inline constexpr char kConnectionPP[] = "PP";
inline constexpr char kConnectionEP[] = "EP";
inline constexpr char kConnectionOD[] = "OD";

// Takes
inline constexpr char kCurrent[] = "Current";
inline constexpr char kTake[] = "Take";
inline constexpr char kFileName[] = "FileName";
inline constexpr char kLocalTime[] = "LocalTime";
inline constexpr char kReferenceTime[] = "ReferenceTime";
inline constexpr char kComments[] = "Comments";

// Embedded media
inline constexpr char kEmbedding[] = "Embedding";
inline constexpr char kFile[] = "File";
// Differs from kFileName of the takes only in the case of the n. Both spellings belong to the
// format, so merging the two constants would break a case-sensitive match in one of the places.
inline constexpr char kFilename[] = "Filename";
inline constexpr char kRelativeFilename[] = "RelativeFilename";
inline constexpr char kContent[] = "Content";
inline constexpr char kConsumers[] = "Consumers";
inline constexpr char kConsumer[] = "Consumer";
inline constexpr char kOriginal[] = "Original";
inline constexpr char kUseMipMap[] = "UseMipMap";

// Models
inline constexpr char kShading[] = "Shading";
inline constexpr char kCulling[] = "Culling";
// A value for the Culling field, not a record name. The field's own name is part of the value, so
// the text is CullingOff and not just Off.
inline constexpr char kCullingOff[] = "CullingOff";
inline constexpr char kCullingOnCCW[] = "CullingOnCCW";
inline constexpr char kCullingOnCW[] = "CullingOnCW";
// The word itself as text. Testing for it is a string comparison and has nothing to do with a null
// pointer or an empty string.
inline constexpr char kNull[] = "Null";

// Cameras, lights, switchers
inline constexpr char kPosition[] = "Position";
inline constexpr char kUp[] = "Up";
inline constexpr char kLookAt[] = "LookAt";
inline constexpr char kShowInfoOnMoving[] = "ShowInfoOnMoving";
inline constexpr char kShowAudio[] = "ShowAudio";
inline constexpr char kAudioColor[] = "AudioColor";
inline constexpr char kCameraOrthoZoom[] = "CameraOrthoZoom";
inline constexpr char kPrecompFileContent[] = "PrecompFileContent";
inline constexpr char kCameraId[] = "CameraId";
inline constexpr char kCameraName[] = "CameraName";
inline constexpr char kCameraIndexName[] = "CameraIndexName";
inline constexpr char kLight[] = "Light";

// Geometry
inline constexpr char kVertices[] = "Vertices";
// Polygons lie end to end in one array, and the last index of each is stored as its bitwise
// complement to mark the end. A quad on points 0, 1, 2, 3 is stored as 0, 1, 2, -4, since -3 - 1 =
// -4. Code that uses an entry must undo this for negative values first.
inline constexpr char kPolygonVertexIndex[] = "PolygonVertexIndex";
inline constexpr char kEdges[] = "Edges";
inline constexpr char kSmoothness[] = "Smoothness";
inline constexpr char kPreviewDivisionLevels[] = "PreviewDivisionLevels";
inline constexpr char kRenderDivisionLevels[] = "RenderDivisionLevels";
inline constexpr char kDisplaySubdivisions[] = "DisplaySubdivisions";
inline constexpr char kBoundaryRule[] = "BoundaryRule";
inline constexpr char kPreserveBorders[] = "PreserveBorders";
inline constexpr char kPreserveHardEdges[] = "PreserveHardEdges";
inline constexpr char kPropagateEdgeHardness[] = "PropagateEdgeHardness";
inline constexpr char kPoints[] = "Points";
inline constexpr char kPointsIndex[] = "PointsIndex";
inline constexpr char kLine[] = "Line";
inline constexpr char kLineVersion[] = "LineVersion";
inline constexpr char kPatchVersion[] = "PatchVersion";
inline constexpr char kSurfaceDisplay[] = "SurfaceDisplay";
inline constexpr char kPatchType[] = "PatchType";
inline constexpr char kDimensions[] = "Dimensions";
inline constexpr char kStep[] = "Step";
inline constexpr char kClosed[] = "Closed";
inline constexpr char kUCapped[] = "UCapped";
inline constexpr char kVCapped[] = "VCapped";
inline constexpr char kIndexes[] = "Indexes";
inline constexpr char kNormals[] = "Normals";
// Nurb without an s, as in NurbOrder and TrimmedNurbVersion, whereas the surface and curve records
// use Nurbs. One version name can't be derived from another by swapping the prefix.
inline constexpr char kNurbVersion[] = "NurbVersion";
inline constexpr char kNurbOrder[] = "NurbOrder";
inline constexpr char kForm[] = "Form";
inline constexpr char kMultiplicityU[] = "MultiplicityU";
inline constexpr char kMultiplicityV[] = "MultiplicityV";
inline constexpr char kKnotVectorU[] = "KnotVectorU";
inline constexpr char kKnotVectorV[] = "KnotVectorV";
inline constexpr char kNurbsSurface[] = "NurbsSurface";
inline constexpr char kNurbsSurfaceVersion[] = "NurbsSurfaceVersion";
inline constexpr char kNurbsSurfaceOrder[] = "NurbsSurfaceOrder";
inline constexpr char kFlipNormals[] = "FlipNormals";
inline constexpr char kNurbsCurve[] = "NurbsCurve";
inline constexpr char kNurbsCurveVersion[] = "NurbsCurveVersion";
inline constexpr char kOrder[] = "Order";
inline constexpr char kDimension[] = "Dimension";
inline constexpr char kRational[] = "Rational";
inline constexpr char kKnotVector[] = "KnotVector";
inline constexpr char kTrimNurbsSurface[] = "TrimNurbsSurface";
inline constexpr char kTrimmedNurbVersion[] = "TrimmedNurbVersion";
inline constexpr char kBoundary[] = "Boundary";
inline constexpr char kBoundaryVersion[] = "BoundaryVersion";
inline constexpr char kPeriodic[] = "Periodic";
// Open and Periodic are values of the Form field rather than records. The third form, Closed,
// needs no constant here because kClosed above already has that text.
inline constexpr char kOpen[] = "Open";
// Patch types, by code
inline constexpr char kBezier[] = "Bezier";
inline constexpr char kBezierQuadric[] = "BezierQuadric";
inline constexpr char kCardinal[] = "Cardinal";
inline constexpr char kBSpline[] = "BSpline";
inline constexpr char kLinear[] = "Linear";
// Clusters and shapes kept inside a geometry record by older files
inline constexpr char kLink[] = "Link";
inline constexpr char kShape[] = "Shape";

// Layers and layer elements
inline constexpr char kLayer[] = "Layer";
inline constexpr char kLayerElement[] = "LayerElement";
// A layer refers to an element by type and number together. The number counts within its type, so
// 0 for normals and 0 for UVs are two different elements, and the index alone identifies nothing.
inline constexpr char kTypedIndex[] = "TypedIndex";
inline constexpr char kMappingInformationType[] = "MappingInformationType";
// Decides whether an index array has to be followed. With direct reference, value i belongs to
// place i; with index to direct, place i holds the number of the value. Indexes 0, 0, 1 thus let
// three places share two values.
inline constexpr char kReferenceInformationType[] = "ReferenceInformationType";
// The fourth components have an array of their own, because Normals holds three numbers for each
// normal. Entry i here goes with numbers 3i to 3i + 2 there: entry 2 goes with numbers 6 to 8.
inline constexpr char kNormalsW[] = "NormalsW";
inline constexpr char kNormalsIndex[] = "NormalsIndex";
inline constexpr char kBinormals[] = "Binormals";
inline constexpr char kBinormalsW[] = "BinormalsW";
inline constexpr char kBinormalsIndex[] = "BinormalsIndex";
inline constexpr char kTangents[] = "Tangents";
inline constexpr char kTangentsW[] = "TangentsW";
inline constexpr char kTangentsIndex[] = "TangentsIndex";
inline constexpr char kPolygonGroup[] = "PolygonGroup";
inline constexpr char kColors[] = "Colors";
// Singular, although the values are in Colors, while normals, binormals and tangents keep the
// plural in their index names. Adding Index to the name of the value array would give the wrong
// text here.
inline constexpr char kColorIndex[] = "ColorIndex";
inline constexpr char kUV[] = "UV";
inline constexpr char kUVIndex[] = "UVIndex";
inline constexpr char kSmoothing[] = "Smoothing";
inline constexpr char kVisibility[] = "Visibility";
inline constexpr char kEdgeCrease[] = "EdgeCrease";
inline constexpr char kVertexCrease[] = "VertexCrease";
inline constexpr char kHole[] = "Hole";
inline constexpr char kMaterials[] = "Materials";
inline constexpr char kUserDataId[] = "UserDataId";
inline constexpr char kUserDataArray[] = "UserDataArray";
inline constexpr char kUserDataType[] = "UserDataType";
inline constexpr char kUserDataName[] = "UserDataName";
inline constexpr char kUserDataIndex[] = "UserDataIndex";

// Read by the reader (records, fields and values of the sections and objects)
inline constexpr char kExternal[] = "External";
// A different field from kShading, whose text is only the beginning of this one.
inline constexpr char kShadingModel[] = "ShadingModel";
inline constexpr char kMultiLayer[] = "MultiLayer";
inline constexpr char kHidden[] = "Hidden";
inline constexpr char kPostTargetRotation[] = "PostTargetRotation";
inline constexpr char kUpTargetRotation[] = "UpTargetRotation";
inline constexpr char kLimbLength[] = "LimbLength";
inline constexpr char kProperties[] = "Properties";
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

// -- characters, control-set plugs, character poses, constraints and selections --
// Character body
inline constexpr char kCharCharacterize[] = "CHARACTERIZE";
// The kChar prefix keeps the character words apart from fields that differ only in case:
// kCharReference is REFERENCE but kReference is Reference, and kCharLink is LINK but kLink is
// Link. Exchanging such a pair compiles and then fails a case-sensitive match.
inline constexpr char kCharLockXForm[] = "LOCK_XFORM";
inline constexpr char kCharLockPick[] = "LOCK_PICK";
inline constexpr char kCharReference[] = "REFERENCE";
inline constexpr char kCharLeftFloor[] = "LEFT_FLOOR";
inline constexpr char kCharRightFloor[] = "RIGHT_FLOOR";
// The underscore stands after the side only, and the hand and foot groups below have none at all:
// LEFT_HANDFLOOR but LEFTHAND. These texts can't be assembled from a side and a body part by one
// rule.
inline constexpr char kCharLeftHandFloor[] = "LEFT_HANDFLOOR";
inline constexpr char kCharRightHandFloor[] = "RIGHT_HANDFLOOR";
inline constexpr char kCharBase[] = "BASE";
inline constexpr char kCharAuxiliary[] = "AUXILIARY";
inline constexpr char kCharSpine[] = "SPINE";
inline constexpr char kCharNeck[] = "NECK";
inline constexpr char kCharRoll[] = "ROLL";
inline constexpr char kCharSpecial[] = "SPECIAL";
inline constexpr char kCharLeftHand[] = "LEFTHAND";
inline constexpr char kCharRightHand[] = "RIGHTHAND";
inline constexpr char kCharLeftFoot[] = "LEFTFOOT";
inline constexpr char kCharRightFoot[] = "RIGHTFOOT";
inline constexpr char kCharProps[] = "PROPS";
inline constexpr char kCharLink[] = "LINK";
inline constexpr char kCharName[] = "NAME";
// Every axis has a field of its own, so the T, R and S offsets take nine names instead of three
// fields with three numbers.
inline constexpr char kCharTOffsetX[] = "TOFFSETX";
inline constexpr char kCharTOffsetY[] = "TOFFSETY";
inline constexpr char kCharTOffsetZ[] = "TOFFSETZ";
inline constexpr char kCharROffsetX[] = "ROFFSETX";
inline constexpr char kCharROffsetY[] = "ROFFSETY";
inline constexpr char kCharROffsetZ[] = "ROFFSETZ";
inline constexpr char kCharSOffsetX[] = "SOFFSETX";
inline constexpr char kCharSOffsetY[] = "SOFFSETY";
inline constexpr char kCharSOffsetZ[] = "SOFFSETZ";
// Of the three kinds of offset, only R has a parent variant.
inline constexpr char kCharParentROffsetX[] = "PARENTROFFSETX";
inline constexpr char kCharParentROffsetY[] = "PARENTROFFSETY";
inline constexpr char kCharParentROffsetZ[] = "PARENTROFFSETZ";
inline constexpr char kCharRotationSpace[] = "ROTATIONSPACE";
inline constexpr char kCharPre[] = "PRE";
inline constexpr char kCharPost[] = "POST";
inline constexpr char kCharAxisLen[] = "AXISLEN";
inline constexpr char kCharOrder[] = "ORDER";
// There is one switch for each axis and side, six in all, while the bounds share the two names MIN
// and MAX. A single side can therefore be limited: XMAXENABLE on with XMINENABLE off bounds X from
// above only.
inline constexpr char kCharXMinEnable[] = "XMINENABLE";
inline constexpr char kCharYMinEnable[] = "YMINENABLE";
inline constexpr char kCharZMinEnable[] = "ZMINENABLE";
inline constexpr char kCharXMaxEnable[] = "XMAXENABLE";
inline constexpr char kCharYMaxEnable[] = "YMAXENABLE";
inline constexpr char kCharZMaxEnable[] = "ZMAXENABLE";
inline constexpr char kCharMin[] = "MIN";
inline constexpr char kCharMax[] = "MAX";
// Character poses
inline constexpr char kCharPoseScene[] = "PoseScene";
// Same text as kNbPoseNodes further down, as kCharPoseNode is the same as kPoseNode. The constants
// are separate, so changing one family leaves the other as it is.
inline constexpr char kCharNbPoseNodes[] = "NbPoseNodes";
inline constexpr char kCharPoseNode[] = "PoseNode";
// The text is Node, not NodeName, and equals that of kSelNode and kNode.
inline constexpr char kCharPoseNodeName[] = "Node";
inline constexpr char kCharPoseNodeParent[] = "Parent";
// Constraints
inline constexpr char kCnsOffset[] = "Offset";
// Camera switchers
inline constexpr char kCharSwitcher[] = "Switcher";
// Selection nodes and sets
inline constexpr char kSelNode[] = "Node";
// Tells whether the node itself is selected, apart from any of its parts. The three index arrays
// below can't express that, since they list only vertices, edges and polygons.
inline constexpr char kSelIsTheNodeInSet[] = "IsTheNodeInSet";
inline constexpr char kSelVertexIndexArray[] = "VertexIndexArray";
inline constexpr char kSelEdgeIndexArray[] = "EdgeIndexArray";
inline constexpr char kSelPolygonIndexArray[] = "PolygonIndexArray";
inline constexpr char kSelNbSelectionNodes[] = "NbSelectionNodes";
inline constexpr char kSelNbMembers[] = "NbMembers";
inline constexpr char kSelMember[] = "Member";

// The properties through which a constraint of that type names the object(s) it drives; files up
// to 7400 connect them from the property to the object.
inline void ConstraintReferenceProperties(int constraintType, const char* names[2])
{
    // Both slots are cleared first, so a type with one name leaves the second null and an unlisted
    // type leaves both null. The second is never set without the first, so a caller can stop at
    // the first null. The parameter is really a plain pointer: the compiler doesn't check that
    // there is room for two entries, and null must not be passed. The names are string literals,
    // which stay valid for the whole run and must not be freed.
    names[0] = names[1] = nullptr;
    switch (constraintType) {
    case 1: // position
    case 2: // rotation
    case 3: // scale
    // Aim has the number 6, after parent and IK, but shares its property name with 1 to 3. That is
    // why it is grouped here out of numeric order.
    case 6: // aim
        names[0] = "Constrained Object";
        break;
    case 4: // parent
        // Not the name above with a suffix: object has a small o here. The exact text matters when
        // the property is looked up by name.
        names[0] = "Constrained object (Child)";
        break;
    case 5: // single-chain IK
        // The only type that fills both slots, because the chain is given by its two ends. Order
        // counts: the first joint is in slot 0 and the end joint in slot 1.
        names[0] = "First Joint";
        names[1] = "End Joint";
        break;
    // Any other number, including 0 and negative ones, is accepted and simply yields no names, so
    // a caller must treat two nulls as a normal result.
    default:
        break;
    }
}
// Skins, clusters, vertex-cache deformers, poses and caches
inline constexpr char kLinkDeformAcuracy[] = "Link_DeformAcuracy";
inline constexpr char kSkinningType[] = "SkinningType";
// Not to be confused with kWeights. Those say how strongly a cluster pulls a point; these mix two
// skinning methods at a point.
inline constexpr char kBlendWeights[] = "BlendWeights";
inline constexpr char kMode[] = "Mode";
// Runs parallel to the cluster's Indexes: the weight at place i belongs to the control point whose
// number is at place i. With indexes 4, 9 and weights 0.25, 1, point 9 has the weight 1. Both
// arrays need the same length and order.
inline constexpr char kWeights[] = "Weights";
inline constexpr char kTransform[] = "Transform";
// The link's global matrix at the time of binding. Skinning measures the link's movement against
// it, so a link that still stands there leaves its points where they were.
inline constexpr char kTransformLink[] = "TransformLink";
// Not in every file: the associated model's bind matrix, beside the link's.
inline constexpr char kTransformAssociateModel[] = "TransformAssociateModel";
inline constexpr char kAssociateModel[] = "AssociateModel";
inline constexpr char kTransformParent[] = "TransformParent";
inline constexpr char kNbPoseNodes[] = "NbPoseNodes";
inline constexpr char kPoseNode[] = "PoseNode";
inline constexpr char kNode[] = "Node";
// Sixteen numbers, row by row, with the translation in the last row. Counted from 0, its first
// number is at 3 * 4 + 0 = 12, and the other two follow at 13 and 14.
inline constexpr char kMatrix[] = "Matrix";
// Qualifies Matrix: the same sixteen numbers place a node differently when they are relative to
// its parent than when they are global.
inline constexpr char kLocal[] = "Local";
inline constexpr char kBindPose[] = "BindPose";
inline constexpr char kRestPose[] = "RestPose";
inline constexpr char kCacheFileName[] = "CacheFileName";
inline constexpr char kCacheAbsoluteFileName[] = "CacheAbsoluteFileName";
// Blend shapes, channels and shapes
inline constexpr char kFullWeights[] = "FullWeights";
// Percentages, not fractions, on the same scale as FullWeights. With full weights of 50 and 100, a
// value of 50 shows the first shape alone and 75 lies halfway between the two.
inline constexpr char kDeformPercent[] = "DeformPercent";
// Shading family: textures, layered and procedural textures, bindings, material channels
inline constexpr char kTextureName[] = "TextureName";
inline constexpr char kMedia[] = "Media";
inline constexpr char kModelUVTranslation[] = "ModelUVTranslation";
inline constexpr char kModelUVScaling[] = "ModelUVScaling";
// The underscores are part of the name, unlike in the neighbouring texture fields.
inline constexpr char kTextureAlphaSource[] = "Texture_Alpha_Source";
inline constexpr char kCropping[] = "Cropping";
inline constexpr char kBlendModes[] = "BlendModes";
// Parallel to BlendModes: both have one entry for each layer of the layered texture, so the same
// position in the two arrays describes the same layer.
inline constexpr char kAlphas[] = "Alphas";
inline constexpr char kEntry[] = "Entry";

} // namespace fbx7
