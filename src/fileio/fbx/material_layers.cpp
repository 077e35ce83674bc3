/*
 * Turns the scene's material textures into layer elements for the duration of a write and puts the
 * scene back afterwards. Convert first records layer slots, material lists and channel textures,
 * then adds implied material elements and runs the converter; Restore works from those records
 * alone. They hold plain pointers, so the recorded objects have to outlive the span between the
 * two calls. The converted_ flag pairs the calls: a second Convert or a stray Restore does
 * nothing.
 */
#include "fileio/fbx/material_layers.h"

#include "object/object_filter.h"
#include "object/property_ref.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/material_converter.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <algorithm>

namespace {

// One texture on any channel is enough. Sources of other classes linked to the channel do not
// count.
bool HasChannelTexture(const FbxSurfaceMaterial* material)
{
    for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
        const FbxPropertyRef p = material->FindProperty(MaterialConverter::ChannelName(channel));
        if (p.IsValid() && p.SourceObjectCount(FbxObjectFilter::ByClass(FbxTexture::ClassId)) > 0)
            return true;
    }
    return false;
}

// A mesh given its materials by connection alone has no material element, and the conversion
// puts textures only on geometries that have one: such a geometry of a node whose materials
// carry textures gets the element its materials imply, every polygon on the first. Made after
// the layers were saved, it goes again when they are restored.
void AddImpliedMaterialElements(FbxScene* scene)
{
    for (int32_t n = 0, nn = scene->NodeCount(); n < nn; ++n) {
        FbxNode* node = scene->NodeAt(n);
        FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
        if (!geometry || node->GetMaterialCount() == 0)
            continue;
        // An element on any layer counts, so a geometry shared by several nodes gets at most one
        // implied element: the later nodes find the first one.
        bool hasElement = false;
        for (int32_t l = 0, ln = geometry->GetLayerCount(); l < ln && !hasElement; ++l)
            hasElement = geometry->GetLayer(l)->GetMaterialElement() != nullptr;
        if (hasElement)
            continue;
        bool textured = false;
        for (int32_t m = 0, mn = node->GetMaterialCount(); m < mn && !textured; ++m)
            if (const FbxSurfaceMaterial* material = node->GetMaterial(m))
                textured = HasChannelTexture(material);
        if (!textured)
            continue;
        // A layer is created only when the geometry has none; otherwise the element goes on the
        // existing layer 0.
        if (geometry->GetLayerCount() == 0 && geometry->CreateLayer() < 0)
            continue;
        auto* element =
            static_cast<LayerElementMaterial*>(geometry->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
        if (!element)
            continue;
        // With AllSame a single index serves the whole geometry, and the index 0 added below
        // selects the first material.
        element->SetMappingMode(LayerElement::AllSame);
        element->SetReferenceMode(LayerElement::IndexToDirect);
        const int32_t first = 0;
        (void)element->GetIndexArray()->Add(&first, FbxValueType::Integer);
    }
}

} // namespace

void FbxMaterialLayerWrite::Convert(FbxScene* scene)
{
    // Converting again before Restore would record the converted state as the original one, and
    // the true original would be lost.
    if (!scene || converted_)
        return;
    savedLayers_.clear();
    savedChannelTextures_.clear();
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<FbxLayerContainer>()) {
            auto* geometry = static_cast<FbxLayerContainer*>(object);
            SavedLayers saved{geometry, geometry->GetLayerCount(), {}, {}};
            for (int32_t l = 0; l < saved.layerCount; ++l) {
                Layer* layer = geometry->GetLayer(l);
                // Empty slots are recorded too, as null, so that Restore can empty a slot which
                // the conversion filled.
                for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
                    saved.slots.push_back({l, kind, false, layer->GetLayerElementOfType(kind, false)});
                for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
                    // Each channel has two slots, one for textures and one for UVs, told apart by
                    // the flag that is saved with the slot.
                    saved.slots.push_back({l, channel, false, layer->GetLayerElementOfType(channel, false)});
                    saved.slots.push_back({l, channel, true, layer->GetLayerElementOfType(channel, true)});
                }
                LayerElementMaterial* element = layer->GetMaterialElement();
                FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
                if (!direct)
                    continue;
                // The list's contents are copied because putting the element back in its slot
                // would not undo changes made inside its array.
                SavedLayers::MaterialList list{element, {}};
                for (int32_t k = 0, kn = direct->GetCount(); k < kn; ++k) {
                    FbxObject* material = nullptr;
                    direct->GetAt(k, &material, FbxValueType::Reference);
                    // Null entries are kept, so the list returns with the same length and each
                    // material at its old position.
                    list.materials.push_back(material);
                }
                saved.materialLists.push_back(std::move(list));
            }
            savedLayers_.push_back(std::move(saved));
        } else if (object && object->Is<FbxSurfaceMaterial>()) {
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
                const char* name = MaterialConverter::ChannelName(channel);
                FbxPropertyRef p = name ? object->FindProperty(name) : FbxPropertyRef();
                if (!p.IsValid())
                    continue;
                ChannelTextures linked{object, FbxText(name), {}};
                for (int32_t k = 0, kn = p.SourceObjectCountUnfiltered(); k < kn; ++k) {
                    FbxObject* source = p.SourceObjectAtUnfiltered(k);
                    if (source && source->Is<FbxTexture>())
                        linked.textures.push_back(source);
                }
                // Only channels that had textures are recorded; Restore has nothing to link back
                // for the others.
                if (!linked.textures.empty())
                    savedChannelTextures_.push_back(std::move(linked));
            }
        }
    }
    // Has to come after the recording loop. Layers and elements added here are then missing from
    // the records, which is how Restore recognises them as made for the write.
    AddImpliedMaterialElements(scene);
    MaterialConverter converter(scene->OwningManager());
    (void)converter.ConvertSceneToLayers(scene);
    // Set whatever the converter returned, so that Restore also undoes a conversion that stopped
    // part way.
    converted_ = true;
}

void FbxMaterialLayerWrite::Restore()
{
    if (!converted_)
        return;
    converted_ = false;
    for (const SavedLayers& saved : savedLayers_) {
        FbxLayerContainer* geometry = saved.geometry;
        // Elements in the slots now that were not there before were made for the write.
        std::vector<LayerElement*> before;
        // Gathered over all layers of the geometry, so an element that was merely moved to another
        // slot is not mistaken for a new one.
        for (const SavedLayers::Slot& slot : saved.slots)
            if (slot.element)
                before.push_back(slot.element);
        std::vector<LayerElement*> made;
        for (int32_t l = 0, ln = geometry->GetLayerCount(); l < ln; ++l) {
            Layer* layer = geometry->GetLayer(l);
            // Notes an element once even if it sits in several slots, because each noted element
            // is released once below.
            auto note = [&](LayerElement* element) {
                if (element && std::find(before.begin(), before.end(), element) == before.end() &&
                    std::find(made.begin(), made.end(), element) == made.end())
                    made.push_back(element);
            };
            for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
                note(layer->GetLayerElementOfType(kind, false));
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
                note(layer->GetLayerElementOfType(channel, false));
                note(layer->GetLayerElementOfType(channel, true));
                // Layers added for the write are left empty.
                if (l >= saved.layerCount) {
                    layer->SetLayerElementOfType(nullptr, channel, false);
                    layer->SetLayerElementOfType(nullptr, channel, true);
                }
            }
            // The added layers have to be emptied of all kinds as well, since only empty layers
            // can be removed below.
            if (l >= saved.layerCount)
                for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
                    layer->SetLayerElementOfType(nullptr, kind, false);
        }
        // Puts back the old element or null in each recorded slot. This comes before the releases,
        // so that no slot still holds an element being released.
        for (const SavedLayers::Slot& slot : saved.slots)
            if (Layer* layer = geometry->GetLayer(slot.layer))
                layer->SetLayerElementOfType(slot.element, slot.kind, slot.uv);
        for (LayerElement* element : made)
            element->Release();
        // Removes added layers from the end until the old count is reached, and stops early if a
        // layer cannot be removed.
        while (geometry->GetLayerCount() > saved.layerCount && geometry->RemoveLastEmptyLayer()) {
        }
        // Overwrites the direct arrays with the copied lists, after the original elements are back
        // in their slots.
        for (const SavedLayers::MaterialList& list : saved.materialLists)
            if (FbxLayerDataArray* direct = list.element->GetDirectArray())
                (void)direct->AssignRaw(list.materials.data(), static_cast<int32_t>(list.materials.size()));
    }
    savedLayers_.clear();
    // The property is looked up again by name, and a texture still linked is passed over so that
    // it is not linked twice.
    for (const ChannelTextures& linked : savedChannelTextures_) {
        FbxPropertyRef p = linked.material->FindProperty(linked.channel.CStr());
        if (!p.IsValid())
            continue;
        for (FbxObject* texture : linked.textures)
            if (!p.IsLinkedSource(texture))
                (void)p.LinkSource(texture);
    }
    savedChannelTextures_.clear();
}

