#pragma once
// FbxLayerContainer: the node attribute that owns a geometry's layers and every layer element
// made for them. Every geometry class derives from it. Layers refer to elements; the owned-element
// list (kept by LayerElement::SetOwner) is what ClearLayers frees.

#include "foundation/dyn_array.h"
#include "scene/geometry/layer.h"
#include "scene/node/node_attribute.h"

#include <cstdint>

class FbxNode;
class FbxReturnStatus;
class FbxSurfaceMaterial;
class FbxTexture;

class FbxLayerContainer : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxLayerContainer, FbxNodeAttribute)
public:
    // Layers an index may reach through AddLayerTexture / AddMaterial: an index read from a
    // file can't make more empty layers than this.
    static constexpr int32_t kMaxLayerCount = 256;

    FbxObject& Copy(const FbxObject& source) override;
    void Destruct(bool recursive) override;
    void SetDocument(FbxDocument* document) override;
    bool ConnectNotify(const FbxConnectEvent& event) override;

    // Appends an empty layer; its index, or -1 when it cannot be made.
    int32_t CreateLayer();
    // Removes the last layer when it holds no element; false (nothing removed) otherwise.
    bool RemoveLastEmptyLayer();
    int32_t GetLayerCount() const { return layers_.GetCount(); }
    Layer* GetLayer(int32_t index) { return index >= 0 && index < layers_.GetCount() ? layers_[index] : nullptr; }
    const Layer* GetLayer(int32_t index) const
    {
        return index >= 0 && index < layers_.GetCount() ? layers_[index] : nullptr;
    }
    int32_t GetLayerCountByType(int32_t kind, bool isUV = false) const;
    int32_t GetLayerIndexByType(int32_t n, int32_t kind, bool isUV = false) const;
    Layer* GetLayerByType(int32_t n, int32_t kind, bool isUV = false) { return GetLayer(GetLayerIndexByType(n, kind, isUV)); }
    const Layer* GetLayerByType(int32_t n, int32_t kind, bool isUV = false) const
    {
        return GetLayer(GetLayerIndexByType(n, kind, isUV));
    }
    int32_t GetLayerTypedIndex(int32_t layerIndex, int32_t kind, bool isUV = false) const;

    bool MakeMaterialIndexed(int32_t layerIndex);
    // Destroys every layer and every element the container owns (each once).
    void ClearLayers();
    bool CopyLayers(const FbxLayerContainer& source);

    int32_t GetLayerTextureCount(int32_t layerIndex, int32_t channel);
    FbxTexture* GetLayerTexture(int32_t textureIndex, int32_t layerIndex, int32_t channel);
    // A layer index at or beyond kMaxLayerCount gives -1 and IndexOutOfRange in the status.
    int32_t AddLayerTexture(FbxTexture* texture, int32_t layerIndex, int32_t channel,
                            FbxReturnStatus* status = nullptr);
    int32_t FindLayerTextureIndex(const char* name, int32_t layerIndex, int32_t channel);

    int32_t GetNodeMaterialCount(FbxNode* node = nullptr) const;
    FbxSurfaceMaterial* GetNodeMaterial(int32_t index, FbxNode* node = nullptr) const;
    // In a layer (inLayer), a layer index at or beyond kMaxLayerCount gives -1 and
    // IndexOutOfRange in the status.
    int32_t AddMaterial(FbxSurfaceMaterial* material, int32_t layerIndex, FbxNode* node = nullptr, bool inLayer = false,
                        FbxReturnStatus* status = nullptr);
    int32_t GetNodeMaterialIndex(const char* name, FbxNode* node = nullptr) const;

    // The owned-element list (LayerElement::SetOwner keeps it).
    int32_t AddOwnedElement(LayerElement* element);
    void RemoveOwnedElement(LayerElement* element);
    int32_t GetOwnedElementCount() const { return ownedElements_.GetCount(); }
    // Empties every layer slot that holds the element.
    void ForgetElement(const LayerElement* element);

    // The container's i-th FbxNode destination (the first one is "its" node), or null.
    FbxNode* GetNodeAt(int32_t index) const;
    int32_t GetNodeCount() const;

protected:
    FbxLayerContainer(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
    ~FbxLayerContainer() override;

private:
    // Layers up to index (made when missing); the layer or null (an index beyond the cap sets
    // IndexOutOfRange in the status when there is one).
    Layer* LayerUpTo(int32_t index, FbxReturnStatus* status);

    FbxDynArray<Layer*> layers_;
    FbxDynArray<LayerElement*> ownedElements_;
};
