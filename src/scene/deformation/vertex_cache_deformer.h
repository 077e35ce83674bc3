#pragma once
// FbxVertexCacheDeformer: drives a geometry from one channel of a vertex cache. It holds only
// four properties and the connection to its cache (an FbxCache source, at most one); the
// cache object is shared by copies, never duplicated.

#include "scene/deformation/deformer.h"

class FbxCache;

class FbxVertexCacheDeformer : public FbxDeformer {
    FBX_OBJECT_DECLARE(FbxVertexCacheDeformer, FbxDeformer)
public:
    // "ChannelType" values. Files also carry 4 (binormals, set by the FBX 7 reader) and 5
    // (other channels of an Alembic import); the property keeps them as plain integers.
    enum ChannelType : int32_t { ePositions = 0, eNormals = 1, eUVs = 2, eUserDefined = 3 };

    FbxObject& Copy(const FbxObject& source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetDeformerType() const override { return kTypeVertexCache; }

    // Null leaves the current cache; otherwise the given one replaces every other.
    void SetCache(FbxCache* cache);
    FbxCache* GetCache() const;

    FbxPropertyT<bool> Active;
    FbxPropertyT<FbxText> ChannelName;
    FbxPropertyT<FbxText> CacheSet;
    FbxPropertyT<int32_t> ChannelType;

protected:
    FbxVertexCacheDeformer(FbxSdkManager* manager, const char* name) : FbxDeformer(manager, name) {}
};
