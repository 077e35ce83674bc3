#pragma once
// Fbx7FileWriter: writes a document as an FBX 7 file (versions 7100 to 7500), ASCII or binary,
// through one FbxFieldStream. Write prepares the scene for the chosen version, writes the
// header, the documents, references, definitions, objects, connections and takes sections in
// that order, and gives the scene back exactly as it was, also when a section failed.
//
// Methods are split over writer_*.cpp by what they write: driver (creation, Write, WriteAll),
// sections (header, documents, references, definitions, objects, connections), properties
// (templates and "Properties70"), objects (gathering, models, attributes, document-level
// objects, takes, preparation), geometry, layers and attributes (cameras, lights ...).
//
// Object ids are handed out per write in the order objects are first written, 0 being the
// scene's root node; they never depend on memory addresses, so the same scene gives the same
// bytes twice.

#include "fileio/fbx/hidden_properties.h"
#include "fileio/fbx/mesh_polygons.h"
#include "fileio/fbx/object_type_counts.h"
#include "fileio/fbx/stream_writer_base.h"
#include "fileio/fbx/texture_fields.h"
#include "fileio/fbx/v7/object_types.h"
#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "object/property_ref.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class FbxExporter;
class FbxFieldStream;
class FbxScene;
class FbxTimeRange;

// The time span that the "Takes" section gives a stack without a span of its own: the span of
// its keys, else the global settings' span, and [0, 1 s] when that is reversed. Readers take
// such a span back as no span of the stack's own.
FbxTimeRange Fbx7TakeSpanOfKeys(FbxScene* scene, FbxObject* stack);
class FbxSurfaceMaterial;
class FbxGeometryBase;
class FbxGeometry;
class FbxMesh;
class FbxShape;
class FbxNurbs;
class FbxNurbsSurface;
class FbxNurbsCurve;
class FbxTrimNurbsSurface;
class FbxBoundary;
class FbxLine;
class FbxPatch;
class FbxNodeAttribute;
class FbxCamera;
class FbxCameraStereo;
class FbxCameraSwitcher;
class FbxLayerContainer;
class FbxLayerDataArray;
class FbxAffineMatrix44;
class FbxDocumentInfo;
class FbxGlobalSettings;
class FbxThumbnail;
class FbxPose;
class FbxSkin;
class FbxCluster;
class FbxVec4;
class LayerElement;
class FbxMediaClip;
class FbxCharacter;
class FbxCharacterPose;
class FbxConstraint;
class FbxSelectionNode;
class FbxSelectionSet;
struct CharacterLinkRecord;
class FbxAnimCurve;
class FbxContainer;

// Bytes handed to Fbx7FileWriter::WriteBinaryContent in file order.
class Fbx7ByteSource {
public:
    virtual ~Fbx7ByteSource() = default;
    virtual int64_t Size() const = 0;
    // The next piece of at most maxBytes bytes; null (n = 0) at the end or on a read failure.
    virtual const void* Next(int64_t maxBytes, int64_t* n) = 0;
};

// One "ObjectType" entry of the definitions: the FBX type name, the class of the first object
// counted under it, how many objects it counts and how they are written.
struct Fbx7ObjectTypeEntry {
    FbxClassId classId;
    FbxText typeName;
    bool runtimeClassDiffers = false;
    int32_t count = 0;
    bool genericWrite = true;
    bool writeTemplate = true;
};

// The object types of one write, in first-seen order, with an index by exact type name.
using Fbx7ObjectTypeTable = FbxObjectTypeCounts<Fbx7ObjectTypeEntry>;

// Names of one "Embedding" record, compared without regard to letter case.
struct Fbx7EmbeddedNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Fbx7EmbeddedNameSet = std::set<std::string, Fbx7EmbeddedNameLess>;

// One file of the "Embedding" record: where it is, the URL text that named it, and who names it
// (objects in the order first met; for each, the property names and URL indexes).
struct Fbx7EmbeddedFile {
    std::string absolutePath;
    std::string storedUrl;
    std::vector<std::pair<FbxObject*, std::set<std::pair<std::string, int32_t>>>> consumers;
};

class Fbx7FileWriter : public FbxStreamWriterBase {
public:
    // mode: 0 ASCII, 1 binary, 2 binary and encrypted.
    Fbx7FileWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t mode, int32_t writerId);
    ~Fbx7FileWriter() override;

    bool FileCreateOnStream(FbxByteStream* stream, void* streamData) override;
    bool FileCreate(const char* fileName) override;
    void ReadWriteOptions() override {}
    bool Write(FbxDocument* document) override;
    void PrepareScene(FbxScene* scene) override;
    void RestoreScene(FbxScene* scene) override;
    void WritePluginParameters(FbxObject* parameters) override;
    int64_t PluginParametersId(FbxObject* parameters) override;
    bool SupportsStreams() const override { return true; }

    // The sections in order into the open stream, or into the given one.
    bool WriteAll(FbxDocument* document, FbxFieldStream* stream = nullptr) override;

    // Turns on embedding, the collapse of external documents and array compression.
    void SetDefaultWriteOptions();

    int32_t GetFileMode() const { return fileMode_; }

    // The id written for an object in this write (0 for the scene's root node).
    int64_t ObjectId(const FbxObject* object);

    // --- embedded media and external documents (writer_media.cpp)
    // Into the record the caller has begun: the byte count, then a block with one "BinaryData"
    // record of raw values no longer than the stream allows. Sources of 2 GiB or more are
    // refused with a status.
    bool WriteBinaryContent(Fbx7ByteSource& source);
    // One "Content" record with the file's bytes; nothing when it cannot be opened.
    bool WriteFileContent(const char* path);
    // Moves the objects that members instance from documents outside the written one into
    // mirrors of those documents below a sub-document "Externals", so they are written too.
    // RestoreExternals gives each moved object its document back and removes the mirrors.
    bool CollapseExternals(FbxDocument* document);
    void RestoreExternals();
    bool CreateExternalsDocument(FbxDocument* document);
    bool CollapseDocumentExternals(FbxDocument* document);
    bool CollapseReferencedObjects(FbxDocument* document);
    void RelocateObject(FbxObject* object, FbxDocument* target);
    FbxDocument* GetExternalMirror(FbxDocument* outside);
    FbxDocument* ExternalsDocument() const { return externals_; }
    // An "Embedding" record with every file that a file-reference property of the document
    // names (nothing unless embedding is on). The write driver does not call it: embedded media
    // travel inside their own objects.
    bool WriteEmbeddedFiles(FbxDocument* document);
    static void CollectSkippedProperties(const FbxPropertyRef& option, std::set<std::string>& names);
    // The name a file is stored under, below the media folder (never absolute, no "..").
    static FbxText MakeEmbeddedName(const char* storedUrl, const char* mediaFolder, const char* absolutePath);
    static FbxText MakeUniqueEmbeddedName(const char* name, const Fbx7EmbeddedNameSet& used);

private:
    struct HiddenProperty {
        FbxObject* owner;
        FbxText name;
    };
    struct GatheredObject {
        FbxObject* object;
        int32_t depth;
    };
    // The documents being written and all their objects (document by document, each in source
    // order), bucketed by runtime class: gathering a kind then costs its own objects, not a walk
    // of the whole scene. Rebuilt when the connection graph has changed since.
    struct ObjectIndex {
        struct Bucket {
            FbxClassId classId;
            std::vector<int32_t> positions; // into objects, ascending
        };
        FbxDocument* root = nullptr;
        uint64_t epoch = 0;
        std::vector<FbxDocument*> documents;
        std::vector<FbxObject*> objects;
        std::vector<Bucket> buckets;
    };
    // --- driver (writer_driver.cpp)
    bool ChooseVersion(int32_t& version);
    void ApplyCompressionOptions();
    void ReportProgress(const FbxObject* object);

    // --- sections (writer_sections.cpp)
    bool WriteHeader(FbxDocument* document);
    void WriteBanner(const char* title);
    void CollectDocuments(std::vector<FbxDocument*>& list, FbxDocument* document);
    bool WriteDocuments(FbxDocument* document);
    bool WriteDocumentRecord(FbxDocument* document, bool withSceneInfo);
    bool WriteReferences(FbxDocument* document);
    // The documents whose objects members of the written document instance, each with the
    // objects instanced, in the order first met.
    using ReferencedDocuments = std::vector<std::pair<FbxDocument*, std::vector<FbxObject*>>>;
    void CollectReferencedObjects(FbxDocument* document, ReferencedDocuments& out);
    void WriteDocumentPath(FbxDocument* document);
    void CountObjectTypes(FbxDocument* document);
    // The FBX type name a member is counted under in "Definitions" (null when it is not counted).
    const char* CountedTypeName(FbxObject* object) const;
    // A document's members in the order an FBX 7 read of this file creates them, so that loading
    // the file and writing it again reproduces it. Before the objects are written: the document's
    // own objects first, then by type in the reader's type order, within a type by the step that
    // writes them; once they are written, within a type by the place of their records.
    const std::vector<FbxObject*>& Members(FbxDocument* document);
    void OrderMembers(FbxDocument* document);
    int32_t WriteStep(const FbxObject* object, bool sceneSteps) const;
    void ClassifyObjectTypes();
    void WriteDefinitions(FbxDocument* document);
    void WriteObjects(FbxDocument* document);
    bool WriteObjectHeader(FbxObject* object, const char* recordName, const char* subTypeName);
    void WriteConnections(FbxDocument* document);
    bool IsRuntimeState(const FbxObject* object) const;
    // A member of the scene whose record the options keep out (node attributes and weighted
    // maps with "Model" off): neither counted nor connected.
    bool IsKeptOut(const FbxObject* object) const;
    void WriteObjectConnections(FbxDocument* document, FbxObject* object);
    bool WriteObjectConnection(FbxObject* source, FbxObject* destination);
    bool WriteObjectPropertyConnection(FbxDocument* document, FbxObject* source, const FbxPropertyRef& destination);
    bool WritePropertyObjectConnection(const FbxPropertyRef& source, FbxObject* destination);
    bool WritePropertyPropertyConnection(const FbxPropertyRef& source, const FbxPropertyRef& destination);
    void WriteCommentLines(const FbxObject* first, const FbxObject* second);

    // --- properties (writer_properties.cpp)
    void WritePropertyTemplate(const FbxClassId& classId);
    bool WriteObjectProperties(FbxObject* object);
    bool WriteObjectPropertiesReported(FbxObject* object);
    // True when a reader gets the property's value without its "P" record: the type's written
    // template is the object's own class and the value is that class's default, or the template
    // is another class's and holds the same name with the same value, which is also the
    // object's own default (so readers that apply the template by class or by type agree).
    bool OmitsAsTemplateValue(const FbxObject* object, const FbxPropertyRef& property) const
    {
        return OmitsAsTemplateValue(object, property, WrittenTemplateType(object));
    }
    // As above with the object's type entry looked up once for all its properties.
    bool OmitsAsTemplateValue(const FbxObject* object, const FbxPropertyRef& property,
                              const Fbx7ObjectTypeEntry* type) const;
    // The object's type entry when the type's template is written, else null.
    const Fbx7ObjectTypeEntry* WrittenTemplateType(const FbxObject* object) const;
    // With invertRoll a number or bool value is written as FbxCharacter::RollValueForFile gives it.
    void WritePropertyRecord(const FbxPropertyRef& property, bool invertRoll = false);

    // --- objects (writer_objects.cpp)
    static void InsertByDepth(std::vector<GatheredObject>& list, FbxObject* object);
    const ObjectIndex& IndexObjects(FbxDocument* document);
    void CollectObjectsOfClass(FbxDocument* document, const FbxClassId& classId, const FbxObject* except,
                               std::vector<GatheredObject>& list);
    void CollectGenericObjects(FbxDocument* document, std::vector<GatheredObject>& list);
    bool WriteObjectsOfKind(FbxDocument* document, const FbxClassId& classId, fbx7::ObjectKind kind);
    bool WriteObjectOfKind(FbxObject* object, fbx7::ObjectKind kind);
    // Header and "Properties70" under the record name of the class's row.
    bool WriteRowRecord(FbxObject* object);
    void WriteModels(FbxDocument* document);
    bool WriteModel(FbxNode* node);
    bool WriteNodeAttribute(FbxNodeAttribute* attribute);
    void WriteNodeAttributeBody(FbxNodeAttribute* attribute);
    void WriteTypeFlags(const FbxObject* object);
    void WriteAttributeTypeFlags(const FbxNodeAttribute* attribute);
    void WriteGenericObjects(FbxDocument* document);
    bool WriteGenericObject(FbxObject* object);
    void WriteAnimationAndAudioObjects(FbxDocument* document);
    bool WriteCollection(FbxObject* collection);
    bool WriteCollections(FbxDocument* document);
    bool WritePose(FbxPose* pose);
    bool WriteThumbnail(FbxThumbnail* thumbnail);
    bool WriteMaterial(FbxSurfaceMaterial* material);
    void WriteThumbnailBlock(FbxThumbnail* thumbnail);
    void WriteSceneInfo(FbxDocumentInfo* info);
    void WriteGlobalSettings(FbxGlobalSettings* settings);
    void WriteTakes(FbxDocument* document);
    void HideObject(FbxObject* object);

    // --- media and collapse (writer_media.cpp)
    enum : int32_t { kMediaFound = 0, kMediaMissing = 1, kMediaOutside = 2 };
    struct MovedObject {
        FbxObject* object;
        FbxDocument* previous;
    };
    bool WriteMediaClip(FbxMediaClip* clip, const char* recordName);
    // An absolute file name made relative to the folder of the file being written; the given
    // relative name when there is nothing to measure from.
    FbxText RelativeNameForOutput(const FbxText& absolute, const FbxText& relative) const;
    // The folders media may be embedded from: the written file's, the document's, projects.
    void MediaRootFolders(const FbxDocument* document, std::vector<FbxText>& roots);
    // kMediaFound with the file's full path; else the name that was not embedded.
    int32_t FindEmbeddableFile(const FbxMediaClip* clip, FbxText& path);
    // The same for any file an object names, absolute name first, then the relative one.
    int32_t FindEmbeddableFile(const FbxDocument* document, const FbxText& fileName, const FbxText& relativeName,
                               FbxText& path);
    void NoteMediaNotEmbedded(const char* path, bool outside);
    bool CollapseOptionOn() const;
    bool CollapseDocumentExternals(FbxDocument* document, int depth);
    FbxDocument* GetExternalMirror(FbxDocument* outside, int depth);
    void MoveToDocument(FbxObject* object, FbxDocument* target);
    void CollectEmbeddedFiles(FbxObject* collection, const std::set<std::string>& skipped,
                              std::vector<Fbx7EmbeddedFile>& files);
    void WriteConsumers(const Fbx7EmbeddedFile& file);

    // --- geometry (writer_geometry.cpp)
    void WriteVectorArray(const char* name, int32_t count, const FbxVec4* points, const FbxAffineMatrix44& pivot,
                          bool withW);
    void WriteMesh(FbxMesh* mesh);
    void WritePolygonVertexIndex(FbxMesh* mesh);
    void WriteNurbs(FbxNurbs* nurbs);
    void WriteNurbsSurface(FbxNurbsSurface* surface);
    void WriteNurbsCurve(FbxNurbsCurve* curve);
    void WriteTrimNurbsSurface(FbxTrimNurbsSurface* surface);
    void WriteBoundary(FbxBoundary* boundary);
    void WriteLine(FbxLine* line);
    void WritePatch(FbxPatch* patch);

    // --- layers (writer_layers.cpp)
    void WriteGeometryLayers(FbxLayerContainer* geometry);

    // --- record families: each writes one object of its kinds
    // Textures, implementations, binding tables and operators (writer_shading.cpp).
    bool WriteShadingObject(FbxObject* object, fbx7::ObjectKind kind);
    // Texture records of any texture; the file names and media only of file textures.
    bool WriteFileTexture(class FbxTexture* texture);
    bool WriteLayeredTexture(class FbxLayeredTexture* texture);
    bool WriteProceduralTexture(class FbxProceduralTexture* texture);
    bool WriteImplementation(class FbxImplementation* implementation);
    bool WriteBindingTable(class FbxBindingTable* table);
    bool WriteBindingOperator(class FbxBindingOperator* op);
    bool WriteBindingTableBase(class FbxBindingTableBase* table, const char* recordName);
    bool WriteGenericNode(FbxObject* node);

    // Skins, clusters, vertex-cache deformers, poses and caches (writer_deformers.cpp).
    bool WriteDeformerObject(FbxObject* object, fbx7::ObjectKind kind);
    bool WriteSkin(FbxSkin* skin);
    bool WriteCluster(FbxCluster* cluster);
    // Counts and per-source (index, weight) pairs; no "Properties70".
    bool WriteGeometryWeightedMap(FbxObject* map);
    // "Version" 100 and "Properties70" under the record name (vertex-cache deformers, caches).
    bool WriteVersionedRecord(FbxObject* object, const char* recordName);
    // A field of one array of 16 doubles, row by row.
    void WriteMatrixField(const char* name, const double* values);

    // Blend shapes and channels with their shapes (writer_shapes.cpp).
    bool WriteShapeObject(FbxObject* object, fbx7::ObjectKind kind);
    // The body of a shape's "Geometry" record: its offsets from the base geometry.
    void WriteShape(FbxShape* shape);
    // Writes the shape's record as read when it still stands (see FbxShape::StoredForm).
    bool WriteStoredShape(FbxShape* shape, const FbxGeometry* base);
    // FBX 2011: one target of every blend-shape channel of the geometry (FbxSingleTargetShape),
    // inside its record (called at the end of its layers).
    void WriteGeometryShapes(FbxLayerContainer* geometry);
    bool ShapesInsideGeometry();
    void BeginShapeBody(FbxShape* shape);
    void EndShapeBody(FbxShape* shape);
    // FBX 2011 animates a blend shape through a property of its geometry named like the
    // channel's written target: made (with a copy of the channel's curve) for the write and
    // removed after it.
    void ConvertBlendShapesToShapeProperties(FbxScene* scene);
    void RestoreBlendShapeProperties();

    // Characters, control-set plugs, character poses, constraints and selections
    // (writer_characters.cpp).
    bool WriteCharacterObject(FbxObject* object, fbx7::ObjectKind kind);
    bool WriteConstraint(FbxConstraint* constraint);
    // Links are tested against the document: a link is written when its node belongs to it.
    // namesNodes (a pose scene's character): each link names its node, which no connection holds.
    void WriteCharacterBody(FbxCharacter* character, const FbxDocument* document, bool namesNodes = false);
    void WriteCharacterLinkGroup(FbxCharacter* character, int32_t group, const FbxDocument* document, bool namesNodes);
    void WriteCharacterLink(FbxCharacter* character, int32_t linkId, const FbxDocument* document, bool namesNodes);
    bool WriteControlSetPlug(FbxObject* plug);
    bool WriteCharacterPose(FbxCharacterPose* pose);
    void WritePoseScene(FbxCharacterPose* pose);
    [[nodiscard]] bool WriteFbx5PoseScene(FbxScene* poseScene);
    void WritePoseNode(FbxNode* node, FbxNode* parent);
    bool WriteSelectionNode(FbxSelectionNode* node);
    bool WriteSelectionSet(FbxSelectionSet* set);
    // Characters are written without "Version", i.e. with their four roll properties inverted
    // (FbxCharacter::RollValueForFile): true for such a property of a character that does not
    // hold them inverted already. Curves on such a property are written with
    // FbxCharacter::RollKeyForFile (RollBoolKeyForFile for a bool) and its curve node's channel
    // value with RollValueForFile. The scene itself is never changed.
    static bool WritesInvertedRoll(const FbxPropertyRef& property);
    // True when the file (version 7400 or older) connects the property from the property to the
    // object it names: a constraint's reference property ("Constrained Object" ...).
    bool WritesReversedConstraintReference(const FbxPropertyRef& property) const;

    // Animation stacks, layers, curve nodes, curves, audio layers, containers and scene
    // references (writer_animation.cpp).
    bool WriteAnimationObject(FbxObject* object, fbx7::ObjectKind kind);
    // Nothing for a curve without keys. Keys of character rolls that the file holds inverted,
    // and FBX 2011's user tangents, are converted in a private copy only.
    bool WriteAnimationCurve(FbxAnimCurve* curve);
    bool WriteAnimationCurveNode(FbxObject* curveNode);
    bool WriteAnimationStack(FbxObject* stack);
    bool WriteContainer(FbxContainer* container);
    bool WriteSceneReference(FbxObject* reference);

    // --- attributes (writer_attributes.cpp)
    bool WriteCameraBody(FbxCamera* camera);
    bool WriteCameraStereoBody(FbxCameraStereo* camera);
    bool WriteCameraSwitcherBody(FbxCameraSwitcher* switcher);
    bool WriteLightBody();

    FbxExporter* exporter_;
    int32_t fileMode_;
    FbxDocument* document_ = nullptr;
    FbxScene* scene_ = nullptr;
    bool progressSuspended_ = true;
    bool cancelled_ = false;
    Fbx7ObjectTypeTable types_;
    std::unordered_map<const FbxObject*, int64_t> ids_;
    int64_t nextId_ = 1;
    // Preparation, undone by RestoreScene.
    FbxHiddenProperties hiddenProperties_;
    // Polygon groups as layer elements; FBX 2011: layer alphas on the layers' inputs.
    FbxPolygonGroupElements polygonGroups_;
    FbxLayerAlphasOnInputs layerAlphas_;
    std::vector<FbxObject*> hiddenObjects_;
    std::vector<FbxObject*> createdObjects_;
    std::vector<FbxObject*> changedLights_;
    // Characters converted for an FBX 2012 or older file, put back after the write.
    std::vector<FbxCharacter*> legacyCharacters_;
    // Shape properties made on geometries for FBX 2011 (removed after the write), and those that
    // were there already with their former value.
    std::vector<HiddenProperty> addedShapeProperties_;
    std::vector<std::pair<HiddenProperty, double>> changedShapeProperties_;
    // Lights' older angle names made for files up to 2012; one that was there already gets its
    // value back instead of being removed.
    struct LegacyAngle {
        FbxObject* light;
        const char* name;
        bool existed;
        double value;
    };
    std::vector<LegacyAngle> legacyAngles_;
    ObjectIndex objectIndex_;
    // Members(): the rank of each counted type, the place of each object record once written,
    // and the ordered members per document (rebuilt when the connection graph has changed).
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> typeRanks_;
    std::unordered_map<const FbxObject*, int32_t> recordPlaces_;
    std::unordered_map<const FbxDocument*, std::vector<FbxObject*>> members_;
    uint64_t membersEpoch_ = 0;
    bool membersByRecords_ = false;
    // "Model" is off for the scene being written (set by WriteAll).
    bool attributesKeptOut_ = false;
    // Collapse of external references, undone by RestoreExternals.
    FbxDocument* externals_ = nullptr;
    std::vector<MovedObject> moved_;
    std::unordered_map<const FbxObject*, size_t> movedIndex_;
    std::vector<std::pair<FbxDocument*, FbxDocument*>> mirrors_;
    // Instanced object -> the name it is listed under in "References", for one write.
    std::unordered_map<const FbxObject*, FbxText> referenceNames_;
};
