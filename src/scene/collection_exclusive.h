#pragma once
// FbxCollectionExclusive: a collection an object can belong to only once among collections of the
// same class (a subclass is exclusive among its own kind).

#include "scene/collection.h"

class FbxCollectionExclusive : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxCollectionExclusive, FbxCollection)
public:
    // False, with nothing connected, when the object already belongs to a collection of this
    // collection's class.
    bool AddMember(FbxObject* object) override;

protected:
    FbxCollectionExclusive(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
