/*
 * Runs a scene's light and camera settings through their defaults, limits, assignment and
 * disposal. The light tests mostly use a settings object that stands by itself and needs Create()
 * before it holds values; the camera tests take the settings of a real scene, since the producer
 * cameras are set up with it. One table of expected camera values serves both a new scene and a
 * cleared one. Ownership is checked by comparing the manager's object count before and after a
 * step, so an object left behind or wrongly removed shows up as a difference.
 */
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_light_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// --- Light settings ---------------------------------------------------------------------------

class LightSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(settings_.Create()); }
    FbxSceneLightSettings settings_;
};

// Moves several values off their defaults first, so that Reset() has something to undo. Colour
// components read back within 0..1: red 2.0 comes back as 1.0 and green -1.0 as 0.0.
TEST_F(LightSettingsTest, ResetValues)
{
    settings_.SetFogEnable(true);
    settings_.SetFogMode(3);
    settings_.SetAmbientColor(FbxColor::FromComponents(2.0, -1.0, 0.5, 1.0));
    EXPECT_EQ(settings_.AmbientColor().Red(), 1.0);
    EXPECT_EQ(settings_.AmbientColor().Green(), 0.0);
    settings_.AddShadowPlane(FbxShadowPlane());
    settings_.Reset();

    FbxColor ambient = settings_.AmbientColor();
    EXPECT_EQ(ambient.Red(), 0.4);
    EXPECT_EQ(ambient.Alpha(), 0.0);
    EXPECT_EQ(settings_.FogColor().Blue(), 1.0);
    EXPECT_EQ(settings_.FogColor().Alpha(), 0.0);
    EXPECT_FALSE(settings_.FogEnable());
    EXPECT_EQ(settings_.FogMode(), 0);
    EXPECT_EQ(settings_.FogStart(), 0.3);
    EXPECT_EQ(settings_.FogEnd(), 1000.0);
    EXPECT_EQ(settings_.FogDensity(), 0.002);
    EXPECT_FALSE(settings_.ShadowEnable());
    EXPECT_EQ(settings_.ShadowIntensity(), 0.0);
    EXPECT_EQ(settings_.ShadowPlaneCount(), 0);
}

TEST_F(LightSettingsTest, FogAndShadowClamps)
{
    struct Row {
        enum { Start, End, Intensity } what;
        double value;
        double stored;
    };
    // Fog start is held within 0..1000 and fog end to at least 0.3; these limits equal the default
    // end and start. The end has no cap at 1000, as 2000.0 passes unchanged. Shadow intensity is
    // held within 0..300, so 301.0 becomes 300.0 while 255.5 is kept.
    const Row rows[] = {
        {Row::Start, 5000.0, 1000.0}, {Row::Start, -3.0, 0.0},    {Row::Start, 12.0, 12.0},
        {Row::End, 0.1, 0.3},         {Row::End, 2000.0, 2000.0}, {Row::Intensity, 301.0, 300.0},
        {Row::Intensity, -1.0, 0.0},  {Row::Intensity, 255.5, 255.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Starts each row from the defaults, so that a start or end stored by an earlier row
        // cannot influence the next result.
        settings_.Reset();
        switch (row.what) {
        case Row::Start:
            settings_.SetFogStart(row.value);
            EXPECT_EQ(settings_.FogStart(), row.stored);
            break;
        case Row::End:
            settings_.SetFogEnd(row.value);
            EXPECT_EQ(settings_.FogEnd(), row.stored);
            break;
        case Row::Intensity:
            settings_.SetShadowIntensity(row.value);
            EXPECT_EQ(settings_.ShadowIntensity(), row.stored);
            break;
        }
    }
}

TEST_F(LightSettingsTest, ShadowPlanes)
{
    FbxShadowPlane plane;
    EXPECT_TRUE(plane.enabled);
    EXPECT_EQ(plane.normal[1], 1.0);
    // Each plane's origin carries its index in x, which lets later checks tell the planes apart;
    // adding returns the index of the new plane: 0, 1, 2.
    for (int32_t i = 0; i < 3; ++i) {
        plane.origin = FbxVec4(i, 0, 0, 0);
        EXPECT_EQ(settings_.AddShadowPlane(plane), i);
    }
    // Starts with an error code on purpose: reading 0 afterwards shows that a successful lookup
    // also resets the status.
    FbxReturnStatus status(FbxReturnStatus::InvalidParameter);
    ASSERT_NE(settings_.ShadowPlaneAt(2, &status), nullptr);
    EXPECT_EQ(status.Code(), 0);
    EXPECT_EQ(settings_.ShadowPlaneAt(2)->origin[0], 2.0);
    for (int32_t index : {3, -1}) {
        EXPECT_EQ(settings_.ShadowPlaneAt(index, &status), nullptr);
        EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    }

    FbxSceneLightSettings other;
    ASSERT_TRUE(other.Create());
    other.SetShadowIntensity(7.0);
    // Assignment replaces the plane list instead of adding to it: the three planes held here give
    // way to the empty list of the other object.
    settings_.Assign(other);
    EXPECT_EQ(settings_.ShadowPlaneCount(), 0);
    EXPECT_EQ(settings_.ShadowIntensity(), 7.0);
    other.Assign(other);
    EXPECT_EQ(other.ShadowIntensity(), 7.0);

    other.AddShadowPlane(plane);
    settings_.Assign(other);
    ASSERT_EQ(settings_.ShadowPlaneCount(), 1);
    // The local plane still has x = 2 from the last turn of the loop, so a copied plane must read
    // 2.0.
    EXPECT_EQ(settings_.ShadowPlaneAt(0)->origin[0], 2.0);
    settings_.RemoveAllShadowPlanes();
    EXPECT_EQ(settings_.ShadowPlaneCount(), 0);
}

TEST(LightSettingsEmptyTest, EmptyHolderIsHarmless)
{
    // Without Create() there is nothing to store into, yet the calls must still return: adding
    // reports -1, a lookup gives null and the count is 0. Destroy() has to accept that state as
    // well.
    FbxSceneLightSettings empty;
    empty.SetFogStart(3.0);
    EXPECT_EQ(empty.AddShadowPlane(FbxShadowPlane()), -1);
    EXPECT_EQ(empty.ShadowPlaneAt(0), nullptr);
    EXPECT_EQ(empty.ShadowPlaneCount(), 0);
    empty.Destroy();
    EXPECT_FALSE(empty.IsCreated());
}

// --- Camera settings --------------------------------------------------------------------------

class CameraSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        // The tests keep this pointer across scene_->Clear(), so clearing has to reset the
        // settings object in place, not put a new one in the scene.
        settings_ = scene_->CameraSettings();
        ASSERT_NE(settings_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxSceneCameraSettings* settings_ = nullptr;
};

struct ProducerRow {
    FbxSceneCameraSettings::Producer which;
    const char* name;
    int32_t projection;
    double position[3];
    double up[3];
};

// Top and Bottom lie on the Y axis, so an up vector of +Y would run along their line to the
// origin; they use -Z instead. Only the perspective camera has projection type 0.
const ProducerRow kProducerRows[] = {
    {FbxSceneCameraSettings::Perspective, "Producer Perspective", 0, {0, 75, 300}, {0, 1, 0}},
    {FbxSceneCameraSettings::Front, "Producer Front", 1, {0, 0, 10000}, {0, 1, 0}},
    {FbxSceneCameraSettings::Back, "Producer Back", 1, {0, 0, -10000}, {0, 1, 0}},
    {FbxSceneCameraSettings::Left, "Producer Left", 1, {-10000, 0, 0}, {0, 1, 0}},
    {FbxSceneCameraSettings::Right, "Producer Right", 1, {10000, 0, 0}, {0, 1, 0}},
    {FbxSceneCameraSettings::Top, "Producer Top", 1, {0, 10000, 0}, {0, 0, -1}},
    {FbxSceneCameraSettings::Bottom, "Producer Bottom", 1, {0, -10000, 0}, {0, 0, -1}},
};

void ExpectVector(const FbxDouble3& actual, const double (&expected)[3])
{
    EXPECT_EQ(actual[0], expected[0]);
    EXPECT_EQ(actual[1], expected[1]);
    EXPECT_EQ(actual[2], expected[2]);
}

void ExpectProducersInPlace(const FbxScene* scene)
{
    const FbxSceneCameraSettings* settings = scene->CameraSettings();
    for (const ProducerRow& row : kProducerRows) {
        SCOPED_TRACE(row.name);
        FbxCamera* camera = settings->ProducerCamera(row.which);
        ASSERT_NE(camera, nullptr);
        EXPECT_TRUE(settings->IsProducerCamera(camera));
        EXPECT_EQ(camera->projectionType.GetInteger(), row.projection);
        ExpectVector(camera->position.GetVector3(), row.position);
        ExpectVector(camera->upVector.GetVector3(), row.up);
        EXPECT_EQ(camera->fieldOfView.GetDouble(), 40.0);
        // The expected focal length is computed by the camera itself from the 40.0 field of view,
        // so the check is that the two properties agree with each other.
        EXPECT_EQ(camera->focalLength.GetDouble(), camera->ComputeFocalLength(40.0));
        EXPECT_EQ(camera->GetNearPlane(), 0.1);
        EXPECT_EQ(camera->GetFarPlane(), 10000.0);

        FbxNode* node = camera->GetNode(0);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->Name(), row.name);
        EXPECT_EQ(node->GetNodeAttribute(), camera);
        EXPECT_FALSE(node->show.Get());
        EXPECT_EQ(node->visibility.Get(), 0.0);
        ExpectVector(node->lclTranslation.Get(), row.position);
        // Owned by the settings, not members of the scene.
        EXPECT_FALSE(scene->IsMember(node));
        EXPECT_FALSE(scene->IsMember(camera));
    }
}

TEST_F(CameraSettingsTest, NewSceneHoldsTheProducerCameras)
{
    EXPECT_STREQ(settings_->DefaultCamera(), "Producer Perspective");
    EXPECT_EQ(settings_->DefaultViewingMode(), 0);
    EXPECT_EQ(settings_->CameraSwitcher(), nullptr);
    // The producer cameras have nodes, but none of them hangs under the root node.
    EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
    ExpectProducersInPlace(scene_);
    EXPECT_FALSE(settings_->IsProducerCamera(nullptr));
    EXPECT_FALSE(settings_->IsProducerCamera(FbxCamera::Create(manager_, "")));
}

TEST_F(CameraSettingsTest, ClearResetsTheSameCameras)
{
    // Remembers the pointer to show that Clear() restores values on the existing camera: position,
    // near plane, viewing mode and default camera are all changed first and must return to their
    // defaults.
    FbxCamera* top = settings_->TopCamera();
    top->position.SetVector3(FbxDouble3{{1, 2, 3}});
    top->SetNearPlane(50.0);
    settings_->SetDefaultViewingMode(4);
    ASSERT_TRUE(settings_->SetDefaultCamera("Producer Top"));
    scene_->Clear();
    EXPECT_EQ(settings_->TopCamera(), top);
    EXPECT_STREQ(settings_->DefaultCamera(), "Producer Perspective");
    EXPECT_EQ(settings_->DefaultViewingMode(), 0);
    ExpectProducersInPlace(scene_);
}

TEST_F(CameraSettingsTest, DefaultCameraMustNameACamera)
{
    // A plain node with no attribute: its name alone is enough for it to be accepted as the
    // default camera.
    FbxNode* node = FbxNode::Create(scene_, "Shot Camera");
    ASSERT_NE(node, nullptr);
    struct Row {
        const char* name;
        bool accepted;
        int32_t code;
    };
    // Matching is case-sensitive, so "producer top" fails with code 1 like an unknown name, while
    // an empty or null name gives code 3. "Camera Switcher" is accepted although no switcher has
    // been set.
    const Row rows[] = {
        {"Producer Bottom", true, 0},  {"Camera Switcher", true, 0}, {"Shot Camera", true, 0},
        {"producer top", false, 1},    {"Nowhere", false, 1},        {"", false, 3},
        {nullptr, false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        FbxReturnStatus status;
        // A copy of the text, since the setter may change what the returned pointer refers to. A
        // refused name must leave the previous one: from the fourth row on, the default stays
        // "Shot Camera".
        std::string previous = settings_->DefaultCamera();
        EXPECT_EQ(settings_->SetDefaultCamera(row.name, &status), row.accepted);
        EXPECT_EQ(status.Code(), row.code);
        EXPECT_STREQ(settings_->DefaultCamera(), row.accepted ? row.name : previous.c_str());
        if (row.code == 1) {
            EXPECT_STREQ(status.Message(), "Unable to find specified camera");
        }
    }
}

TEST_F(CameraSettingsTest, CopyProducerCameraByName)
{
    FbxCamera* source = FbxCamera::Create(manager_, "");
    source->SetNearPlane(12.0);
    EXPECT_TRUE(settings_->CopyProducerCamera("Producer Left", source));
    EXPECT_EQ(settings_->LeftCamera()->GetNearPlane(), 12.0);
    // The switcher's name works for the default camera but not here, because there is no producer
    // camera by that name.
    EXPECT_FALSE(settings_->CopyProducerCamera("Camera Switcher", source));
    EXPECT_FALSE(settings_->CopyProducerCamera("", source));
    EXPECT_FALSE(settings_->CopyProducerCamera(nullptr, source));
    EXPECT_FALSE(settings_->CopyProducerCamera("Producer Left", nullptr));
}

TEST_F(CameraSettingsTest, SwitcherNodeIsDisposedWhenReplaced)
{
    FbxNode* first = FbxNode::Create(manager_, "first");
    FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(manager_, "");
    first->SetNodeAttribute(switcher);
    settings_->SetCameraSwitcher(switcher);
    // Storing it again keeps its node.
    settings_->SetCameraSwitcher(switcher);
    EXPECT_EQ(switcher->GetNode(0), first);
    int32_t objects = manager_->ObjectCount();
    settings_->SetCameraSwitcher(nullptr);
    EXPECT_EQ(settings_->CameraSwitcher(), nullptr);
    // The node goes, and with it the switcher it alone carried.
    EXPECT_EQ(manager_->ObjectCount(), objects - 2);
}

// A switcher that is one of the scene's members goes with the scene's clear: the settings
// forget it, so that neither a later replacement nor the scene's end disposes of it again. One
// that the scene does not hold stays.
TEST_F(CameraSettingsTest, ClearForgetsOnlyTheSwitcherItDisposesOf)
{
    for (bool member : {true, false}) {
        SCOPED_TRACE(member ? "member" : "outside");
        // The switcher is made on the manager in both turns; only the owner of its node differs,
        // and that decides whether Clear() reaches it.
        FbxNode* node = member ? FbxNode::Create(scene_, "switch") : FbxNode::Create(manager_, "switch");
        FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(manager_, "");
        node->SetNodeAttribute(switcher);
        settings_->SetCameraSwitcher(switcher);
        scene_->Clear();
        EXPECT_EQ(settings_->CameraSwitcher(), member ? nullptr : switcher);
        // For the member this is the later replacement, which must find nothing left to dispose
        // of; for the outside one it removes the switcher kept so far.
        settings_->SetCameraSwitcher(nullptr);
    }
}

// The same when the scene goes with its contents: the switcher is disposed of once, with the
// members, and its node with it; one from outside the scene goes with the settings.
TEST_F(CameraSettingsTest, DestroyWithContentsDisposesOfTheSwitcherOnce)
{
    for (bool member : {true, false}) {
        SCOPED_TRACE(member ? "member" : "outside");
        // Taken before the scene exists, so an equal count at the end means that the scene's
        // objects, the node and the switcher are all gone.
        const int32_t before = manager_->ObjectCount();
        FbxScene* scene = FbxScene::Create(manager_, "held");
        FbxNode* node = member ? FbxNode::Create(scene, "switch") : FbxNode::Create(manager_, "switch");
        if (member) {
            ASSERT_TRUE(scene->RootNode()->AddChild(node));
        }
        FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(manager_, "");
        node->SetNodeAttribute(switcher);
        scene->CameraSettings()->SetCameraSwitcher(switcher);
        scene->DestroyWithContents();
        EXPECT_EQ(manager_->ObjectCount(), before);
    }
}

TEST_F(CameraSettingsTest, SceneCopyAndCloneAssignSettings)
{
    scene_->CameraSettings()->PerspectiveCamera()->SetFarPlane(777.0);
    scene_->CameraSettings()->SetDefaultViewingMode(2);
    scene_->LightSettings()->SetShadowIntensity(9.0);

    FbxScene* copy = FbxScene::Create(manager_, "copy");
    copy->Copy(*scene_);
    EXPECT_EQ(copy->CameraSettings()->PerspectiveCamera()->GetFarPlane(), 777.0);
    // The values are copied into the copy's own cameras; sharing the pointers would tie two scenes
    // to one camera.
    EXPECT_NE(copy->CameraSettings()->PerspectiveCamera(), scene_->CameraSettings()->PerspectiveCamera());
    EXPECT_EQ(copy->CameraSettings()->DefaultViewingMode(), 2);
    EXPECT_EQ(copy->LightSettings()->ShadowIntensity(), 9.0);

    FbxScene* clone = static_cast<FbxScene*>(scene_->Clone(FbxCloneReference));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->CameraSettings()->PerspectiveCamera()->GetFarPlane(), 777.0);
    EXPECT_EQ(clone->LightSettings()->ShadowIntensity(), 9.0);
}

TEST_F(CameraSettingsTest, ClearResetsLightSettings)
{
    scene_->LightSettings()->SetFogEnable(true);
    scene_->LightSettings()->AddShadowPlane(FbxShadowPlane());
    scene_->Clear();
    EXPECT_FALSE(scene_->LightSettings()->FogEnable());
    EXPECT_EQ(scene_->LightSettings()->ShadowPlaneCount(), 0);
}

// The count from before the scene's creation must return, which covers the seven producer cameras
// and their nodes although they are not scene members.
TEST_F(CameraSettingsTest, DestroyingASceneDisposesOfItsProducerCameras)
{
    int32_t before = manager_->ObjectCount();
    FbxScene* other = FbxScene::Create(manager_, "other");
    ASSERT_NE(other, nullptr);
    other->Dispose(true);
    EXPECT_EQ(manager_->ObjectCount(), before);
}

} // namespace
