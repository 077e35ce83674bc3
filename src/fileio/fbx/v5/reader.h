#pragma once
// Fbx5FileReader: reads FBX 5 files (major version 5 and below) into a scene, and serves every
// FBX import as the first version probe. Two layouts exist: the version-5 layout (flat top-level
// "Model" records, the hierarchy in "Children" lists, geometry in older fields) and the
// "Definitions" layout of 5.8 files ("Objects", "Connections", layer elements). The stream's
// version-5 layout flag says which one is being read.
//
// Methods are split over reader_*.cpp by what they read: opening, the driver and the
// compatibility passes (reader_driver.cpp), open-time and document-level records
// (reader_sections.cpp), models and node attributes (reader_models.cpp), cameras
// (reader_cameras.cpp), geometry (reader_geometry.cpp), animated property blocks
// (reader_animation.cpp), and the name resolution and merge passes (reader_references.cpp).
//
// Everything read from the file is untrusted: counts only bound loops over values that are
// present, and indexes from the file are checked against the arrays they name.

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/sorted_map.h"
#include "io/reader_base.h"

#include <cstdint>

class CurveNodeHandle;
class FbxCamera;
class FbxCameraSwitcher;
class FbxCharacterPose;
class FbxDocumentInfo;
class FbxAnimStack;
class FbxFieldStream;
class FbxTakeFiles;
class FbxTakeStacks;
class FbxFileTexture;
class FbxGeometry;
class FbxGeometryBase;
class FbxImporter;
class FbxLight;
class FbxMesh;
class FbxNode;
class FbxNurbs;
class FbxPatch;
class FbxPropertyRef;
class FbxScene;
class FbxShape;
class FbxSurfaceMaterial;
class FbxTakeRecord;
class FbxThumbnail;
struct FbxTimeWarpSet;
class Fbx6FileReader;
class Layer;
// Characters, poses and deformers
class ControlSet;
class FbxCharacter;
class FbxCluster;
class FbxConstraint;
class FbxPose;
class FbxSkin;
struct CharacterLinkRecord;
// Materials, textures and media
class FbxSurfacePhong;
class FbxVideo;

class Fbx5FileReader : public FbxReaderBase {
public:
    Fbx5FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status);
    ~Fbx5FileReader() override;
    Fbx5FileReader(const Fbx5FileReader&) = delete;
    Fbx5FileReader& operator=(const Fbx5FileReader&) = delete;

    // ---- Reader base (reader_driver.cpp) ----
    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    bool FileOpenFromFile(FbxStdioFile* file) override;
    bool FileOpenFromStream(FbxByteStream* stream, void* streamData) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    // The open-time read on the reader's own stream.
    bool ReadOptions(bool parse) override;
    bool Read(FbxDocument* document) override;
    FbxDocumentInfo* GetSceneInfo() override;
    FbxDynArray<FbxTakeRecord*>* GetTakeInfo() override;
    void SetMediaFolder(const char* folder) override;
    bool SupportsStreams() const override { return true; }

    bool OpenFile(const char* fileName) { return FileOpen(fileName); }
    bool ReadFileInfo(bool parse) { return ReadFileInfoFromStream(nullptr, parse); }
    bool ReadFileInfoFromStream(FbxFieldStream* stream, bool parse);
    // The main read; a given stream is an enclosing reader's (nested call: no password check).
    bool ReadScene(FbxScene* scene, FbxFieldStream* stream);

    // The layout flag from the version of section 0 (which must be open for 5.8.0 files).
    static void SetLayoutFlag(FbxFieldStream& stream);

    // ---- Driver and dispatch (reader_driver.cpp) ----
    bool ReadDefinitions(FbxDynArray<FbxText>& types);
    bool ReadObjects(FbxScene* scene, const FbxDynArray<FbxText>& types);
    bool ReadObject(FbxScene* scene, const char* type, const char* subType, const char* name,
                    const char* qualifiedName);
    bool ReadTopLevelModels(FbxScene* scene);
    // Enters the models read (names[i] the name of nodes[i]) into the map by name, in name order.
    void InsertModelsInNameOrder(const FbxDynArray<FbxNode*>& nodes, const FbxDynArray<FbxText>& names, bool complete);
    bool ReadGeometryContents(FbxGeometry* geometry);
    bool ReadConnections();
    static int32_t ParseConstraintType(const char* text);
    static int32_t ParseBlendMode(const char* text);
    static int32_t ParseMappingMode(const char* text);

    // ---- Open time and document level (reader_sections.cpp) ----
    // The last appended section holding "Summary": its options, scene information (version
    // above 100) and take list. False when no section holds one.
    bool ReadSummary(int32_t& section);
    // A "Summary" section from what the open-time read found; false (status cleared) when the
    // stream takes no appended section, which is the case of every stream opened for reading.
    bool AppendSummary(bool append);
    // "SceneInfo" of the current block; the FBX 6 record without property blocks.
    FbxDocumentInfo* ReadSceneInfoField();
    // The body of a "SceneInfo" of that type, the stream inside its block; null unless "UserData".
    FbxDocumentInfo* ReadSceneInfo(const char* type);
    void ReadContentCounts();
    void ReadTakeInfo();
    void ReadSwitcherSection(FbxScene* scene);
    void ReadVersion5Settings(FbxScene* scene);
    void ReadRendererAndSettings(FbxScene* scene);

    // ---- Models and node attributes (reader_models.cpp) ----
    bool ReadModel(FbxNode* node);
    bool ReadNodeAttribute(FbxNode* node);
    bool ReadProperties(FbxObject* object);
    bool ReadUserProperties(FbxNode* node);
    static const char* ProducerCameraShortName(const char* name);
    void ReadHiddenAndShading(FbxNode* node);
    void ReadLookAt(FbxNode* node);
    void ReadChildren(FbxNode* node);
    void ReadLimits(FbxNode* node);
    void ReadPivots(FbxNode* node);
    void ReadModelChannels(FbxNode* node);
    void ReadNull(FbxObject* null);
    void ReadMarker(FbxObject* marker);
    void ReadSkeleton(FbxObject* skeleton, int32_t skeletonType);
    void ReadLight(FbxObject* light);
    void ReadCameraSwitcher(FbxCameraSwitcher* switcher);

    // ---- Cameras (reader_cameras.cpp) ----
    bool ReadCamera(FbxCamera* camera);

    // ---- Geometry (reader_geometry.cpp) ----
    bool ReadMesh(FbxMesh* mesh);
    bool ReadNurbs(FbxNurbs* nurbs);
    bool ReadPatch(FbxPatch* patch);
    bool ReadGeometryMaterials(FbxGeometry* geometry);
    bool ReadGeometryTextures(FbxGeometry* geometry);
    bool ReadSkinLinks(FbxGeometry* geometry);
    bool ReadShapes(FbxGeometry* geometry);
    bool ReadShape(FbxShape* shape, FbxGeometry* geometry);
    bool ReadGeometryLayers(FbxGeometry* geometry);
    bool ReadLayerTextureInfo(FbxGeometry* geometry, Layer* layer);
    bool ReadLayers(FbxGeometryBase* geometry);
    void ReadUVMapping(FbxGeometry* geometry);
    void ReadTextureUV(FbxGeometry* geometry);
    void ReadTextureUVIndex(FbxGeometry* geometry);
    void CompleteTextureDirectArrays(FbxGeometry* geometry);

    // ---- Animated property blocks (reader_animation.cpp) ----
    bool ReadAnimatedProperties(FbxObject* object);
    void SetPropertyFromCurveNode(const CurveNodeHandle& tree, const FbxPropertyRef& property, bool valuesOnly);

    // ---- References and merges (reader_references.cpp) ----
    bool ResolveReferences(FbxNode* root);
    void ResolveParents(FbxNode* root);
    void ResolveClusterLinks(FbxNode* root);
    void ResolveLookAtTargets(FbxNode* root);
    void ResolveUpVectorTargets(FbxNode* root);
    bool ResolveCameraClipTextures(FbxScene* scene);
    void MergeDuplicateTextures(FbxScene* scene);
    void MergeDuplicateMaterials(FbxScene* scene);
    void RemapCameraSwitcherIndices(FbxScene* scene);

    // ---- Characters and control sets (reader_characters.cpp); poses, skin links, skins,
    // clusters and constraints (reader_deformers.cpp) ----
    bool ReadCharacters(FbxScene* scene);
    bool ReadCharacter(FbxCharacter* character, int32_t& inputType, int32_t& inputIndex);
    void ReadCharacterLinkGroup(FbxCharacter* character, int32_t group);
    void ReadCharacterLink(FbxCharacter* character, int32_t linkId);
    void ReadRotationSpace(CharacterLinkRecord& link);
    void ReadCharacterParameters(FbxCharacter* character);
    void ReadControlSet(ControlSet& controlSet);
    void ReadControlSetLinkGroup(ControlSet& controlSet, int32_t group);
    void ReadControlSetLink(ControlSet& controlSet, int32_t linkId);
    void ReadEffector(ControlSet& controlSet);
    void ReadAuxEffector(ControlSet& controlSet);
    // The node of the models-by-name map for a "MODEL" value (prefix up to the first "::" cut).
    FbxNode* FindModelOfRecord(const char* value);
    void ReadSceneGenericPersistence(FbxScene* scene);
    // The "Definitions" layout's "Deformer", "Pose", "Constraint" and "ControlSetPlug" objects
    // (character poses excepted); false for any other type.
    bool ReadDeformationObject(FbxScene* scene, const char* type, const char* subType, const char* name,
                               const char* qualifiedName);
    [[nodiscard]] bool ReadPoses(FbxScene* scene);
    // False when at least one bind or rest pose was met.
    [[nodiscard]] bool ReadCharacterPoses(FbxScene* scene);
    [[nodiscard]] bool ReadPoseNodes(FbxPose* pose, bool bindPose);
    [[nodiscard]] bool ReadLinkCluster(FbxCluster* cluster);
    [[nodiscard]] bool ReadSkin(FbxSkin* skin);
    [[nodiscard]] bool ReadCluster(FbxCluster* cluster);
    // False when the constraint import option is off.
    [[nodiscard]] bool ReadConstraint(FbxConstraint* constraint);
    // ---- Materials, textures and media (reader_materials.cpp, reader_media.cpp) ----
    // Version-5 layout: at the record's value, which names the object; 5.8 layout: inside the
    // object's block.
    // Creates the material of the record at the cursor (in the scene, or the manager when null).
    FbxSurfaceMaterial* ReadMaterial(FbxScene* scene, const char* name);
    bool ReadTexture(FbxFileTexture* texture);
    // False when a file's bytes could be neither extracted nor kept (the status says so).
    bool ReadMedia(FbxScene* scene);
    // The file of a media record; carried tells whether its bytes were extracted into it, lost
    // (set, never cleared) whether it had bytes no folder took.
    FbxText ReadMediaContent(bool& carried, bool& lost);
    bool ReadVideo(FbxVideo* video);
    FbxText ResolveMediaFile(const FbxText& absolute, const FbxText& relative);
    // ---- Open-time scene information (reader_sections.cpp) ----
    // The "SceneInfo" of "SceneGenericPersistence" replaces the reader's scene information.
    void ReadPersistentSceneInfo();

    // ---- Gobos (reader_sections.cpp) ----
    // Inside "GoboManager": each "LightGobo" gives its light the file and flags of its gobo.
    void ReadGobos(FbxScene* scene);

    // ---- Nested pose scenes (pose_scenes.cpp) ----
    // Reads the pose scene from the current block ("PoseScene", or the pose object's block in
    // the "Definitions" layout); false when the nested read fails.
    bool ReadCharacterPoseScene(FbxCharacterPose* pose);
    // Inside a "Pose" record of type "CharacterPose": a new character pose of the scene whose
    // "PoseScene" fills its scene; the pose is destroyed again when that read fails.
    void ReadCharacterPoseRecord(FbxScene* scene, const char* name);

    // ---- Shared ----
    FbxFieldStream* Stream() const { return stream_; }
    bool OptionBool(const char* path, bool defaultValue) const;
    // The object registered under the qualified name, or null; the first entry stays.
    FbxObject* FindObjectByName(const char* qualifiedName) const;
    void RegisterObjectName(const char* qualifiedName, FbxObject* object);
    // Keeps the message (code 1 unless given) unless a failure is already in the status.
    void ReportProblem(const char* message, int32_t code = 1);
    // What the record readers use of the reader's maps (tests look at them too).
    FbxSortedNameMap& Models() { return models_; }
    FbxSortedNameMap& PendingLookAtTargets() { return lookAtTargets_; }
    FbxSortedNameMap& PendingUpVectorTargets() { return upVectorTargets_; }
    FbxSortedNameMap& PendingClipTextures() { return clipTextures_; }
    FbxDynArray<FbxFileTexture*>& TextureList() { return textures_; }

    // The FBX 6 reader's record readers that FBX 5 shares (null, marker, skeleton, light and
    // switcher records, layer elements), run on this reader's stream.
    // Null only when it cannot be made.
    Fbx6FileReader* Fbx6Records();

    // ---- Takes (reader_takes.cpp) ----
    // False when a selected take could not be read; the other takes are still read.
    bool ReadTakes(FbxScene* scene);
    bool ReadTake(FbxScene* scene, FbxTakeRecord* take, FbxTakeFiles& files, FbxTakeStacks& stacks);
    // The take's records from the given stream (the take file or the "Take" block).
    // stack: the stack of the take's import name (null when there is none).
    bool ReadTakeContents(FbxFieldStream& stream, FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord* take);
    // Legacy warp nodes into warps (the take's table, id -> node), a scene curve per warp into set.
    void ReadTimeWarps(FbxFieldStream& stream, FbxTimeWarpSet* set, FbxSortedPtrMap& warps, FbxScene* scene);
    // The "Thumbnail" of the reader's stream's current block; null when absent or unusable.
    FbxThumbnail* ReadThumbnail();
    bool ApplyTakeOffset(FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord* take);

private:
    void ReleaseFbx6Records();
    bool MakeStream();
    void DestroyStream();
    void ClearTakes();
    void RunCompatibilityPasses(FbxScene* scene, bool version5Layout);
    void FoldProducerCameras(FbxScene* scene);
    void AdoptCameraSwitcher(FbxScene* scene);

    FbxFieldStream* stream_ = nullptr; // owned
    FbxImporter* importer_ = nullptr;
    FbxSortedNameMap models_{20};
    FbxSortedNameMap lookAtTargets_{20};
    FbxSortedNameMap upVectorTargets_{20};
    FbxSortedNameMap clipTextures_{20};
    FbxTextPtrMap objectNames_;
    FbxDynArray<FbxTakeRecord*> takes_; // owned
    FbxDocumentInfo* sceneInfo_ = nullptr; // owned
    // Textures read inside the current model's geometry: texture ids are positions here.
    FbxDynArray<FbxFileTexture*> textures_;
    // The camera version of the record being read (cameras read theirs first).
    int32_t cameraVersion_ = 0;
    Fbx6FileReader* fbx6_ = nullptr; // owned, made on first use
};
