#pragma once
// FbxCameraSwitcher: the node attribute (type 9) of the node that switches between a scene's
// cameras during playback. "Camera Index" holds the active camera (animatable, so the switch
// can be keyed); the switcher also keeps an ordered list of camera names. Index and names are
// independent: neither checks the other.

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "scene/node/node_attribute.h"

class FbxCameraSwitcher : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxCameraSwitcher, FbxNodeAttribute)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Destruct(bool recursive) override;
    int32_t GetAttributeType() const override { return FbxAttributeCameraSwitcher; }
    void ConstructProperties(bool forTemplate) override;

    int32_t GetDefaultCameraIndex() const { return cameraIndex.GetInteger(); }
    void SetDefaultCameraIndex(int32_t index) { cameraIndex.SetInteger(index); }

    // Appends a copy of name (null gives an empty name); its index, or -1 when memory runs out.
    int32_t AddCameraName(const char* name);
    // The name at index; null outside 0 to count - 1.
    const char* GetCameraName(int32_t index) const;
    int32_t GetCameraNameCount() const { return cameraNames_.GetCount(); }
    void ClearCameraNames() { cameraNames_.ArrayFree(); }

    FbxPropertyRef cameraIndex;

protected:
    FbxCameraSwitcher(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

private:
    FbxDynArray<FbxText> cameraNames_;
};
