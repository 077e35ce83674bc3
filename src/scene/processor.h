#pragma once
// FbxProcessor: walks a collection (a document, a scene, a library) and does something to each
// member. Subclasses override the per-object pass and, when they need them, the hooks around it.

#include "object/object.h"

class FbxProcessor : public FbxObject {
    FBX_OBJECT_DECLARE(FbxProcessor, FbxObject)
public:
    // BeginProcess, then (when it succeeded) ProcessCollection and EndProcess (its result is
    // ignored); the result of ProcessCollection, or false when BeginProcess failed.
    bool Process(FbxObject* object);

    virtual bool BeginProcess(FbxObject* object);
    virtual bool EndProcess(FbxObject* object);
    virtual bool ProcessObject(FbxObject* object);
    // ProcessObject on every member, in connection order (the list is taken before the first
    // call, so a pass that moves members visits each once); results ignored; true.
    virtual bool ProcessCollection(FbxObject* collection);

protected:
    FbxProcessor(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
