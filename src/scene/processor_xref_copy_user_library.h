#pragma once
// FbxProcessorXRefCopyUserLibrary: the copy processor for assets moved into a user library; it
// narrows which references are copied (all, absolute ones, or relative ones that the asset's
// own document or its instance sources from a system library don't already provide).

#include "scene/processor_xref_copy.h"

class FbxProcessorXRefCopyUserLibrary : public FbxProcessorXRefCopy {
    FBX_OBJECT_DECLARE(FbxProcessorXRefCopyUserLibrary, FbxProcessorXRefCopy)
public:
    void ConstructProperties(bool forTemplate) override;
    bool IsCopyableProperty(FbxObject* object, const FbxPropertyRef& property) override;

    FbxPropertyT<bool> CopyAllAssets;
    FbxPropertyT<bool> CopyExternalAssets;
    FbxPropertyT<bool> CopyAbsoluteUrlAssets;

protected:
    FbxProcessorXRefCopyUserLibrary(FbxSdkManager* manager, const char* name) : FbxProcessorXRefCopy(manager, name) {}
};
