#pragma once
// FbxExporter: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "io/io_base.h"

class FbxExporter : public FbxIOBase {
    FBX_OBJECT_DECLARE(FbxExporter, FbxIOBase)
protected:
    FbxExporter(FbxSdkManager* manager, const char* name) : FbxIOBase(manager, name) {}
};
