#pragma once
// FbxDocument: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/collection.h"

class FbxDocument : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxDocument, FbxCollection)
protected:
    FbxDocument(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
