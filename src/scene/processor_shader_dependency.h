#pragma once
// FbxProcessorShaderDependency: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/processor.h"

class FbxProcessorShaderDependency : public FbxProcessor {
    FBX_OBJECT_DECLARE(FbxProcessorShaderDependency, FbxProcessor)
protected:
    FbxProcessorShaderDependency(FbxSdkManager* manager, const char* name) : FbxProcessor(manager, name) {}
};
