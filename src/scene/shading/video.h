#pragma once
// FbxVideo: the clip of an image, an image sequence or a movie. File textures, lights (gobos) and
// shader binding tables use it; it keeps them in step with its file names, and a file texture
// keeps its video in step the other way.

#include "scene/shading/media_clip.h"

class FbxFileTexture;

class FbxVideo : public FbxMediaClip {
    FBX_OBJECT_DECLARE(FbxVideo, FbxMediaClip)
public:
    enum EInterlaceMode : int32_t { eNone, eFields, eHalfEven, eHalfOdd, eFullEven, eFullOdd, eFullEvenOdd };

    static FbxVideo* CreateInContainer(FbxObject* container, const char* name) { return Create(container, name); }

    FbxObject& Copy(const FbxObject& other) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    bool ConnectNotify(const FbxConnectEvent& event) override;
    void Reset() override;
    // The name also goes to the first file texture using the video. False, with nothing
    // changed, for a null or empty name.
    bool SetFileName(const char* name) override;
    bool SetRelativeFileName(const char* name) override;

    void SetUseMipMap(bool on) { useMipMap_ = on; }
    bool GetUseMipMap() const { return useMipMap_; }

    void SetImageSequence(bool on);
    bool GetImageSequence() const;
    void SetImageSequenceOffset(int32_t offset);
    int32_t GetImageSequenceOffset() const;
    void SetStartFrame(int32_t frame);
    int32_t GetStartFrame() const;
    void SetStopFrame(int32_t frame);
    int32_t GetStopFrame() const;
    void SetInterlaceMode(EInterlaceMode mode);
    EInterlaceMode GetInterlaceMode() const;
    // No setters: written through the generic property interface.
    double GetFrameRate() const;
    int32_t GetLastFrame() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    FbxPropertyT<bool> ImageSequence;
    FbxPropertyT<int32_t> ImageSequenceOffset;
    FbxPropertyT<double> FrameRate;
    FbxPropertyT<int32_t> LastFrame;
    FbxPropertyT<int32_t> Width;
    FbxPropertyT<int32_t> Height;
    FbxPropertyT<int32_t> StartFrame;
    FbxPropertyT<int32_t> StopFrame;
    FbxPropertyT<int32_t> InterlaceMode;

protected:
    FbxVideo(FbxSdkManager* manager, const char* name) : FbxMediaClip(manager, name) {}

private:
    FbxFileTexture* FirstFileTexture() const;

    bool useMipMap_ = false;
};
