/*
 * Keeps a scene's set of producer cameras and the settings that go with them. Init stores the
 * scene and makes one hidden camera and node pair per row of a constant table. Reset later writes
 * the same table values again through ApplyProducerSetup, the step shared with creation. The
 * camera array runs parallel to the table, so an index found by name in one is valid in the other.
 * A slot stays null when its camera could not be made, and the code that walks the slots allows
 * for that.
 */
#include "scene/scene_camera_settings.h"

#include "manager/status.h"
#include "object/object.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace {

// One row of starting values. position goes to both the camera and its node, up only to the
// camera. The top and bottom rows sit on the Y axis, where a Y up vector would run along the line
// to the origin, so they use minus Z as up.
struct ProducerSetup {
    const char* nodeName;
    int32_t projection;
    double position[3];
    double up[3];
};

// By FbxSceneCameraSettings::Producer.
constexpr ProducerSetup kProducers[FbxSceneCameraSettings::ProducerCount] = {
    {"Producer Perspective", FbxCamera::Perspective, {0, 75, 300}, {0, 1, 0}},
    {"Producer Front", FbxCamera::Orthogonal, {0, 0, 10000}, {0, 1, 0}},
    {"Producer Back", FbxCamera::Orthogonal, {0, 0, -10000}, {0, 1, 0}},
    {"Producer Left", FbxCamera::Orthogonal, {-10000, 0, 0}, {0, 1, 0}},
    {"Producer Right", FbxCamera::Orthogonal, {10000, 0, 0}, {0, 1, 0}},
    {"Producer Top", FbxCamera::Orthogonal, {0, 10000, 0}, {0, 0, -1}},
    {"Producer Bottom", FbxCamera::Orthogonal, {0, -10000, 0}, {0, 0, -1}},
};

constexpr const char* kCameraSwitcherName = "Camera Switcher";

// Exact, case-sensitive search: "Producer Back" gives 2, an unlisted name gives -1. name goes
// straight to strcmp, so callers rule out null first.
int32_t ProducerByName(const char* name)
{
    for (int32_t i = 0; i < FbxSceneCameraSettings::ProducerCount; ++i) {
        if (std::strcmp(kProducers[i].nodeName, name) == 0)
            return i;
    }
    return -1;
}

} // namespace

// Overwrites the camera and switcher pointers without disposing of anything, so a record that
// already holds cameras needs Destroy first. scene_ has to be set before CreateProducerCameras,
// which finds the manager through it.
void FbxSceneCameraSettings::Init(FbxScene* scene)
{
    scene_ = scene;
    defaultCamera_ = "";
    viewingMode_ = 0;
    for (FbxCamera*& camera : cameras_)
        camera = nullptr;
    switcher_ = nullptr;
    CreateProducerCameras();
}

// Without a scene or manager it returns early, leaving the slots null and the default camera name
// empty.
void FbxSceneCameraSettings::CreateProducerCameras()
{
    FbxSdkManager* manager = scene_ ? scene_->OwningManager() : nullptr;
    if (!manager)
        return;
    for (int32_t i = 0; i < ProducerCount; ++i) {
        FbxCamera* camera = FbxCamera::Create(manager, "");
        FbxNode* node = FbxNode::Create(manager, kProducers[i].nodeName);
        if (!camera || !node) {
            // A half-made pair is not kept.
            if (camera)
                camera->Dispose(false);
            if (node)
                node->Dispose(false);
            continue;
        }
        // The attribute is connected before ApplyProducerSetup runs, because that method reaches
        // the node through GetNode(0) to hide and place it.
        node->SetNodeAttribute(camera);
        cameras_[i] = camera;
        // A new camera already holds its class defaults: no reset to the template (the costliest
        // part of making a scene).
        camera->SetLastUpDirection(FbxVec4(0.0, 1.0, 0.0, 1.0));
        ApplyProducerSetup(camera, kProducers[i].projection, kProducers[i].position, kProducers[i].up);
    }
    defaultCamera_ = kProducers[Perspective].nodeName;
    viewingMode_ = 0;
}

void FbxSceneCameraSettings::Destroy()
{
    DestroyProducerCameras();
    defaultCamera_ = "";
}

// Leaves every slot and the switcher null, so a second call, such as the destructor's after an
// explicit Destroy, finds nothing to dispose of.
void FbxSceneCameraSettings::DestroyProducerCameras()
{
    // During the manager's teardown every object goes anyway, perhaps already gone.
    bool tearingDown = FbxIsDestroyingAll();
    for (FbxCamera*& camera : cameras_) {
        if (camera && !tearingDown) {
            // The node is fetched while the camera still exists; once the camera is disposed of,
            // it can't be asked for it.
            FbxNode* node = camera->GetNode(0);
            camera->Dispose(false);
            if (node)
                node->Dispose(false);
        }
        camera = nullptr;
    }
    // Only the switcher's node is disposed of here, not the switcher through its own pointer.
    if (switcher_ && !tearingDown) {
        if (FbxNode* node = switcher_->GetNode(0))
            node->Dispose(false);
    }
    switcher_ = nullptr;
}

void FbxSceneCameraSettings::Reset()
{
    defaultCamera_ = kProducers[Perspective].nodeName;
    viewingMode_ = 0;
    for (int32_t i = 0; i < ProducerCount; ++i)
        SetupProducerCamera(cameras_[i], kProducers[i].projection, kProducers[i].position, kProducers[i].up);
}

// The reset has to come first, since it would wipe out the values that ApplyProducerSetup writes.
void FbxSceneCameraSettings::SetupProducerCamera(FbxCamera* camera, int32_t projection, const double position[3],
                                                 const double up[3])
{
    if (!camera)
        return;
    camera->Reset();
    ApplyProducerSetup(camera, projection, position, up);
}

// Expects a non-null camera. A camera without a node still gets its lens, clip planes, projection
// and vectors; only the hiding and placing are skipped.
void FbxSceneCameraSettings::ApplyProducerSetup(FbxCamera* camera, int32_t projection, const double position[3],
                                                const double up[3])
{
    camera->fieldOfView.SetDouble(40.0);
    camera->focalLength.SetDouble(camera->ComputeFocalLength(40.0));
    camera->nearPlane.SetDouble(0.1);
    camera->farPlane.SetDouble(10000.0);
    camera->projectionType.SetInteger(projection);
    FbxDouble3 place{{position[0], position[1], position[2]}};
    camera->upVector.SetVector3(FbxDouble3{{up[0], up[1], up[2]}});
    camera->position.SetVector3(place);
    if (FbxNode* node = camera->GetNode(0)) {
        node->SetVisibility(false);
        node->show.Set(false);
        node->lclTranslation.Set(place);
    }
}

// Values are copied camera by camera into the existing objects, so pointers handed out earlier
// stay valid. A slot that is null on either side is skipped, and scene_ is left alone.
FbxSceneCameraSettings& FbxSceneCameraSettings::Assign(const FbxSceneCameraSettings& other)
{
    if (&other == this)
        return *this;
    defaultCamera_ = other.defaultCamera_;
    viewingMode_ = other.viewingMode_;
    for (int32_t i = 0; i < ProducerCount; ++i) {
        if (cameras_[i] && other.cameras_[i])
            cameras_[i]->Copy(*other.cameras_[i]);
    }
    return *this;
}

// A refused name leaves the previous default camera in place. The two fixed sources are tried
// before the scene is searched, so producer names are accepted even with no scene.
bool FbxSceneCameraSettings::SetDefaultCamera(const char* name, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!name || !*name) {
        if (status)
            status->SetCode(FbxReturnStatus::InvalidParameter);
        return false;
    }
    bool accepted = ProducerByName(name) >= 0 || std::strcmp(name, kCameraSwitcherName) == 0 ||
                    (scene_ && scene_->FindMember(FbxNode::ClassId, name));
    if (!accepted) {
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "%s", "Unable to find specified camera");
        return false;
    }
    defaultCamera_ = name;
    return true;
}

FbxCamera* FbxSceneCameraSettings::ProducerCamera(Producer which) const
{
    return which >= 0 && which < ProducerCount ? cameras_[which] : nullptr;
}

bool FbxSceneCameraSettings::IsProducerCamera(const FbxCamera* camera) const
{
    // A slot that was never filled holds null, so without this test a null camera would match it.
    if (!camera)
        return false;
    for (const FbxCamera* producer : cameras_) {
        if (producer == camera)
            return true;
    }
    return false;
}

// Passing null disposes of the stored switcher's node and leaves the record without a switcher.
void FbxSceneCameraSettings::SetCameraSwitcher(FbxCameraSwitcher* switcher)
{
    // Storing the same switcher again must not take its node away.
    if (switcher == switcher_)
        return;
    if (switcher_) {
        if (FbxNode* node = switcher_->GetNode(0))
            node->Dispose(false);
    }
    switcher_ = switcher;
}

// Has to run before the scene disposes of its members, because it still calls into the switcher
// and its node.
void FbxSceneCameraSettings::ForgetSceneSwitcher()
{
    if (!switcher_ || !scene_)
        return;
    FbxNode* node = switcher_->GetNode(0);
    if (switcher_->GetScene() == scene_ || (node && node->GetScene() == scene_))
        switcher_ = nullptr;
}

bool FbxSceneCameraSettings::CopyProducerCamera(const char* name, const FbxCamera* camera)
{
    if (!name || !*name || !camera)
        return false;
    int32_t index = ProducerByName(name);
    if (index < 0 || !cameras_[index])
        return false;
    cameras_[index]->Copy(*camera);
    return true;
}
