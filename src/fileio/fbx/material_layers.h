#pragma once
// The scene's materials and textures moved into layer elements for an FBX 6 or FBX 5 write, and
// put back exactly afterwards. The converter's own way back builds new materials (clones
// carrying the textures) and disposes of the caller's; instead the layer slots, the material
// lists of the material elements and the textures of the material channels are saved first and
// restored, and the elements made for the write are released.

#include "foundation/text.h"

#include <cstdint>
#include <vector>

class FbxLayerContainer;
class FbxObject;
class FbxScene;
class LayerElement;

class FbxMaterialLayerWrite {
public:
    FbxMaterialLayerWrite() = default;
    FbxMaterialLayerWrite(const FbxMaterialLayerWrite&) = delete;
    FbxMaterialLayerWrite& operator=(const FbxMaterialLayerWrite&) = delete;

    // Saves, then converts every node of the scene; nothing when converted already.
    void Convert(FbxScene* scene);
    // Puts back what Convert saved; nothing when nothing was converted.
    void Restore();
    bool IsConverted() const { return converted_; }

private:
    struct SavedLayers {
        struct Slot {
            int32_t layer;
            int32_t kind;
            bool uv;
            LayerElement* element;
        };
        struct MaterialList {
            LayerElement* element;
            std::vector<FbxObject*> materials;
        };
        FbxLayerContainer* geometry;
        int32_t layerCount;
        std::vector<Slot> slots;
        std::vector<MaterialList> materialLists;
    };
    struct ChannelTextures {
        FbxObject* material;
        FbxText channel;
        std::vector<FbxObject*> textures;
    };

    bool converted_ = false;
    std::vector<SavedLayers> savedLayers_;
    std::vector<ChannelTextures> savedChannelTextures_;
};
