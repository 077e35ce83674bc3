#pragma once
// FbxOpticalReference: a bare attribute that marks a node as the reference of optical markers.

#include "scene/node/node_attribute.h"

class FbxOpticalReference : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxOpticalReference, FbxNodeAttribute)
public:
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeOpticalReference; }

protected:
    FbxOpticalReference(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
