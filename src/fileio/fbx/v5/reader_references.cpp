// FBX 5 relations are names: a node lists its children, a node names its look-at and up-vector
// targets, a camera its clip texture. After every record is read these passes turn the names
// into connections, then merge the textures and materials that FBX 5 files repeat per use.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/holder_forest.h"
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

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// A removed duplicate and the object kept in its place.
struct ObjectPair {
    FbxObject* first;
    FbxObject* second;
};

// Every node below root, depth first, a node before its children: the walk for when the
// order below could not be kept.
template <class Visit>
void VisitTree(FbxNode* node, Visit& visit)
{
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        visit(child);
        VisitTree(child, visit);
    }
}

// The nodes below a root, depth first, a node before its children, children in order, and the
// first of them by each name: what FindChild from the root would find, for every reference at
// the cost of one walk. Should memory run out, Find asks FindChild.
class TreeNames {
public:
    explicit TreeNames(FbxNode* root) : root_(root)
    {
        try {
            Walk();
        } catch (const std::bad_alloc&) {
            broken_ = true;
        }
        if (broken_) {
            order_.Clear();
            byName_.clear();
        }
    }

    bool Broken() const { return broken_; }
    const FbxDynArray<FbxNode*>& Order() const { return order_; }

    FbxNode* Find(const char* name) const
    {
        if (!name)
            return nullptr;
        if (broken_)
            return root_->FindChild(name);
        const auto found = byName_.find(std::string_view(name));
        return found != byName_.end() ? found->second : nullptr;
    }

private:
    struct Frame {
        FbxNode* node;
        int32_t next;
    };

    void Walk()
    {
        FbxDynArray<Frame> stack;
        if (stack.Add(Frame{root_, 0}) < 0) {
            broken_ = true;
            return;
        }
        while (stack.GetCount() > 0) {
            Frame& top = stack[stack.GetCount() - 1];
            FbxNode* child = nullptr;
            for (const int32_t n = top.node->SourceObjectCount(); top.next < n && !child;) {
                FbxObject* source = top.node->SourceObjectAt(top.next++);
                if (source && source->Is<FbxNode>())
                    child = static_cast<FbxNode*>(source);
            }
            if (!child) {
                stack.RemoveAt(stack.GetCount() - 1);
                continue;
            }
            if (order_.Add(child) < 0 || stack.Add(Frame{child, 0}) < 0) {
                broken_ = true;
                return;
            }
            (void)byName_.try_emplace(std::string_view(child->Name()), child);
        }
    }

    FbxNode* root_;
    bool broken_ = false;
    FbxDynArray<FbxNode*> order_;
    std::unordered_map<std::string_view, FbxNode*, std::hash<std::string_view>, std::equal_to<std::string_view>,
                       FbxHandlerAllocator<std::pair<const std::string_view, FbxNode*>>>
        byName_;
};

// Hashes of the values the merges compare: equal objects hash alike (+0 and -0 alike, as they
// compare), so only objects of one hash within a name chain need comparing.
uint64_t MixBits(uint64_t hash, uint64_t bits)
{
    hash ^= bits + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

uint64_t MixDouble(uint64_t hash, double value)
{
    value += 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return MixBits(hash, bits);
}

uint64_t TextureValuesHash(const FbxTexture* texture)
{
    uint64_t hash = 0;
    for (const double v : {texture->GetTranslationU(), texture->GetTranslationV(), texture->GetRotationU(),
                           texture->GetRotationV(), texture->GetRotationW(), texture->GetScaleU(),
                           texture->GetScaleV(), texture->GetDefaultAlpha()})
        hash = MixDouble(hash, v);
    return hash;
}

// The colours and factors of the material classes, where the material has them as such.
uint64_t MaterialValuesHash(const FbxSurfaceMaterial* material)
{
    static const char* const kNames[] = {"AmbientColor",  "AmbientFactor",    "DiffuseColor",       "DiffuseFactor",
                                         "EmissiveColor", "EmissiveFactor",   "SpecularColor",      "SpecularFactor",
                                         "Shininess",     "TransparentColor", "TransparencyFactor", "ReflectionFactor"};
    uint64_t hash = 0;
    for (const char* name : kNames) {
        const FbxPropertyRef p = material->FindProperty(name);
        const FbxValueType type = p.IsValid() ? p.GetValueType() : FbxValueType::None;
        if (type == FbxValueType::Vector) {
            const FbxDouble3 v = p.GetVector3();
            for (const double d : v.data)
                hash = MixDouble(hash, d);
        } else if (type == FbxValueType::Number) {
            hash = MixDouble(hash, p.GetDouble());
        } else {
            hash = MixBits(hash, uint64_t(type) + 1);
        }
    }
    return hash;
}

void AppendHash(std::string& key, uint64_t hash)
{
    key.push_back('\0');
    char bytes[sizeof hash];
    std::memcpy(bytes, &hash, sizeof hash);
    key.append(bytes, sizeof hash);
}

// The first of each object of entries in order (into unique), and index's values renumbered to
// match (into values; one outside the entries stays as it is); false when memory runs out.
bool WithoutRepeatedEntries(const std::vector<FbxObject*>& entries, FbxLayerDataArray* index,
                            std::vector<FbxObject*>& unique, std::vector<int32_t>& values)
{
    try {
        std::vector<int32_t> renumbered(entries.size());
        std::unordered_map<const FbxObject*, int32_t> firstOf;
        firstOf.reserve(entries.size());
        unique.clear();
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto [at, added] = firstOf.try_emplace(entries[i], int32_t(unique.size()));
            if (added)
                unique.push_back(entries[i]);
            renumbered[i] = at->second;
        }
        const int32_t n = index->GetCount();
        values.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = index->ValueAt<int32_t>(i);
            values[size_t(i)] = v >= 0 && size_t(v) < renumbered.size() ? renumbered[size_t(v)] : v;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The entries of a layer element's direct array that are removed objects become their kept ones.
void ReplaceDirectEntries(FbxScene* scene, int32_t kind, const FbxDynArray<ObjectPair>& pairs)
{
    if (pairs.GetCount() == 0)
        return;
    // A kept object is never itself removed, so one look-up per entry is the whole chain.
    std::unordered_map<const FbxObject*, FbxObject*> keptFor;
    bool indexed = true;
    try {
        keptFor.reserve(size_t(pairs.GetCount()));
        for (const auto& pair : pairs)
            keptFor.emplace(pair.first, pair.second);
    } catch (const std::bad_alloc&) {
        indexed = false;
    }
    // Without the index (memory ran out) each entry walks the pairs.
    auto keptOf = [&](FbxObject* entry) -> FbxObject* const* {
        if (indexed) {
            const auto found = keptFor.find(entry);
            return found != keptFor.end() ? &found->second : nullptr;
        }
        for (const auto& pair : pairs)
            if (entry == pair.first)
                return &pair.second;
        return nullptr;
    };
    std::vector<FbxObject*> entries;
    std::vector<FbxObject*> unique;
    std::vector<int32_t> indices;
    for (int32_t g = 0; g < scene->GeometryCount(); ++g) {
        FbxGeometry* geometry = scene->GeometryAt(g);
        for (int32_t l = 0; geometry && l < geometry->GetLayerCount(); ++l) {
            LayerElement* e = geometry->GetLayer(l)->GetLayerElementOfType(kind);
            FbxLayerDataArray* direct = e ? e->GetDirectArray() : nullptr;
            const int32_t count = direct ? direct->GetCount() : 0;
            try {
                entries.assign(size_t(count), nullptr);
            } catch (const std::bad_alloc&) {
                continue;
            }
            bool changed = false;
            for (int32_t i = 0; i < count; ++i) {
                if (!direct->GetAt(i, &entries[size_t(i)], FbxValueType::Reference))
                    continue;
                if (FbxObject* const* kept = keptOf(entries[size_t(i)])) {
                    entries[size_t(i)] = *kept;
                    changed = true;
                }
            }
            if (!changed)
                continue;
            // A node holds each material once: entries that became one object become one entry,
            // and the indices follow, so every polygon keeps the material it had.
            FbxLayerDataArray* index = e->GetIndexArray();
            if (kind == LayerKind::Material && e->GetReferenceMode() != LayerElement::Direct && index &&
                WithoutRepeatedEntries(entries, index, unique, indices) && unique.size() < entries.size()) {
                (void)index->AssignRaw(indices.data(), int32_t(indices.size()));
                (void)direct->AssignRaw(unique.data(), int32_t(unique.size()));
                continue;
            }
            (void)direct->AssignRaw(entries.data(), count);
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
    // A chain of child names asks "is this node above that one?" once per link; the forest
    // answers in amortised logarithmic time where a walk up the tree would make the chain
    // quadratic. Should it fail (no memory), AddChild's own walk answers.
    HolderForest forest(&HolderForest::ParentNodeOf);
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        for (int32_t c = 0; node && c < node->GetChildNameCount(); ++c) {
            auto* child = static_cast<FbxNode*>(models_.Find(node->GetChildName(c)));
            if (!child)
                continue;
            // A child moves from an earlier parent; a cycle is refused.
            const int32_t childIndex = forest.IndexOf(child);
            const int32_t nodeIndex = childIndex >= 0 ? forest.IndexOf(node) : -1;
            if (childIndex < 0 || nodeIndex < 0) {
                (void)node->AddChild(child);
                continue;
            }
            if (forest.IsAncestor(childIndex, nodeIndex))
                continue;
            if (FbxNode* parent = child->GetParent())
                parent->RootProperty().UnlinkSource(child);
            // Read back whatever holds the child now, also when the new link failed.
            (void)node->RootProperty().LinkSource(child);
            forest.Update(childIndex, child);
        }
    }
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        if (node && !node->GetParent())
            (void)root->AddChild(node);
    }
    // A node the root does not reach (a cycle of child names, a parent outside the models)
    // goes under it; one walk from the root, and one of each node moved, marks what it reaches.
    std::unordered_set<const FbxNode*> reached;
    auto mark = [&reached](FbxNode* top) {
        FbxDynArray<FbxNode*> pending;
        if (pending.Add(top) < 0)
            return false;
        while (pending.GetCount() > 0) {
            FbxNode* node = pending[pending.GetCount() - 1];
            pending.RemoveAt(pending.GetCount() - 1);
            if (!reached.insert(node).second)
                continue;
            for (int32_t c = 0, n = node->SourceObjectCount(); c < n; ++c) {
                FbxObject* source = node->SourceObjectAt(c);
                if (source && source->Is<FbxNode>() && pending.Add(static_cast<FbxNode*>(source)) < 0)
                    return false;
            }
        }
        return true;
    };
    try {
        if (!mark(root))
            return;
        for (int32_t i = 0; i < models_.GetCount(); ++i) {
            auto* node = static_cast<FbxNode*>(models_.GetAt(i));
            if (node && !reached.count(node) && root->AddChild(node) && !mark(node))
                return;
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the marks the nodes stay where the links put them.
    }
}

void Fbx5FileReader::ResolveClusterLinks(FbxNode* root)
{
    const TreeNames names(root);
    auto visit = [&names](FbxNode* node) {
        FbxGeometry* geometry = node->GetGeometry();
        FbxSkin* skin = geometry && geometry->GetDeformerCount(FbxDeformer::kTypeSkin) > 0
                            ? static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr))
                            : nullptr;
        // The skin's sources in order: counting clusters or indexing them per step would make
        // a skin of many clusters quadratic.
        for (int32_t c = 0, n = skin ? skin->SourceObjectCount() : 0; c < n; ++c) {
            FbxObject* source = skin->SourceObjectAt(c);
            if (!source || !source->Is<FbxCluster>())
                continue;
            auto* cluster = static_cast<FbxCluster*>(source);
            if (FbxNode* link = names.Find(cluster->GetLinkName()))
                cluster->SetLink(link);
            const char* associate = cluster->GetAssociateModelName();
            if (associate && *associate)
                if (FbxNode* model = names.Find(associate))
                    cluster->SetAssociateModel(model);
        }
        return true;
    };
    if (names.Broken())
        VisitTree(root, visit);
    else
        for (FbxNode* node : names.Order())
            (void)visit(node);
}

void Fbx5FileReader::ResolveLookAtTargets(FbxNode* root)
{
    const TreeNames names(root);
    lookAtTargets_.Sort();
    for (int32_t i = 0; i < lookAtTargets_.GetCount(); ++i) {
        const char* name = nullptr;
        auto* node = static_cast<FbxNode*>(lookAtTargets_.GetAt(i, &name));
        if (node)
            (void)node->SetLookAtNode(names.Find(name));
    }
}

void Fbx5FileReader::ResolveUpVectorTargets(FbxNode* root)
{
    const TreeNames names(root);
    upVectorTargets_.Sort();
    for (int32_t i = 0; i < upVectorTargets_.GetCount(); ++i) {
        const char* name = nullptr;
        auto* node = static_cast<FbxNode*>(upVectorTargets_.GetAt(i, &name));
        if (node)
            (void)node->SetUpVectorNode(names.Find(name));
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
    // Each file texture, in scene order, absorbs the later equal ones, the last first. Equal
    // textures have the same file and media names and the same name but for its trailing
    // digits and blanks (a per-use copy "Wood 2" of "Wood"): a chain per such key links the only
    // candidates, so distinct ones cost a look-up each instead of a comparison per pair.
    auto key = [](FbxTexture* texture) {
        const char* name = texture->Name();
        size_t length = std::strlen(name);
        while (length > 0) {
            const char c = name[length - 1];
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
            if (!(c >= '0' && c <= '9') && !blank)
                break;
            --length;
        }
        // The parts Equals compares, each ended by a zero byte.
        const auto* file = static_cast<FbxFileTexture*>(texture);
        std::string text;
        text.append(name, length).push_back('\0');
        text.append(file->GetFileName()).push_back('\0');
        text.append(file->GetMediaName());
        AppendHash(text, TextureValuesHash(texture));
        return text;
    };
    FbxDynArray<FbxTexture*> textures;
    for (int32_t i = 0; i < scene->TextureCount(); ++i) {
        FbxTexture* texture = scene->TextureAt(i);
        if (texture && texture->Is<FbxFileTexture>() && textures.Add(texture) < 0)
            return;
    }
    const int32_t count = textures.GetCount();
    // Per key the last index; per index the one before it of the same key (-1: none).
    std::vector<std::string> keys;
    std::unordered_map<std::string_view, int32_t> lastOfKey;
    std::vector<int32_t> previousOfKey;
    std::vector<uint8_t> removed;
    try {
        keys.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            keys.push_back(key(textures[i]));
        lastOfKey.reserve(size_t(count));
        previousOfKey.assign(size_t(count), -1);
        removed.assign(size_t(count), 0);
        for (int32_t i = 0; i < count; ++i) {
            const auto [at, added] = lastOfKey.try_emplace(std::string_view(keys[size_t(i)]), i);
            if (!added) {
                previousOfKey[size_t(i)] = at->second;
                at->second = i;
            }
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    FbxDynArray<ObjectPair> pairs;
    for (int32_t j = 0; j < count; ++j) {
        FbxTexture* kept = textures[j];
        if (removed[size_t(j)])
            continue;
        for (int32_t c = lastOfKey.find(std::string_view(keys[size_t(j)]))->second; c > j; c = previousOfKey[size_t(c)]) {
            FbxTexture* candidate = textures[c];
            if (removed[size_t(c)] || !candidate->Equals(*kept))
                continue;
            removed[size_t(c)] = 1;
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
    // Each material, in scene order, absorbs the later ones of its name whose values equal its
    // own, the last first. Only materials of one name and one hash of their values are
    // compared: a chain per such key links them, so distinct ones cost a look-up each instead
    // of a comparison per pair (FBX 5 files repeat a material per use, under one name).
    FbxDynArray<FbxSurfaceMaterial*> materials;
    scene->FillMaterialArray(materials);
    const int32_t count = materials.GetCount();
    // Per key the last index; per index the one before it of the same key (-1: none).
    std::vector<std::string> keys;
    std::unordered_map<std::string_view, int32_t> lastOfName;
    std::vector<int32_t> previousOfName;
    std::vector<uint8_t> removed;
    try {
        keys.resize(size_t(count));
        lastOfName.reserve(size_t(count));
        previousOfName.assign(size_t(count), -1);
        removed.assign(size_t(count), 0);
        for (int32_t i = 0; i < count; ++i) {
            if (!materials[i])
                continue;
            std::string& key = keys[size_t(i)];
            key = materials[i]->Name();
            AppendHash(key, MaterialValuesHash(materials[i]));
            const auto [at, added] = lastOfName.try_emplace(std::string_view(key), i);
            if (!added) {
                previousOfName[size_t(i)] = at->second;
                at->second = i;
            }
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    FbxDynArray<ObjectPair> pairs;
    for (int32_t j = 0; j < count; ++j) {
        FbxSurfaceMaterial* kept = materials[j];
        if (!kept || removed[size_t(j)])
            continue;
        // Equal values alone would fold differently named materials into one and lose a name:
        // only the copies FBX 5 files repeat per use (same name) are merged.
        for (int32_t c = lastOfName.find(std::string_view(keys[size_t(j)]))->second; c > j;
             c = previousOfName[size_t(c)]) {
            FbxSurfaceMaterial* candidate = materials[c];
            if (removed[size_t(c)] || !candidate->HasEqualPropertyValues(*kept))
                continue;
            removed[size_t(c)] = 1;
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
