#include "scene/scene.h"

#include "scene/animation/anim_eval_classic.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/pose.h"
#include "scene/document_info.h"
#include "scene/geometry/geometry.h"
#include "scene/global_settings.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxScene);

namespace {

constexpr const char* kRootNodeName = "RootNode";
constexpr const char* kGlobalSettingsName = "GlobalSettings";
constexpr const char* kEvaluatorName = "FbxSdkSceneEvaluator";

} // namespace

void FbxScene::Construct(const FbxObject* source)
{
    FbxDocument::Construct(source);
    rootNode_ = FbxNode::Create(this, kRootNodeName);
    FbxGlobalSettings::Create(this, kGlobalSettingsName);
    evaluator_ = FbxAnimEvalClassic::Create(this, kEvaluatorName);
    currentAnimStack_ = nullptr;
    if (source && source->Is<FbxScene>()) {
        FbxGlobalSettings* mine = GlobalSettings();
        const FbxGlobalSettings* theirs = static_cast<const FbxScene*>(source)->GlobalSettings();
        if (mine && theirs)
            mine->Copy(*theirs);
    }
}

void FbxScene::Clear()
{
    currentAnimStack_ = nullptr;
    if (rootNode_)
        RemoveMember(rootNode_);
    if (evaluator_)
        RemoveMember(evaluator_);
    // Each dispose may take other members with it, so always take one that is left: the last,
    // whose unlinking is cheap (no list shifts; a scene may hold 100,000 nodes).
    while (MemberCount() > 0) {
        FbxObject* member = MemberAt(MemberCount() - 1);
        if (!member)
            break;
        member->Dispose(true);
    }
    activeAnimStackName.SetString("");
    DestroyTakeRecords();
    FbxDocument::Clear();
    if (rootNode_)
        AddMember(rootNode_);
    if (evaluator_)
        AddMember(evaluator_);
    else
        evaluator_ = FbxAnimEvalClassic::Create(this, kEvaluatorName);
    if (FbxSdkManager* manager = OwningManager()) {
        if (FbxGlobalSettings* settings = FbxGlobalSettings::Create(manager, kGlobalSettingsName))
            AddMember(settings);
    }
}

void FbxScene::Destruct(bool recursive)
{
    evaluator_ = nullptr;
    currentAnimStack_ = nullptr;
    rootNode_ = nullptr;
    DestroyTakeRecords();
    // The manager's teardown disposes of every object itself.
    if (!FbxIsDestroyingAll()) {
        if (FbxDocumentInfo* info = DocumentInfo()) {
            FbxThumbnail* thumbnail = info->SceneThumbnail();
            if (thumbnail) {
                const FbxPropertyRef& root = thumbnail->RootProperty();
                int32_t connections = root.SourceObjectCountUnfiltered() + root.DestinationObjectCountUnfiltered() +
                                      root.SourcePropertyCount() + root.DestinationPropertyCount();
                if (connections <= 1)
                    thumbnail->Dispose(false);
            }
        }
        if (recursive) {
            while (MemberCount() > 0) {
                FbxObject* member = MemberAt(MemberCount() - 1); // last first: cheap unlinking
                if (!member)
                    break;
                member->Dispose(false);
            }
        }
    }
    FbxDocument::Destruct(recursive);
}

FbxObject& FbxScene::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxDocument::Copy(source);
    FbxGlobalSettings* mine = GlobalSettings();
    const FbxGlobalSettings* theirs = static_cast<const FbxScene&>(source).GlobalSettings();
    if (mine && theirs)
        mine->Copy(*theirs);
    return *this;
}

FbxGlobalSettings* FbxScene::GlobalSettings() const { return MemberAtOf<FbxGlobalSettings>(0); }

FbxAnimStack* FbxScene::CurrentAnimStack()
{
    if (currentAnimStack_)
        return currentAnimStack_;
    FbxAnimStack* chosen = nullptr;
    int32_t count = MemberCountOf<FbxAnimStack>();
    if (count > 1) {
        FbxText active = activeAnimStackName.GetString();
        for (int32_t i = 0; i < count && !chosen; ++i) {
            FbxAnimStack* stack = MemberAtOf<FbxAnimStack>(i);
            if (stack && std::strcmp(stack->Name(), active.CStr()) == 0)
                chosen = stack;
        }
    }
    if (!chosen)
        chosen = MemberAtOf<FbxAnimStack>(0);
    currentAnimStack_ = chosen;
    return chosen;
}

void FbxScene::SetCurrentAnimStack(FbxAnimStack* stack) { currentAnimStack_ = stack; }

template <class T>
void FbxScene::FillArray(FbxDynArray<T*>& out) const
{
    out.ArrayFree();
    int32_t count = MemberCountOf<T>();
    if (count <= 0 || !out.Reserve(count))
        return;
    for (int32_t i = 0; i < count; ++i)
        out.Add(MemberAtOf<T>(i));
}

int32_t FbxScene::GenericNodeCount() const { return MemberCountOf<FbxGenericNode>(); }
FbxGenericNode* FbxScene::GenericNodeAt(int32_t index) const { return MemberAtOf<FbxGenericNode>(index); }
FbxGenericNode* FbxScene::GenericNodeByName(const char* name) const
{
    return static_cast<FbxGenericNode*>(FindMember(FbxGenericNode::ClassId, name));
}
bool FbxScene::AddGenericNode(FbxGenericNode* node) { return AddMember(node); }
bool FbxScene::RemoveGenericNode(FbxGenericNode* node) { return RemoveMember(node); }

int32_t FbxScene::PoseCount() const { return MemberCountOf<FbxPose>(); }
FbxPose* FbxScene::PoseAt(int32_t index) const { return MemberAtOf<FbxPose>(index); }
bool FbxScene::AddPose(FbxPose* pose) { return AddMember(pose); }
bool FbxScene::RemovePose(FbxPose* pose) { return RemoveMember(pose); }
bool FbxScene::RemovePoseAt(int32_t index)
{
    FbxPose* pose = PoseAt(index);
    return pose && RemoveMember(pose);
}
void FbxScene::FillPoseArray(FbxDynArray<FbxPose*>& out) const { FillArray(out); }

int32_t FbxScene::MaterialCount() const { return MemberCountOf<FbxSurfaceMaterial>(); }
FbxSurfaceMaterial* FbxScene::MaterialAt(int32_t index) const { return MemberAtOf<FbxSurfaceMaterial>(index); }
FbxSurfaceMaterial* FbxScene::MaterialByName(const char* name) const
{
    return static_cast<FbxSurfaceMaterial*>(FindMember(FbxSurfaceMaterial::ClassId, name));
}
bool FbxScene::AddMaterial(FbxSurfaceMaterial* material) { return AddMember(material); }
bool FbxScene::RemoveMaterial(FbxSurfaceMaterial* material) { return RemoveMember(material); }
void FbxScene::FillMaterialArray(FbxDynArray<FbxSurfaceMaterial*>& out) const { FillArray(out); }

int32_t FbxScene::TextureCount() const { return MemberCountOf<FbxTexture>(); }
FbxTexture* FbxScene::TextureAt(int32_t index) const { return MemberAtOf<FbxTexture>(index); }
FbxTexture* FbxScene::TextureByName(const char* name) const
{
    return static_cast<FbxTexture*>(FindMember(FbxTexture::ClassId, name));
}
bool FbxScene::AddTexture(FbxTexture* texture) { return AddMember(texture); }
bool FbxScene::RemoveTexture(FbxTexture* texture) { return RemoveMember(texture); }
void FbxScene::FillTextureArray(FbxDynArray<FbxTexture*>& out) const { FillArray(out); }

int32_t FbxScene::NodeCount() const { return MemberCountOf<FbxNode>(); }
FbxNode* FbxScene::NodeAt(int32_t index) const { return MemberAtOf<FbxNode>(index); }
FbxNode* FbxScene::FindNodeByExactName(const char* name) const
{
    if (!name)
        return nullptr;
    int32_t count = NodeCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxNode* node = NodeAt(i);
        if (node && std::strcmp(node->Name(), name) == 0)
            return node;
    }
    return nullptr;
}
bool FbxScene::AddNode(FbxNode* node) { return AddMember(node); }
bool FbxScene::RemoveNode(FbxNode* node) { return RemoveMember(node); }

int32_t FbxScene::GeometryCount() const { return MemberCountOf<FbxGeometry>(); }
FbxGeometry* FbxScene::GeometryAt(int32_t index) const { return MemberAtOf<FbxGeometry>(index); }
bool FbxScene::AddGeometry(FbxGeometry* geometry) { return AddMember(geometry); }
bool FbxScene::RemoveGeometry(FbxGeometry* geometry) { return RemoveMember(geometry); }

int32_t FbxScene::VideoCount() const { return MemberCountOf<FbxVideo>(); }
FbxVideo* FbxScene::VideoAt(int32_t index) const { return MemberAtOf<FbxVideo>(index); }
bool FbxScene::AddVideo(FbxVideo* video) { return AddMember(video); }
bool FbxScene::RemoveVideo(FbxVideo* video) { return RemoveMember(video); }
