#pragma once
// Layer: one numbered layer of a geometry, a fixed table of element slots (13 kinds, then a UV
// and a texture slot for each of the 17 texture channels). Slots refer to elements; the
// container owns them. The kind-6 slot and channel 14's UV slot normally hold the same element.

#include "foundation/dyn_array.h"
#include "scene/geometry/layer_element.h"

#include <cstdint>

class FbxByteStream;
class FbxLayerContainer;

// The file tokens of the element kinds and channels, and the channels' data type names.
struct LayerTokenRow {
    int32_t code;
    const char* token;
};
struct LayerChannelRow {
    int32_t code;
    FbxDataTypeIndex dataType;
    const char* dataTypeName;
    const char* textureToken;
    const char* uvToken;
};
extern const LayerTokenRow LayerKindTokens[LayerKind::KindCount];
extern const LayerChannelRow LayerChannelTable[LayerKind::ChannelCount];

class Layer {
public:
    FBX_HANDLER_ALLOCATED
    explicit Layer(FbxLayerContainer* owner);
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    // Releases no element: the container owns them.
    virtual ~Layer() = default;
    virtual int64_t MemorySize() const;

    FbxLayerContainer* GetOwner() const { return owner_; }

    LayerElementNormal* GetNormalElement() const { return static_cast<LayerElementNormal*>(kinds_[LayerKind::Normal - 1]); }
    LayerElementBinormal* GetBinormalElement() const { return static_cast<LayerElementBinormal*>(kinds_[LayerKind::Binormal - 1]); }
    LayerElementTangent* GetTangentElement() const { return static_cast<LayerElementTangent*>(kinds_[LayerKind::Tangent - 1]); }
    LayerElementMaterial* GetMaterialElement() const { return static_cast<LayerElementMaterial*>(kinds_[LayerKind::Material - 1]); }
    LayerElementPolygonGroup* GetPolygonGroupElement() const { return static_cast<LayerElementPolygonGroup*>(kinds_[LayerKind::PolygonGroup - 1]); }
    LayerElementVertexColor* GetVertexColorElement() const { return static_cast<LayerElementVertexColor*>(kinds_[LayerKind::VertexColor - 1]); }
    LayerElementSmoothing* GetSmoothingElement() const { return static_cast<LayerElementSmoothing*>(kinds_[LayerKind::Smoothing - 1]); }
    LayerElementCrease* GetVertexCreaseElement() const { return static_cast<LayerElementCrease*>(kinds_[LayerKind::VertexCrease - 1]); }
    LayerElementCrease* GetEdgeCreaseElement() const { return static_cast<LayerElementCrease*>(kinds_[LayerKind::EdgeCrease - 1]); }
    LayerElementHole* GetHoleElement() const { return static_cast<LayerElementHole*>(kinds_[LayerKind::Hole - 1]); }
    LayerElementUserData* GetUserDataElement() const { return static_cast<LayerElementUserData*>(kinds_[LayerKind::UserData - 1]); }
    LayerElementVisibility* GetVisibilityElement() const { return static_cast<LayerElementVisibility*>(kinds_[LayerKind::Visibility - 1]); }

    void SetNormalElement(LayerElementNormal* e) { kinds_[LayerKind::Normal - 1] = e; }
    void SetBinormalElement(LayerElementBinormal* e) { kinds_[LayerKind::Binormal - 1] = e; }
    void SetTangentElement(LayerElementTangent* e) { kinds_[LayerKind::Tangent - 1] = e; }
    void SetMaterialElement(LayerElementMaterial* e) { kinds_[LayerKind::Material - 1] = e; }
    void SetPolygonGroupElement(LayerElementPolygonGroup* e) { kinds_[LayerKind::PolygonGroup - 1] = e; }
    void SetVertexColorElement(LayerElementVertexColor* e) { kinds_[LayerKind::VertexColor - 1] = e; }
    void SetSmoothingElement(LayerElementSmoothing* e) { kinds_[LayerKind::Smoothing - 1] = e; }
    void SetVertexCreaseElement(LayerElementCrease* e) { kinds_[LayerKind::VertexCrease - 1] = e; }
    void SetEdgeCreaseElement(LayerElementCrease* e) { kinds_[LayerKind::EdgeCrease - 1] = e; }
    void SetHoleElement(LayerElementHole* e) { kinds_[LayerKind::Hole - 1] = e; }
    void SetUserDataElement(LayerElementUserData* e) { kinds_[LayerKind::UserData - 1] = e; }
    void SetVisibilityElement(LayerElementVisibility* e) { kinds_[LayerKind::Visibility - 1] = e; }

    // Channels 14 to 30; null for any other code.
    LayerElementUV* GetUVElement(int32_t channel = LayerKind::Diffuse) const;
    // Channel 14 also fills the kind-6 slot.
    void SetUVElement(LayerElementUV* element, int32_t channel = LayerKind::Diffuse);
    LayerElementTexture* GetTextureElement(int32_t channel) const;
    // A stored element gains one holder and takes the channel's data type.
    void SetTextureElement(int32_t channel, LayerElementTexture* element);

    LayerElement* GetLayerElementOfType(int32_t kind, bool isUV = false) const;
    // An element whose class does not fit the slot is not stored.
    void SetLayerElementOfType(LayerElement* element, int32_t kind, bool isUV = false);
    LayerElement* CreateLayerElementOfType(int32_t kind, bool isUV = false);

    int32_t GetUVSetCount() const;
    FbxDynArray<int32_t> GetUVSetChannels() const;
    FbxDynArray<LayerElementUV*> GetUVSets() const;

    // Replaces the elements by copies of the source's, owned by this layer's container.
    bool Assign(const Layer& source);
    // Clears and releases every element once and empties the slots.
    void ClearElements();
    bool WriteContent(FbxByteStream& stream) const;
    bool ReadContent(FbxByteStream& stream);

    // Empties every slot holding element (no release).
    void ForgetElement(const LayerElement* element);
    // Calls f(element) once for every distinct filled slot, kinds first, then per channel the
    // texture and the UV slot.
    template <class F>
    void ForEachElement(F f) const
    {
        LayerElement* seen[47];
        int32_t n = 0;
        auto visit = [&](LayerElement* e) {
            if (!e)
                return;
            for (int32_t i = 0; i < n; ++i)
                if (seen[i] == e)
                    return;
            seen[n++] = e;
            f(e);
        };
        for (LayerElement* e : kinds_)
            visit(e);
        for (int32_t c = 0; c < LayerKind::ChannelCount; ++c) {
            visit(textures_[c]);
            visit(uvs_[c]);
        }
    }

    // Tokens and names by code; null outside the tables.
    static const char* KindToken(int32_t kind);
    static const char* TextureToken(int32_t channel);
    static const char* UVToken(int32_t channel);
    static const char* ChannelDataTypeName(int32_t channel);
    // Kind or channel of a token (the UV tokens give their channel with isUV = true); 0 when unknown.
    static int32_t CodeFromToken(const char* token, bool* isUV = nullptr);

private:
    LayerElement** Slot(int32_t kind, bool isUV);

    FbxLayerContainer* owner_;
    LayerElement* kinds_[LayerKind::KindCount] = {};
    LayerElement* uvs_[LayerKind::ChannelCount] = {};
    LayerElement* textures_[LayerKind::ChannelCount] = {};
};
