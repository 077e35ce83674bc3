/*
 * Keeps the layer stack of a geometry together with the list of elements it owns, and answers
 * questions about the textures and materials reached through them. Layers hold bare pointers in
 * their slots, so freeing goes through ClearLayers, which gathers elements from both the owned
 * list and the slots; destruction, Destruct and CopyLayers rely on it. Node lookups follow the
 * connections of the root property instead of a stored pointer, and the first node found is the
 * default for material and texture queries. ConnectNotify keeps the material elements in step when
 * a further node is attached.
 */
#include "scene/geometry/layer_container.h"

#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <algorithm>
#include <cstring>
#include <new>

FBX_OBJECT_IMPLEMENT(FbxLayerContainer);

namespace {

FbxObjectFilter NodeFilter()
{
    return FbxObjectFilter::ByClass(FbxNode::ClassId);
}

FbxObjectFilter MaterialFilter()
{
    return FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId);
}

// The objects of a reference array (read through a read lock; empty when it cannot be read).
FbxDynArray<FbxObject*> ReferencesOf(FbxLayerDataArray* array)
{
    FbxDynArray<FbxObject*> objects;
    if (!array)
        return objects;
    int32_t count = array->GetCount();
    if (count <= 0)
        return objects;
    void* pointer = array->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Reference);
    if (!pointer)
        return objects;
    // Copied out under the lock, nulls included, so positions match the array and callers can act
    // on the objects with the lock already released.
    objects.Append(static_cast<FbxObject* const*>(pointer), count);
    array->ReleasePointer(&pointer, FbxValueType::Reference);
    return objects;
}

} // namespace

FbxLayerContainer::~FbxLayerContainer()
{
    // After Destruct both lists are already empty, and this second pass finds nothing to free.
    ClearLayers();
}

// --- Nodes ---------------------------------------------------------------------------------------

int32_t FbxLayerContainer::GetNodeCount() const
{
    // The nodes are the destinations of the root property, so the count follows the connections as
    // they stand now.
    return RootProperty().DestinationObjectCount(NodeFilter());
}

FbxNode* FbxLayerContainer::GetNodeAt(int32_t index) const
{
    if (index < 0)
        return nullptr;
    return static_cast<FbxNode*>(RootProperty().DestinationObjectAt(NodeFilter(), index));
}

// --- Layers --------------------------------------------------------------------------------------

int32_t FbxLayerContainer::CreateLayer()
{
    Layer* layer = new (std::nothrow) Layer(this);
    if (!layer)
        return -1;
    // If the array cannot take the layer, nothing else refers to it, so it is deleted here and the
    // negative index is passed on.
    int32_t index = layers_.Add(layer);
    if (index < 0)
        delete layer;
    return index;
}

// Takes away at most one layer, the last, and only when none of its slots is filled. Lower layers
// keep their indexes, because the end of the stack is the sole place touched. To trim several
// trailing layers, call it until it returns false.
bool FbxLayerContainer::RemoveLastEmptyLayer()
{
    const int32_t last = layers_.GetCount() - 1;
    if (last < 0)
        return false;
    bool empty = true;
    layers_[last]->ForEachElement([&](LayerElement*) { empty = false; });
    if (!empty)
        return false;
    delete layers_[last];
    layers_.RemoveAt(last);
    return true;
}

// Returns the layer at index, creating the ones leading up to it: with one layer present and index
// 3, layers 1, 2 and 3 are made and the last is returned. If a creation fails, the result is null
// and the layers made so far stay. Status is written for an index past the limit, not for a
// negative index or a failed creation.
Layer* FbxLayerContainer::LayerUpTo(int32_t index, FbxReturnStatus* status)
{
    if (index < 0)
        return nullptr;
    // The second test lets a layer that already exists be reached even if its index is at or above
    // the limit; the limit applies to creation.
    if (index >= kMaxLayerCount && index >= layers_.GetCount()) {
        if (status)
            status->SetFormatted(FbxReturnStatus::IndexOutOfRange, "Layer index %d is beyond the last layer allowed (%d)",
                                 index, kMaxLayerCount - 1);
        return nullptr;
    }
    while (index >= layers_.GetCount())
        if (CreateLayer() < 0)
            return nullptr;
    return layers_[index];
}

int32_t FbxLayerContainer::GetLayerCountByType(int32_t kind, bool isUV) const
{
    int32_t n = 0;
    for (const Layer* layer : layers_) {
        // With isUV set, kind is a texture channel code (14 to 30) and not an element kind.
        const LayerElement* e = isUV ? layer->GetUVElement(kind) : layer->GetLayerElementOfType(kind, false);
        n += e ? 1 : 0;
    }
    return n;
}

// Finds the layer holding the n-th element of the type, counting from zero. With such elements on
// layers 0, 2 and 5 and n = 1, layer 0 lowers n to 0, layer 1 is passed over without touching n,
// and 2 is returned. The order of the two tests matters: n may drop only for a layer that has the
// element.
int32_t FbxLayerContainer::GetLayerIndexByType(int32_t n, int32_t kind, bool isUV) const
{
    if (n < 0)
        return -1;
    for (int32_t i = 0; i < layers_.GetCount(); ++i)
        if (layers_[i]->GetLayerElementOfType(kind, isUV) && n-- == 0)
            return i;
    return -1;
}

// The inverse of GetLayerIndexByType: with elements on layers 0, 2 and 5, layer 2 gives rank 1. A
// layer without such an element gives -1, not the rank it would have had.
int32_t FbxLayerContainer::GetLayerTypedIndex(int32_t layerIndex, int32_t kind, bool isUV) const
{
    if (layerIndex < 0 || layerIndex >= layers_.GetCount() || !layers_[layerIndex]->GetLayerElementOfType(kind, isUV))
        return -1;
    int32_t rank = 0;
    for (int32_t i = 0; i < layerIndex; ++i)
        rank += layers_[i]->GetLayerElementOfType(kind, isUV) ? 1 : 0;
    return rank;
}

// Turns a Direct material element into an IndexToDirect one by filling the index array with 0, 1,
// 2 and so on, so each position still leads to the material it had before. An element in another
// mode is left alone and gives false.
bool FbxLayerContainer::MakeMaterialIndexed(int32_t layerIndex)
{
    Layer* layer = GetLayer(layerIndex);
    LayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
    if (!element || element->GetReferenceMode() != LayerElement::Direct)
        return false;
    element->SetReferenceMode(LayerElement::IndexToDirect);
    FbxLayerDataArray* indexes = element->GetIndexArray();
    int32_t n = element->GetDirectArray()->GetCount();
    if (n < 0 || !indexes->Resize(n))
        return false;
    auto* values = static_cast<int32_t*>(indexes->AcquirePointer(FbxLayerDataArray::kReadWriteLock, FbxValueType::Integer));
    if (values) {
        for (int32_t i = 0; i < n; ++i)
            values[i] = i;
        // ReleasePointer takes the address of a void pointer, so the typed pointer is handed over
        // through a local.
        void* p = values;
        indexes->ReleasePointer(&p, FbxValueType::Integer);
    }
    return true;
}

// The order is fixed: collect the elements, delete the layers, empty both lists, then destroy the
// elements. The slots are the one way to reach an element without an owner, so collecting has to
// come before the layers go. With the lists empty by then, a call to RemoveOwnedElement or
// ForgetElement during an element's teardown finds nothing to change.
void FbxLayerContainer::ClearLayers()
{
    // Every element is destroyed once: the owned list, plus the elements that layers hold
    // without an owner (which nothing else would free). An element standing in several slots
    // or listed twice is met once.
    FbxDynArray<LayerElement*> doomed;
    auto note = [&](LayerElement* e) {
        if (e && doomed.Find(e) < 0)
            doomed.Add(e);
    };
    for (LayerElement* e : ownedElements_)
        note(e);
    for (Layer* layer : layers_)
        layer->ForEachElement([&](LayerElement* e) {
            // Elements that name an owner are passed over here; the owned list decides about
            // those, so an element of another container is not destroyed through this slot.
            if (!e->GetOwner())
                note(e);
        });
    for (Layer* layer : layers_)
        delete layer;
    layers_.ArrayFree();
    ownedElements_.ArrayFree();
    for (LayerElement* e : doomed) {
        e->owner_ = nullptr;
        if (auto* material = dynamic_cast<LayerElementMaterial*>(e))
            material->SetOwner(nullptr, 0); // its storage no longer reaches the node
        e->Clear();
        delete e;
    }
}

bool FbxLayerContainer::CopyLayers(const FbxLayerContainer& source)
{
    // Without this test ClearLayers would destroy the very layers about to be copied.
    if (&source == this)
        return true;
    ClearLayers();
    bool ok = true;
    for (const Layer* from : source.layers_) {
        int32_t index = CreateLayer();
        if (index < 0)
            return false;
        // Assign stands first so that it still runs after an earlier layer has failed; the
        // remaining layers are copied and the result stays false. A layer that cannot be created
        // stops the copy at once, since later layers would otherwise shift to lower indexes.
        ok = layers_[index]->Assign(*from) && ok;
    }
    return ok;
}

// --- Owned elements ------------------------------------------------------------------------------

int32_t FbxLayerContainer::AddOwnedElement(LayerElement* element)
{
    return element ? ownedElements_.Add(element) : -1;
}

// Takes the element off the list without deleting it or emptying the slots that hold it;
// ForgetElement does the latter.
void FbxLayerContainer::RemoveOwnedElement(LayerElement* element)
{
    if (!element)
        return;
    int32_t index = ownedElements_.Find(element);
    if (index >= 0)
        ownedElements_.RemoveAt(index);
}

void FbxLayerContainer::ForgetElement(const LayerElement* element)
{
    for (Layer* layer : layers_)
        layer->ForgetElement(element);
}

// --- Textures ------------------------------------------------------------------------------------

int32_t FbxLayerContainer::GetLayerTextureCount(int32_t layerIndex, int32_t channel)
{
    Layer* layer = GetLayer(layerIndex);
    LayerElementTexture* element = layer ? layer->GetTextureElement(channel) : nullptr;
    if (!element)
        return 0;
    int32_t reference = element->GetReferenceMode();
    // In these modes the direct array holds the textures themselves. A negative count is reported
    // as 0.
    if (reference == LayerElement::Direct || reference == LayerElement::IndexToDirect)
        return std::max(0, element->GetDirectArray()->GetCount());
    // Index mode: the distinct indexes, as many as the node has textures at most.
    FbxLayerDataArray* indexes = element->GetIndexArray();
    int32_t count = indexes->GetCount();
    FbxDynArray<int32_t> values;
    if (count > 0) {
        void* p = indexes->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Integer);
        if (p) {
            values.Append(static_cast<const int32_t*>(p), count);
            indexes->ReleasePointer(&p, FbxValueType::Integer);
        }
    }
    // std::unique merges equal neighbours only, hence the sort. Indexes 2, 0, 2, 1 sort to 0, 1,
    // 2, 2 and give 3 distinct values; if the node has 2 textures, the result is 2, and without a
    // node it is 0.
    std::sort(values.begin(), values.end());
    int32_t distinct = int32_t(std::unique(values.begin(), values.end()) - values.begin());
    FbxNode* node = GetNodeAt(0);
    int32_t textures = node ? node->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxTexture::ClassId)) : 0;
    return std::min(distinct, textures);
}

FbxTexture* FbxLayerContainer::GetLayerTexture(int32_t textureIndex, int32_t layerIndex, int32_t channel)
{
    Layer* layer = GetLayer(layerIndex);
    LayerElementTexture* element = layer ? layer->GetTextureElement(channel) : nullptr;
    if (!element)
        return nullptr;
    int32_t reference = element->GetReferenceMode();
    if (reference == LayerElement::Direct || reference == LayerElement::IndexToDirect) {
        FbxObject* texture = nullptr;
        // Here textureIndex is a position in the direct array. The cast below is unchecked and
        // relies on that array holding textures.
        if (!element->GetDirectArray()->GetAt(textureIndex, &texture, FbxValueType::Reference))
            return nullptr;
        return static_cast<FbxTexture*>(texture);
    }
    // In index mode textureIndex is a position among the textures connected to the first node; the
    // element's index array is not consulted.
    FbxNode* node = GetNodeAt(0);
    if (!node || textureIndex < 0)
        return nullptr;
    return static_cast<FbxTexture*>(
        node->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxTexture::ClassId), textureIndex));
}

int32_t FbxLayerContainer::AddLayerTexture(FbxTexture* texture, int32_t layerIndex, int32_t channel,
                                           FbxReturnStatus* status)
{
    // The channel is checked before LayerUpTo, so a wrong code does not leave new layers behind.
    if (!texture || !LayerKind::IsChannel(channel))
        return -1;
    Layer* layer = LayerUpTo(layerIndex, status);
    if (!layer)
        return -1;
    LayerElementTexture* element = layer->GetTextureElement(channel);
    if (!element) {
        element = LayerElementTexture::Create(this, "");
        if (!element)
            return -1;
        layer->SetTextureElement(channel, element);
    }
    FbxLayerDataArray* direct = element->GetDirectArray();
    FbxObject* object = texture;
    // A texture already in the array is not added again: its existing index is returned, and the
    // scene is not told a second time.
    int32_t found = direct->Find(&object, FbxValueType::Reference);
    if (found >= 0)
        return found;
    if (FbxScene* scene = GetScene())
        scene->AddMember(texture);
    return direct->Add(&object, FbxValueType::Reference);
}

int32_t FbxLayerContainer::FindLayerTextureIndex(const char* name, int32_t layerIndex, int32_t channel)
{
    Layer* layer = GetLayer(layerIndex);
    LayerElementTexture* element = layer ? layer->GetTextureElement(channel) : nullptr;
    if (!element || !name)
        return -1;
    // Searches the direct array whatever the reference mode. Null entries are kept in the copy and
    // skipped below, so the index returned is the one in the array itself. The first of several
    // equal names wins.
    FbxDynArray<FbxObject*> textures = ReferencesOf(element->GetDirectArray());
    for (int32_t i = 0; i < textures.GetCount(); ++i)
        if (textures[i] && std::strcmp(textures[i]->Name(), name) == 0)
            return i;
    return -1;
}

// --- Materials -----------------------------------------------------------------------------------

int32_t FbxLayerContainer::GetNodeMaterialCount(FbxNode* node) const
{
    // A null node stands for the first attached node, here and in the other node material methods.
    if (!node)
        node = GetNodeAt(0);
    return node ? node->RootProperty().SourceObjectCount(MaterialFilter()) : 0;
}

FbxSurfaceMaterial* FbxLayerContainer::GetNodeMaterial(int32_t index, FbxNode* node) const
{
    if (!node)
        node = GetNodeAt(0);
    if (!node || index < 0)
        return nullptr;
    return static_cast<FbxSurfaceMaterial*>(node->RootProperty().SourceObjectAt(MaterialFilter(), index));
}

int32_t FbxLayerContainer::GetNodeMaterialIndex(const char* name, FbxNode* node) const
{
    if (!node)
        node = GetNodeAt(0);
    if (!node || !name)
        return -1;
    // The index returned is a position among the node's connected materials, the same numbering
    // GetNodeMaterial uses; it holds as long as those connections do not change.
    int32_t count = node->RootProperty().SourceObjectCount(MaterialFilter());
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* material = node->RootProperty().SourceObjectAt(MaterialFilter(), i);
        if (material && std::strcmp(material->Name(), name) == 0)
            return i;
    }
    return -1;
}

// Has two separate targets. With inLayer false the material is connected to the node and
// layerIndex plays no part; with inLayer true it goes into the direct array of the layer's
// material element and node plays no part. The returned index belongs to the target chosen, so the
// two kinds must not be mixed.
int32_t FbxLayerContainer::AddMaterial(FbxSurfaceMaterial* material, int32_t layerIndex, FbxNode* node, bool inLayer,
                                       FbxReturnStatus* status)
{
    if (!material)
        return -1;
    if (!inLayer) {
        if (!node)
            node = GetNodeAt(0);
        if (!node)
            return -1;
        node->RootProperty().LinkSource(material);
        // The material just linked is taken as the last one: two before, three after, index 2.
        return node->RootProperty().SourceObjectCount(MaterialFilter()) - 1;
    }
    Layer* layer = LayerUpTo(layerIndex, status);
    if (!layer)
        return -1;
    LayerElementMaterial* element = layer->GetMaterialElement();
    if (!element) {
        // Made without an owner container; ClearLayers still frees it through the layer.
        element = LayerElementMaterial::Create(nullptr, "");
        if (!element)
            return -1;
        layer->SetMaterialElement(element);
    }
    FbxLayerDataArray* direct = element->GetDirectArray();
    FbxObject* object = material;
    // Unlike AddLayerTexture, a duplicate gives -1 and not the existing index. It is turned away
    // before the mapping mode is looked at, so it cannot change that mode.
    if (direct->Find(&object, FbxValueType::Reference) >= 0)
        return -1;
    // One material can cover the whole geometry, a second cannot. The count is read before the
    // add: the first material sees 0 and leaves AllSame in place, the second sees 1 and switches
    // to ByPolygon.
    if (element->GetMappingMode() == LayerElement::AllSame && direct->GetCount() > 0)
        element->SetMappingMode(LayerElement::ByPolygon);
    if (FbxScene* scene = GetScene())
        scene->AddMember(material);
    return direct->Add(&object, FbxValueType::Reference);
}

// --- Object operations ---------------------------------------------------------------------------

FbxObject& FbxLayerContainer::Copy(const FbxObject& source)
{
    if (&source == this)
        return *this;
    FbxNodeAttribute::Copy(source);
    // Layers are copied between objects of exactly the same class, which also makes the cast
    // valid. For another class the base part is copied and the present layers stay.
    if (source.GetClassId() == GetClassId())
        CopyLayers(static_cast<const FbxLayerContainer&>(source));
    return *this;
}

void FbxLayerContainer::Destruct(bool recursive)
{
    // The elements may point back to this container, so they go before the base class takes down
    // its own part.
    ClearLayers();
    FbxNodeAttribute::Destruct(recursive);
}

void FbxLayerContainer::SetDocument(FbxDocument* document)
{
    // Only a first document takes the textures along; the object's own part runs in every case
    // (it ignores a second document itself, and a running adoption walk relies on it).
    FbxDocument* current = GetDocument();
    if (document && !current) {
        // Textures referenced by the layers move into the document with their geometry.
        for (Layer* layer : layers_) {
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
                LayerElementTexture* element = layer->GetTextureElement(channel);
                if (!element)
                    continue;
                // Works on a copy of the references, so no read lock is held while the textures
                // change document.
                FbxDynArray<FbxObject*> textures = ReferencesOf(element->GetDirectArray());
                for (FbxObject* texture : textures)
                    if (texture)
                        texture->SetDocument(document);
            }
        }
    }
    FbxNodeAttribute::SetDocument(document);
}

bool FbxLayerContainer::ConnectNotify(const FbxConnectEvent& event)
{
    // The base class decides first; a refused connection leaves the material elements untouched.
    // The tests that follow let through a completed connection from this object's root property to
    // a node.
    bool result = FbxNodeAttribute::ConnectNotify(event);
    if (!result || event.kind != FbxConnectEvent::ConnectAfter || !event.source || !event.destination)
        return result;
    if (!(*event.source == RootProperty()))
        return result;
    FbxObject* destination = event.DestinationObject();
    if (!destination || !destination->Is<FbxNode>())
        return result;
    // A new node: the material elements read that node's materials once, then go back to the
    // first node.
    int32_t instance = GetNodeCount() - 1;
    for (Layer* layer : layers_) {
        LayerElementMaterial* element = layer->GetMaterialElement();
        if (!element)
            continue;
        // Detached from the node first, so that the emptiness test below looks at the element's
        // own storage.
        element->SetOwner(nullptr, 0);
        FbxLayerDataArray* direct = element->GetDirectArray();
        bool wasEmpty = direct->GetStorage() && direct->GetStorage()->Count() == 0;
        element->SetOwner(this, instance);
        // The count itself is not needed; the call is made for the read it causes through the
        // instance just set.
        if (element->GetReferenceMode() != LayerElement::Index)
            direct->GetCount();
        // Storage that was empty before the read is emptied again, so materials of the new node do
        // not remain in it. The element is detached once more for this, which keeps Clear from
        // reaching the node.
        if (wasEmpty) {
            element->SetOwner(nullptr, 0);
            direct->Clear();
        }
        element->SetOwner(this, 0);
    }
    return result;
}
