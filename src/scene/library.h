#pragma once
// FbxLibrary: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/document.h"

class FbxLibrary : public FbxDocument {
    FBX_OBJECT_DECLARE(FbxLibrary, FbxDocument)
protected:
    FbxLibrary(FbxSdkManager* manager, const char* name) : FbxDocument(manager, name) {}
};
