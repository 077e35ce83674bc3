#pragma once
// FbxLayeredTexture: a stack of textures connected to it as sources. The layer table holds one
// {blend mode, alpha} record per connected source texture, index-aligned with the connections:
// connecting a texture appends a record, disconnecting one removes its record.

#include "foundation/dyn_array.h"
#include "scene/shading/texture.h"

class FbxLayeredTexture : public FbxTexture {
    FBX_OBJECT_DECLARE(FbxLayeredTexture, FbxTexture)
public:
    // Blend codes 0 to 31 of the files' blend-mode tables; stored without interpretation.
    static constexpr int32_t kBlendNormal = 5;

    struct LayerRecord {
        int32_t blendMode;
        double alpha;
    };

    FbxObject& Copy(const FbxObject& other) override;
    bool ConnectNotify(const FbxConnectEvent& event) override;
    bool Equals(const FbxTexture& other) const override;

    bool SetTextureBlendMode(int32_t index, int32_t mode);
    bool GetTextureBlendMode(int32_t index, int32_t& mode) const;
    bool SetTextureAlpha(int32_t index, double alpha);
    bool GetTextureAlpha(int32_t index, double& alpha) const;

    int32_t GetLayerCount() const { return layers_.GetCount(); }
    // Sets the number of layer records ahead of the connections (a file lists them first); new
    // records are zero. False, unchanged, for a negative count or when the storage cannot grow.
    bool ResizeLayers(int32_t count) { return layers_.Resize(count); }
    // Connected source textures, in connection order.
    int32_t GetSourceTextureCount() const;
    FbxTexture* GetSourceTexture(int32_t index) const;

protected:
    FbxLayeredTexture(FbxSdkManager* manager, const char* name) : FbxTexture(manager, name) {}

private:
    FbxDynArray<LayerRecord> layers_;
};
