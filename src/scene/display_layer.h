#pragma once
// FbxDisplayLayer: an exclusive collection of objects shown, frozen and coloured together.

#include "object/property_ref.h"
#include "scene/collection_exclusive.h"

class FbxDisplayLayer : public FbxCollectionExclusive {
    FBX_OBJECT_DECLARE(FbxDisplayLayer, FbxCollectionExclusive)
public:
    void ConstructProperties(bool forTemplate) override;

    FbxPropertyT<FbxDouble3> Color; // (0.8, 0.8, 0.8)
    FbxPropertyT<bool> Show;        // true
    FbxPropertyT<bool> Freeze;      // false
    FbxPropertyT<bool> LODBox;      // false

protected:
    FbxDisplayLayer(FbxSdkManager* manager, const char* name) : FbxCollectionExclusive(manager, name) {}
};
