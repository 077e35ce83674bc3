#pragma once
// FbxAudioLayer: a collection of audio clips with mute, solo, lock, volume and colour settings.

#include "scene/collection.h"

class FbxAudioLayer : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxAudioLayer, FbxCollection)
public:
    static FbxAudioLayer* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;
    // Writes the defaults of the five settings back.
    void Reset();

    FbxPropertyT<bool> Mute;
    FbxPropertyT<bool> Solo;
    FbxPropertyT<double> Volume;
    FbxPropertyT<bool> Lock;
    FbxPropertyT<FbxDouble3> Color;

protected:
    FbxAudioLayer(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
