#pragma once
// FbxProcessorXRefCopy: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/processor.h"

class FbxProcessorXRefCopy : public FbxProcessor {
    FBX_OBJECT_DECLARE(FbxProcessorXRefCopy, FbxProcessor)
protected:
    FbxProcessorXRefCopy(FbxSdkManager* manager, const char* name) : FbxProcessor(manager, name) {}
};
