#include "scene/scene.h"

#include "scene/animation/anim_evaluator.h"

#include "foundation/memory.h"
#include "scene/animation/anim_eval_classic.h"
#include "scene/animation/anim_stack.h"
#include "foundation/ordered_map.h"
#include "manager/manager.h"
#include "object/object_filter.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/object_graph_cloner.h"
#include "scene/document_info.h"
#include "scene/geometry/geometry.h"
#include "scene/global_settings.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_light_settings.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

FBX_OBJECT_IMPLEMENT(FbxScene);

namespace {

// Child lists from this length on are emptied from their end before a scene's members go.
constexpr int32_t kLongChildList = 64;

constexpr const char* kRootNodeName = "RootNode";
constexpr const char* kGlobalSettingsName = "GlobalSettings";
constexpr const char* kEvaluatorName = "FbxSdkSceneEvaluator";

// The poses go with the other members: emptied first, each in one pass, they are not rewritten
// for every node that leaves them.
void EmptyPoses(const FbxScene& scene)
{
    for (int32_t i = 0; i < scene.PoseCount(); ++i)
        if (FbxPose* pose = scene.PoseAt(i))
            pose->RemoveAllEntries();
}

} // namespace

void FbxScene::CreateSettings()
{
    if (void* block = FbxMemAlloc(sizeof(FbxSceneLightSettings))) {
        lightSettings_ = new (block) FbxSceneLightSettings();
        lightSettings_->Create();
    }
    if (void* block = FbxMemAlloc(sizeof(FbxSceneCameraSettings))) {
        cameraSettings_ = new (block) FbxSceneCameraSettings();
        cameraSettings_->Init(this);
    }
}

void FbxScene::DestroySettings()
{
    if (lightSettings_) {
        lightSettings_->~FbxSceneLightSettings();
        FbxMemFree(lightSettings_);
        lightSettings_ = nullptr;
    }
    if (cameraSettings_) {
        cameraSettings_->~FbxSceneCameraSettings();
        FbxMemFree(cameraSettings_);
        cameraSettings_ = nullptr;
    }
}

void FbxScene::AssignSettings(const FbxScene& source)
{
    if (lightSettings_ && source.lightSettings_)
        lightSettings_->Assign(*source.lightSettings_);
    if (cameraSettings_ && source.cameraSettings_)
        cameraSettings_->Assign(*source.cameraSettings_);
}

void FbxScene::Construct(const FbxObject* source)
{
    FbxDocument::Construct(source);
    rootNode_ = FbxNode::Create(this, kRootNodeName);
    CreateSettings();
    FbxGlobalSettings::Create(this, kGlobalSettingsName);
    evaluator_ = FbxAnimEvalClassic::Create(this, kEvaluatorName);
    currentAnimStack_ = nullptr;
    if (source && source->Is<FbxScene>()) {
        AssignSettings(*static_cast<const FbxScene*>(source));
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
    if (cameraSettings_) {
        cameraSettings_->Reset();
        cameraSettings_->ForgetSceneSwitcher();
    }
    EmptyPoses(*this);
    // Each dispose may take other members with it, so always take one that is left: the last,
    // whose unlinking is cheap (no list shifts; a scene may hold 100,000 nodes).
    while (MemberCount() > 0) {
        FbxObject* member = MemberAt(MemberCount() - 1);
        if (!member)
            break;
        member->Dispose(true);
    }
    if (lightSettings_)
        lightSettings_->Reset();
    activeAnimStackName.SetString("");
    DestroyTakeRecords();
    FbxDocument::Clear();
    if (rootNode_)
        AddMember(rootNode_);
    if (evaluator_) {
        AddMember(evaluator_);
        evaluator_->ResetEvaluationState();
    } else {
        evaluator_ = FbxAnimEvalClassic::Create(this, kEvaluatorName);
    }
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
    DestroySettings();
    ReleaseTimeWarpSets();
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
        // Every member goes with the scene, recursive or not (a scene may destroy any of its
        // sources). Last first: each unlink then removes the end of the member list, which
        // keeps tearing down a large scene linear. A node's child list may hold its children in
        // another order than the members (the root's is in name order after an FBX 5 read):
        // emptied member by member it would lose entries from its middle, each search and
        // shift as long as the list, so long lists are emptied from their end first.
        EmptyPoses(*this);
        for (int32_t i = MemberCount() - 1; i >= 0; --i) {
            FbxObject* member = MemberAt(i);
            if (!member || !member->Is<FbxNode>())
                continue;
            auto* node = static_cast<FbxNode*>(member);
            if (node->GetChildCount() < kLongChildList)
                continue;
            for (int32_t c = node->GetChildCount() - 1; c >= 0; --c)
                (void)node->RemoveChild(node->GetChild(c));
        }
        while (MemberCount() > 0) {
            FbxObject* member = MemberAt(MemberCount() - 1);
            if (!member)
                break;
            member->Dispose(false);
        }
    }
    FbxDocument::Destruct(recursive);
}

FbxObject& FbxScene::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxDocument::Copy(source);
    AssignSettings(static_cast<const FbxScene&>(source));
    FbxGlobalSettings* mine = GlobalSettings();
    const FbxGlobalSettings* theirs = static_cast<const FbxScene&>(source).GlobalSettings();
    if (mine && theirs)
        mine->Copy(*theirs);
    ReleaseTimeWarpSets();
    FbxSortedNameMap& others = const_cast<FbxScene&>(static_cast<const FbxScene&>(source)).timeWarpSets_;
    for (int32_t i = 0; i < others.GetCount(); ++i) {
        const char* name = nullptr;
        auto* set = static_cast<FbxTimeWarpSet*>(others.GetAt(i, &name));
        if (set && timeWarpSets_.Insert(name, set))
            ++set->referenceCount;
    }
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

void FbxScene::SetCurrentAnimStack(FbxAnimStack* stack)
{
    if (stack == currentAnimStack_)
        return;
    currentAnimStack_ = stack;
    // Everything evaluated so far came from the other stack. (The manager's teardown frees
    // objects in any order: the evaluator may be gone already.)
    if (evaluator_ && !FbxIsDestroyingAll())
        evaluator_->ResetEvaluationState();
}

bool FbxScene::ConnectNotify(const FbxConnectEvent& event)
{
    if (event.kind == FbxConnectEvent::DisconnectAfter && currentAnimStack_ && event.source && event.destination &&
        *event.destination == RootProperty() && event.source->GetOwner() == currentAnimStack_)
        SetCurrentAnimStack(nullptr);
    return FbxDocument::ConnectNotify(event);
}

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

int32_t FbxScene::CharacterCount() const { return MemberCountOf<FbxCharacter>(); }
FbxCharacter* FbxScene::CharacterAt(int32_t index) const { return MemberAtOf<FbxCharacter>(index); }
int32_t FbxScene::AddCharacter(const char* name)
{
    FbxCharacter* character = FbxCharacter::Create(OwningManager(), name);
    if (character)
        AddMember(character);
    return CharacterCount() - 1;
}
void FbxScene::DestroyCharacter(int32_t index)
{
    if (FbxCharacter* character = CharacterAt(index))
        character->Dispose(false);
}

int32_t FbxScene::ControlSetPlugCount() const { return MemberCountOf<FbxControlSetPlug>(); }
FbxControlSetPlug* FbxScene::ControlSetPlugAt(int32_t index) const { return MemberAtOf<FbxControlSetPlug>(index); }
int32_t FbxScene::AddControlSetPlug(const char* name)
{
    FbxControlSetPlug* plug = FbxControlSetPlug::Create(OwningManager(), name);
    if (plug)
        AddMember(plug);
    return ControlSetPlugCount() - 1;
}
void FbxScene::DestroyControlSetPlug(int32_t index)
{
    if (FbxControlSetPlug* plug = ControlSetPlugAt(index))
        plug->Dispose(false);
}

int32_t FbxScene::CharacterPoseCount() const { return MemberCountOf<FbxCharacterPose>(); }
FbxCharacterPose* FbxScene::CharacterPoseAt(int32_t index) const { return MemberAtOf<FbxCharacterPose>(index); }
int32_t FbxScene::AddCharacterPose(const char* name)
{
    // Made inside the scene: it is a member at once (a second connection is refused).
    FbxCharacterPose::Create(this, name);
    return CharacterPoseCount() - 1;
}
void FbxScene::DestroyCharacterPose(int32_t index)
{
    if (FbxCharacterPose* pose = CharacterPoseAt(index))
        pose->Dispose(false);
}

int32_t FbxScene::CurveOnSurfaceCount() const
{
    int32_t total = 0;
    const int32_t surfaces = MemberCountOf<FbxNurbsSurface>();
    for (int32_t i = 0; i < surfaces; ++i) {
        if (FbxNurbsSurface* surface = MemberAtOf<FbxNurbsSurface>(i))
            total += surface->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxNode::ClassId));
    }
    return total;
}

FbxTimeWarpSet* FbxScene::CreateTimeWarpSet(const char* name)
{
    auto* set = new (std::nothrow) FbxTimeWarpSet;
    if (!set)
        return nullptr;
    set->referenceCount = 1;
    if (!timeWarpSets_.Insert(name ? name : "", set)) {
        delete set;
        return nullptr;
    }
    return set;
}

FbxTimeWarpSet* FbxScene::FindTimeWarpSet(const char* name)
{
    return name ? static_cast<FbxTimeWarpSet*>(timeWarpSets_.Find(name)) : nullptr;
}

void FbxScene::ReleaseTimeWarpSets()
{
    // This scene's holding always goes, so the map never keeps a record that another holder
    // may free later.
    for (int32_t i = 0; i < timeWarpSets_.GetCount(); ++i) {
        auto* set = static_cast<FbxTimeWarpSet*>(timeWarpSets_.GetAt(i));
        if (set && --set->referenceCount <= 0)
            delete set;
    }
    timeWarpSets_.Clear();
}

FbxObject* FbxScene::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxScene* FbxScene::Clone(int32_t /*cloneType*/, FbxObject* container, FbxCloneMap* map) const
{
    FbxSdkManager* manager = OwningManager();
    FbxScene* scene = manager ? FbxScene::Create(manager, Name()) : nullptr;
    if (!scene)
        return nullptr;
    scene->Copy(*this);
    if (scene->rootNode_) {
        scene->rootNode_->Dispose(false);
        scene->rootNode_ = nullptr;
    }
    FbxCloneMap temporary;
    FbxCloneMap& used = map ? *map : temporary;
    FbxObjectGraphCloner cloner;
    const FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources, 0, 0);
    const FbxGlobalSettings* settings = GlobalSettings();
    FbxDynArray<FbxObject*> deformationParts;
    FbxDynArray<FbxObject*> characters;
    for (int32_t i = 0; i < MemberCount(); ++i) {
        FbxObject* member = MemberAt(i);
        if (!member || member == settings)
            continue;
        if (cloner.IsDeformationPart(member))
            deformationParts.Add(member);
        else
            cloner.AddCharacterDependents(member, used, characters);
        if (!used.Contains(member)) {
            cloner.AddObject(used, member, record, 255);
            used.Insert(member, record);
        }
    }
    for (FbxObject* part : deformationParts)
        used.Remove(part);
    for (FbxObject* character : characters) {
        cloner.AddObject(used, character, record, 255);
        used.Insert(character, record);
    }
    if (!cloner.CloneAll(used, scene)) {
        scene->Dispose(false);
        return nullptr;
    }
    if (container)
        container->RootProperty().LinkSource(scene);
    // The clone of the original root node; else a member of that name; else a new one, so a
    // cloned scene always has a root to walk from.
    FbxObject* root = nullptr;
    if (const FbxCloneMap::Node* entry = rootNode_ ? used.Find(rootNode_) : nullptr)
        root = entry->pair.value.clone;
    if (!root || !root->Is<FbxNode>())
        root = scene->FindMember(FbxNode::ClassId, kRootNodeName);
    if (!root || !root->Is<FbxNode>())
        root = FbxNode::Create(scene, kRootNodeName);
    scene->rootNode_ = static_cast<FbxNode*>(root);
    return scene;
}

namespace {

// Every property of the object, root first.
template <class Visit>
void ForEachProperty(const FbxObject* object, Visit&& visit)
{
    visit(object->RootProperty());
    for (FbxPropertyRef property = object->FirstProperty(); property.IsValid(); property = object->NextProperty(property))
        visit(property);
}

int32_t DestinationConnectionCount(const FbxObject* object)
{
    int32_t count = 0;
    ForEachProperty(object, [&](const FbxPropertyRef& property) {
        count += property.DestinationObjectCountUnfiltered() + property.DestinationPropertyCount();
    });
    return count;
}

// The objects that go with the scene, in disposal order: the scene, its members, and every
// source whose destinations all belong to gathered objects. An explicit stack: the depth of
// the source graph comes from a file.
bool GatherDisposalOrder(FbxScene* scene, FbxDynArray<FbxObject*>& order)
{
    FbxOrderedMap<FbxObject*> gathered;
    FbxOrderedMap<FbxObject*, int32_t> remaining;
    FbxDynArray<FbxObject*> pending;
    if (pending.Add(scene) < 0)
        return false;
    for (int32_t i = 0; i < scene->MemberCount(); ++i) {
        if (FbxObject* member = scene->MemberAt(i))
            pending.Add(member);
    }
    FbxDynArray<FbxObject*> stack;
    for (FbxObject* start : pending) {
        if (stack.Add(start) < 0)
            return false;
        while (stack.GetCount() > 0) {
            FbxObject* object = stack[stack.GetCount() - 1];
            stack.RemoveAt(stack.GetCount() - 1);
            auto entry = gathered.InsertKey(object);
            if (!entry.node)
                return false;
            if (!entry.inserted)
                continue;
            if (order.Add(object) < 0)
                return false;
            auto release = [&](FbxObject* source) {
                if (!source || gathered.Contains(source))
                    return;
                auto met = remaining.Insert(source, 0);
                if (!met.node)
                    return;
                if (met.inserted)
                    met.node->pair.value = DestinationConnectionCount(source);
                if (--met.node->pair.value <= 0)
                    stack.Add(source);
            };
            ForEachProperty(object, [&](const FbxPropertyRef& property) {
                for (int32_t k = 0; k < property.SourceObjectCountUnfiltered(); ++k)
                    release(property.SourceObjectAtUnfiltered(k));
                for (int32_t k = 0; k < property.SourcePropertyCount(); ++k)
                    release(property.SourcePropertyAt(k).GetOwner());
            });
        }
    }
    return true;
}

} // namespace

void FbxScene::DestroyWithContents()
{
    FbxSdkManager* manager = OwningManager();
    if (manager)
        manager->BeginDeferredRemoval();
    // Nested scenes are handled from a work list rather than by recursion. A scene's own
    // disposal takes every member along, so each nested scene is done before its holder:
    // a turn first disposes of a scene's contents, the scene itself goes when its turn comes up
    // again, after the turns of the scenes it held.
    struct Turn {
        FbxScene* scene;
        bool contentsGone;
    };
    FbxDynArray<Turn> turns;
    turns.Add(Turn{this, false});
    while (turns.GetCount() > 0) {
        const Turn turn = turns[turns.GetCount() - 1];
        if (turn.contentsGone) {
            turns.RemoveAt(turns.GetCount() - 1);
            turn.scene->Dispose(false);
            continue;
        }
        turns[turns.GetCount() - 1].contentsGone = true;
        // A switcher among the contents goes with them: the settings must not reach it when
        // the scene itself goes.
        if (FbxSceneCameraSettings* cameras = turn.scene->CameraSettings())
            cameras->ForgetSceneSwitcher();
        FbxDynArray<FbxObject*> order;
        GatherDisposalOrder(turn.scene, order);
        // Ordinary disposals: each one cuts its connections, so nothing outside keeps a
        // pointer to a disposed object. A disposal takes some sources along (a node its only
        // attribute, a skin its clusters); those on the list stay for their own turn.
        FbxDynArray<FbxObject*> listed;
        for (int32_t i = 1; i < order.GetCount(); ++i)
            listed.Add(order[i]);
        std::sort(listed.begin(), listed.end(), std::less<FbxObject*>());
        FbxSetBulkDisposal(&listed);
        FbxDynArray<FbxObject*> documents;
        for (int32_t i = 1; i < order.GetCount(); ++i) {
            FbxObject* object = order[i];
            if (object->Is<FbxDocument>())
                documents.Add(object);
            else
                object->Dispose(false);
        }
        for (FbxObject* document : documents) {
            if (document->Is<FbxScene>())
                turns.Add(Turn{static_cast<FbxScene*>(document), false});
            else
                document->Dispose(false);
        }
        FbxSetBulkDisposal(nullptr);
    }
    if (manager)
        manager->EndDeferredRemoval();
}
