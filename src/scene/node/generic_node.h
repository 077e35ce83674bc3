#pragma once
// FbxGenericNode: a plain object (not a node attribute) that only carries properties; files store
// it as "GenericNode".

#include "object/object.h"

class FbxGenericNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxGenericNode, FbxObject)
public:
    FbxTextList* GetTypeFlags() const override;

protected:
    FbxGenericNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
