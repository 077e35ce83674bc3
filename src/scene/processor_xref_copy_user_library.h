#pragma once
// FbxProcessorXRefCopyUserLibrary: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/processor_xref_copy.h"

class FbxProcessorXRefCopyUserLibrary : public FbxProcessorXRefCopy {
    FBX_OBJECT_DECLARE(FbxProcessorXRefCopyUserLibrary, FbxProcessorXRefCopy)
protected:
    FbxProcessorXRefCopyUserLibrary(FbxSdkManager* manager, const char* name) : FbxProcessorXRefCopy(manager, name) {}
};
