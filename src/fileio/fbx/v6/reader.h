#pragma once
// Fbx6FileReader: reads FBX files of major version 6 (binary or ASCII, 4-byte record headers)
// into a document or scene. The methods are split over reader_*.cpp by what they read: opening,
// the read driver and its post-read passes (reader_driver.cpp), what is read at open time
// (summary, definition counts, takes, early global settings: reader_sections.cpp), the
// document-level sections (references, definitions, scene information, switcher:
// reader_document.cpp), the media file-name pass (reader_media.cpp), and the object records,
// connections, property blocks, templates and renaming (reader_objects.cpp and the files beside
// it).
//
// Everything read from the file is untrusted: counts only bound loops over records that are
// present, and sizes are checked against the bytes really there before anything is allocated.

#include "fileio/fbx/v6/reader_state.h"
#include "foundation/time.h"
#include "io/reader_base.h"
#include "object/class_id.h"
#include "object/value_type.h"

#include <cstdint>

class FbxBoundary;
class FbxCameraSwitcher;
class FbxNode;
class FbxNodeAttribute;
class FbxDocumentInfo;
class FbxGeometry;
class FbxGlobalSettings;
class FbxMesh;
class FbxNurbs;
class FbxNurbsCurve;
class FbxNurbsSurface;
class FbxPatch;
class FbxSubDiv;
class FbxTrimNurbsSurface;
class FbxScene;
class FbxSceneCameraSettings;
class FbxThumbnail;
class FbxPropertyRef;
// Layer elements, shapes, selections (reader_layers.cpp, reader_shapes.cpp, reader_selections.cpp).
class FbxGeometry;
class FbxGeometryBase;
class FbxShape;
// Materials (reader_materials.cpp).
class FbxSurfaceMaterial;
// Takes (reader_takes.cpp).
class CurveNode;
class FbxAnimCurveNode;
class FbxAnimStack;
struct FbxTimeWarpSet;
class FbxTakeFiles;
class FbxTakeStacks;
// Deformers, constraints, characters and poses (reader_deformers.cpp).
class FbxCharacter;
class FbxCluster;
class FbxPose;
struct CharacterLinkRecord;

class Fbx6FileReader : public FbxReaderBase {
public:
    Fbx6FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status);
    ~Fbx6FileReader() override;

    // ---- Reader base (reader_driver.cpp) ----
    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    bool FileOpenFromFile(FbxStdioFile* file) override;
    // Bit 0: read the global settings while opening; bit 1: read the definition counts and the
    // summary (the default).
    bool FileOpenWithFlags(const char* fileName, uint32_t flags) override;
    // The flags the next plain open uses; a version probe clears both so that it reads the
    // header only.
    void SetOpenFlags(uint32_t flags);
    bool FileOpenFromStream(FbxByteStream* stream, void* streamData) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    // The open-time read (take list and summary) on the reader's own stream.
    bool ReadOptions(bool parse) override;
    // The importer's read entry: plug-in hooks around Read(document, nullptr).
    bool Read(FbxDocument* document) override;
    bool GetAxisInfo(FbxAxes* axes, FbxUnit* unit) override;
    bool GetStatistics(FbxIOStatistics* statistics) override;
    // The time mode of the global settings read at open; false when none was read.
    bool GetFrameRate(int32_t& timeMode) override;
    FbxDocumentInfo* GetSceneInfo() override;
    FbxDynArray<FbxTakeRecord*>* GetTakeInfo() override;
    void SetProgress(FbxProgressInfo* progress) override;
    void SetMediaFolder(const char* folder) override;
    bool SupportsStreams() const override { return true; }

    // ---- Driver (reader_driver.cpp) ----
    // The open-time read on the given stream or the reader's own.
    bool ReadFileInfoFromStream(FbxFieldStream* stream, bool parse);
    // The whole read; a given stream replaces the reader's own for the call. The password is
    // checked on either.
    bool Read(FbxDocument* document, FbxFieldStream* stream);
    // One progress step unless paused, then the current record's property block ('N' refused).
    bool ReadObjectPropertyBlock(FbxObject* object);

    // ---- Open-time reading (reader_sections.cpp) ----
    void ReadGlobalSettingsEarly();
    void ReadDefinitions();
    // True when an appended section holds a "Summary" that was read; its index in section.
    bool ReadSummary(int32_t& section);
    void ReadContentCounts();
    void ReadTakeInfo();
    // False (with the status cleared) when the stream takes no appended section.
    bool AppendSummary();
    // Also used by the object dispatch for the "GlobalSettings" record.
    bool ReadGlobalSettings(FbxGlobalSettings* settings);

    // ---- Document level (reader_document.cpp) ----
    bool ReadReferences(FbxDocument* document, ExternalReferenceList& references);
    bool ReadObjectDefinitions(FbxDocument* document, FbxDynArray<FbxText>& types);
    // A "UserData" scene information of the current record; null for any other type.
    FbxDocumentInfo* ReadSceneInfo(const char* type);
    // The "SceneInfo" record of the current block; null when there is none.
    FbxDocumentInfo* ReadSceneInfoField();
    // The "Thumbnail" record of the current block; null when absent or unusable.
    FbxThumbnail* ReadThumbnail();
    void ReadSwitcherSection(FbxScene* scene);
    void ReadCameraSwitcherNames(FbxCameraSwitcher* switcher);
    void RemapCameraSwitcherIndices(FbxScene* scene);
    void WriteSceneInfo(FbxDocumentInfo* info);
    void WriteThumbnail(FbxThumbnail* thumbnail);

    // ---- Media file names (reader_media.cpp) ----
    bool ResolveMediaFileNames(FbxDocument* document);

    // ---- Object records, connections, property blocks, templates, renaming ----
    // (reader_objects.cpp, reader_connections.cpp, reader_properties.cpp, reader_templates.cpp,
    // reader_renaming.cpp)
    bool ReadObjects(FbxDocument* document, FbxDynArray<FbxText>& types, ExternalReferenceList& references);
    bool ReadConnections(FbxDocument* document);
    // False only when the current record has no property block.
    bool ReadPropertyBlock(FbxObject* object, FbxFieldStream* stream, bool allowN);
    // One progress step unless paused, then ReadPropertyBlock.
    bool ReadObjectProperties(FbxObject* object, FbxFieldStream* stream, bool allowN);
    FbxObject* CreateObjectFromTemplate(const FbxClassId& classId, const char* name, FbxObject* referenced,
                                        const char* className);
    bool ApplyPropertyTemplate(FbxObject* object);
    void DestroyTemplateObjects();
    // Names encoded by the writer's renaming strategy go back to the scene's own.
    bool DecodeSceneNames(FbxScene* scene);

    // ---- Object records, connections, property blocks and templates (the second half:
    //      reader_objects.cpp, reader_connections.cpp, reader_properties.cpp,
    //      reader_templates.cpp) ----
    // What an object record says, for its family reader.
    struct ObjectRecord {
        FbxDocument* document = nullptr;
        const char* type = "";
        const char* subType = "";
        const char* name = "";          // after the first "::"
        const char* qualifiedName = ""; // as the file writes it
        FbxObject* referenced = nullptr;
        ExternalReferenceList* references = nullptr;
    };
    // A family reader: reads the record's block (entered) into the object made for it; false
    // when the object is unusable.
    using FamilyReadProc = bool (Fbx6FileReader::*)(FbxObject* object, const ObjectRecord& record);

    // One record of "Objects", its block entered: creates, reads, registers and links the object.
    bool ReadObject(const ObjectRecord& record);
    // Where older files connect to a node what belongs to its first attribute (a deformer, a
    // weighted map, a texture of a light or camera): destination becomes that attribute, or
    // null when the node has none.
    void RedirectToNodeAttribute(FbxObject* source, FbxObject*& destination);
    // The object registered under the qualified name, or null.
    FbxObject* FindObjectByName(const char* qualifiedName) const;
    // Registers the object under the qualified name; an existing entry keeps its object.
    void RegisterObjectName(const char* qualifiedName, FbxObject* object);
    // A plug-in's parameters are one property block ('N' records refused).
    void ReadPluginParameters(FbxObject* parameters) override;
    // Records whose family has nothing beyond its property block (among them node attributes,
    // generic objects, stacks and layers) are read as their properties only.
    bool ReadPropertiesOnly(FbxObject* object, const ObjectRecord& record);
    // A selection node: its property block, then its in-set flag and index lists (the node it
    // selects comes from the connections).
    bool ReadSelectionNode(FbxObject* object, const ObjectRecord& record);
    void ReadPropertyRecord(FbxObject* object, FbxFieldStream& stream, bool seventy, bool allowN);
    void ReadPropertyLimits(const FbxPropertyRef& property, FbxValueType code, int32_t enumValue,
                            FbxFieldStream& stream);
    void ReadBlobValue(const FbxPropertyRef& property, FbxFieldStream& stream, int32_t size);
    // Leaves "values do not fit" for the named property in the status (unless a failure is
    // already there) and marks the record as the failure location.
    void ReportBadPropertyValues(const FbxText& name, FbxFieldStream& stream);
    // Leaves a refused connection's message in the status unless a failure is already there.
    void ReportRefusedConnection(const char* message);
    // What each template gives its class's objects, worked out on first use instead of once
    // per object; emptied with the templates.
    FbxTemplatePlans templatePlans_;

    // ---- Geometry fields (reader_geometry.cpp) ----
    // The "Geometry" rows' reader: the property block and the shape fields of the object.
    bool ReadGeometryObject(FbxObject* object, const ObjectRecord& record);
    // Each reads the fields of its geometry in the current block; problems in the data go to
    // the status (code 1) and make the result false, and the read goes on with the next field.
    bool ReadMesh(FbxMesh* mesh);
    void ReadMeshSmoothness(FbxMesh* mesh);
    bool ReadNurbs(FbxNurbs* nurbs);
    bool ReadNurbsSurface(FbxNurbsSurface* surface);
    bool ReadPatch(FbxPatch* patch);
    bool ReadNurbsCurve(FbxNurbsCurve* curve);
    bool ReadTrimNurbsSurface(FbxTrimNurbsSurface* surface);
    bool ReadBoundary(FbxBoundary* boundary);
    bool ReadSubDiv(FbxSubDiv* subdiv);
    // Layers, links and shapes of a geometry block.
    bool ReadGeometryLayerPart(FbxGeometry* geometry);
    // Leaves the message with code 1 in the status unless a failure is already there.
    void ReportGeometryProblem(const char* message);

    // ---- Models and node attributes (reader_models.cpp) ----
    // The block of a "Model" record: the node's fields, its attribute, its properties.
    bool ReadModel(FbxObject* object, const ObjectRecord& record);
    // Finds or makes the node's attribute; allowN tells whether the property block's 'N'
    // records are read (onto that attribute).
    bool ReadModelNodeAttribute(FbxNode* node, const char* subType, const ExternalReferenceList* references,
                                bool& allowN);
    // An attribute of the sub-type's class with the records of the current block read; null
    // for sub-types without one. "NodeAttribute" records are made by it too.
    FbxNodeAttribute* CreateNodeAttribute(const char* subType, const char* name, const char* qualifiedName,
                                          FbxObject* referenced);
    // The records of the sub-type on an attribute made for it.
    void ReadNodeAttributeContents(FbxObject* attribute, const char* subType);
    void ReadNullContents(FbxObject* attribute);
    void ReadMarkerContents(FbxObject* marker);
    void ReadCameraContents(FbxObject* camera);
    void ReadLightContents(FbxObject* light);
    void ReadSkeletonContents(FbxObject* skeleton, int32_t skeletonType);
    // Extracts an embedded precomputation file of a stereo camera next to the file.
    void ReadStereoPrecompContent(FbxObject* stereo);
    void ReadModelShading(FbxNode* node);
    void ReadTargetRotations(FbxNode* node);
    // The shape records of a geometry attribute; the geometry family reads them.
    void ReadModelGeometry(FbxObject* geometry, const char* subType);
    bool ReadGenericNode(FbxObject* object, const ObjectRecord& record);
    bool ReadLayeredTexture(FbxObject* object, const ObjectRecord& record);
    // "Model::" and a built-in camera's name give the name alone; any other name is kept.
    static const char* ProducerCameraShortName(const char* name);
    // ---- Layer elements, layers, shapes, selections (reader_layers.cpp, reader_shapes.cpp,
    //      reader_selections.cpp) ----
    // The layer part of a geometry's block (entered): every element record, then the "Layer"
    // records that place them. Answers true.
    bool ReadLayers(FbxGeometryBase* geometry);
    // "ByVertice" 1 ... "AllSame" 5; any other text (or null) 0.
    static int32_t ParseMappingMode(const char* name);
    // A layered-texture blend-mode name to its mode; unknown names give the normal mode.
    static int32_t ParseBlendMode(const char* name);
    // The "Shape" records of a geometry's block (entered) as one blend shape with a channel per
    // record; false only when an object cannot be created.
    bool ReadShapes(FbxGeometry* geometry);
    // The block of the current "Shape" field into the shape, as differences to the geometry.
    bool ReadShape(FbxShape* shape, FbxGeometry* geometry);
    // Before a failed record's object goes: the channels and target shapes its shape records
    // made (its blend shapes go with the geometry, they would not).
    void DisposeReadShapes(FbxObject* object);
    // Family readers of the "Document" and "Collection" records.
    bool ReadDocumentObject(FbxObject* object, const ObjectRecord& record);
    bool ReadCollection(FbxObject* object, const ObjectRecord& record);
    bool ReadSelectionSet(FbxObject* object, const ObjectRecord& record);

    // ---- Deformers, weighted maps, constraints, characters, poses and "Link" clusters
    //      (reader_deformers.cpp) ----
    // Family readers of the object rows.
    bool ReadSkin(FbxObject* object, const ObjectRecord& record);
    bool ReadCluster(FbxObject* object, const ObjectRecord& record);
    bool ReadVertexCacheDeformer(FbxObject* object, const ObjectRecord& record);
    // False, with a message, for a malformed mapping (the map is then dropped).
    bool ReadGeometryWeightedMap(FbxObject* object, const ObjectRecord& record);
    // False when the constraint import option is off.
    bool ReadConstraint(FbxObject* object, const ObjectRecord& record);
    bool ReadCharacter(FbxObject* object, const ObjectRecord& record);
    bool ReadPose(FbxObject* object, const ObjectRecord& record);
    void ReadCharacterLinkGroup(FbxCharacter* character, int32_t group);
    void ReadCharacterLink(FbxCharacter* character, int32_t linkId);
    void ReadRotationSpace(CharacterLinkRecord& link);
    // The "PoseNode" records; nodes are found by their qualified names in the document's
    // objects (a name written without its name space where it is unique).
    bool ReadPoseNodes(FbxPose* pose, bool bindPose, FbxDocument* document);
    // The "Link" records of a geometry block as clusters of its skin; both always true.
    bool ReadLinks(FbxGeometry* geometry);
    bool ReadLinkCluster(FbxCluster* cluster);
    // Gives the clusters of "Link" records the nodes their names name, once the models are read.
    void ResolveLinkClusters(FbxDocument* document);

    // ---- Character poses (reader_pose_scenes.cpp) ----
    // The "PoseScene" block of a character pose: its nested FBX 5 record set fills the pose
    // scene. False without that block or when the nested read fails (the pose is then dropped).
    bool ReadPoseScene(FbxObject* object, const ObjectRecord& record);

    // ---- Take list (reader_takes.cpp) and version-5 settings (reader_sections.cpp) ----
    bool ReadTakes(FbxDocument* document);
    void ReadLightSettings(FbxScene* scene);
    void ReadTimeSettings(FbxScene* scene);
    void ReadRendererSetting(FbxScene* scene);

    // ---- Materials and file textures (reader_materials.cpp) ----
    // Makes the material of a "Material" record (a clone of the referenced surface material, the
    // registered material-definition class, or the class of the shading name) and reads its
    // body; null, with the body unread, when nothing made is a surface material.
    FbxSurfaceMaterial* ReadMaterial(const char* name, const char* subType, FbxObject* referenced);
    // The "Texture" rows' reader: names, files (a missing file is looked for beside the file
    // being read), media, property block, UV placement, alpha source, cropping.
    bool ReadFileTexture(FbxObject* object, const ObjectRecord& record);
    // ---- Takes and animation (reader_takes.cpp) ----
    // Each selected take of the take list fills the stack of its name; false when one failed.
    bool ReadTake(FbxScene* scene, FbxTakeRecord* take, FbxTakeFiles& files, FbxTakeStacks& stacks);
    // Layer names, time warps, thumbnail and the object blocks of one take; always true.
    bool ReadTakeContents(FbxFieldStream& stream, FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord* take);
    // The "Channel" records of the current block onto the object's properties (or its node
    // attribute's); inside "Transform", "T", "R" and "S" name the local transform.
    void ReadChannels(FbxFieldStream& stream, FbxObject* object, FbxAnimStack* stack, bool transform);
    void ReadChannel(FbxFieldStream& stream, const FbxPropertyRef& property, FbxAnimStack* stack);
    // The legacy node's curves become the curve node's channels (defaults and keys).
    void TransferLegacyCurves(CurveNode* legacy, FbxAnimCurveNode* node);
    void ReadLayerNames(FbxFieldStream& stream, FbxTakeRecord* take);
    void ReadTimeWarps(FbxFieldStream& stream, FbxTimeWarpSet* set, FbxScene* scene);
    FbxThumbnail* ReadNewThumbnail();
    // Moves the stack's keys and local span; a shift that would leave the time range, or one
    // measured from an empty span, is not made. Always true.
    bool ApplyTakeOffset(FbxScene* scene, FbxAnimStack* stack, int32_t kind, FbxTimeValue offset);
    // Takes the take's warps out of the process-wide table and deletes them.
    void ClearTakeTimeWarps();

    // ---- Shared ----
    FbxFieldStream* Stream() const { return state_.stream; }
    Fbx6FileReaderState& State() { return state_; }
    // One progress step with the object's name, when a report is attached and not paused.
    void ProgressStep(const FbxObject* object);
    bool OptionBool(const char* path, bool defaultValue) const;

    // ---- Video, thumbnail, container, cache, binding and implementation records
    //      (reader_media_records.cpp). Family readers of the object rows; each answers true
    //      (the object is kept whatever its record held).
    bool ReadVideo(FbxObject* object, const ObjectRecord& record);
    // The thumbnail keeps no size (and no image) for a "Size" other than 64, 128 and -1.
    bool ReadThumbnail(FbxObject* object, const ObjectRecord& record);
    bool ReadContainer(FbxObject* object, const ObjectRecord& record);
    bool ReadCache(FbxObject* object, const ObjectRecord& record);
    bool ReadBindingTable(FbxObject* object, const ObjectRecord& record);
    bool ReadBindingOperator(FbxObject* object, const ObjectRecord& record);
    bool ReadImplementation(FbxObject* object, const ObjectRecord& record);
    // The "Entry" records of the current block, appended to the table.
    void ReadBindingEntries(FbxObject* table);
    // The folder media are extracted into (made when missing); "" when there is none.
    FbxText MediaExtractFolder();

private:
    bool OpenCommon(int mode, const char* name, FbxStdioFile* file, FbxByteStream* byteStream, void* streamData);
    bool MakeStream();
    void ClearTakes();
    void RunPostReadPasses(FbxScene* scene);
    void FoldProducerCameras(FbxScene* scene, FbxSceneCameraSettings& settings);

    Fbx6FileReaderState state_;

    // ---- Takes (reader_takes.cpp): the time warps of the take being read ----
    class TakeStreamSwap;
    FbxSortedPtrMap takeWarps_{20};
    FbxTimeWarpSet* takeWarpSet_ = nullptr;
};
