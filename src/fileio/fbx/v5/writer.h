#pragma once
// Fbx5FileWriter: writes a scene in the FBX 5 version-5 layout: flat top-level "Model" records
// (one per node below the root node, in pre-order, the hierarchy carried by each model's
// "Children" list) between the media and switcher sections before and the takes, gobo,
// character, pose and settings sections after; a file it created itself (version 5800) ends
// with the appended "Summary". It has no registry entry: the exporter reaches it directly, and
// it also writes into a field stream another writer already has open (WriteAll with a stream).
//
// Methods are split over writer_*.cpp by what they write: driver (creation, Write, WriteAll,
// the model loop, password), models (model fields, limits, pivots, look-at, node attributes,
// children, "Properties"), cameras (the camera record set), geometry (meshes, NURBS, patches, shapes,
// geometry layers), animation (model channels, animated-property lists, channel flags of
// textures and materials), document (switcher, settings, scene information, summary).

#include "foundation/memory.h"
#include "foundation/sorted_map.h"
#include "foundation/text.h"
#include "foundation/vector.h"
#include "io/writer_base.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FbxMediaClip;
class CurveNode;
class FbxAnimLayer;
class FbxCamera;
class FbxCameraSwitcher;
class FbxDocument;
class FbxExporter;
class FbxFieldStream;
class FbxFileHeader;
class FbxGeometry;
class FbxLayerContainer;
class FbxLight;
class FbxMesh;
class FbxNode;
class FbxNodeAttribute;
class FbxNull;
class FbxNurbs;
class FbxObject;
class FbxPatch;
class FbxPropertyRef;
class FbxScene;
class FbxShape;
class FbxSkeleton;
// Characters, poses and cluster links
class ControlSet;
class FbxCharacter;
class FbxCluster;
// Materials, textures and media
class FbxFileTexture;
class FbxSurfaceMaterial;
class LayerElementTexture;

// Which channels of a texture or material have animation, gathered before the models are
// written and read by the texture and material records.
struct Fbx5TextureChannelFlags {
    bool translation = false;
    bool rotation = false;
    bool scaling = false;
    bool alpha = false;
};
struct Fbx5MaterialChannelFlags {
    bool ambient = false;
    bool diffuse = false;
    bool specular = false;
    bool emissive = false;
    bool opacity = false;
    bool shininess = false;
    bool reflectivity = false;
};

// A node's pivot set 0 and limit records as this format writes them (see NodeRecords).
struct Fbx5NodeRecords {
    FbxVec4 rotationOffset;
    FbxVec4 rotationPivot;
    FbxVec4 scalingPivot;
    FbxVec4 preRotation;
    FbxVec4 postRotation;
    int32_t rotationOrder = 0;
    bool rotationSpaceForLimitOnly = false;
    // Translation, rotation, scaling.
    FbxLimitsRecord limits[3];
};

class Fbx5FileWriter : public FbxWriterBase {
public:
    enum FileType : int32_t { kAscii = 0, kBinary = 1, kEncrypted = 2 };
    static constexpr int32_t kFileVersion = 5800;

    Fbx5FileWriter(FbxSdkManager& manager, FbxExporter* exporter, int32_t writerId, FbxReturnStatus& status);
    ~Fbx5FileWriter() override;

    // Not reachable through the exporter; the tests (and the pose-scene writer) choose the form.
    void SetFileType(int32_t type) { fileType_ = type; }
    int32_t GetFileType() const { return fileType_; }

    bool FileCreateOnStream(FbxByteStream* stream, void* streamData) override;
    bool FileCreate(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    void ReadWriteOptions() override {}
    bool Write(FbxDocument* document) override;
    void PrepareScene(FbxScene* scene) override;
    void RestoreScene(FbxScene* scene) override;
    bool SupportsStreams() const override { return true; }
    // What PrepareScene and RestoreScene answer: only the "FBX53_MB55" version name prepares.
    bool PrepareSceneResult(FbxScene* scene);
    bool RestoreSceneResult(FbxScene* scene);

    // The main write into the writer's own stream, or into the given one (then without closing
    // the section and without "Summary").
    bool WriteAll(FbxDocument* document, FbxFieldStream* stream = nullptr);

    FbxFieldStream* GetFieldStream() const { return stream_; }

    // ---- Shared operations of the family writers ----
    void WritePassword();
    // Appends every index whose X, Y or Z differs between a and b (W not compared).
    static void CollectChangedPoints(const FbxVec4* a, const FbxVec4* b, int32_t count, std::vector<int32_t>& out);
    // Bit 0 "BackPlateFitImage", 1 "BackPlateCenter", 2 "BackPlateKeepRatio", 3 "BackPlateCrop".
    static int32_t BackgroundOptionBits(const FbxCamera* camera);
    // " (Number)" style endings: at most one of "Bool", "Number", "Color", "Integer", "Vector"
    // (tried in that order) is cut off the end of the name.
    static FbxText StripTypeSuffix(const char* name);

    // ---- Models (writer_models.cpp) ----
    // "Model" with the node's prefixed name and an open block.
    bool BeginModelRecord(FbxNode* node);
    bool WriteModelContents(FbxNode* node);
    bool WriteChildren(FbxNode* node);
    // The fields a model record and a producer camera's record begin with, up to the limits.
    void WriteModelHead(FbxNode* node);
    void WriteHiddenAndShading(FbxNode* node);
    void WriteCulling(FbxNode* node);
    void WriteLimits(FbxNode* node);
    // The "Pivots" block, when a pivot set holds a rotation offset, a pivot, a pre- or
    // post-rotation or is active.
    void WritePivots(FbxNode* node);
    // The records a program sets as properties (what the later formats store) reach this
    // format's records as their readers hand them over: the pivot values when any of the
    // node's pivot properties differs from its default, else pivot set 0 as it stands; each
    // kind of limits from the properties when its "…Active" property is on, else the node's
    // limit record. The node is not changed.
    static Fbx5NodeRecords NodeRecords(const FbxNode* node);
    // Euler orders other than XYZ have no record: a node whose order turns it (active rotation
    // limits, not only for the limits) and whose rotation no curve animates is written in XYZ
    // order with the same orientation (rotation receives the angles); an animated one keeps
    // its angles and loses its order (the write's warning names it). Every other node is
    // written as it is.
    enum class RotationWrite { AsIs, AsXYZ, OrderLost };
    static RotationWrite RotationForWrite(FbxNode* node, FbxVec4& rotation);
    void WriteLookAt(FbxNode* node);
    void WriteNodeAttribute(FbxNode* node);
    // Whether the attribute is written by a record of its own; the others take the null form.
    bool WritesAttributeRecord(const FbxNodeAttribute* attribute);
    // The attribute whose properties a node's channels carry: its own, or a default null's when
    // it takes the null form, as the read gives it back.
    FbxNodeAttribute* ChannelAttribute(FbxNode* node);
    bool WriteProperties(FbxObject* object);
    void WriteNull(FbxNull* null);
    void WriteMarker(FbxNode* node);
    void WriteSkeletonRoot(FbxSkeleton* skeleton);
    void WriteSkeletonLimb(FbxSkeleton* skeleton);
    void WriteSkeletonLimbNode(FbxSkeleton* skeleton);
    void WriteOptical();
    void WriteLight(FbxLight* light);
    void WriteCameraSwitcher(FbxCameraSwitcher* switcher);

    // ---- Cameras (writer_cameras.cpp) ----
    bool WriteCamera(FbxCamera* camera, bool producer);

    // ---- Geometry (writer_geometry.cpp) ----
    bool WriteSkeleton(FbxSkeleton* skeleton);
    bool WriteMesh(FbxMesh* mesh);
    bool WriteNurbs(FbxNurbs* nurbs);
    bool WritePatch(FbxPatch* patch);
    void WriteGeometryContents(FbxGeometry* geometry, bool isMesh);
    void WriteGeometryLayers(FbxGeometry* geometry, bool isMesh);
    void WriteShape(FbxShape* shape, const char* name, FbxGeometry* base);

    // ---- Animation (writer_animation.cpp) ----
    void BuildAnimatedChannelFlags(FbxScene* scene);
    void ReleaseAnimationHandles();
    const Fbx5TextureChannelFlags* TextureChannelFlags(const FbxObject* texture);
    const Fbx5MaterialChannelFlags* MaterialChannelFlags(const FbxObject* material);
    bool WriteModelChannels(FbxNode* node);
    bool WriteAnimatedPropertyLists(FbxNode* node);
    bool HasAnimatedPropertyOfType(FbxObject* object, const char* legacyType);

    // ---- Document level (writer_document.cpp) ----
    bool WriteMedia(FbxScene* scene, bool embedded, int32_t& mediaCount);
    bool WriteSwitcherSection(FbxScene* scene);
    bool WriteTakes(FbxScene* scene);
    bool WriteGoboManager(FbxScene* scene);
    bool WriteCharacters(FbxScene* scene);
    bool WriteSceneGenericPersistence(FbxScene* scene);
    bool WriteConstraints(FbxScene* scene);
    bool WriteLightSettings(FbxScene* scene);
    bool WriteRendererAndSettings(FbxScene* scene);
    bool WriteSceneInfo(FbxScene* scene);
    bool WriteSummary(FbxScene* scene, int32_t mediaCount);

    // ---- Characters, control sets and the constraints summary (writer_characters.cpp); poses
    // and cluster links (writer_deformers.cpp) ----
    bool WriteCharacter(FbxCharacter* character, FbxScene* scene);
    void WriteCharacterLinkGroup(FbxCharacter* character, int32_t group, bool always, const FbxScene* scene);
    void WriteCharacterLink(FbxCharacter* character, int32_t linkId, bool always, const FbxScene* scene);
    void WriteCharacterParameters(FbxCharacter* character);
    void WriteControlSet(const ControlSet& controlSet, bool always, const FbxScene* scene);
    void WriteControlSetLinkGroup(const ControlSet& controlSet, int32_t group, bool always, const FbxScene* scene);
    void WriteControlSetLink(const ControlSet& controlSet, int32_t linkId, const FbxScene* scene);
    void WriteEffector(const ControlSet& controlSet, int32_t effector, const FbxScene* scene);
    void WriteAuxEffector(const ControlSet& controlSet, int32_t effector, const FbxScene* scene);
    bool WritePoses(FbxScene* scene);
    bool WriteClusterLink(FbxCluster* cluster);
    // ---- Takes (writer_takes.cpp): WriteTakes above and the take's object records ----
    // One "Model" record per node below the given one, in pre-order.
    void WriteModelsAnimation(FbxNode* node, FbxAnimLayer* layer);
    // One record (name given) holding the object's animated properties of the layer.
    void WriteObjectAnimation(FbxObject* object, FbxAnimLayer* layer, const char* recordName, bool material);
    // The record's block: "Version" and one "Channel" per legacy mirror (materials: shininess
    // in percent).
    void WriteChannelBlock(const std::vector<CurveNode*>& channels, bool material);
    // ---- Materials, textures and media (writer_materials.cpp, writer_media.cpp) ----
    // One channel value per field of the material record (colour x factor).
    struct MaterialValues {
        double ambient[3] = {0, 0, 0};
        double diffuse[3] = {0, 0, 0};
        double specular[3] = {0, 0, 0};
        double emissive[3] = {0, 0, 0};
        double shininess = 0;
        double alpha = 1;
        double reflectivity = 0;
    };
    static MaterialValues ComputeMaterialValues(const FbxSurfaceMaterial* material);
    bool WriteMaterial(FbxSurfaceMaterial* material);
    bool WriteTexture(FbxFileTexture* texture);
    void WriteGeometryMaterialsAndTextures(FbxGeometry* geometry);
    // Writes the fields from "Version" to "Content" of one media record; false when embedding failed.
    // only: the clip whose only copy the library holds (embedded whatever the option), or null.
    bool WriteMediaContent(const FbxText& path, bool embedded, const FbxMediaClip* only = nullptr);
    // ---- Nested pose scenes (pose_scenes.cpp) ----
    // One "Pose" record per character pose, its pose scene nested in "PoseScene"; a failed
    // nested write leaves its reason in this writer's status.
    bool WriteCharacterPoses(FbxScene* scene);

private:
    bool MakeStream();
    FbxFileHeader* HeaderForCreation(FbxFileHeader& local);
    bool GetOption(const char* path, bool defaultValue);
    bool StatusFailed() const;
    void WriteModels(FbxNode* node);
    void WriteLayerTextureInfo(FbxGeometry* geometry, int32_t layerIndex, bool isMesh);
    void WriteGeometryUVInfo(FbxGeometry* geometry);
    void WriteVertexColorInfo(FbxMesh* mesh);
    bool IsNamedPropertyAnimated(FbxNode* node, const char* propertyName, bool vectorChannels);

    FbxExporter* exporter_;
    FbxFieldStream* stream_ = nullptr;
    int32_t fileType_ = kBinary;
    // Texture -> Fbx5TextureChannelFlags, material -> Fbx5MaterialChannelFlags; filled for
    // the length of one write.
    FbxSortedPtrMap textureFlags_{20};
    FbxSortedPtrMap materialFlags_{20};
    // The node whose record is being written (geometry reads its materials and textures).
    FbxNode* currentNode_ = nullptr;
    // Media: the document whose folders embedded files may come from.
    const FbxDocument* mediaDocument_ = nullptr;
    // A default null standing in for the attributes that take the null form (made on first use).
    FbxNull* nullStandIn_ = nullptr;
    // Animated nodes whose Euler order the file cannot keep, in write order.
    std::vector<FbxText> lostRotationOrders_;
    // The file textures of the scene's material channels and texture layers, in scene order,
    // noted before the write; those a texture record wrote. The rest are named in the status.
    std::vector<const FbxObject*> channelTextures_;
    std::unordered_set<const FbxObject*> writtenTextures_;
    void NoteChannelTextures(FbxScene* scene);
    // The texture records of the geometry being written, in the order the reader lists them:
    // texture ids of every layer are positions in this list.
    std::unordered_map<const FbxObject*, int32_t, std::hash<const FbxObject*>, std::equal_to<const FbxObject*>,
                       FbxHandlerAllocator<std::pair<const FbxObject* const, int32_t>>>
        textureList_;
    // A layer texture element's entry as a position in that list (0 when it is not listed).
    int32_t TextureListId(LayerElementTexture* element, int32_t entry) const;
};
