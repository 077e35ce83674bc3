#pragma once
// Fbx7FileReader: reads FBX files of versions 7100 to 7500 (binary or ASCII) into a document or
// scene. The methods are split over reader_*.cpp by what they read: the driver and the opening
// (reader_driver.cpp), the document sections and the preview (reader_sections.cpp), property
// blocks (reader_properties.cpp), the objects section and models (reader_objects.cpp), node
// attributes (reader_attributes.cpp), geometry (reader_geometry.cpp), layer elements
// (reader_layers.cpp), connections (reader_connections.cpp) and embedded media, thumbnails and
// takes (reader_media.cpp).
//
// Everything read from the file is untrusted: ids are looked up before use, counts only bound
// loops over records that are present, and array sizes are checked before anything is sized.

#include "fileio/fbx/v7/reader_state.h"
#include "io/reader_base.h"
#include "object/class_id.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class FbxCluster;
class FbxBlendShape;
class FbxBlendShapeChannel;
class FbxGeometry;
class FbxGeometryBase;
class FbxLine;
class FbxMesh;
class FbxNurbs;
class FbxNurbsCurve;
class FbxNurbsSurface;
class FbxPatch;
class FbxTrimNurbsSurface;
class FbxNode;
class FbxNodeAttribute;
class FbxPose;
class FbxSkin;
class FbxShape;
struct Fbx7ShapeWork;
class FbxSurfaceMaterial;
class FbxPropertyRef;
class FbxTextList;
class FbxAudio;
class FbxThumbnail;
class FbxVideo;
class FbxAnimCurve;
class FbxContainer;
class LayerElement;
class LayerElementNormal;
class FbxCameraSwitcher;
class FbxCharacter;
class FbxCharacterPose;
class FbxConstraint;
class FbxSelectionNode;
struct CharacterLinkRecord;

// The list with its element at index replaced by name; elements are separated by "|" and empty
// ones do not count. An index outside the list leaves it as it is.
FbxText ReplacePathListElement(const char* list, int32_t index, const char* name);

namespace fbx7 {
struct ReadDispatchRow;
}

// One record of the "Objects" section as the record readers see it. A reader clears `enter`
// when the object must not be entered under the record's id in the container.
struct Fbx7ObjectRecord {
    const fbx7::ReadDispatchRow* row = nullptr;
    FbxDocument* container = nullptr;
    const char* type = "";
    const char* subType = "";
    const char* name = "";
    int64_t id = 0;
    FbxObject* referenced = nullptr;
    bool enter = true;
};

class Fbx7FileReader : public FbxReaderBase {
public:
    Fbx7FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status);
    ~Fbx7FileReader() override;

    // ---- Reader base ----
    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    bool FileOpenFromFile(FbxStdioFile* file) override;
    bool FileOpenWithFlags(const char* fileName, uint32_t flags) override;
    // What the next open reads past the header: bit 1 the global settings, bit 2 the definition
    // counts (the default). A version probe clears both so that it never reads the main section.
    void SetOpenFlags(uint32_t flags);
    bool FileOpenFromStream(FbxByteStream* stream, void* streamData) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    bool ReadOptions(bool parse) override;
    bool Read(FbxDocument* document) override;
    bool GetAxisInfo(FbxAxes* axes, FbxUnit* unit) override;
    bool GetStatistics(FbxIOStatistics* statistics) override;
    bool GetFrameRate(int32_t& timeMode) override;
    FbxDocumentInfo* GetSceneInfo() override;
    FbxDynArray<FbxTakeRecord*>* GetTakeInfo() override;
    void SetProgress(FbxProgressInfo* progress) override;
    void SetMediaFolder(const char* folder) override;
    bool SupportsStreams() const override { return true; }

    // ---- Driver ----
    // The preview (take list, file summary) on the given stream or the reader's own.
    bool ReadPreviewFromStream(FbxFieldStream* stream, bool run);
    // The whole read; a given stream replaces the reader's own for the call (no password check).
    bool Read(FbxDocument* document, FbxFieldStream* stream);
    // 2 enciphered, 1 other binary, 0 ASCII; -1 without a file.
    int32_t FileKind() const;

    // ---- Sections ----
    FbxDocumentInfo* ReadSceneInfo();
    FbxDocumentInfo* ReadSceneInfoRecord(const char* type);
    bool ReadDocuments(FbxDocument* document);
    bool ReadReferences(FbxDocument* document, ExternalReferenceList& list);
    bool ReadDefinitions(FbxDynArray<FbxText>& types);
    bool ApplyPropertyTemplate(FbxObject* object);
    void DestroyTemplateObjects();
    static void OrderObjectTypes(FbxDynArray<FbxText>& types);
    FbxDocument* CreateDocument(const char* typeName, const char* objectName, bool asScene);
    void RegisterDocumentRoot(FbxDocument* document, int64_t id);
    void AdoptStrayDocuments(FbxDocument* document);
    void ReadDocumentPath(FbxText& firstName, FbxText& fullPath, FbxText* lastName = nullptr);

    // ---- Preview ----
    bool CheckFilePassword(const char* password);
    void ReadFileSummary();
    void ReadTakeInformation();
    void ReadGlobalSettingsOnly(FbxGlobalSettings* settings, bool openSection);
    void ReadDefinitionCounts();

    // ---- Property blocks ----
    bool ReadPropertyBlock(FbxObject* object);
    void ReadPluginParameters(FbxObject* parameters) override;
    bool ReadPropertyBlockWithProgress(FbxObject* object);
    bool ReadBinaryChunks(BinaryChunkSink& sink);

    // ---- Objects ----
    bool ReadObjects(FbxDocument* document, FbxDynArray<FbxText>& types, ExternalReferenceList& references);
    bool ReadObjectRecord(FbxDocument* container, const char* type, const char* subType, const char* name,
                          int64_t id, FbxObject* referenced, ExternalReferenceList& references);
    // The class of a record without a dedicated reader; registers a run-time class derived from
    // `parent` when nothing else fits.
    FbxClassId FindClassForType(const char* type, const char* subType, const FbxClassId& parent);
    FbxObject* FindOrCloneObject(const char* name, FbxObject* referenced, const FbxClassId& classId);
    // The one way object readers obtain objects (see reader_objects.cpp).
    FbxSurfaceMaterial* ReadMaterial(const char* name, const char* subType, FbxObject* referenced);
    FbxObject* FindOrCreateObject(const FbxClassId& classId, const char* name, FbxObject* referenced,
                                  const char* lookupClassName = "");
    bool ReadModel(FbxNode* node);
    // The object of the row's class with its "Properties70" block (a row without a body reader
    // of its own), or of the class found for a generic record.
    FbxObject* ReadPropertiesRecord(Fbx7ObjectRecord& record);
    FbxObject* ReadGenericRecord(Fbx7ObjectRecord& record, const FbxClassId& parent);
    FbxObject* ReadFamilyRecord(Fbx7ObjectRecord& record);
    bool ReadGlobalSettings(FbxGlobalSettings* settings);
    bool ReadGenericNode(FbxObject* node);

    void RegisterObjectId(int64_t id, FbxObject* object);
    void RegisterObjectIdInDocument(int64_t id, FbxObject* object, FbxDocument* document);
    void UnregisterObject(FbxObject* object);
    FbxObject* ObjectForId(int64_t id) const;

    // ---- Node attributes ----
    FbxNodeAttribute* ReadNodeAttribute(const char* subType, const char* name, int64_t id, FbxObject* referenced);
    bool ReadNullBody(FbxObject* attribute);
    void ReadMarkerBody(FbxObject* marker);
    void ReadCameraBody(FbxObject* camera);
    bool ReadCameraStereoContent(FbxObject* stereo);

    // ---- Geometry ----
    bool ReadMesh(FbxMesh* mesh);
    void ReadMeshSubdivision(FbxMesh* mesh);
    void ReadMeshVertices(FbxMesh* mesh);
    void ReadMeshPolygons(FbxMesh* mesh);
    void ReadMeshEdges(FbxMesh* mesh);
    bool ReadLine(FbxLine* line);
    bool ReadBoundary(FbxObject* boundary);
    // NURBS, NURBS surfaces, patches, NURBS curves and trimmed surfaces (reader_geometry.cpp).
    // False when a check of the record failed (the status tells which) or an array could not be
    // read; what was read before stays.
    FbxObject* ReadGeometryRecord(Fbx7ObjectRecord& record);
    bool ReadNurbs(FbxNurbs* nurbs);
    bool ReadNurbsSurface(FbxNurbsSurface* surface);
    bool ReadPatch(FbxPatch* patch);
    bool ReadNurbsCurve(FbxNurbsCurve* curve);
    // True only when the record holds "FlipNormals".
    bool ReadTrimNurbsSurface(FbxTrimNurbsSurface* surface);
    // 0 Bezier, 1 BezierQuadric, 2 Cardinal, 3 BSpline (any case), 4 anything else.
    static int32_t ParsePatchType(const char* name);
    // "Link" and "Shape" sub-records of a mesh, NURBS or patch record: clusters (joined to a skin
    // made for them) and blend shapes of older files. False when an array could not be read.
    [[nodiscard]] bool ReadGeometryLinks(FbxGeometry* geometry);
    [[nodiscard]] bool ReadGeometryShapes(FbxGeometry* geometry);
    // The current field's array; false, with the record and byte offset in the status, when the
    // value is there but cannot be read (an empty array is no failure).
    [[nodiscard]] bool ReadCheckedDoubles(const double*& values, int64_t& count);
    [[nodiscard]] bool ReadCheckedInts(const int32_t*& values, int64_t& count);
    // The length of the named double-array record (0 when absent), the block rewound after.
    [[nodiscard]] bool PeekArrayLength(const char* field, int64_t& count);
    bool ArrayReadFailed(bool failureBefore, int64_t count);
    // Control points from a "Vertices"-like double array of XYZ triples.
    bool ReadControlPointTriples(FbxGeometryBase* geometry, const char* field);
    // Turns `count` elements of `components` doubles, packed at the front of `values`, into
    // elements of `elementDoubles` doubles in place, the added components 0.
    static void SpreadElements(double* values, int64_t count, int32_t components, int32_t elementDoubles);

    // ---- Layers ----
    bool ReadLayers(FbxGeometryBase* geometry);
    static int32_t ParseMappingMode(const char* name);
    static int32_t ParseReferenceMode(const char* name);

    // ---- Connections ----
    bool ReadConnections(FbxDocument* document);

    // ---- Embedded media, thumbnails and takes (reader_media.cpp) ----
    // The "Embedding" section: files extracted into the media folder, then their consumers.
    bool ReadEmbedding();
    // Points the consumers at the file; carried: the file holds bytes this read extracted.
    void ReadEmbeddedConsumers(const char* fileName, bool carried);
    bool ReadVideo(FbxVideo* video);
    bool ReadAudio(FbxAudio* audio);
    // The "Thumbnail" block of the current record; null when absent or unusable.
    FbxThumbnail* ReadThumbnail();
    // Take records of the selected takes for the document's animation stacks; always true.
    bool ReadTakes(FbxDocument* document);

    // ---- Record families: each returns the object read (null when none) ----
    // Textures, implementations, binding tables and operators (reader_shading.cpp).
    FbxObject* ReadShadingRecord(Fbx7ObjectRecord& record);
    bool ReadFileTexture(class FbxFileTexture* texture);
    bool ReadLayeredTexture(class FbxLayeredTexture* texture);
    bool ReadProceduralTexture(class FbxProceduralTexture* texture);
    bool ReadImplementation(class FbxImplementation* implementation);
    bool ReadBindingTable(class FbxBindingTable* table);
    bool ReadBindingOperator(class FbxBindingOperator* op);
    bool ReadBindingTableBase(class FbxBindingTableBase* table);
    // False when the record sets no image size.
    bool ReadThumbnailObject(FbxThumbnail* thumbnail);

    // Skins, clusters, vertex-cache deformers, poses and caches (reader_deformers.cpp).
    FbxObject* ReadDeformerRecord(Fbx7ObjectRecord& record);
    // Each fills the object from its record block; where the weights are fewer than the
    // indexes, every index stays and the missing weights are 0 (with a warning). All return true.
    bool ReadSkin(FbxSkin* skin);
    bool ReadCluster(FbxCluster* cluster);
    // A "Link" sub-record of a geometry (the current field): its name and block. False when an
    // array could not be read.
    [[nodiscard]] bool ReadLinkCluster(FbxCluster* cluster);
    bool ReadVertexCacheDeformer(FbxObject* deformer);
    bool ReadCache(FbxObject* cache);
    bool ReadPose(FbxPose* pose, bool bindPose);
    // False, with status 3 and no mapping kept, when counts and pairs disagree.
    bool ReadGeometryWeightedMap(class FbxGeometryWeightedMap* map);
    // The "ChannelType" value a cache channel's interpretation text names when it differs from
    // current; -1 when nothing changes.
    static int32_t VertexCacheChannelTypeFor(const char* interpretation, int32_t current);

    // Blend shapes, blend-shape channels and shapes (reader_shapes.cpp).
    FbxObject* ReadShapeRecord(Fbx7ObjectRecord& record);
    bool ReadBlendShape(FbxBlendShape* blendShape);
    bool ReadBlendShapeChannel(FbxBlendShapeChannel* channel);
    // Indexes, offsets and normal offsets as stored; mismatched lengths keep the common part.
    bool ReadShape(FbxShape* shape);
    // A "Shape" sub-record of a geometry (the current field): indexes, offsets and normal
    // offsets taken as stored. False when an array could not be read.
    [[nodiscard]] bool ReadGeometryShape(FbxShape* shape);

    // Characters, control-set plugs, character poses, constraints, selection nodes and sets
    // (reader_characters.cpp).
    FbxObject* ReadCharacterRecord(Fbx7ObjectRecord& record);
    // "Version", properties and body; the version decides whether the rolls are inverted.
    void ReadCharacter(FbxCharacter* character);
    // The nodes of a pose scene by name, the first of each name: a pose link names its node.
    using PoseNodesByName = std::unordered_map<std::string, FbxNode*>;
    // Locks and links only (a character pose's character has no more); poseNodes, given for a
    // pose, ties each link to the pose node its "MODEL" names.
    void ReadCharacterBody(FbxCharacter* character, const PoseNodesByName* poseNodes = nullptr);
    void ReadCharacterLinkGroup(FbxCharacter* character, int32_t group, const PoseNodesByName* poseNodes);
    void ReadCharacterLink(FbxCharacter* character, int32_t linkId, const PoseNodesByName* poseNodes);
    void ReadCharacterRotationSpace(CharacterLinkRecord& link);
    // False without a "PoseScene" block; the caller then removes the pose.
    bool ReadCharacterPose(FbxCharacterPose* pose);
    bool ReadFbx5PoseScene(FbxScene* poseScene);
    void ReadPoseNodeProperty(const FbxPropertyRef& property, int32_t instance);
    // An attribute of the kind the pose-node record names (a model sub-type such as "LimbNode"),
    // made in the pose scene and set on the node; nothing for a kind without a plain attribute.
    void ReadPoseNodeAttribute(FbxNode* node, const char* subType);
    // False when constraints are not imported; the caller then disposes of the object.
    bool ReadConstraint(FbxConstraint* constraint);
    bool ReadSelectionNode(FbxSelectionNode* node);
    bool ReadSelectionSet(FbxObject* set);

    // Animation stacks, layers, curve nodes, curves, audio layers, containers and scene
    // references (reader_animation.cpp).
    FbxObject* ReadAnimationRecord(Fbx7ObjectRecord& record);
    // The properties, then the keys (a corrupted key record leaves a status message).
    bool ReadAnimationCurve(FbxAnimCurve* curve);
    // The properties, then the embedded template files into the media folder.
    bool ReadContainer(FbxContainer* container);

    // ---- Post-read passes, run in this order after the connections ----
    // Camera-switcher indices (reader_characters.cpp).
    static void RemapSwitcherCameraIndices(FbxScene* scene);
    // The "Switcher" section into the scene's switcher, before the objects; and the camera
    // index and names of a switcher, from that section or a switcher attribute's record.
    void ReadSwitcherSection(FbxScene* scene);
    bool ReadCameraSwitcherData(FbxCameraSwitcher* switcher);
    // Trim regions, shapes from offsets, layered-texture alphas (reader_post.cpp).
    void RunPostReadConversions(FbxDocument* document);
    static void RebuildTrimSurfaceRegions(FbxDocument* document);
    // Shapes read as offsets become whole shapes of their base geometry.
    // Layer 0's normal element, made (with layer 0) when missing.
    static LayerElementNormal* Layer0NormalElement(FbxGeometryBase* geometry);
    // Layer 0's normals become direct, by control point, from up to limit triples of values
    // (never more than the element holds). cleanSmall (a shape record's normals) stores near-zero
    // values as exactly 0 and sets w to 0; otherwise values and w stay as they come.
    static void SetLayer0Normals(FbxGeometryBase* geometry, const double* values, int64_t limit, bool cleanSmall);
    void ConvertShapes(FbxDocument* document);
    void ConvertShape(FbxShape* shape, FbxGeometry* base, Fbx7ShapeWork& work);
    // A weight property of older files, named like the shape, moves to the channel's percentage.
    static void MoveLegacyShapeWeight(FbxDocument* document, FbxShape* shape, FbxBlendShapeChannel* channel,
                                      FbxGeometry* base);
    void FixLayeredTextureAlphas(FbxDocument* document);
    // Layer i of every layered texture takes the "Texture alpha" of its texture i.
    static void CopyLayeredTextureAlphas(FbxDocument* document);
    // Lights and characters of old files, constraint references of old files
    // (reader_characters.cpp).
    // fileVersion is the version of the file read (FBX 6 files take the oldest forms).
    static void UpgradeOldCharactersAndConstraints(FbxScene* scene, int32_t fileVersion);
    // Vertex-cache channel types (reader_deformers.cpp).
    void FixVertexCacheChannelTypes(FbxScene* scene);
    // Root-level nodes named like the scene's producer cameras fold into its camera settings and
    // go, from the scene and the id maps; a root-level camera switcher becomes the settings'
    // switcher (reader_post.cpp).
    void FoldProducerCameras(FbxScene* scene);
    // Producer camera nodes without translation animation take their camera's position.
    static void BindProducerCameraTranslations(FbxScene* scene);
    // Models with attributes but no default index (-1, as older files store it) take their
    // first attribute (reader_driver.cpp).
    static void DefaultToFirstNodeAttribute(FbxScene* scene);
    // Curve nodes that drive exactly one property take their channel kind from it.
    void SetCurveNodeKinds(FbxScene* scene);
    // Visits the media names of the file textures and, in a scene, of the cameras; changes
    // nothing and is always true.
    bool ScanTextureMedia(FbxDocument* document);

    // ---- Shared ----
    FbxFieldStream* Stream() const { return impl_->stream; }
    Fbx7FileReaderImpl& State() { return *impl_; }
    // One progress step with the object's name, when a report is attached and not suspended.
    void ProgressStep(const FbxObject* object);
    // A warning that leaves the read going: code 1 with the message, keeping an earlier code 7.
    void Warn(const char* message);
    bool OptionBool(const char* path, bool defaultValue) const;
    // In every nested document, the document's name and "::" come off its objects' names.
    static void StripDocumentNamespaces(FbxDocument* document);

private:
    bool OpenCommon(int mode, const char* name, FbxStdioFile* file, FbxByteStream* byteStream, void* streamData);
    void MakeStream(bool eightByteHeaders);
    void RunPostReadPasses();

    Fbx7FileReaderImpl* impl_;
};
