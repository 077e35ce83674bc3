#pragma once
// FbxScene: the document the tool loads, changes and saves. It keeps a root node ("RootNode")
// from which the node tree hangs, a "GlobalSettings" member, the evaluator member
// "FbxSdkSceneEvaluator" and a cached current animation stack; everything else it holds is a
// member (a source of its root property), listed per class by the typed member operations.

#include "foundation/dyn_array.h"
#include "scene/document.h"

class FbxNode;
class FbxGenericNode;
class FbxGlobalSettings;
class FbxAnimEvaluator;
class FbxAnimStack;
class FbxPose;
class FbxSurfaceMaterial;
class FbxTexture;
class FbxGeometry;
class FbxVideo;
class FbxSceneLightSettings;
class FbxSceneCameraSettings;

class FbxScene : public FbxDocument {
    FBX_OBJECT_DECLARE(FbxScene, FbxDocument)
public:
    // Keeps the root node (without children) and the evaluator, disposes of every other member
    // and of the document information and take records, and makes a fresh "GlobalSettings".
    void Clear() override;
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    FbxNode* RootNode() const { return rootNode_; }
    FbxGlobalSettings* GlobalSettings() const;
    const FbxGlobalSettings* GlobalSettingsConst() const { return GlobalSettings(); }
    FbxAnimEvaluator* Evaluator() const { return evaluator_; }
    void SetEvaluator(FbxAnimEvaluator* evaluator) { evaluator_ = evaluator; }
    // The scene's own light and camera settings records (null only when memory ran out).
    FbxSceneLightSettings* LightSettings() const { return lightSettings_; }
    FbxSceneCameraSettings* CameraSettings() const { return cameraSettings_; }

    // The cached stack; else the stack named by "ActiveAnimStackName" when there are several,
    // else the first (null when none). The answer is cached.
    FbxAnimStack* CurrentAnimStack();
    void SetCurrentAnimStack(FbxAnimStack* stack);

    // Typed member lists: counts, members in connection order (null out of range), first
    // member matched by the property layer's name search, membership changes.
    int32_t GenericNodeCount() const;
    FbxGenericNode* GenericNodeAt(int32_t index) const;
    FbxGenericNode* GenericNodeByName(const char* name) const;
    bool AddGenericNode(FbxGenericNode* node);
    bool RemoveGenericNode(FbxGenericNode* node);

    int32_t PoseCount() const;
    FbxPose* PoseAt(int32_t index) const;
    bool AddPose(FbxPose* pose);
    bool RemovePose(FbxPose* pose);
    bool RemovePoseAt(int32_t index);
    void FillPoseArray(FbxDynArray<FbxPose*>& out) const;

    int32_t MaterialCount() const;
    FbxSurfaceMaterial* MaterialAt(int32_t index) const;
    FbxSurfaceMaterial* MaterialByName(const char* name) const;
    bool AddMaterial(FbxSurfaceMaterial* material);
    bool RemoveMaterial(FbxSurfaceMaterial* material);
    void FillMaterialArray(FbxDynArray<FbxSurfaceMaterial*>& out) const;

    int32_t TextureCount() const;
    FbxTexture* TextureAt(int32_t index) const;
    FbxTexture* TextureByName(const char* name) const;
    bool AddTexture(FbxTexture* texture);
    bool RemoveTexture(FbxTexture* texture);
    void FillTextureArray(FbxDynArray<FbxTexture*>& out) const;

    int32_t NodeCount() const;
    FbxNode* NodeAt(int32_t index) const;
    // The first node whose whole current name is byte-wise equal to name.
    FbxNode* FindNodeByExactName(const char* name) const;
    bool AddNode(FbxNode* node);
    bool RemoveNode(FbxNode* node);

    int32_t GeometryCount() const;
    FbxGeometry* GeometryAt(int32_t index) const;
    bool AddGeometry(FbxGeometry* geometry);
    bool RemoveGeometry(FbxGeometry* geometry);

    int32_t VideoCount() const;
    FbxVideo* VideoAt(int32_t index) const;
    bool AddVideo(FbxVideo* video);
    bool RemoveVideo(FbxVideo* video);

protected:
    FbxScene(FbxSdkManager* manager, const char* name) : FbxDocument(manager, name) {}

private:
    template <class T>
    void FillArray(FbxDynArray<T*>& out) const;

    void CreateSettings();
    void DestroySettings();
    void AssignSettings(const FbxScene& source);

    FbxNode* rootNode_ = nullptr;
    FbxSceneLightSettings* lightSettings_ = nullptr;
    FbxSceneCameraSettings* cameraSettings_ = nullptr;
    FbxAnimEvaluator* evaluator_ = nullptr;
    FbxAnimStack* currentAnimStack_ = nullptr;
};
