#pragma once
// FbxGeometryWeightedMap: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxGeometryWeightedMap : public FbxObject {
    FBX_OBJECT_DECLARE(FbxGeometryWeightedMap, FbxObject)
protected:
    FbxGeometryWeightedMap(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
