#pragma once
// FbxCachedEffect: ties a node to a vertex cache (the first FbxCache source) with a category.

#include "scene/node/node_attribute.h"

class FbxCache;

class FbxCachedEffect : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxCachedEffect, FbxNodeAttribute)
public:
    enum ECategory : int32_t { eParticles, eFluids, eHair, eGeneric };

    FbxObject& Copy(const FbxObject& source) override;
    void ConstructProperties(bool forTemplate) override;
    // "CachedEffect" / ["Cached_Effect"] for savable objects, "Null" / ["Null"] otherwise.
    const char* GetFbxSubTypeName() const override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeCachedEffect; }

    int32_t GetCategory() const { return category.Get(); }
    // Writes the category; with a cache, replaces every cache source by it and answers the
    // connection's result.
    bool SetCache(FbxCache* cache, int32_t category = eGeneric);
    FbxCache* GetCache() const;

    FbxPropertyT<int32_t> category;

protected:
    FbxCachedEffect(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
