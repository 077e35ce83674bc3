#pragma once
// FbxSceneReference: a reference to another scene file (path, name space, proxy state), carried
// as properties only.

#include "object/object.h"
#include "object/property_ref.h"

class FbxSceneReference : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSceneReference, FbxObject)
public:
    void ConstructProperties(bool forTemplate) override;

    FbxPropertyT<FbxText> ReferenceFilePath;
    FbxPropertyT<FbxText> ReferenceNameSpace;
    FbxPropertyT<FbxText> ReferenceNodeName;
    FbxPropertyT<int32_t> ReferenceDepth;
    FbxPropertyT<bool> IsLoaded;
    FbxPropertyT<bool> IsLocked;
    FbxPropertyT<bool> IsOriginalProxy;
    FbxPropertyT<bool> IsActiveProxy;
    FbxPropertyT<FbxText> ProxyManagerName;
    FbxPropertyT<FbxText> ProxyTag;

protected:
    FbxSceneReference(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
