// FBX 5 relations are names: a node lists its children, a node names its look-at and up-vector
// targets, a camera its clip texture. After every record is read these passes turn the names
// into connections, then merge the textures and materials that FBX 5 files repeat per use.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/reader.h"
#include "object/property_ref.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_material.h"

#include <cstring>
#include <utility>

namespace {

// A removed duplicate and the object kept in its place.
struct ObjectPair {
    FbxObject* first;
    FbxObject* second;
};

// Every node below root, depth first, a node before its children.
template <class Visit>
void VisitTree(FbxNode* node, Visit& visit)
{
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        visit(child);
        VisitTree(child, visit);
    }
}

// The entries of a layer element's direct array that are removed objects become their kept ones.
void ReplaceDirectEntries(FbxScene* scene, int32_t kind, const FbxDynArray<ObjectPair>& pairs)
{
    if (pairs.GetCount() == 0)
        return;
    for (int32_t g = 0; g < scene->GeometryCount(); ++g) {
        FbxGeometry* geometry = scene->GeometryAt(g);
        for (int32_t l = 0; geometry && l < geometry->GetLayerCount(); ++l) {
            LayerElement* e = geometry->GetLayer(l)->GetLayerElementOfType(kind);
            FbxLayerDataArray* direct = e ? e->GetDirectArray() : nullptr;
            for (int32_t i = 0; direct && i < direct->GetCount(); ++i) {
                FbxObject* entry = nullptr;
                if (!direct->GetAt(i, &entry, FbxValueType::Reference))
                    continue;
                for (const auto& pair : pairs)
                    if (entry == pair.first)
                        (void)direct->SetAt(i, &pair.second, FbxValueType::Reference);
            }
        }
    }
}

} // namespace

bool Fbx5FileReader::ResolveReferences(FbxNode* root)
{
    if (!root || !stream_ || !stream_->IsVersion5Layout())
        return true;
    ResolveParents(root);
    if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Link", true))
        ResolveClusterLinks(root);
    ResolveLookAtTargets(root);
    ResolveUpVectorTargets(root);
    return true;
}

void Fbx5FileReader::ResolveParents(FbxNode* root)
{
    models_.Sort();
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        for (int32_t c = 0; node && c < node->GetChildNameCount(); ++c) {
            // AddChild moves a child from an earlier parent and refuses a cycle.
            if (auto* child = static_cast<FbxNode*>(models_.Find(node->GetChildName(c))))
                (void)node->AddChild(child);
        }
    }
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        if (node && !node->GetParent())
            (void)root->AddChild(node);
    }
    // A cycle of child names leaves its nodes without a path from the root: they go under it.
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        FbxNode* top = node;
        for (int32_t depth = 0; top && top->GetParent() && depth <= models_.GetCount(); ++depth)
            top = top->GetParent();
        if (node && top != root)
            (void)root->AddChild(node);
    }
}

void Fbx5FileReader::ResolveClusterLinks(FbxNode* root)
{
    auto visit = [root](FbxNode* node) {
        FbxGeometry* geometry = node->GetGeometry();
        FbxSkin* skin = geometry && geometry->GetDeformerCount(FbxDeformer::kTypeSkin) > 0
                            ? static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr))
                            : nullptr;
        for (int32_t c = 0; skin && c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (!cluster)
                continue;
            if (FbxNode* link = root->FindChild(cluster->GetLinkName()))
                cluster->SetLink(link);
            const char* associate = cluster->GetAssociateModelName();
            if (associate && *associate)
                if (FbxNode* model = root->FindChild(associate))
                    cluster->SetAssociateModel(model);
        }
    };
    VisitTree(root, visit);
}

void Fbx5FileReader::ResolveLookAtTargets(FbxNode* root)
{
    lookAtTargets_.Sort();
    for (int32_t i = 0; i < lookAtTargets_.GetCount(); ++i) {
        const char* name = nullptr;
        auto* node = static_cast<FbxNode*>(lookAtTargets_.GetAt(i, &name));
        if (node)
            (void)node->SetLookAtNode(name ? root->FindChild(name) : nullptr);
    }
}

void Fbx5FileReader::ResolveUpVectorTargets(FbxNode* root)
{
    upVectorTargets_.Sort();
    for (int32_t i = 0; i < upVectorTargets_.GetCount(); ++i) {
        const char* name = nullptr;
        auto* node = static_cast<FbxNode*>(upVectorTargets_.GetAt(i, &name));
        if (node)
            (void)node->SetUpVectorNode(name ? root->FindChild(name) : nullptr);
    }
}

bool Fbx5FileReader::ResolveCameraClipTextures(FbxScene* scene)
{
    clipTextures_.Sort();
    for (int32_t i = 0; i < clipTextures_.GetCount(); ++i) {
        const char* name = nullptr;
        auto* camera = static_cast<FbxCamera*>(clipTextures_.GetAt(i, &name));
        if (!camera || !name)
            continue;
        const FbxPropertyRef background = camera->FindProperty("Background Texture");
        if (!background.IsValid())
            continue;
        for (int32_t t = 0; t < scene->TextureCount(); ++t) {
            FbxTexture* texture = scene->TextureAt(t);
            if (!texture || !texture->Is<FbxFileTexture>() || std::strcmp(texture->Name(), name) != 0)
                continue;
            if (background.SourceObjectAtUnfiltered(0) == texture || !background.NotifySetRequest())
                continue;
            background.UnlinkAllSources();
            (void)background.LinkSource(texture);
            (void)background.SetValueInheritType(0);
            background.NotifyValueSet();
        }
    }
    return true;
}

// Textures and materials are merged only under the same name: a per-use copy keeps its name,
// while two differently named ones are two objects even when their values agree.
void Fbx5FileReader::MergeDuplicateTextures(FbxScene* scene)
{
    FbxDynArray<ObjectPair> pairs;
    for (int32_t j = 0; j < scene->TextureCount(); ++j) {
        FbxTexture* kept = scene->TextureAt(j);
        if (!kept || !kept->Is<FbxFileTexture>())
            continue;
        for (int32_t c = scene->TextureCount() - 1; c > j; --c) {
            FbxTexture* candidate = scene->TextureAt(c);
            if (!candidate || !candidate->Is<FbxFileTexture>() || !candidate->Equals(*kept))
                continue;
            (void)objectNames_.Remove(FbxText(candidate->NameWithPrefix()));
            (void)scene->RemoveTexture(candidate);
            if (pairs.Add(ObjectPair{candidate, kept}) < 0)
                return;
        }
    }
    ReplaceDirectEntries(scene, LayerKind::Diffuse, pairs);
    for (const auto& pair : pairs)
        pair.first->Dispose();
}

void Fbx5FileReader::MergeDuplicateMaterials(FbxScene* scene)
{
    FbxDynArray<ObjectPair> pairs;
    for (int32_t j = 0; j < scene->MaterialCount(); ++j) {
        FbxSurfaceMaterial* kept = scene->MaterialAt(j);
        if (!kept)
            continue;
        for (int32_t c = scene->MaterialCount() - 1; c > j; --c) {
            FbxSurfaceMaterial* candidate = scene->MaterialAt(c);
            // Equal values alone would fold differently named materials into one and lose
            // a name: only the copies FBX 5 files repeat per use (same name) are merged.
            if (!candidate || std::strcmp(candidate->Name(), kept->Name()) != 0 ||
                !candidate->HasEqualPropertyValues(*kept))
                continue;
            (void)objectNames_.Remove(FbxText(candidate->NameWithPrefix()));
            (void)scene->RemoveMaterial(candidate);
            if (pairs.Add(ObjectPair{candidate, kept}) < 0)
                return;
        }
    }
    ReplaceDirectEntries(scene, LayerKind::Material, pairs);
    for (const auto& pair : pairs)
        pair.first->Dispose();
}

void Fbx5FileReader::RemapCameraSwitcherIndices(FbxScene* scene)
{
    Fbx7FileReader::RemapSwitcherCameraIndices(scene);
}
