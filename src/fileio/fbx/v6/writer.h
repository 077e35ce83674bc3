#pragma once
// Fbx6FileWriter: writes a document as an FBX 6.1 file (file version 6100), ASCII, binary or
// encrypted binary, through one FbxFieldStream with 32-bit record headers. Write prepares the
// scene, writes the document description, references, definitions, objects, connections,
// takes and version-5 sections in that order (a binary file of a scene then gets the appended
// "Summary"), and gives the scene back exactly as it was, also when a section failed part way.
//
// Methods are split over writer_*.cpp by what they write: driver (creation, Write, WriteAll,
// nested documents), prepare (scene preparation and restoring), sections (description,
// references, definitions), properties (templates, "Properties60" blocks and "Property"
// records), objects (the "Objects" section, its dispatch rows, models), document
// (document-level records), summary, connections, and support (look-ups shared by the
// families).
//
// FBX 6 names objects instead of numbering them: every record refers to an object by its class
// prefix and name ("Model::Cube").

#include "fileio/fbx/hidden_properties.h"
#include "fileio/fbx/material_layers.h"
#include "fileio/fbx/mesh_polygons.h"
#include "fileio/fbx/object_type_counts.h"
#include "fileio/fbx/stream_writer_base.h"
#include "fileio/fbx/texture_fields.h"
#include "foundation/byte_buffer.h"
#include "foundation/memory.h"
#include "foundation/text.h"
#include "foundation/vector.h"
#include "object/class_id.h"
#include "object/property_ref.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FbxAnimLayer;
class FbxAnimStack;
class FbxBoundary;
class FbxCamera;
class FbxCharacterPose;
class FbxCameraStereo;
class FbxCameraSwitcher;
class FbxDocument;
class FbxExporter;
class FbxFieldStream;
class FbxGeometry;
class FbxMesh;
class FbxNode;
class FbxNodeAttribute;
class FbxNurbs;
class FbxNurbsCurve;
class FbxNurbsSurface;
class FbxPatch;
class FbxScene;
class FbxThumbnail;
class FbxSubDiv;
class FbxTrimNurbsSurface;
// Layer elements and shapes (writer_layers.cpp, writer_shapes.cpp).
class FbxLayerContainer;
class FbxShape;
// Video, binding and implementation records (writer_media.cpp).
class FbxBindingTableBase;
class FbxVideo;
// Materials and textures (writer_materials.cpp).
class FbxFileTexture;
class FbxLayeredTexture;
class FbxSurfaceMaterial;
// Deformers, weighted maps, constraints, characters and poses (writer_deformers.cpp).
class FbxCharacter;
class FbxCluster;
class FbxConstraint;
class FbxGeometryWeightedMap;
class FbxPose;
struct CharacterLinkRecord;
// Scene preparation (writer_prepare.cpp).
class LayerElement;

// True when the name holds ":" followed by one of the leaf roll names ("LeafLeftUpLegRoll1" to
// "LeafRightForeArmRoll5").
bool HasLeafRollName(const char* name);

// ---- Writer support shared by the record families (writer_support.cpp) ----------------------

// A geometry attribute that FBX 6 writes as a record of its own: an FbxGeometry node attribute
// that is neither a mesh, a patch nor an FbxNurbs (so NURBS surfaces and curves are). False for
// null.
bool IsOtherGeometry(const FbxObject* object);
// False only for a node attribute that has a node and is not other geometry: such attributes
// live inside their node's "Model" record.
bool IsWrittenAsOwnObject(const FbxObject* object);
// The n-th FbxNode destination of the object; null when there is none.
FbxNode* NodeDestinationAt(const FbxObject* object, int32_t n);
int32_t SceneBlendShapeCount(const FbxScene* scene);
int32_t DocumentNodeAttributeCount(const FbxDocument* document);
// The n-th source property of the object's root property; invalid when there is none.
FbxPropertyRef RootSourcePropertyAt(const FbxObject* object, int32_t n);
// -1, 0 or 1 as a is below, equal to or above b.
int32_t CompareDepthKeys(int32_t a, int32_t b);
// Sorted so that every instance source comes before the objects instancing it.
void SortByInstanceDepth(std::vector<FbxObject*>& objects);

// ---- Layer elements and shapes (writer_layers.cpp, writer_shapes.cpp) ----
// The texture's position among the FbxTexture sources of the node, in connection order; -1
// when it is not one of them (or either is null).
int32_t TextureIndexOnNode(const FbxNode* node, const FbxObject* texture);
// Appends, in increasing order, every index whose X, Y or Z differs between the two arrays
// (exact comparison, NaN always differs); W is not compared.
using Fbx6IndexList = std::vector<int32_t, FbxHandlerAllocator<int32_t>>;
void CollectChangedControlPoints(const FbxVec4* base, const FbxVec4* shape, int32_t count, Fbx6IndexList& list);

// One "ObjectType" entry of the definitions.
struct Fbx6DefinitionEntry {
    FbxText typeName;
    FbxClassId classId;
    int32_t count = 0;
    bool runtimeClassDiffers = false;
    // Written by the generic pass (header and properties only).
    bool generic = true;
};

// The object types of one write, in the order the definitions list them.
class Fbx6DefinitionList : public FbxObjectTypeCounts<Fbx6DefinitionEntry> {
public:
    // "Model", "Material", "Texture", "Video" first; "Constraint", "TimelineX", "TimelineXTrack",
    // "Clip", "Folder" last; the rest in first-seen order.
    void Reorder();
};

class Fbx6FileWriter;

// One step of the "Objects" section: which objects it takes and how each is written. Family
// writers plug in by naming their method in the row.
struct Fbx6ObjectStep {
    using Pass = void (Fbx6FileWriter::*)(FbxDocument* document, const Fbx6ObjectStep& step);
    using Write = bool (Fbx6FileWriter::*)(FbxObject* object, const Fbx6ObjectStep& step);
    Pass pass;                  // walks the document and calls write per object
    const FbxClassId* classId;  // objects of this class (and derived ones); null for special passes
    const char* recordName;     // the object record's name
    uint32_t flags;             // Fbx6FileWriter::kStep*
    Write write;                // the family writer of one object
};

class Fbx6FileWriter : public FbxStreamWriterBase {
public:
    enum FileType : int32_t { kAscii = 0, kBinary = 1, kEncrypted = 2 };
    // Step flags of the "Objects" rows.
    static constexpr uint32_t kStepDepthOrder = 0x1;       // instance sources first
    static constexpr uint32_t kStepModelOption = 0x2;      // only with "Export|AdvOptGrp|Fbx|Model"
    static constexpr uint32_t kStepCharacterOption = 0x4;  // only with "Export|AdvOptGrp|Fbx|Character"
    static constexpr uint32_t kStepExactClass = 0x8;       // the class itself, no derived class

    Fbx6FileWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t writerId, FbxReturnStatus& status);
    ~Fbx6FileWriter() override;

    void SetFileType(int32_t type) { fileType_ = type; }
    int32_t GetFileType() const { return fileType_; }

    bool FileCreateOnStream(FbxByteStream* stream, void* streamData) override;
    bool FileCreate(const char* fileName) override;
    void ReadWriteOptions() override {}
    bool Write(FbxDocument* document) override;
    void PrepareScene(FbxScene* scene) override;
    void RestoreScene(FbxScene* scene) override;
    void WritePluginParameters(FbxObject* parameters) override;
    bool SupportsStreams() const override { return true; }

    // The sections in order into the open stream, or into the given one (then without the end
    // of the main section and without "Summary").
    bool WriteAll(FbxDocument* document, FbxFieldStream* stream = nullptr) override;

    // Progress step, then the property block.
    bool WriteObjectPropertiesReported(FbxObject* object);
    // The property block of the object (and, for a node, of its attribute written inside it).
    bool WriteObjectProperties(FbxObject* object);
    // The record of an object: name with prefix, sub-type, and "ReferenceTo" for an instance
    // whose source is listed in the references. The caller opens the block.
    bool WriteObjectHeader(FbxObject* object, const char* recordName);
    // True when the version name asked for property templates and "Properties70" blocks.
    bool UsesTemplates() const { return templates_; }
    bool IsAnimatedInLayer(const FbxObject* object, FbxAnimLayer* layer) const;

    // ---- Layer elements, layers, shapes (writer_layers.cpp, writer_shapes.cpp) ----
    // The layer part of a geometry at the current nesting level: "GeometryVersion", the element
    // records, the "Layer" records and the "Shape" records of its blend shapes.
    void WriteGeometryLayers(FbxLayerContainer* geometry);
    // One "Shape" record: the points (and normals) where the shape differs from its base.
    void WriteShape(FbxShape* shape, const char* recordName, FbxGeometry* base);
    // The node whose "Model" record is being written (material and texture elements index into
    // its materials and textures); null elsewhere. The model writer sets it around the record.
    void SetCurrentNode(FbxNode* node) { currentNode_ = node; }
    FbxNode* GetCurrentNode() const { return currentNode_; }

    // ---- Takes and animation (writer_takes.cpp) ----
    // One "Take" per selected stack other than "Default"; a stack that cannot be found or has
    // no layer is left out with a note in the status, and the other takes are written.
    bool WriteTakes(FbxDocument* document);
    // The take's "TimeWarps" block; its warps stay in the process-wide table until the take ends.
    bool WriteTakeTimeWarps(FbxScene* scene, FbxAnimStack* stack);
    bool WriteModelsAnimation(FbxScene* scene, FbxAnimLayer* layer);
    // The object's "Channel" records of the layer.
    bool WriteObjectAnimation(FbxObject* object, FbxAnimLayer* layer);

private:
    struct FlattenedObject {
        FbxObject* object;
        FbxDocument* nested;
        FbxText oldName;
        FbxText oldInitialName;
        FbxText newName;
        bool addedToTop = false;
    };
    struct RenamedObject {
        FbxObject* object;
        FbxText name;
        FbxText initialName;
    };
    // A light's angle under its older name, made for the write.
    struct LegacyAngle {
        FbxObject* light;
        const char* name;
        bool existed;
        double value;
        int32_t inheritType;
    };
    struct SavedFlags {
        FbxObject* object;
        uint32_t flags;
    };

    // --- driver (writer_driver.cpp)
    void ReportProgress(const FbxObject* object);
    // Moves the objects of nested documents into the written one under qualified names.
    void FlattenSubDocuments(FbxDocument* document, std::vector<FlattenedObject>& list, bool top,
                             std::unordered_set<const FbxDocument*>& seen, int depth);
    void RestoreSubDocuments(FbxDocument* document);

    // --- sections (writer_sections.cpp)
    void WriteBanner(const char* title);
    bool WriteDocumentDescription(FbxDocument* document);
    bool WriteReferences(FbxDocument* document);
    void WriteDocumentChain(FbxDocument* document);
    void CollectDefinitions(FbxDocument* document);
    void MarkGenericTypes();
    void WriteDefinitions(FbxDocument* document);
    void WritePropertyTemplate(const FbxClassId& classId, FbxDocument* document, bool& nodeAttributesDone);
    void WriteVersion5Frame();

    // --- properties (writer_properties.cpp)
    void WriteProperty(const FbxPropertyRef& property, bool nodeAttribute);

    // --- objects (writer_objects.cpp)
    // The dispatch rows of the "Objects" section, in file order.
    static const Fbx6ObjectStep kSceneSteps[];
    static const Fbx6ObjectStep kDocumentSteps[];
    void WriteObjects(FbxDocument* document);
    void RunSteps(FbxDocument* document, const Fbx6ObjectStep* steps, size_t count);
    // Passes of the dispatch rows.
    void PassObjectsOfClass(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassPluginParameters(FbxDocument* document, const Fbx6ObjectStep& step);
    void WriteSceneModels(FbxDocument* document, const Fbx6ObjectStep& step);
    void WriteDocumentModels(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassNodeAttributes(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassSceneInfo(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassConstraints(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassGlobalSettings(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassNestedDocuments(FbxDocument* document, const Fbx6ObjectStep& step);
    void PassGenericObjects(FbxDocument* document, const Fbx6ObjectStep& step);
    // Family writers of one object. The families that have no records of their own yet write
    // the header and the property block only.
    bool WritePropertiesRecord(FbxObject* object, const Fbx6ObjectStep& step);
    // The same with "Version" 100 first (generic nodes, vertex-cache deformers).
    bool WriteVersionedPropertiesRecord(FbxObject* object, const Fbx6ObjectStep& step);
    // A character pose: its header and the "PoseScene" block holding the pose scene as a
    // nested FBX 5 record set (writer_pose_scenes.cpp). A failed nested write fails the file.
    bool WriteCharacterPose(FbxObject* object, const Fbx6ObjectStep& step);
    bool WritePoseScene(FbxCharacterPose* pose);
    // Header and an empty block: records whose family writes no property block.
    bool WriteHeaderRecord(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteModel(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteNodeAttribute(FbxObject* object, const Fbx6ObjectStep& step);
    // The records of a node attribute after its property block (writer_models.cpp).
    void WriteNodeAttributeContents(FbxNodeAttribute* attribute);
    void WriteModelContents(FbxNode* node);
    // Objects are written once per section whichever rows take them.
    bool FirstWrite(const FbxObject* object);

    // Preparation (writer_prepare.cpp).
    void KeepOutOfWrite(FbxObject* object);
    void RenameForWrite(FbxObject* object, const FbxText& name);
    void NameUnnamedObjects(FbxScene* scene);
    void AddLegacyLightAngles(FbxObject* light, const std::vector<FbxAnimLayer*>& layers);
    void HideUnsupportedProperties(FbxScene* scene, int32_t version);
    // Unique names and no second "Scene" for the write; undone by RestoreScene.
    void EncodeNamesForWrite(FbxScene* scene, const std::vector<FbxObject*>& members);
    // Blend-shape weights as properties of their geometry named like the shapes, animated in
    // the first layer of the first stack; removed again after the write.
    void AddShapeWeightProperties(FbxScene* scene);
    void RemoveShapeWeightProperties();
    void KeepOutLeafRollMarkers(const std::vector<FbxObject*>& members);
    void KeepOutCaches(const std::vector<FbxObject*>& members);
    // FBX 6 connects a constraint's driven objects from the property to the object.
    void ReverseConstraintLinks(const std::vector<FbxObject*>& members);
    void RestoreConstraintLinks();
    void HideCharacterProperties(FbxObject* character);
    // Materials and textures into layer elements for the write, and exactly back.
    void ConvertMaterialsToLayers(FbxScene* scene);
    void RestoreMaterials();
    void SaveNodeShading(const std::vector<FbxObject*>& members);
    void RestoreNodeShading();
    // The write's material and texture passes free the elements of geometries without a node
    // and turn Direct material elements into IndexToDirect ones. Both are undone after the
    // write: the loose elements are out of their layers meanwhile, the direct ones get their
    // reference mode and indexes back.
    struct MaterialPassState {
        struct Loose {
            FbxLayerContainer* geometry;
            int32_t layer;
            int32_t kind;
            LayerElement* element;
        };
        struct Direct {
            LayerElement* element;
            std::vector<int32_t> indexes;
        };
        std::vector<Loose> loose;
        std::vector<Direct> direct;
    };
    static void SaveBeforeMaterialPasses(FbxScene* scene, MaterialPassState& state);
    static void RestoreAfterMaterialPasses(const MaterialPassState& state);

    // --- models and node attributes (writer_models.cpp)
    bool WriteContainer(FbxObject* object, const Fbx6ObjectStep& step);
    // One "TypeFlags" record with the object's flags (no value when it has none).
    void WriteTypeFlags(const FbxObject* object);
    void WriteShading(const FbxNode* node);
    void WriteCulling(const FbxNode* node);
    // False, writing nothing, for a camera without a node.
    bool WriteCameraContents(FbxCamera* camera);
    bool WriteStereoCameraContents(FbxCameraStereo* camera);
    // A record holding the content of the named file (absolute name first, then the relative
    // one) when the embedding option is on and the stream is binary; only a file inside the
    // document's folders is copied, else the record stays empty. Nothing when the option is off.
    // Bytes kept in memory (a read file carried them, no folder could take them) are embedded
    // in place of any file.
    void WriteEmbeddedFileRecord(const char* recordName, const FbxDocument* document, const FbxText& fileName,
                                 const FbxText& relativeName, const FbxByteBuffer* kept = nullptr);
    bool WriteCameraSwitcherContents(FbxCameraSwitcher* switcher);
    bool WriteLightContents();
    // The shape records of a geometry attribute; the geometry family writes them.
    void WriteModelGeometry(FbxNodeAttribute* geometry);

    // --- document-level records (writer_document.cpp)
    bool WriteSubDocument(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteCollection(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteSelectionNode(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteSelectionSet(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteSceneInfo(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteGlobalSettings(FbxObject* object, const Fbx6ObjectStep& step);
    // A thumbnail block with its property block; nothing for a size code of 0.
    bool WriteThumbnailBlock(FbxThumbnail* thumbnail);

    // --- summary (writer_summary.cpp)
    // The "Summary" section appended after the closed main section of a binary file; false,
    // with nothing written, when the stream takes no appended section (ASCII).
    bool WriteSummary(FbxScene* scene, int32_t mediaCount);
    // --- geometry (writer_geometry.cpp): the shape fields of a geometry at the current level
    // of its record. Each answers false, having written nothing, when the geometry has nothing
    // to write (no control points; a trimmed surface or boundary without curves).
    // By attribute type; false for any other attribute.
    bool WriteGeometry(FbxNodeAttribute* attribute);
    bool WriteMesh(FbxMesh* mesh);
    void WriteMeshSmoothness(FbxMesh* mesh);
    bool WriteNurbs(FbxNurbs* nurbs);
    bool WriteNurbsSurface(FbxNurbsSurface* surface);
    bool WritePatch(FbxPatch* patch);
    bool WriteNurbsCurve(FbxNurbsCurve* curve);
    bool WriteTrimNurbsSurface(FbxTrimNurbsSurface* surface);
    bool WriteBoundary(FbxBoundary* boundary);
    bool WriteSubDiv(FbxSubDiv* subdiv);

    // --- connections (writer_connections.cpp)
    void WriteConnections(FbxDocument* document);
    void WriteObjectConnections(FbxDocument* document, FbxObject* object);
    bool WriteConnectOO(FbxDocument* document, FbxObject* source, FbxObject* destination);
    bool WriteConnectOP(FbxDocument* document, FbxObject* source, const FbxPropertyRef& destination);
    bool WriteConnectPO(const FbxPropertyRef& source, FbxObject* destination);
    bool WriteConnectPP(const FbxPropertyRef& source, const FbxPropertyRef& destination);
    bool WriteConnectOD(FbxDocument* document, FbxObject* object, FbxDocument* nested);
    bool IsRuntimeState(const FbxObject* object) const;

    // --- video, thumbnail, cache, binding and implementation records (writer_media.cpp)
    // The videos of the document, instance sources first; embedding is decided once for all.
    void WriteVideos(FbxDocument* document, const Fbx6ObjectStep& step);
    // The body of one "Video" record. False when embedding was asked for and no file could be
    // embedded, else the embedding's result.
    bool WriteVideo(FbxVideo* video, const FbxText& fileName, bool embed);
    // Nothing (false) for a thumbnail without size.
    bool WriteThumbnail(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteCache(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteImplementation(FbxObject* object, const Fbx6ObjectStep& step);
    // True unless a described file could not be embedded.
    bool WriteBindingTable(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteBindingOperator(FbxObject* object, const Fbx6ObjectStep& step);
    // Header, "Version" 100 and the property block.
    bool WriteVersionedPropertiesRecord(FbxObject* object, const char* recordName);
    // One "Entry" per binding entry.
    void WriteBindingEntries(const FbxBindingTableBase* table);
    // The path relative to the written file's folder; fallback when there is nothing to measure
    // from (a relative path, or a stream without a file).
    FbxText RelativeToWrittenFile(const FbxText& path, const FbxText& fallback) const;
    // Adds the path to the user notification's entry for media that could not be embedded.
    void NoteNotEmbedded(const FbxDocument* document, const FbxText& path);
    // For a binary write that embeds: a video for each file texture and light gobo that names
    // a file and has none, so that its bytes are carried (a name a read file only gave stays a
    // name). RemoveMadeVideos takes them away after the write and gives the textures and
    // lights their names back.
    void MakeMissingVideos(FbxDocument* document);
    void RemoveMadeVideos();
    // --- materials, textures and layered textures (writer_materials.cpp)
    // Row writers: the whole record of a surface material; of a file or layered texture
    // (nothing for any other texture).
    bool WriteMaterialRecord(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteTextureRecord(FbxObject* object, const Fbx6ObjectStep& step);
    // The material's fields from "Version" to the end of its property block, with the older
    // single-property colour channels in the block.
    bool WriteMaterial(FbxSurfaceMaterial* material);
    bool WriteFileTexture(FbxFileTexture* texture);
    bool WriteLayeredTexture(FbxLayeredTexture* texture);

    // --- deformers, weighted maps, constraints, characters, control-set plugs, poses
    //     (writer_deformers.cpp)
    // Row writers of one object.
    bool WriteSkin(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteCluster(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteGeometryWeightedMap(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteConstraintRecord(FbxObject* object, const Fbx6ObjectStep& step);
    bool WriteControlSetPlug(FbxObject* object, const Fbx6ObjectStep& step);
    bool WritePose(FbxObject* object, const Fbx6ObjectStep& step);
    // Passes: the scene's control-set plugs and poses in member order.
    void WriteControlSetPlugs(FbxDocument* document, const Fbx6ObjectStep& step);
    void WritePoses(FbxDocument* document, const Fbx6ObjectStep& step);
    bool WriteClusterContents(FbxCluster* cluster);
    void WriteGeometryWeightedMapContents(FbxGeometryWeightedMap* map);
    // One whole "Constraint" record; a character's links count when their node is in scene.
    bool WriteConstraint(FbxConstraint* constraint, FbxDocument* scene);
    void WriteCharacterLinkGroup(FbxCharacter* character, int32_t group, const FbxDocument* scene);
    void WriteCharacterLink(FbxCharacter* character, int32_t linkId, const FbxDocument* scene);
    void WritePoseNodes(FbxPose* pose);

    FbxExporter* exporter_;
    FbxDocument* document_ = nullptr;
    FbxScene* scene_ = nullptr;
    int32_t fileType_ = kBinary;
    bool templates_ = false;
    bool progressOff_ = true;
    std::vector<FlattenedObject> flattened_;
    // Videos made for one write, with the names their texture or light had before.
    struct MadeVideo {
        FbxVideo* video;
        FbxObject* owner;
        FbxText fileName;
        FbxText relativeFileName;
        FbxText mediaName;
    };
    std::vector<MadeVideo> madeVideos_;
    std::unordered_set<const FbxVideo*> madeVideoSet_;
    // Instanced object -> the name it is listed under in "References", for one write.
    std::unordered_map<const FbxObject*, FbxText> references_;
    Fbx6DefinitionList definitions_;
    std::unordered_set<const FbxObject*> written_;
    // Preparation, undone by RestoreScene whatever happened in between.
    std::vector<SavedFlags> savedFlags_;
    FbxHiddenProperties hiddenProperties_;
    std::vector<FbxObject*> changedLights_;
    std::vector<RenamedObject> renamed_;
    std::vector<LegacyAngle> legacyAngles_;
    // More of the preparation (writer_prepare.cpp).
    struct ShapeWeight {
        FbxObject* geometry;
        FbxText name;
        bool existed;
        double value;
    };
    struct ReversedLink {
        FbxObject* constraint;
        FbxText property;
        FbxObject* object;
        std::vector<FbxObject*> destinations;
        std::vector<FbxPropertyRef> destinationProperties;
        int32_t inheritType;
    };
    std::vector<FbxObject*> createdObjects_;
    std::vector<ShapeWeight> shapeWeights_;
    std::vector<ReversedLink> reversedLinks_;
    std::vector<FbxObject*> legacyCharacters_;
    // The layer slots, material lists and channel textures as they were before the material
    // conversion.
    FbxMaterialLayerWrite materialLayers_;
    // Polygon groups as layer elements, layer alphas on the layers' inputs, for the write.
    FbxPolygonGroupElements polygonGroups_;
    FbxLayerAlphasOnInputs layerAlphas_;
    // Each node's materials and textures before the write: the write connects those that layer
    // elements name to the node.
    struct NodeShading {
        FbxObject* node;
        std::vector<FbxObject*> sources;
    };
    std::vector<NodeShading> nodeShading_;
    // The node whose "Model" record is being written while its attribute's records are; null
    // otherwise (geometry layers read it).
    FbxNode* currentNode_ = nullptr;

    // ---- Takes (writer_takes.cpp): the time warps of the take being written ----
    class TimeWarpScope;
    TimeWarpScope* takeWarps_ = nullptr;
};
