#pragma once
// FbxAudio: the clip of a sound file. Besides the clip's names and playback settings it describes
// the sound's format and carries an animatable volume under the "AnimFX" group. Nothing is played.

#include "scene/shading/media_clip.h"

class FbxAudio : public FbxMediaClip {
    FBX_OBJECT_DECLARE(FbxAudio, FbxMediaClip)
public:
    static FbxAudio* CreateInContainer(FbxObject* container, const char* name) { return Create(container, name); }
    // A clip made through the object's manager and connected as a source of the object; null
    // when either fails.
    static FbxAudio* CreateAndConnect(FbxObject* object, const char* name);

    FbxObject& Copy(const FbxObject& other) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    // Zeroes the format properties and rebuilds "AnimFX" ("Volume" back to 0); the
    // original-format flag and file name stay.
    void Reset() override;

    // "AnimFX"'s direct child "Volume"; invalid when the group is missing.
    FbxPropertyRef GetVolume() const;

    FbxPropertyT<int32_t> BitRate;
    FbxPropertyT<int32_t> SampleRate;
    FbxPropertyT<uint8_t> Channels;
    FbxPropertyT<FbxTimeValue> Duration;
    FbxPropertyRef AnimFX;

protected:
    FbxAudio(FbxSdkManager* manager, const char* name) : FbxMediaClip(manager, name) {}

private:
    void RebuildAnimFX();
};
