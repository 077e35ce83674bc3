/*
 * Extends the texture with a single blob property and an accessor pair for it, and overrides
 * construction, reset and comparison so that the blob takes part in them.
 */
#pragma once
// FbxProceduralTexture: a texture computed elsewhere; its description travels as an opaque blob
// in "BlobProp".

#include "object/blob.h"
#include "scene/shading/texture.h"

class FbxProceduralTexture : public FbxTexture {
    FBX_OBJECT_DECLARE(FbxProceduralTexture, FbxTexture)
public:
    FbxObject& Copy(const FbxObject& other) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Reset() override;
    bool Equals(const FbxTexture& other) const override;

    void SetBlob(const FbxBlob& blob);
    FbxBlob GetBlob() const;

    FbxPropertyT<FbxBlob> BlobProp;

protected:
    FbxProceduralTexture(FbxSdkManager* manager, const char* name) : FbxTexture(manager, name) {}

private:
    // Shared by Construct and Reset; does nothing while BlobProp is not a valid handle.
    void ResetBlob();
};
