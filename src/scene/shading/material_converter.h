#pragma once
// MaterialConverter: moves a scene between the two forms of materials and textures.
// - Layer-element form (FBX 5 and 6 files): every geometry layer carries a material element
//   (indices into the node's materials) and up to seventeen texture elements, one per channel;
//   textures of higher layers blend over lower ones.
// - Connection form (the library's working form, FBX 7 files): textures are sources of the
//   channel properties of materials, several textures on one channel are gathered in an
//   FbxLayeredTexture, and geometries keep only material indices.
// ConvertScene goes to the connection form, ConvertSceneToLayers back to the layer-element form.
// One converter serves one conversion run; its caches let equal polygon records of a scene share
// one converted material and equal layered textures be made once.

#include "foundation/dyn_array.h"

#include <cstdint>

class FbxSdkManager;
class FbxScene;
class FbxNode;
class FbxGeometry;
class FbxSurfaceMaterial;
class FbxTexture;
class FbxLayeredTexture;
class LayerElementTexture;
class LayerElementUV;

class MaterialConverter {
public:
    // The material channel property of each texture channel (kinds 14 to 30), in channel order.
    static const char* ChannelName(int32_t channel);
    // A blend code moved between texture elements and layered textures: 0-4 and 6-30 stay,
    // anything else becomes 5 ("Normal").
    static int32_t MoveBlendCode(int32_t code);

    MaterialConverter(FbxSdkManager* manager, FbxSurfaceMaterial* defaultMaterial = nullptr);
    ~MaterialConverter();
    MaterialConverter(const MaterialConverter&) = delete;
    MaterialConverter& operator=(const MaterialConverter&) = delete;
    // Empties and frees the caches; objects made by conversions stay in their scene or manager.
    void Destroy();

    // Layer elements to connections, every node of the scene; false when any node refused.
    // Every material keeps its slot on its node; one that polygons of a textured geometry use
    // gives way to a clone carrying their textures and its animation.
    bool ConvertScene(FbxScene* scene);
    bool ConvertNode(FbxNode* node);

    // Connections to layer elements, every node of the scene; textures are then detached from
    // the materials whose textures the texture elements took (a material no polygon uses keeps
    // its own).
    bool ConvertSceneToLayers(FbxScene* scene);
    bool ConvertNodeToLayers(FbxNode* node);

    struct FlatTexture {
        FbxTexture* texture;
        int32_t blendMode; // texture-element code
    };
    // Appends the plain textures reached from a layered texture, depth first.
    void FlattenLayeredTexture(FbxLayeredTexture* layered, FbxDynArray<FlatTexture>& out);
    // The index of the layer, from start on, that receives the texture (a new layer when none
    // fits); -1 when no layer can be made.
    int32_t FindLayerForTexture(FbxTexture* texture, int32_t channel, int32_t blendMode, FbxGeometry* geometry,
                                int32_t unit, int32_t start = 0);
    static bool InitTextureElement(LayerElementTexture* element, int32_t unitCount, int32_t blendMode);
    static bool CopyUVElement(LayerElementUV* target, LayerElementUV* source);

    FbxSurfaceMaterial* GetDefaultMaterial() const { return defaultMaterial_; }

private:
    struct Caches;

    bool ConvertNodeInto(FbxNode* node, FbxDynArray<FbxSurfaceMaterial*>* made);
    bool ConvertGeometry(FbxNode* node, FbxGeometry* geometry, bool* stop, FbxDynArray<FbxSurfaceMaterial*>* made);
    FbxSurfaceMaterial* DefaultMaterial();

    FbxSdkManager* manager_;
    FbxSurfaceMaterial* defaultMaterial_;
    bool ownsDefault_ = false;
    Caches* caches_ = nullptr;
};
