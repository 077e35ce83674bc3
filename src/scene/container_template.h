#pragma once
// FbxContainerTemplate: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxContainerTemplate : public FbxObject {
    FBX_OBJECT_DECLARE(FbxContainerTemplate, FbxObject)
protected:
    FbxContainerTemplate(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
