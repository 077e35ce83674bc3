#pragma once
// FbxImporter: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "io/io_base.h"

class FbxImporter : public FbxIOBase {
    FBX_OBJECT_DECLARE(FbxImporter, FbxIOBase)
protected:
    FbxImporter(FbxSdkManager* manager, const char* name) : FbxIOBase(manager, name) {}
};
