#pragma once
// FbxSceneCameraSettings: the scene's seven producer cameras ("Producer Perspective", "Producer
// Front", ...), an optional camera switcher, the name of the default camera and a default
// viewing mode. A plain record owned by the scene. The producer cameras and their nodes are made
// on the scene's manager but are not members of the scene; the record owns them and disposes of
// them when it is destroyed.

#include "foundation/text.h"

#include <cstdint>

class FbxCamera;
class FbxCameraSwitcher;
class FbxNode;
class FbxReturnStatus;
class FbxScene;

class FbxSceneCameraSettings {
public:
    // The producer cameras, in creation order.
    enum Producer : int32_t { Perspective, Front, Back, Left, Right, Top, Bottom, ProducerCount };

    FbxSceneCameraSettings() = default;
    ~FbxSceneCameraSettings() { Destroy(); }
    FbxSceneCameraSettings(const FbxSceneCameraSettings&) = delete;
    FbxSceneCameraSettings& operator=(const FbxSceneCameraSettings&) = delete;

    // Makes the producer cameras on the scene's manager, then resets.
    void Init(FbxScene* scene);
    // Disposes of the producer cameras, their nodes and the switcher's node.
    void Destroy();
    // Default camera "Producer Perspective", viewing mode 0, every producer camera set up again.
    void Reset();
    // Name, viewing mode and the producer cameras' values; the switcher stays.
    FbxSceneCameraSettings& Assign(const FbxSceneCameraSettings& other);

    // Accepts a producer name, "Camera Switcher" or the name of a node of the scene; otherwise
    // false with status code 1 (code 3 for a null or empty name).
    bool SetDefaultCamera(const char* name, FbxReturnStatus* status = nullptr);
    const char* DefaultCamera() const { return defaultCamera_.CStr(); }
    void SetDefaultViewingMode(int32_t mode) { viewingMode_ = mode; }
    int32_t DefaultViewingMode() const { return viewingMode_; }

    FbxCamera* ProducerCamera(Producer which) const;
    FbxCamera* PerspectiveCamera() const { return cameras_[Perspective]; }
    FbxCamera* FrontCamera() const { return cameras_[Front]; }
    FbxCamera* BackCamera() const { return cameras_[Back]; }
    FbxCamera* LeftCamera() const { return cameras_[Left]; }
    FbxCamera* RightCamera() const { return cameras_[Right]; }
    FbxCamera* TopCamera() const { return cameras_[Top]; }
    FbxCamera* BottomCamera() const { return cameras_[Bottom]; }
    bool IsProducerCamera(const FbxCamera* camera) const;

    FbxCameraSwitcher* CameraSwitcher() const { return switcher_; }
    // The node of the switcher stored before is disposed of.
    void SetCameraSwitcher(FbxCameraSwitcher* switcher);
    // Drops, without disposing of anything, a switcher that belongs to the scene (itself or its
    // node): the scene's clear is about to dispose of it with the other members, and a pointer
    // kept past that would be disposed of again later.
    void ForgetSceneSwitcher();

    // The producer camera of that node name copies camera; false for an unknown name or a null
    // camera.
    bool CopyProducerCamera(const char* name, const FbxCamera* camera);

    // The reset state of a producer camera: class defaults, a 40 degree lens, clip planes 0.1 and
    // 10000, the projection, up vector and position; its node hidden and placed at position.
    static void SetupProducerCamera(FbxCamera* camera, int32_t projection, const double position[3],
                                    const double up[3]);

private:
    // SetupProducerCamera after the reset to class defaults.
    static void ApplyProducerSetup(FbxCamera* camera, int32_t projection, const double position[3],
                                   const double up[3]);
    void CreateProducerCameras();
    void DestroyProducerCameras();

    FbxScene* scene_ = nullptr;
    FbxText defaultCamera_;
    int32_t viewingMode_ = 0;
    FbxCamera* cameras_[ProducerCount] = {};
    FbxCameraSwitcher* switcher_ = nullptr;
};
