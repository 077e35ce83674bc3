// The passes that translate between the two forms in which materials and textures reach a
// geometry's polygons: references held by material and texture layer elements, and objects
// connected to the nodes that use the geometry.

#include "scene/scene.h"

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

namespace {

constexpr char kAssetReferenceId[] = "DEZEAssetReferenceID";

// A count that a locked array reports as -1 counts as nothing.
int32_t CountOf(FbxLayerDataArray* array)
{
    if (!array)
        return 0;
    int32_t count = array->GetCount();
    return count > 0 ? count : 0;
}

bool HasUsableArrays(const LayerElement* element)
{
    return element && element->GetDirectArray() && element->GetIndexArray();
}

// Direct becomes index-to-direct: the positions of the direct array go in front of the index
// values already there.
void MakeIndexToDirect(LayerElement* element)
{
    element->SetReferenceMode(LayerElement::IndexToDirect);
    FbxLayerDataArray* indices = element->GetIndexArray();
    int32_t count = CountOf(element->GetDirectArray());
    for (int32_t c = 0; c < count; ++c)
        if (indices->InsertAt(c, &c, FbxValueType::Integer) < 0)
            return;
}

// Connects every object the direct array holds to the node, once.
void ConnectDirectObjects(FbxLayerDataArray* direct, int32_t count, FbxNode* node)
{
    if (count <= 0)
        return;
    void* pointer = direct->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Reference);
    if (!pointer)
        return;
    auto* objects = static_cast<FbxObject**>(pointer);
    const FbxPropertyRef& root = node->RootProperty();
    for (int32_t k = 0; k < count; ++k)
        if (objects[k] && !root.IsLinkedSource(objects[k]))
            root.LinkSource(objects[k]);
    direct->ReleasePointer(&pointer, FbxValueType::Reference);
}

void LinkOnce(FbxNode* node, FbxObject* object)
{
    if (!node->RootProperty().IsLinkedSource(object))
        node->RootProperty().LinkSource(object);
}

// The node's sources of a class, in connection order.
FbxDynArray<FbxObject*> SourcesOfClass(FbxNode* node, const FbxClassId& classId)
{
    FbxDynArray<FbxObject*> out;
    FbxObjectFilter filter = FbxObjectFilter::ByClass(classId);
    int32_t count = node->RootProperty().SourceObjectCount(filter);
    if (count > 0 && out.Reserve(count))
        for (int32_t i = 0; i < count; ++i)
            out.Add(node->RootProperty().SourceObjectAt(filter, i));
    return out;
}

// The element of a kind or texture channel in the n-th layer holding one.
LayerElement* ElementByType(FbxGeometry* geometry, int32_t n, int32_t kind)
{
    Layer* layer = geometry->GetLayerByType(n, kind, false);
    return layer ? layer->GetLayerElementOfType(kind, false) : nullptr;
}

void ReleaseMaterialElements(FbxGeometry* geometry)
{
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        if (LayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr) {
            element->Release();
            layer->SetMaterialElement(nullptr);
        }
    }
}

void ReleaseTextureElements(FbxGeometry* geometry)
{
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t c = LayerKind::FirstChannel; layer && c <= LayerKind::LastChannel; ++c) {
            if (LayerElementTexture* element = layer->GetTextureElement(c)) {
                element->Release();
                layer->SetTextureElement(c, nullptr);
            }
        }
    }
}

// Replaces one object by another in a material element's direct array. The storage's owner is
// set aside meanwhile so that the write neither fills the array from a node nor reorders the
// node's connections.
void ReplaceInMaterialElement(LayerElementMaterial* element, FbxObject* from, FbxObject* to)
{
    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct)
        return;
    auto* storage = dynamic_cast<LayerElementMaterialStorage*>(direct->GetStorage());
    FbxLayerContainer* owner = storage ? storage->owner : nullptr;
    if (storage)
        storage->owner = nullptr;
    for (int32_t k = direct->Find(&from, FbxValueType::Reference); k >= 0;
         k = direct->FindAfter(k, &from, FbxValueType::Reference))
        if (!direct->SetAt(k, &to, FbxValueType::Reference))
            break;
    if (storage)
        storage->owner = owner;
}

// The substitute of a material with an asset reference: a plain object of the same name in the
// scene holding only that reference. Null when the material has none or the object can't be made.
FbxObject* MakeAssetSubstitute(FbxScene* scene, FbxSurfaceMaterial* material)
{
    const FbxPropertyType& stringType = FbxBuiltinDataType(FbxDataTypeIndex::KString);
    FbxPropertyRef reference = material->FindPropertyOfType(kAssetReferenceId, stringType);
    if (!reference.IsValid())
        return nullptr;
    FbxText text = reference.GetString();
    FbxObject* substitute = FbxObject::CreateInContainer(scene, material->Name());
    if (!substitute)
        return nullptr;
    FbxPropertyRef copy = FbxPropertyRef::Create(substitute->RootProperty(), stringType, kAssetReferenceId, "");
    if (copy.IsValid()) {
        copy.SetString(text);
        copy.ModifyFlag(1, true);
    }
    return substitute;
}

int32_t IndexOf(const FbxDynArray<FbxObject*>& list, const FbxObject* object)
{
    for (int32_t k = 0; k < list.GetCount(); ++k)
        if (list[k] == object)
            return k;
    return -1;
}

// Texture elements of one channel: direct ones become index-to-direct, their textures
// connections of the node, and indexes past the direct array -1.
void ConnectTextureChannel(FbxGeometry* geometry, FbxNode* node, int32_t channel)
{
    int32_t layers = geometry->GetLayerCountByType(channel, false);
    for (int32_t i = 0; i < layers; ++i) {
        LayerElement* element = ElementByType(geometry, i, channel);
        if (!HasUsableArrays(element))
            continue;
        if (element->GetReferenceMode() == LayerElement::Direct)
            MakeIndexToDirect(element);
        if (element->GetReferenceMode() != LayerElement::IndexToDirect)
            continue;
        FbxLayerDataArray* direct = element->GetDirectArray();
        int32_t count = CountOf(direct);
        ConnectDirectObjects(direct, count, node);
        FbxLayerDataArray* indices = element->GetIndexArray();
        int32_t indexCount = CountOf(indices);
        if (indexCount == 0)
            continue;
        auto* values = indices->Acquire<int32_t>(FbxLayerDataArray::kReadWriteLock);
        if (!values)
            continue;
        for (int32_t j = 0; j < indexCount; ++j)
            if (values[j] >= count)
                values[j] = -1;
        indices->Release(&values);
    }
}

// Rewrites an element's indexes into the node's objects as indexes into its own direct array,
// adding each object used on first use. Positions whose object can't be added keep their value.
void ResolveIndexes(LayerElement* element, const FbxDynArray<FbxObject*>& nodeObjects)
{
    FbxLayerDataArray* direct = element->GetDirectArray();
    FbxLayerDataArray* indices = element->GetIndexArray();
    int32_t indexCount = CountOf(indices);
    FbxDynArray<int32_t> positions; // direct position of each node object, -2 until looked up
    if (nodeObjects.GetCount() > 0 && !positions.Resize(nodeObjects.GetCount()))
        return;
    for (int32_t& p : positions)
        p = -2;
    int32_t* values = indexCount > 0 ? indices->Acquire<int32_t>(FbxLayerDataArray::kReadWriteLock) : nullptr;
    if (indexCount > 0 && !values)
        return; // a locked array keeps its values and its mode
    for (int32_t j = 0; values && j < indexCount; ++j) {
        int32_t v = values[j];
        FbxObject* object = v >= 0 && v < nodeObjects.GetCount() ? nodeObjects[v] : nullptr;
        if (!object) {
            values[j] = -1;
            continue;
        }
        if (positions[v] == -2) {
            int32_t found = direct->Find(&object, FbxValueType::Reference);
            positions[v] = found >= 0 ? found : direct->Add(&object, FbxValueType::Reference);
        }
        if (positions[v] >= 0)
            values[j] = positions[v];
    }
    if (values)
        indices->Release(&values);
    element->SetReferenceMode(LayerElement::IndexToDirect);
}

// Appends the node's objects from the direct array's count on.
void AppendMissing(FbxLayerDataArray* direct, const FbxDynArray<FbxObject*>& nodeObjects)
{
    for (int32_t count = CountOf(direct); count < nodeObjects.GetCount(); ++count) {
        FbxObject* object = nodeObjects[count];
        if (direct->Add(&object, FbxValueType::Reference) < 0)
            return;
    }
}

void ResolveTextureChannel(FbxGeometry* geometry, const FbxDynArray<FbxObject*>& textures, int32_t channel)
{
    int32_t layers = geometry->GetLayerCountByType(channel, false);
    for (int32_t i = 0; i < layers; ++i) {
        LayerElement* element = ElementByType(geometry, i, channel);
        if (!HasUsableArrays(element))
            continue;
        int32_t mode = element->GetReferenceMode();
        if (mode == LayerElement::Index || mode == LayerElement::IndexToDirect)
            ResolveIndexes(element, textures);
        else if (mode == LayerElement::Direct && channel == LayerKind::Diffuse)
            AppendMissing(element->GetDirectArray(), textures);
    }
}

// Both material resolutions; allModes also handles Direct and IndexToDirect elements.
void ResolveMaterials(FbxScene* scene, bool allModes)
{
    int32_t geometries = scene->GeometryCount();
    for (int32_t g = 0; g < geometries; ++g) {
        FbxGeometry* geometry = scene->GeometryAt(g);
        FbxNode* node = geometry ? geometry->GetNodeAt(0) : nullptr;
        if (!node)
            continue;
        FbxDynArray<FbxObject*> materials = SourcesOfClass(node, FbxSurfaceMaterial::ClassId);
        int32_t layers = geometry->GetLayerCountByType(LayerKind::Material, false);
        for (int32_t i = 0; i < layers; ++i) {
            LayerElement* element = ElementByType(geometry, i, LayerKind::Material);
            if (!HasUsableArrays(element))
                continue;
            int32_t mode = element->GetReferenceMode();
            if (mode == LayerElement::Index || (allModes && mode == LayerElement::IndexToDirect))
                ResolveIndexes(element, materials);
            else if (allModes && mode == LayerElement::Direct)
                AppendMissing(element->GetDirectArray(), materials);
        }
    }
}

} // namespace

void FbxScene::ConnectLayerElementMaterials()
{
    // Replaced materials and their substitutes, at the same positions.
    FbxDynArray<FbxObject*> replaced;
    FbxDynArray<FbxObject*> substitutes;
    int32_t geometries = GeometryCount();
    for (int32_t g = 0; g < geometries; ++g) {
        FbxGeometry* geometry = GeometryAt(g);
        if (!geometry)
            continue;
        int32_t nodeCount = geometry->GetNodeCount();
        if (nodeCount == 0) {
            ReleaseMaterialElements(geometry);
            continue;
        }
        for (int32_t i = 0; i < nodeCount; ++i) {
            FbxNode* node = geometry->GetNodeAt(i);
            if (!node)
                continue;
            int32_t layers = geometry->GetLayerCountByType(LayerKind::Material, false);
            for (int32_t j = 0; j < layers; ++j) {
                auto* element = static_cast<LayerElementMaterial*>(ElementByType(geometry, j, LayerKind::Material));
                if (!HasUsableArrays(element))
                    continue;
                FbxLayerDataArray* direct = element->GetDirectArray();
                // Without an owner the storage does not fill itself from a node.
                element->SetOwner(nullptr, 0);
                bool wasEmpty = CountOf(direct) == 0;
                element->SetOwner(geometry, i);
                if (element->GetReferenceMode() == LayerElement::Direct)
                    MakeIndexToDirect(element);
                if (element->GetReferenceMode() == LayerElement::IndexToDirect) {
                    int32_t count = CountOf(direct);
                    ConnectDirectObjects(direct, count, node);
                    // The node's materials are taken before any is replaced: a replacement
                    // moves the node's later materials down one place.
                    FbxDynArray<FbxObject*> materials;
                    for (int32_t l = 0; l < count; ++l)
                        materials.Add(node->GetMaterial(l));
                    for (FbxObject* material : materials) {
                        if (!material)
                            continue;
                        int32_t k = IndexOf(replaced, material);
                        if (k >= 0) {
                            LinkOnce(node, substitutes[k]);
                            continue;
                        }
                        FbxObject* substitute = MakeAssetSubstitute(this, static_cast<FbxSurfaceMaterial*>(material));
                        if (!substitute)
                            continue;
                        if (replaced.Add(material) < 0) {
                            substitute->Dispose();
                            continue;
                        }
                        if (substitutes.Add(substitute) < 0) {
                            replaced.RemoveAt(replaced.GetCount() - 1);
                            substitute->Dispose();
                            continue;
                        }
                        node->RootProperty().UnlinkSource(material);
                        LinkOnce(node, substitute);
                    }
                }
                if (wasEmpty) {
                    // Empty again, so that it keeps following the node.
                    element->SetOwner(nullptr, 0);
                    direct->Clear();
                }
                element->SetOwner(geometry, 0);
            }
        }
    }
    if (replaced.GetCount() == 0)
        return;
    // No element may keep a reference to a material about to be disposed of.
    for (int32_t g = 0; g < geometries; ++g) {
        FbxGeometry* geometry = GeometryAt(g);
        for (int32_t l = 0; geometry && l < geometry->GetLayerCount(); ++l)
            for (int32_t k = 0; k < replaced.GetCount(); ++k)
                ReplaceInMaterialElement(geometry->GetLayer(l)->GetMaterialElement(), replaced[k], substitutes[k]);
    }
    for (FbxObject* material : replaced) {
        material->RootProperty().UnlinkAllDestinations();
        material->RootProperty().UnlinkAllSources();
        material->Dispose(false);
    }
}

void FbxScene::ConnectTextureLayerElements()
{
    int32_t geometries = GeometryCount();
    for (int32_t g = 0; g < geometries; ++g) {
        FbxGeometry* geometry = GeometryAt(g);
        if (!geometry)
            continue;
        int32_t nodeCount = geometry->GetNodeCount();
        if (nodeCount == 0) {
            ReleaseTextureElements(geometry);
            continue;
        }
        for (int32_t i = 0; i < nodeCount; ++i) {
            FbxNode* node = geometry->GetNodeAt(i);
            for (int32_t c = LayerKind::FirstChannel; node && c <= LayerKind::LastChannel; ++c)
                ConnectTextureChannel(geometry, node, c);
        }
    }
}

void FbxScene::ResolveMaterialLayerElements()
{
    ResolveMaterials(this, true);
}

void FbxScene::ResolveIndexedMaterialLayerElements()
{
    ResolveMaterials(this, false);
}

void FbxScene::ResolveTextureLayerElements()
{
    int32_t geometries = GeometryCount();
    for (int32_t g = 0; g < geometries; ++g) {
        FbxGeometry* geometry = GeometryAt(g);
        FbxNode* node = geometry ? geometry->GetNodeAt(0) : nullptr;
        if (!node)
            continue;
        FbxDynArray<FbxObject*> textures = SourcesOfClass(node, FbxTexture::ClassId);
        for (int32_t c = LayerKind::FirstChannel; c <= LayerKind::LastChannel; ++c)
            ResolveTextureChannel(geometry, textures, c);
    }
}

void FbxScene::FillLayerElementMaterials()
{
    int32_t geometries = GeometryCount();
    for (int32_t g = 0; g < geometries; ++g) {
        FbxGeometry* geometry = GeometryAt(g);
        FbxNode* node = geometry ? geometry->GetNodeAt(0) : nullptr;
        if (!node)
            continue;
        FbxDynArray<FbxObject*> materials = SourcesOfClass(node, FbxSurfaceMaterial::ClassId);
        for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
            LayerElementMaterial* element = geometry->GetLayer(l)->GetMaterialElement();
            if (element && element->GetDirectArray())
                (void)element->GetDirectArray()->AssignRaw(materials.GetData(), materials.GetCount());
        }
    }
}
