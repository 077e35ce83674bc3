#pragma once
// FbxDocumentInfo: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "object/object.h"

class FbxDocumentInfo : public FbxObject {
    FBX_OBJECT_DECLARE(FbxDocumentInfo, FbxObject)
protected:
    FbxDocumentInfo(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
