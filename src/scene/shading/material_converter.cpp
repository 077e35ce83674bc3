#include "scene/shading/material_converter.h"

#include "foundation/memory.h"
#include "foundation/text.h"
#include "object/object_filter.h"
#include "object/startup_values.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/texture.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

namespace {

constexpr int32_t kChannels = LayerKind::ChannelCount;
constexpr int32_t kNormalBlend = FbxLayeredTexture::kBlendNormal;
constexpr uint32_t kFirstBuckets = 32;

// One polygon's shading in the connection form: its material and, per channel, a texture with
// its blend code. The caches' key.
struct PolygonRecord {
    FbxSurfaceMaterial* material;
    int32_t materialIndex;
    FbxTexture* textures[kChannels];
    int32_t blendModes[kChannels];
};

PolygonRecord EmptyRecord()
{
    PolygonRecord record;
    record.material = nullptr;
    record.materialIndex = -1;
    for (int32_t c = 0; c < kChannels; ++c) {
        record.textures[c] = nullptr;
        record.blendModes[c] = kNormalBlend;
    }
    return record;
}

bool SameRecord(const PolygonRecord& a, const PolygonRecord& b)
{
    if (a.material != b.material || a.materialIndex != b.materialIndex)
        return false;
    for (int32_t c = 0; c < kChannels; ++c)
        if (a.textures[c] != b.textures[c] || a.blendModes[c] != b.blendModes[c])
            return false;
    return true;
}

uint64_t Mix(uint64_t hash, uint64_t value)
{
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

uint64_t HashRecord(const PolygonRecord& record)
{
    uint64_t hash = Mix(0, reinterpret_cast<uintptr_t>(record.material));
    hash = Mix(hash, uint32_t(record.materialIndex));
    for (int32_t c = 0; c < kChannels; ++c) {
        hash = Mix(hash, reinterpret_cast<uintptr_t>(record.textures[c]));
        hash = Mix(hash, uint32_t(record.blendModes[c]));
    }
    return hash;
}

// A chained hash table over FbxDynArray: entries keep insertion order, buckets double as the
// table fills so look-ups stay short on meshes with many distinct polygon records.
template <class Key, class Value>
class HashTable {
public:
    struct Entry {
        Key key;
        Value value;
        uint64_t hash;
        int32_t next;
    };

    void Clear()
    {
        entries_.Resize(0);
        heads_.Resize(0);
    }
    int32_t GetCount() const { return entries_.GetCount(); }
    Entry& At(int32_t index) { return entries_[index]; }

    template <class Match>
    int32_t Find(uint64_t hash, Match match) const
    {
        if (heads_.IsEmpty())
            return -1;
        for (int32_t i = heads_[int32_t(hash % uint64_t(heads_.GetCount()))]; i >= 0; i = entries_[i].next)
            if (entries_[i].hash == hash && match(entries_[i]))
                return i;
        return -1;
    }

    // The new entry's index; -1 when memory ran out.
    int32_t Insert(uint64_t hash, const Key& key, const Value& value)
    {
        if (heads_.IsEmpty() || entries_.GetCount() >= heads_.GetCount() * 2) {
            if (!Rehash(heads_.IsEmpty() ? kFirstBuckets : uint32_t(heads_.GetCount()) * 2))
                return -1;
        }
        int32_t bucket = int32_t(hash % uint64_t(heads_.GetCount()));
        int32_t index = entries_.Add(Entry{key, value, hash, heads_[bucket]});
        if (index < 0)
            return -1;
        heads_[bucket] = index;
        return index;
    }

private:
    bool Rehash(uint32_t buckets)
    {
        FbxDynArray<int32_t> heads;
        if (!heads.Resize(int32_t(buckets)))
            return false;
        for (int32_t& head : heads)
            head = -1;
        for (int32_t i = 0; i < entries_.GetCount(); ++i) {
            int32_t bucket = int32_t(entries_[i].hash % buckets);
            entries_[i].next = heads[bucket];
            heads[bucket] = i;
        }
        heads_ = static_cast<FbxDynArray<int32_t>&&>(heads);
        return true;
    }

    FbxDynArray<Entry> entries_;
    FbxDynArray<int32_t> heads_;
};

using RecordTable = HashTable<PolygonRecord, FbxSurfaceMaterial*>;
using LayeredSet = HashTable<FbxLayeredTexture*, bool>;

// --- Small accessors over layer data arrays --------------------------------------------------------

int32_t IndexAt(FbxLayerDataArray* array, int32_t index)
{
    int32_t value = -1;
    if (!array || index < 0 || index >= array->GetCount() || !array->GetAt(index, &value, FbxValueType::Integer))
        return -1;
    return value;
}

FbxObject* ObjectAt(FbxLayerDataArray* array, int32_t index)
{
    FbxObject* object = nullptr;
    if (!array || index < 0 || index >= array->GetCount() ||
        !array->GetAt(index, &object, FbxValueType::Reference))
        return nullptr;
    return object;
}

FbxTexture* TextureAt(FbxLayerDataArray* array, int32_t index)
{
    FbxObject* object = ObjectAt(array, index);
    return object && object->Is<FbxTexture>() ? static_cast<FbxTexture*>(object) : nullptr;
}

// The same index n times.
bool FillIndices(FbxLayerDataArray* array, int32_t n, int32_t value)
{
    if (!array || n < 0)
        return false;
    FbxDynArray<int32_t> values;
    if (n > 0 && !values.Resize(n))
        return false;
    for (int32_t& v : values)
        v = value;
    return array->AssignRaw(values.GetData(), n);
}

FbxMesh* AsMesh(FbxGeometry* geometry)
{
    return geometry && geometry->Is<FbxMesh>() ? static_cast<FbxMesh*>(geometry) : nullptr;
}

bool HasTextureElement(const Layer* layer)
{
    for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
        if (layer->GetTextureElement(channel))
            return true;
    return false;
}

bool HasAnyTextureElement(FbxGeometry* geometry)
{
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l)
        if (HasTextureElement(geometry->GetLayer(l)))
            return true;
    return false;
}

bool HasAnyMaterialElement(FbxGeometry* geometry)
{
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l)
        if (geometry->GetLayer(l)->GetMaterialElement())
            return true;
    return false;
}

FbxText NumberedName(const char* base, int32_t n)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, n);
    FbxText name(base);
    name += FbxText(digits, size_t(result.ptr - digits));
    return name;
}

// The node's materials, in index order.
FbxDynArray<FbxObject*> NodeMaterials(FbxNode* node)
{
    FbxDynArray<FbxObject*> materials;
    int32_t count = node->GetMaterialCount();
    for (int32_t i = 0; i < count; ++i)
        materials.Add(node->GetMaterial(i));
    return materials;
}

// --- The check both directions run ---------------------------------------------------------------

bool CheckGeometry(FbxNode* node, FbxGeometry* geometry)
{
    int32_t layerCount = geometry->GetLayerCount();
    if (layerCount == 0)
        return true;
    LayerElementMaterial* material = geometry->GetLayer(0)->GetMaterialElement();
    if (!material)
        return false;
    for (int32_t l = 1; l < layerCount; ++l)
        if (geometry->GetLayer(l)->GetMaterialElement())
            return false;
    FbxMesh* mesh = AsMesh(geometry);
    int32_t polygons = mesh ? mesh->GetPolygonCount() : 0;

    if (material->GetReferenceMode() != LayerElement::IndexToDirect)
        return false;
    FbxLayerDataArray* indices = material->GetIndexArray();
    int32_t indexCount = indices ? indices->GetCount() : 0;
    if (material->GetMappingMode() == LayerElement::ByPolygon) {
        if (!mesh || indexCount < polygons)
            return false;
    } else if (material->GetMappingMode() != LayerElement::AllSame || indexCount < 1) {
        return false;
    }
    int32_t materialCount = node->GetMaterialCount();
    for (int32_t i = 0; i < indexCount; ++i) {
        int32_t index = IndexAt(indices, i);
        if (index >= materialCount || (index != -1 && !node->GetMaterial(index)))
            return false;
    }

    for (int32_t l = 0; l < layerCount; ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementTexture* element = layer->GetTextureElement(channel);
            if (!element)
                continue;
            if (element->GetReferenceMode() != LayerElement::IndexToDirect)
                return false;
            FbxLayerDataArray* textureIndices = element->GetIndexArray();
            FbxLayerDataArray* direct = element->GetDirectArray();
            if (!textureIndices || !direct)
                return false;
            if (element->GetMappingMode() == LayerElement::ByPolygon) {
                if (!mesh)
                    return false;
                int32_t minusOne = -1;
                while (textureIndices->GetCount() < polygons)
                    if (textureIndices->Add(&minusOne, FbxValueType::Integer) < 0)
                        return false;
            } else if (element->GetMappingMode() != LayerElement::AllSame) {
                return false;
            }
            int32_t directCount = direct->GetCount();
            int32_t count = textureIndices->GetCount();
            for (int32_t i = 0; i < count; ++i) {
                int32_t index = IndexAt(textureIndices, i);
                if (index == -1)
                    continue;
                if (index < 0 || index >= directCount || !TextureAt(direct, index))
                    return false;
            }
        }
    }
    return true;
}

// Channels a material's class lacks, made on the material as links (a shininess map on a
// Lambert), hold no value, and a clone copies no link property: the clone gets them, in the
// material's order, so that textures stay on those channels.
void AddChannelLinks(FbxSurfaceMaterial* clone, const FbxSurfaceMaterial* material)
{
    for (FbxPropertyRef p = material->FirstProperty(); p.IsValid(); p = material->NextProperty(p)) {
        if (p.GetValueType() != FbxValueType::Reference)
            continue;
        const FbxText name = p.GetName();
        bool channel = false;
        for (int32_t c = LayerKind::FirstChannel; c <= LayerKind::LastChannel && !channel; ++c)
            channel = std::strcmp(name.CStr(), MaterialConverter::ChannelName(c)) == 0;
        if (channel && !clone->FindProperty(name.CStr()).IsValid())
            (void)FbxPropertyRef::CreateCopyOf(clone->RootProperty(), p, false);
    }
}

// A clone of the material whose channel links come before the values copied: the properties
// the material brought from a file (the single-property channels among them, written as read)
// keep their order after the links, as the file had them.
FbxSurfaceMaterial* CloneWithChannelLinks(const FbxSurfaceMaterial* material)
{
    FbxSurfaceMaterial* clone = CastToSurfaceMaterial(
        FbxCreateObjectOfClass(material->OwningManager(), material->GetClassId(), material->Name(), nullptr, nullptr));
    if (!clone)
        return nullptr;
    AddChannelLinks(clone, material);
    clone->Copy(*material);
    return clone;
}

// The clone stands for the material on the node: the curve nodes animating the material's
// properties animate the clone's too (the material itself usually goes after the conversion).
void LinkAnimation(FbxSurfaceMaterial* clone, const FbxSurfaceMaterial* material)
{
    const FbxObjectFilter curveNodes = FbxObjectFilter::ByClass(FbxAnimCurveNode::ClassId);
    for (FbxPropertyRef p = material->FirstProperty(); p.IsValid(); p = material->NextProperty(p)) {
        const int32_t count = p.SourceObjectCount(curveNodes);
        if (count == 0)
            continue;
        const FbxPropertyRef target = clone->FindPropertyHierarchical(p.GetHierarchicalName().CStr());
        if (!target.IsValid())
            continue;
        for (int32_t i = 0; i < count; ++i)
            if (FbxObject* curveNode = p.SourceObjectAt(curveNodes, i); curveNode && !target.IsLinkedSource(curveNode))
                (void)target.LinkSource(curveNode);
    }
}

// Empty UV names become UVSet0, UVSet1, ... in layer order; every texture then names the UV
// set it reads.
void NameUVSets(FbxGeometry* geometry)
{
    int32_t counter = 0;
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementUV* uv = layer->GetUVElement(channel);
            if (uv && uv->GetName()[0] == '\0')
                uv->SetName(NumberedName("UVSet", counter++).CStr());
        }
    }
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementTexture* element = layer->GetTextureElement(channel);
            if (!element)
                continue;
            LayerElementUV* uv = layer->GetUVElement(channel);
            if (!uv)
                uv = layer->GetUVElement(LayerKind::Diffuse);
            if (!uv)
                continue;
            FbxLayerDataArray* direct = element->GetDirectArray();
            int32_t count = direct ? direct->GetCount() : 0;
            for (int32_t i = 0; i < count; ++i)
                if (FbxTexture* texture = TextureAt(direct, i))
                    texture->UVSet.Set(FbxText(uv->GetName()));
        }
    }
}

void ToByPolygon(LayerElement* element, int32_t polygons)
{
    if (!element || element->GetMappingMode() != LayerElement::AllSame)
        return;
    int32_t first = IndexAt(element->GetIndexArray(), 0);
    if (FillIndices(element->GetIndexArray(), polygons, first))
        element->SetMappingMode(LayerElement::ByPolygon);
}

template <class T>
bool Contains(const FbxDynArray<T*>& list, const T* item)
{
    for (const T* t : list)
        if (t == item)
            return true;
    return false;
}

uint64_t HashLayered(const FbxLayeredTexture* texture)
{
    uint64_t hash = 0;
    int32_t count = texture->GetSourceTextureCount();
    for (int32_t i = 0; i < count; ++i)
        hash = Mix(hash, reinterpret_cast<uintptr_t>(texture->GetSourceTexture(i)));
    return hash;
}

// Two UV sets a texture cannot tell apart: same name, mapping, reference and values.
bool SameUVSet(LayerElementUV* a, LayerElementUV* b)
{
    if (std::strcmp(a->GetName(), b->GetName()) != 0 || a->GetMappingMode() != b->GetMappingMode() ||
        a->GetReferenceMode() != b->GetReferenceMode())
        return false;
    auto same = [](FbxLayerDataArray* x, FbxLayerDataArray* y) { return x == y || (x && y && x->IsEqual(*y)); };
    return same(a->GetDirectArray(), b->GetDirectArray()) && same(a->GetIndexArray(), b->GetIndexArray());
}

// Whether a slot of any layer holds the element.
bool HeldByAnyLayer(FbxGeometry* geometry, const LayerElement* element)
{
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        const Layer* layer = geometry->GetLayer(l);
        if (layer->GetLayerElementOfType(LayerKind::UV) == element)
            return true;
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
            if (layer->GetUVElement(channel) == element)
                return true;
    }
    return false;
}

// The same textures in the same order with the same blend modes.
bool SameLayers(const FbxLayeredTexture& a, const FbxLayeredTexture& b)
{
    const int32_t count = a.GetSourceTextureCount();
    if (count != b.GetSourceTextureCount())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t modeA = -1;
        int32_t modeB = -1;
        if (a.GetSourceTexture(i) != b.GetSourceTexture(i) || a.GetTextureBlendMode(i, modeA) != b.GetTextureBlendMode(i, modeB) ||
            modeA != modeB)
            return false;
    }
    return true;
}

bool HasSceneDestination(FbxObject* object)
{
    return object->RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(FbxScene::ClassId)) > 0;
}

} // namespace

struct MaterialConverter::Caches {
    RecordTable materials;
    // Layered textures met in the records (true), and those the scene held before the
    // conversion (false).
    LayeredSet layered;
    // A conversion to layer elements: the materials whose channel textures went into texture
    // elements (some unit of a converted node uses them), and those a converted node holds
    // without a unit using them.
    FbxDynArray<FbxSurfaceMaterial*> placed;
    FbxDynArray<FbxSurfaceMaterial*> unplaced;
};

const char* MaterialConverter::ChannelName(int32_t channel)
{
    if (!LayerKind::IsChannel(channel))
        return nullptr;
    return TextureChannelNames[channel - LayerKind::FirstChannel];
}

int32_t MaterialConverter::MoveBlendCode(int32_t code)
{
    return code >= 0 && code <= 30 ? code : kNormalBlend;
}

MaterialConverter::MaterialConverter(FbxSdkManager* manager, FbxSurfaceMaterial* defaultMaterial)
    : manager_(manager), defaultMaterial_(defaultMaterial), caches_(FbxNew<Caches>())
{
}

MaterialConverter::~MaterialConverter()
{
    Destroy();
    // The default material this converter made only models the clones of unassigned polygons;
    // unused, it would stay in the manager after every conversion.
    if (ownsDefault_ && defaultMaterial_ && defaultMaterial_->RootProperty().DestinationObjectCountUnfiltered() == 0)
        defaultMaterial_->Dispose();
}

void MaterialConverter::Destroy()
{
    FbxDelete(caches_);
    caches_ = nullptr;
}

FbxSurfaceMaterial* MaterialConverter::DefaultMaterial()
{
    if (!defaultMaterial_) {
        defaultMaterial_ = FbxSurfaceMaterial::Create(manager_, "DefaultMaterial");
        ownsDefault_ = defaultMaterial_ != nullptr;
    }
    return defaultMaterial_;
}

// --- Layer elements to connections ----------------------------------------------------------------

bool MaterialConverter::ConvertScene(FbxScene* scene)
{
    if (!scene)
        return false;
    if (!caches_)
        caches_ = FbxNew<Caches>();
    if (!caches_)
        return false;
    caches_->materials.Clear();
    caches_->layered.Clear();
    scene->ConnectLayerElementMaterials();
    // A layered texture a file holds as an object beside the layers that blend its textures (as
    // the writers leave it) is the one the layers stand for: it takes the channel again, so a
    // file read and written again does not gain a new one each time.
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i)
        if (FbxObject* object = scene->SourceObjectAt(i); object && object->Is<FbxLayeredTexture>()) {
            auto* layered = static_cast<FbxLayeredTexture*>(object);
            if (layered->GetSourceTextureCount() > 1)
                caches_->layered.Insert(HashLayered(layered), layered, false);
        }

    bool result = true;
    FbxDynArray<FbxSurfaceMaterial*> made;
    int32_t nodes = scene->NodeCount();
    for (int32_t n = 0; n < nodes; ++n) {
        FbxNode* node = scene->NodeAt(n);
        if (node && node->GetGeometry() && !ConvertNodeInto(node, &made))
            result = false;
    }
    // Only what the conversion made or replaced can go: the materials clones were made from
    // (the Phongs made for textured geometries without material among them) once no node holds
    // them, and clones no slot took (polygons of one material slot with different textures make
    // one clone each). A material of the scene that no polygon uses stays in its slot.
    const auto unused = [](FbxSurfaceMaterial* material) {
        return material->RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(FbxNode::ClassId)) == 0;
    };
    FbxDynArray<FbxSurfaceMaterial*> gone;
    const auto note = [&](FbxSurfaceMaterial* material) {
        if (material && material != defaultMaterial_ && unused(material))
            (void)gone.Add(material);
    };
    for (FbxSurfaceMaterial* material : made)
        note(material);
    for (int32_t i = 0; i < caches_->materials.GetCount(); ++i) {
        note(caches_->materials.At(i).key.material);
        note(caches_->materials.At(i).value);
    }
    std::sort(gone.begin(), gone.end(), std::less<FbxSurfaceMaterial*>());
    for (int32_t i = 0; i < gone.GetCount(); ++i)
        if (i == 0 || gone[i] != gone[i - 1])
            gone[i]->Dispose();
    caches_->materials.Clear();
    return result;
}

bool MaterialConverter::ConvertNode(FbxNode* node)
{
    FbxDynArray<FbxSurfaceMaterial*> made;
    const bool result = ConvertNodeInto(node, &made);
    // A material made for a textured geometry that ended up replaced by its clone (or never
    // reached the node) would stay behind in the manager, used by nothing.
    for (FbxSurfaceMaterial* material : made)
        if (material->RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(FbxNode::ClassId)) == 0)
            material->Dispose();
    return result;
}

bool MaterialConverter::ConvertNodeInto(FbxNode* node, FbxDynArray<FbxSurfaceMaterial*>* made)
{
    if (!node || !node->GetGeometry() || !caches_)
        return false;
    int32_t attributes = node->GetNodeAttributeCount();
    bool result = true;
    for (int32_t a = 0; a < attributes; ++a) {
        FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(a);
        if (!attribute || !attribute->Is<FbxGeometry>() || attribute->GetAttributeType() == FbxAttributeSubDiv)
            continue;
        bool stop = false;
        if (!ConvertGeometry(node, static_cast<FbxGeometry*>(attribute), &stop, made)) {
            result = false;
            break;
        }
        if (stop)
            break;
    }
    return result;
}

bool MaterialConverter::ConvertGeometry(FbxNode* node, FbxGeometry* geometry, bool* stop,
                                        FbxDynArray<FbxSurfaceMaterial*>* made)
{
    // 1. Textured geometry without materials gets a Phong of its own.
    if (!(HasAnyMaterialElement(geometry) && node->GetMaterialCount() > 0) && HasAnyTextureElement(geometry)) {
        FbxText name(node->Name());
        name += "Mat";
        // In the node's scene: a geometry the later steps refuse keeps it on the node.
        FbxScene* scene = node->GetScene();
        FbxSurfacePhong* phong =
            scene ? FbxSurfacePhong::Create(scene, name.CStr()) : FbxSurfacePhong::Create(manager_, name.CStr());
        if (phong)
            made->Add(phong);
        Layer* layer0 = geometry->GetLayer(0);
        if (phong && layer0) {
            LayerElementMaterial* element = layer0->GetMaterialElement();
            if (!element) {
                element = LayerElementMaterial::Create(geometry, "");
                layer0->SetMaterialElement(element);
            }
            if (element) {
                element->SetMappingMode(LayerElement::AllSame);
                element->SetReferenceMode(LayerElement::IndexToDirect);
                if (!node->RootProperty().IsLinkedSource(phong))
                    node->AddMaterial(phong);
                FillIndices(element->GetIndexArray(), 1, 0);
            }
        }
    }

    // 2-3. The check; a geometry without textures is done.
    if (!CheckGeometry(node, geometry))
        return false;
    if (!HasAnyTextureElement(geometry)) {
        *stop = true;
        return true;
    }

    // 4-5. UV set names; per-polygon data spreads every all-same element over the polygons.
    NameUVSets(geometry);
    int32_t layerCount = geometry->GetLayerCount();
    bool byPolygon = false;
    for (int32_t l = 0; l < layerCount; ++l) {
        Layer* layer = geometry->GetLayer(l);
        if (layer->GetMaterialElement() && layer->GetMaterialElement()->GetMappingMode() == LayerElement::ByPolygon)
            byPolygon = true;
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
            if (layer->GetTextureElement(channel) &&
                layer->GetTextureElement(channel)->GetMappingMode() == LayerElement::ByPolygon)
                byPolygon = true;
    }
    int32_t units = 1;
    if (byPolygon) {
        FbxMesh* mesh = AsMesh(geometry);
        if (!mesh)
            return false;
        units = mesh->GetPolygonCount();
        for (int32_t l = 0; l < layerCount; ++l) {
            Layer* layer = geometry->GetLayer(l);
            ToByPolygon(layer->GetMaterialElement(), units);
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
                ToByPolygon(layer->GetTextureElement(channel), units);
        }
    }

    // 6. One record per unit and material layer; layers without material blend into it.
    RecordTable records;
    int32_t layeredCounter = 0;
    for (int32_t p = 0; p < units; ++p) {
        FbxDynArray<PolygonRecord> list;
        FbxDynArray<FbxLayeredTexture*> made;
        for (int32_t l = 0; l < layerCount; ++l) {
            Layer* layer = geometry->GetLayer(l);
            LayerElementMaterial* materialElement = layer->GetMaterialElement();
            if (!materialElement && !HasTextureElement(layer))
                continue;
            PolygonRecord record = EmptyRecord();
            if (materialElement) {
                if (materialElement->GetReferenceMode() == LayerElement::IndexToDirect) {
                    int32_t index = IndexAt(materialElement->GetIndexArray(), p);
                    record.materialIndex = index;
                    record.material = index == -1 ? DefaultMaterial() : node->GetMaterial(index);
                } else if (materialElement->GetReferenceMode() == LayerElement::Direct) {
                    record.material = node->GetMaterial(p);
                    record.materialIndex = p;
                }
            }
            for (int32_t c = 0; c < kChannels; ++c) {
                LayerElementTexture* element = layer->GetTextureElement(LayerKind::FirstChannel + c);
                if (!element)
                    continue;
                FbxTexture* texture = nullptr;
                if (element->GetReferenceMode() == LayerElement::IndexToDirect)
                    texture = TextureAt(element->GetDirectArray(), IndexAt(element->GetIndexArray(), p));
                else if (element->GetReferenceMode() == LayerElement::Direct)
                    texture = TextureAt(element->GetDirectArray(), p);
                if (texture) {
                    record.textures[c] = texture;
                    record.blendModes[c] = element->GetBlendMode();
                }
            }
            if (record.material || list.IsEmpty()) {
                list.Add(record);
                continue;
            }
            PolygonRecord& last = list[list.GetCount() - 1];
            for (int32_t c = 0; c < kChannels; ++c) {
                FbxTexture* upper = record.textures[c];
                FbxTexture* lower = last.textures[c];
                if (!upper)
                    continue;
                if (!lower) {
                    last.textures[c] = upper;
                    last.blendModes[c] = record.blendModes[c];
                } else if (lower->Is<FbxLayeredTexture>()) {
                    FbxLayeredTexture* layered = static_cast<FbxLayeredTexture*>(lower);
                    layered->RootProperty().LinkSource(upper);
                    layered->SetTextureBlendMode(layered->GetSourceTextureCount() - 1,
                                                 MoveBlendCode(record.blendModes[c]));
                } else {
                    FbxText name = NumberedName("NewLayeredTexture", layeredCounter++);
                    FbxLayeredTexture* layered = FbxLayeredTexture::Create(manager_, name.CStr());
                    if (!layered)
                        continue;
                    layered->RootProperty().LinkSource(lower);
                    layered->RootProperty().LinkSource(upper);
                    layered->SetTextureBlendMode(0, MoveBlendCode(last.blendModes[c]));
                    layered->SetTextureBlendMode(1, MoveBlendCode(record.blendModes[c]));
                    last.textures[c] = layered;
                    last.blendModes[c] = kNormalBlend;
                    made.Add(layered);
                }
            }
        }

        // Equal layered textures are one object across the scene.
        FbxDynArray<FbxLayeredTexture*> duplicates;
        for (PolygonRecord& record : list) {
            for (int32_t c = 0; c < kChannels; ++c) {
                if (!record.textures[c] || !record.textures[c]->Is<FbxLayeredTexture>())
                    continue;
                FbxLayeredTexture* layered = static_cast<FbxLayeredTexture*>(record.textures[c]);
                uint64_t hash = HashLayered(layered);
                int32_t found = caches_->layered.Find(hash, [&](const LayeredSet::Entry& e) {
                    return e.key == layered || (e.value ? e.key->Equals(*layered) : SameLayers(*e.key, *layered));
                });
                if (found < 0) {
                    caches_->layered.Insert(hash, layered, true);
                    continue;
                }
                FbxLayeredTexture* shared = caches_->layered.At(found).key;
                if (shared == layered)
                    continue;
                record.textures[c] = shared;
                record.blendModes[c] = kNormalBlend;
                // Only what this unit made may go: a layered texture from the scene can still be
                // referred to by other elements.
                if (Contains(made, layered) && !Contains(duplicates, layered))
                    duplicates.Add(layered);
            }
        }
        for (const PolygonRecord& record : list) {
            uint64_t hash = HashRecord(record);
            if (records.Find(hash, [&](const RecordTable::Entry& e) { return SameRecord(e.key, record); }) < 0)
                records.Insert(hash, record, nullptr);
        }
        for (FbxLayeredTexture* layered : duplicates)
            layered->Dispose();
    }

    // 7. Each record's material is a clone carrying the record's textures.
    Layer* layer0 = geometry->GetLayer(0);
    LayerElementMaterial* materialElement0 = layer0 ? layer0->GetMaterialElement() : nullptr;
    if (materialElement0) {
        // Every slot starts with the node's own material: one that no polygon uses keeps its
        // place (and its index), a used one gives way to its converted clone below.
        int32_t slotCount = node->GetMaterialCount();
        FbxDynArray<FbxSurfaceMaterial*> slots;
        FbxDynArray<int32_t> remap;
        if (slotCount > 0 && (!slots.Resize(slotCount) || !remap.Resize(slotCount)))
            return false;
        for (int32_t j = 0; j < slotCount; ++j)
            slots[j] = node->GetMaterial(j);
        node->RemoveAllMaterials();
        for (int32_t r = 0; r < records.GetCount(); ++r) {
            const PolygonRecord& record = records.At(r).key;
            uint64_t hash = records.At(r).hash;
            FbxSurfaceMaterial* material = nullptr;
            int32_t cached = caches_->materials.Find(
                hash, [&](const RecordTable::Entry& e) { return SameRecord(e.key, record); });
            if (cached >= 0) {
                material = caches_->materials.At(cached).value;
            } else if (record.material) {
                material = CloneWithChannelLinks(record.material);
                if (material) {
                    LinkAnimation(material, record.material);
                    for (int32_t c = 0; c < kChannels; ++c) {
                        FbxTexture* texture = record.textures[c];
                        if (!texture)
                            continue;
                        FbxPropertyRef channel = material->FindProperty(ChannelName(LayerKind::FirstChannel + c));
                        if (channel.IsValid())
                            channel.LinkSource(texture);
                        if (!HasSceneDestination(texture))
                            if (FbxScene* scene = material->GetScene())
                                scene->RootProperty().LinkSource(texture);
                    }
                    caches_->materials.Insert(hash, record, material);
                }
            }
            if (material && record.materialIndex >= 0 && record.materialIndex < slots.GetCount())
                slots[record.materialIndex] = material;
        }
        // Slots are added in increasing order, so a new index never exceeds its slot and one
        // pass over the indices does every replacement.
        bool remapped = false;
        for (int32_t j = 0; j < slots.GetCount(); ++j) {
            remap[j] = j;
            if (slots[j])
                remap[j] = node->AddMaterial(slots[j]);
            remapped = remapped || remap[j] != j;
        }
        FbxLayerDataArray* indices = materialElement0->GetIndexArray();
        int32_t indexCount = indices && remapped ? indices->GetCount() : 0;
        for (int32_t i = 0; i < indexCount; ++i) {
            int32_t index = IndexAt(indices, i);
            if (index >= 0 && index < remap.GetCount() && remap[index] != index)
                indices->SetAt(i, &remap[index], FbxValueType::Integer);
        }
    }

    // 8. Clean-up: no texture element, no texture on the node, every UV set on channel 14.
    for (int32_t l = 0; l < layerCount; ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementTexture* element = layer->GetTextureElement(channel);
            if (!element)
                continue;
            layer->SetTextureElement(channel, nullptr);
            element->Release();
        }
    }
    node->RootProperty().UnlinkAllSourcesMatching(FbxObjectFilter::ByClass(FbxTexture::ClassId));
    for (int32_t l = 0; l < layerCount; ++l) {
        for (int32_t channel = LayerKind::FirstChannel + 1; channel <= LayerKind::LastChannel; ++channel) {
            Layer* layer = geometry->GetLayer(l);
            LayerElementUV* uv = layer->GetUVElement(channel);
            if (!uv)
                continue;
            layer->SetUVElement(nullptr, channel);
            LayerElementUV* diffuse = layer->GetUVElement(LayerKind::Diffuse);
            if (!diffuse) {
                layer->SetUVElement(uv, LayerKind::Diffuse);
                continue;
            }
            // A set equal to the layer's own (the copy a write makes for a texture of another
            // channel) says nothing that set does not: kept, it would take a layer of its own
            // and each write and read would add another.
            if (uv == diffuse)
                continue;
            if (SameUVSet(uv, diffuse)) {
                if (!HeldByAnyLayer(geometry, uv))
                    uv->Release();
                continue;
            }
            int32_t added = geometry->CreateLayer();
            if (Layer* target = geometry->GetLayer(added))
                target->SetUVElement(uv, LayerKind::Diffuse);
        }
    }
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l)
        if (LayerElementMaterial* element = geometry->GetLayer(l)->GetMaterialElement())
            if (element->GetDirectArray())
                element->GetDirectArray()->Clear();
    return true;
}

// --- Connections to layer elements ----------------------------------------------------------------

bool MaterialConverter::ConvertSceneToLayers(FbxScene* scene)
{
    if (!scene)
        return false;
    if (!caches_)
        caches_ = FbxNew<Caches>();
    if (!caches_)
        return false;
    caches_->placed.Resize(0);
    caches_->unplaced.Resize(0);
    bool result = true;
    int32_t nodes = scene->NodeCount();
    for (int32_t n = 0; n < nodes; ++n) {
        FbxNode* node = scene->NodeAt(n);
        if (node && node->GetGeometry() && !ConvertNodeToLayers(node))
            result = false;
    }
    // Textures leave the materials whose textures the layer elements now carry. A material
    // that a converted node holds without a polygon using it, or that only nodes keeping their
    // connection form (or no node) hold, has no place there for them: they stay on its
    // channels, written as connections.
    const std::less<FbxSurfaceMaterial*> order;
    FbxDynArray<FbxSurfaceMaterial*>& placed = caches_->placed;
    FbxDynArray<FbxSurfaceMaterial*>& unplaced = caches_->unplaced;
    std::sort(placed.begin(), placed.end(), order);
    std::sort(unplaced.begin(), unplaced.end(), order);
    FbxObjectFilter textures = FbxObjectFilter::ByClass(FbxTexture::ClassId);
    int32_t materials = scene->MaterialCount();
    for (int32_t m = 0; m < materials; ++m) {
        FbxSurfaceMaterial* material = scene->MaterialAt(m);
        if (!material || !std::binary_search(placed.begin(), placed.end(), material, order) ||
            std::binary_search(unplaced.begin(), unplaced.end(), material, order))
            continue;
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            FbxPropertyRef property = material->FindProperty(ChannelName(channel));
            if (property.IsValid())
                property.UnlinkAllSourcesMatching(textures);
        }
    }
    scene->FillLayerElementMaterials();
    return result;
}

bool MaterialConverter::ConvertNodeToLayers(FbxNode* node)
{
    FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry)
        return false;
    if (FbxNodeAttribute* attribute = node->GetNodeAttribute())
        if (!attribute->ContentIsLoaded())
            attribute->ContentLoad();
    if (!CheckGeometry(node, geometry))
        return false;

    int32_t layerCount = geometry->GetLayerCount();
    int32_t materialLayers = 0;
    for (int32_t l = 0; l < layerCount; ++l)
        if (geometry->GetLayer(l)->GetMaterialElement())
            ++materialLayers;
    if (materialLayers == 0)
        return true;
    LayerElementMaterial* materialElement = geometry->GetLayer(0)->GetMaterialElement();
    if (materialLayers > 1 || !materialElement)
        return false;
    if (HasAnyTextureElement(geometry)) {
        // The texture elements there stand for every material of the node.
        if (caches_)
            for (int32_t m = 0, mn = node->GetMaterialCount(); m < mn; ++m)
                (void)caches_->placed.Add(node->GetMaterial(m));
        return true;
    }

    // Each material's textures per channel, gathered once: units share few materials.
    int32_t materialCount = node->GetMaterialCount();
    FbxDynArray<FlatTexture> gatheredTextures;
    FbxDynArray<int32_t> starts; // materialCount * channels + 1 offsets into gatheredTextures
    FbxObjectFilter layeredFilter = FbxObjectFilter::ByClass(FbxLayeredTexture::ClassId);
    FbxObjectFilter textureFilter = FbxObjectFilter::ByClass(FbxTexture::ClassId);
    FbxDynArray<bool> used; // by some unit
    if (!starts.Resize(materialCount * kChannels + 1) || !used.Resize(materialCount))
        return false;
    for (bool& u : used)
        u = false;
    for (int32_t m = 0; m < materialCount; ++m) {
        FbxSurfaceMaterial* material = node->GetMaterial(m);
        for (int32_t c = 0; c < kChannels; ++c) {
            starts[m * kChannels + c] = gatheredTextures.GetCount();
            FbxPropertyRef property =
                material ? material->FindProperty(ChannelName(LayerKind::FirstChannel + c)) : FbxPropertyRef();
            if (!property.IsValid())
                continue;
            if (FbxObject* layered = property.SourceObjectAt(layeredFilter, 0))
                FlattenLayeredTexture(static_cast<FbxLayeredTexture*>(layered), gatheredTextures);
            else if (FbxObject* texture = property.SourceObjectAt(textureFilter, 0))
                gatheredTextures.Add(FlatTexture{static_cast<FbxTexture*>(texture), kNormalBlend});
        }
    }
    starts[materialCount * kChannels] = gatheredTextures.GetCount();

    // 5. The UV sets, in layer order, taken off their layers.
    struct GatheredUV {
        LayerElementUV* uv;
        bool used;
    };
    // Sets on other channels' slots (a program's, or one element in two slots) come along, each
    // once, so that their textures find them by name like the others'.
    FbxDynArray<GatheredUV> uvs;
    for (int32_t l = 0; l < layerCount; ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementUV* uv = layer->GetUVElement(channel);
            if (!uv)
                continue;
            bool known = false;
            for (const GatheredUV& gathered : uvs)
                known = known || gathered.uv == uv;
            if (known || uvs.Add(GatheredUV{uv, false}) >= 0)
                layer->SetUVElement(nullptr, channel);
        }
    }

    // The UV set each texture reads: the first gathered one of its "UVSet" name.
    FbxDynArray<int32_t> uvOf;
    if (!uvOf.Resize(gatheredTextures.GetCount()))
        uvOf.Resize(0);
    for (int32_t t = 0; t < uvOf.GetCount(); ++t) {
        FbxText uvName = gatheredTextures[t].texture->UVSet.Get();
        uvOf[t] = -1;
        for (int32_t u = 0; u < uvs.GetCount() && uvOf[t] < 0; ++u)
            if (std::strcmp(uvs[u].uv->GetName(), uvName.CStr()) == 0)
                uvOf[t] = u;
    }

    // 6-7. Units and their textures.
    FbxMesh* mesh = AsMesh(geometry);
    bool byPolygon = materialElement->GetMappingMode() == LayerElement::ByPolygon && mesh;
    int32_t units = byPolygon ? mesh->GetPolygonCount() : 1;

    for (int32_t i = 0; i < units; ++i) {
        int32_t materialIndex = IndexAt(materialElement->GetIndexArray(), i);
        if (materialIndex < 0 || materialIndex >= materialCount)
            continue;
        used[materialIndex] = true;
        for (int32_t c = 0; c < kChannels; ++c) {
            int32_t channel = LayerKind::FirstChannel + c;
            int32_t first = starts[materialIndex * kChannels + c];
            int32_t last = starts[materialIndex * kChannels + c + 1];
            for (int32_t t = first; t < last; ++t) {
                const FlatTexture& flat = gatheredTextures[t];
                int32_t found = t < uvOf.GetCount() ? uvOf[t] : -1;
                Layer* layer =
                    geometry->GetLayer(FindLayerForTexture(flat.texture, channel, flat.blendMode, geometry, i, 0));
                if (!layer)
                    continue;
                if (found >= 0 && !layer->GetUVElement(channel)) {
                    // A set already placed goes on as a copy; an unused set equal to it (the copy
                    // an earlier write made, read back) serves before a new copy is made.
                    for (int32_t u = found + 1; uvs[found].used && u < uvs.GetCount(); ++u)
                        if (!uvs[u].used && SameUVSet(uvs[u].uv, uvs[found].uv))
                            found = u;
                    if (uvs[found].used) {
                        LayerElementUV* copy = LayerElementUV::Create(geometry, uvs[found].uv->GetName());
                        if (copy && CopyUVElement(copy, uvs[found].uv))
                            layer->SetUVElement(copy, channel);
                    } else {
                        uvs[found].used = true;
                        layer->SetUVElement(uvs[found].uv, channel);
                    }
                }
                LayerElementTexture* element = layer->GetTextureElement(channel);
                if (!element) {
                    element = LayerElementTexture::Create(geometry, "");
                    if (!element)
                        continue;
                    InitTextureElement(element, units, flat.blendMode);
                    layer->SetTextureElement(channel, element);
                }
                FbxObject* object = flat.texture;
                FbxLayerDataArray* direct = element->GetDirectArray();
                int32_t position = direct->Find(&object, FbxValueType::Reference);
                if (position < 0)
                    position = direct->Add(&object, FbxValueType::Reference);
                if (position >= 0)
                    element->GetIndexArray()->SetAt(i, &position, FbxValueType::Integer);
            }
        }
    }

    // 8. UV sets no texture took go back to the first layer without one.
    for (const GatheredUV& gathered : uvs) {
        if (gathered.used)
            continue;
        Layer* target = nullptr;
        for (int32_t l = 0; l < geometry->GetLayerCount() && !target; ++l)
            if (!geometry->GetLayer(l)->GetUVElement(LayerKind::Diffuse))
                target = geometry->GetLayer(l);
        if (!target)
            target = geometry->GetLayer(geometry->CreateLayer());
        if (target)
            target->SetUVElement(gathered.uv, LayerKind::Diffuse);
    }

    if (caches_)
        for (int32_t m = 0; m < materialCount; ++m)
            (void)(used[m] ? caches_->placed : caches_->unplaced).Add(node->GetMaterial(m));

    // 9. The material element lists the node's materials.
    FbxDynArray<FbxObject*> materials = NodeMaterials(node);
    return materialElement->GetDirectArray() &&
           materialElement->GetDirectArray()->AssignRaw(materials.GetData(), materials.GetCount());
}

void MaterialConverter::FlattenLayeredTexture(FbxLayeredTexture* layered, FbxDynArray<FlatTexture>& out)
{
    // Layered textures can be nested (and a file can make them nest in a cycle): walk with an
    // explicit stack that never enters a layered texture already on it.
    struct Frame {
        FbxLayeredTexture* texture;
        int32_t next;
    };
    FbxDynArray<Frame> stack;
    if (!layered || stack.Add(Frame{layered, 0}) < 0)
        return;
    while (!stack.IsEmpty()) {
        Frame& frame = stack[stack.GetCount() - 1];
        if (frame.next >= frame.texture->GetSourceTextureCount()) {
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        FbxLayeredTexture* owner = frame.texture;
        int32_t index = frame.next++;
        FbxTexture* texture = owner->GetSourceTexture(index);
        if (!texture)
            continue;
        if (texture->Is<FbxLayeredTexture>()) {
            FbxLayeredTexture* inner = static_cast<FbxLayeredTexture*>(texture);
            bool onStack = false;
            for (const Frame& f : stack)
                onStack = onStack || f.texture == inner;
            if (!onStack)
                stack.Add(Frame{inner, 0});
            continue;
        }
        int32_t mode = kNormalBlend;
        owner->GetTextureBlendMode(index, mode);
        out.Add(FlatTexture{texture, MoveBlendCode(mode)});
    }
}

int32_t MaterialConverter::FindLayerForTexture(FbxTexture* texture, int32_t channel, int32_t blendMode,
                                               FbxGeometry* geometry, int32_t unit, int32_t start)
{
    if (!texture || !geometry || !LayerKind::IsChannel(channel))
        return -1;
    FbxText uvName = texture->UVSet.Get();
    for (int32_t l = start < 0 ? 0 : start; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        LayerElementUV* uv = layer->GetUVElement(channel);
        if (uv && std::strcmp(uv->GetName(), uvName.CStr()) != 0)
            continue;
        LayerElementTexture* element = layer->GetTextureElement(channel);
        if (!element)
            return l;
        if (IndexAt(element->GetIndexArray(), unit) == -1 && element->GetBlendMode() == blendMode)
            return l;
    }
    return geometry->CreateLayer();
}

bool MaterialConverter::InitTextureElement(LayerElementTexture* element, int32_t unitCount, int32_t blendMode)
{
    if (!element)
        return false;
    element->SetReferenceMode(LayerElement::IndexToDirect);
    element->SetMappingMode(unitCount < 2 ? LayerElement::AllSame : LayerElement::ByPolygon);
    element->SetBlendMode(blendMode);
    return FillIndices(element->GetIndexArray(), unitCount < 0 ? 0 : unitCount, -1);
}

bool MaterialConverter::CopyUVElement(LayerElementUV* target, LayerElementUV* source)
{
    if (!target || !source)
        return false;
    return target->CopyFrom(*source);
}
