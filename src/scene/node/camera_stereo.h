#pragma once
// FbxCameraStereo: a stereo rig (attribute type 8). The centre camera has every FbxCamera
// property plus the rig settings (stereo mode, interaxial separation, zero-parallax distance,
// toe-in, per-eye film offsets) and two ordinary cameras as its eyes, held as the sources of
// "LeftCamera" and "RightCamera". It computes each eye's transform relative to the rig, each
// eye's global matrix and each eye's horizontal film offset, and can tie the eyes' lens and
// film properties to its own.

#include "foundation/byte_buffer.h"
#include "foundation/matrix.h"
#include "scene/node/camera.h"

class FbxCameraStereo : public FbxCamera {
    FBX_OBJECT_DECLARE(FbxCameraStereo, FbxCamera)
public:
    // "Stereo" values.
    enum StereoMode : int32_t { None = 0, Converged = 1, OffAxis = 2, Parallel = 3 };

    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeCameraStereo; }
    void ConstructProperties(bool forTemplate) override;
    // Every property back to the class defaults (the last up direction is kept).
    void Reset();

    // The eye cameras: the first source of the property when it is a camera.
    FbxCamera* GetLeftCamera() const;
    FbxCamera* GetRightCamera() const;
    // Replaces the eye; false when the owner refuses the change or the camera cannot be
    // connected (null only removes the eye and gives false).
    bool SetLeftCamera(FbxCamera* camera);
    bool SetRightCamera(FbxCamera* camera);

    // Each eye's transform relative to the rig: half the separation along X and, by mode, the
    // toe-in (off-axis) or the convergence angle plus toe-in (converged) about Y.
    FbxAffineMatrix44 GetLeftCameraLocalMatrix() const;
    FbxAffineMatrix44 GetRightCameraLocalMatrix() const;
    // The rig node's global transform at time 0 times the eye's local matrix; the identity
    // without a node.
    FbxAffineMatrix44 GetLeftCameraGlobalMatrix() const;
    FbxAffineMatrix44 GetRightCameraGlobalMatrix() const;
    // 0 without the eye camera. A zero-parallax distance of 0 adds no off-axis shift.
    double ComputeLeftCameraFilmOffset() const;
    double ComputeRightCameraFilmOffset() const;
    // Links the rig's lens and film properties as sources of both eyes' properties of the same
    // name; false, nothing changed, unless both eyes exist.
    bool ConnectProperties();

    FbxPropertyRef stereo;
    FbxPropertyRef interaxialSeparation;
    FbxPropertyRef zeroParallax;
    FbxPropertyRef toeInAdjust;
    FbxPropertyRef filmOffsetRightCam;
    FbxPropertyRef filmOffsetLeftCam;
    FbxPropertyRef rightCamera;
    FbxPropertyRef leftCamera;
    FbxPropertyRef precompFileName;
    FbxPropertyRef relativePrecompFileName;

    // What a read found for the precomputed file: the file its bytes were extracted to, or ""
    // when the record carried none. While the names are still those read, a writer embeds that
    // file, or (without one) keeps the names as references and reads nothing from them.
    // Bytes the record carried that no folder could take go to kept (empty for none) and are
    // what a writer embeds while the names are those read.
    void SetPrecompRead(const char* extractedFile, FbxByteBuffer&& kept = FbxByteBuffer());
    // True while the names are those read, with the extracted file ("" for none).
    bool PrecompAsRead(FbxText* extractedFile) const;
    // The bytes kept in memory while the names are those read; null for none.
    const FbxByteBuffer* PrecompKeptBytes() const;

protected:
    FbxCameraStereo(FbxSdkManager* manager, const char* name) : FbxCamera(manager, name) {}

private:
    FbxCamera* EyeOf(const FbxPropertyRef& property) const;
    bool SetEye(const FbxPropertyRef& property, FbxCamera* camera);
    // sign -1 for the left eye, +1 for the right.
    FbxAffineMatrix44 EyeLocalMatrix(double sign) const;
    FbxAffineMatrix44 EyeGlobalMatrix(double sign) const;
    // FocalLength x separation / (zero parallax x 50.8); 0 for a zero parallax of 0.
    double OffAxisShift() const;

    bool precompRead_ = false;
    FbxText precompReadName_;
    FbxText precompReadRelativeName_;
    FbxText precompExtracted_;
    FbxByteBuffer precompKept_;
};
