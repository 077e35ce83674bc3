/*
 * Drives a camera manipulator through pointer actions and framing calls and compares the resulting
 * position, interest, orientation and zoom with values worked out by hand. Actions change the
 * manipulator's own state first; Update then carries that state to the camera, at once or smoothed
 * over time, and Reset takes the state back from the camera. The pan results rest on the fixture's
 * placement: the camera stands at (10, 0, 0), looks at the origin and has a viewport of 100 by
 * 100, so one pixel moves it by 10 / 100 = 0.1 units.
 */
#include "scene/node/camera_manipulator.h"

#include "manager/manager.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

FbxDouble3 V(double x, double y, double z) { return FbxDouble3{{x, y, z}}; }

// Leaves out the fourth component, so positions and directions can go through the same check
// whatever they hold there.
void ExpectXYZ(const FbxVec4& v, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

FbxVec4 P(const FbxDouble3& d) { return FbxVec4(d[0], d[1], d[2]); }

FbxTimeValue Seconds(double s)
{
    FbxTimeValue t;
    t.SetSecondDouble(s);
    return t;
}

class CameraManipulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
        camera_ = FbxCamera::Create(scene_, "cam");
        cameraNode_ = FbxNode::Create(scene_, "camNode");
        ASSERT_TRUE(cameraNode_->AddNodeAttribute(camera_));
        scene_->RootNode()->AddChild(cameraNode_);
        cameraNode_->lclTranslation.Set(V(10, 0, 0));
        manipulator_ = FbxCameraManipulator::Create(scene_, "manipulator");
        ASSERT_NE(manipulator_, nullptr);
        // Pans are measured against the viewport, and a new manipulator starts with a size of 0 by
        // 0, so both sides are set before a test runs an action.
        manipulator_->viewportWidth.SetFloat(100.0f);
        manipulator_->viewportHeight.SetFloat(100.0f);
    }
    void TearDown() override { manager_->Destroy(); }

    // The projection is written before SetCamera, so the manipulator meets the final mode when it
    // takes the camera. A failing ASSERT ends only this helper; the calling test runs on.
    void Attach(int32_t projection = FbxCamera::Perspective)
    {
        camera_->projectionType.SetInteger(projection);
        ASSERT_TRUE(manipulator_->SetCamera(camera_));
        ASSERT_EQ(manipulator_->GetCamera(), camera_);
    }

    // A curve node for property in the base layer of the scene's current stack.
    void Animate(const FbxPropertyRef& property)
    {
        // The stack and the layer are made on the first call and reused by later ones, so the
        // curve nodes of one test share a layer.
        if (!layer_) {
            FbxAnimStack* stack = FbxAnimStack::Create(scene_, "take");
            layer_ = FbxAnimLayer::Create(scene_, "base");
            stack->RootProperty().LinkSource(layer_);
            scene_->SetCurrentAnimStack(stack);
        }
        FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(property, scene_);
        // The curve node needs both links: one makes it the source of the property, the other puts
        // it into the layer.
        property.LinkSource(curveNode);
        layer_->RootProperty().LinkSource(curveNode);
    }

    // A shown mesh node holding the box [mn, mx].
    FbxNode* AddBox(const FbxVec4& mn, const FbxVec4& mx)
    {
        FbxMesh* mesh = FbxMesh::Create(scene_, "box");
        // The eight points must exist before they are set by index. EXPECT is used because ASSERT
        // needs a function returning void, and this one returns the node.
        EXPECT_TRUE(mesh->InitControlPoints(8));
        int32_t k = 0;
        // X changes slowest and Z fastest, so point 5, for example, is (max x, min y, max z).
        for (double x : {mn[0], mx[0]})
            for (double y : {mn[1], mx[1]})
                for (double z : {mn[2], mx[2]})
                    EXPECT_TRUE(mesh->SetControlPointAt(FbxVec4(x, y, z), k++));
        FbxNode* node = FbxNode::Create(scene_, "boxNode");
        EXPECT_TRUE(node->AddNodeAttribute(mesh));
        scene_->RootNode()->AddChild(node);
        return node;
    }

    // Reads the manipulator's state and not the camera node, so it holds right after an action,
    // before an Update.
    double Distance() const { return manipulator_->StatePosition().Sub(manipulator_->StateInterest()).Length(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxCamera* camera_ = nullptr;
    FbxNode* cameraNode_ = nullptr;
    FbxAnimLayer* layer_ = nullptr;
    FbxCameraManipulator* manipulator_ = nullptr;
};

TEST_F(CameraManipulatorTest, PropertiesAndDetachedBehaviour)
{
    struct Row {
        const char* name;
        const char* type;
        double value;
    };
    const Row rows[] = {
        {"ViewportWidth", "Float", 0},  {"ViewportHeight", "Float", 0}, {"Smooth", "Bool", 1},
        {"SmoothSpeed", "Number", 10},  {"InvertX", "Bool", 0},        {"InvertY", "Bool", 0},
        {"Restore", "Bool", 0},
    };
    // A separate object is needed to see the defaults, since SetUp has already changed the
    // viewport of the fixture's manipulator.
    FbxCameraManipulator* fresh = FbxCameraManipulator::Create(manager_, "fresh");
    EXPECT_TRUE(fresh->FindProperty("Camera").IsValid());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FbxPropertyRef p = fresh->FindProperty(r.name);
        ASSERT_TRUE(p.IsValid());
        EXPECT_STREQ(p.GetDataType().GetName(), r.type);
        EXPECT_EQ(p.GetDouble(), r.value);
        EXPECT_FALSE(p.GetFlag(FbxPropertyFlags::FlagAnimatable));
    }
    EXPECT_FALSE(fresh->TestFlags(FbxObjectFlagSavable));

    // Without a camera nothing starts and nothing moves.
    fresh->BeginManipulation(FbxCameraManipulator::ActionPan, 1, 1);
    EXPECT_EQ(fresh->GetCurrentAction(), FbxCameraManipulator::ActionNone);
    fresh->NotifyManipulation(50, 50);
    fresh->Update(Seconds(1));
    EXPECT_FALSE(fresh->FrameAll(FbxTimeValue()));
    ExpectXYZ(fresh->StatePosition(), 0, 0, 0);
    FbxVec4 d, u, s;
    // The two points lie one unit apart, so the 0 comes from the missing camera and not from the
    // geometry.
    EXPECT_EQ(fresh->ComputeFrame(d, u, s, FbxVec4(1, 0, 0), FbxVec4(0, 0, 0), FbxVec4(0, 1, 0)), 0.0);
}

TEST_F(CameraManipulatorTest, AttachingAlignsTheCameraAndTakesItsPlacement)
{
    cameraNode_->lclRotation.Set(V(10, 20, 30));
    camera_->interestPosition.SetVector3(V(0, 0, 0));
    Attach();
    // Looking from (10, 0, 0) at the origin with up Y: the frame is the identity.
    ExpectXYZ(P(cameraNode_->lclRotation.Get()), 0, 0, 0);
    ExpectXYZ(manipulator_->StatePosition(), 10, 0, 0);
    ExpectXYZ(manipulator_->StateInterest(), 0, 0, 0);
    EXPECT_TRUE(manipulator_->StateOrientation().IsIdentity());

    // Restore hands the saved placement back on detach.
    manipulator_->restore.SetBool(true);
    // Restore was turned on only after attaching, so SetCamera has to save the placement whatever
    // the flag says. Detaching then brings back both the translation changed here and the rotation
    // of (10, 20, 30) that the alignment had replaced with zero.
    cameraNode_->lclTranslation.Set(V(3, 3, 3));
    ASSERT_TRUE(manipulator_->SetCamera(nullptr));
    ExpectXYZ(P(cameraNode_->lclTranslation.Get()), 10, 0, 0);
    ExpectXYZ(P(cameraNode_->lclRotation.Get()), 10, 20, 30);
    EXPECT_EQ(manipulator_->GetCamera(), nullptr);
}

TEST_F(CameraManipulatorTest, AnimatedCamerasAreRefused)
{
    FbxNode* parent = FbxNode::Create(scene_, "rig");
    scene_->RootNode()->AddChild(parent);
    parent->AddChild(cameraNode_);
    // The camera's own node stays without animation, so the refusal has to come from looking up
    // through its parents.
    Animate(parent->lclRotation);
    EXPECT_FALSE(manipulator_->SetCamera(camera_));
    EXPECT_EQ(manipulator_->GetCamera(), nullptr);
    EXPECT_TRUE(FbxCameraManipulator::IsNodeChainAnimated(cameraNode_));
    // This is the root. It has an animated node below it but none at or above it, which shows that
    // the search goes upwards only.
    EXPECT_FALSE(FbxCameraManipulator::IsNodeChainAnimated(parent->GetParent()));

    // This camera has no node, so only its animated roll can cause the refusal. The unanimated one
    // below has no node either and is accepted.
    FbxCamera* rolled = FbxCamera::Create(scene_, "rolled");
    Animate(rolled->roll);
    EXPECT_FALSE(manipulator_->SetCamera(rolled));

    FbxCamera* still = FbxCamera::Create(scene_, "still");
    EXPECT_TRUE(manipulator_->SetCamera(still));
}

TEST_F(CameraManipulatorTest, DollyStopsOneUnitBeforeTheInterest)
{
    Attach();
    manipulator_->smooth.SetBool(false);
    // The view axis points from the interest to the camera; steps are 1/100 of a pixel here.
    struct Case {
        float dx;
        double x;
    };
    // The cases build on each other, as the state is not reset between them. 10 - 100 / 100 gives
    // 9; the next 50 units would pass the interest and are cut off at distance 1; 300 / 100 = 3
    // units back then give 4.
    const Case cases[] = {{100, 9}, {5000, 1}, {-300, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        manipulator_->DoAction(FbxCameraManipulator::ActionDolly, c.dx, 0);
        // A zero time is enough here because smoothing is off and the update writes the whole
        // state at once.
        manipulator_->Update(FbxTimeValue());
        ExpectXYZ(P(cameraNode_->lclTranslation.Get()), c.x, 0, 0);
        EXPECT_EQ(manipulator_->GetCurrentAction(), FbxCameraManipulator::ActionNone);
    }
}

TEST_F(CameraManipulatorTest, OrthographicDollyZoomsAndOrbitPans)
{
    Attach(FbxCamera::Orthogonal);
    struct Case {
        float dy;
        double zoom;
    };
    // From a zoom of 1, 2000 pixels add 2. The same distance the other way would give 1 - 2 = -1,
    // so the zoom is held at 0.001, and a longer drag ends at the same floor.
    const Case cases[] = {{2000, 3}, {-2000, 0.001}, {-3000, 0.001}};
    for (const Case& c : cases) {
        camera_->orthoZoom.SetDouble(1.0);
        // Takes up the zoom of 1 just written to the camera; otherwise the second case would go on
        // from 3.
        manipulator_->Reset();
        manipulator_->DoAction(FbxCameraManipulator::ActionDolly, 0, c.dy);
        EXPECT_DOUBLE_EQ(manipulator_->StateZoom(), c.zoom) << c.dy;
    }
    // The orbit request is exchanged as soon as the manipulation begins, so the current action
    // already names the replacement.
    manipulator_->BeginManipulation(FbxCameraManipulator::ActionOrbit, 0, 0);
    EXPECT_EQ(manipulator_->GetCurrentAction(), FbxCameraManipulator::ActionFreePan);
}

TEST_F(CameraManipulatorTest, OrbitAndPanKeepTheDistance)
{
    Attach();
    manipulator_->BeginManipulation(FbxCameraManipulator::ActionOrbit, 0, 0);
    manipulator_->NotifyManipulation(30, 15);
    manipulator_->NotifyManipulation(-50, 40);
    manipulator_->EndManipulation();
    EXPECT_NEAR(Distance(), 10.0, 1e-9);
    // The distance would also be kept if the orbit had done nothing, so a real displacement is
    // required as well.
    EXPECT_GT(manipulator_->StatePosition().Sub(FbxVec4(10, 0, 0)).Length(), 1.0);
    ExpectXYZ(manipulator_->StateInterest(), 0, 0, 0);
    // The orientation turned with the camera: its view axis still points at the camera.
    FbxVec4 view = manipulator_->StateOrientation().GetRow(0);
    FbxVec4 offset = manipulator_->StatePosition().Sub(manipulator_->StateInterest());
    offset.Normalize();
    ExpectXYZ(view, offset[0], offset[1], offset[2], 1e-9);

    // Pans move camera and interest together: one viewport width covers the distance.
    struct Case {
        bool invertX;
        double z;
    };
    const Case cases[] = {{false, 1.0}, {true, -1.0}};
    for (const Case& c : cases) {
        // Update is not called in this test, so the camera still stands at (10, 0, 0) and Reset
        // drops the orbit as well as the previous pan.
        manipulator_->Reset();
        manipulator_->invertX.SetBool(c.invertX);
        FbxVec4 interest = manipulator_->StateInterest();
        manipulator_->DoAction(FbxCameraManipulator::ActionPan, 10, 5);
        EXPECT_NEAR(Distance(), 10.0, 1e-9);
        FbxVec4 moved = manipulator_->StateInterest().Sub(interest);
        // 10 of 100 pixels at distance 10 make 1 unit along Z, and 5 pixels make 0.5 along Y.
        // Inverting X turns only the Z part round.
        ExpectXYZ(moved, 0, 0.5, c.z);
    }
}

TEST_F(CameraManipulatorTest, RepeatedPointerPositionChangesNothing)
{
    Attach();
    manipulator_->BeginManipulation(FbxCameraManipulator::ActionPan, 5, 5);
    manipulator_->NotifyManipulation(5, 5);
    ExpectXYZ(manipulator_->StatePosition(), 10, 0, 0);
    // The last position stayed at the start, so the next move counts from there.
    manipulator_->NotifyManipulation(15, 5);
    // From 5 to 15 is 10 pixels, hence 10 x 10 / 100 = 1 unit.
    ExpectXYZ(manipulator_->StateInterest(), 0, 0, 1);
}

TEST_F(CameraManipulatorTest, NonNumericPointerIsIgnored)
{
    Attach();
    manipulator_->BeginManipulation(FbxCameraManipulator::ActionPan, 0, 0);
    manipulator_->NotifyManipulation(NAN, 5);
    manipulator_->NotifyManipulation(INFINITY, 5);
    ExpectXYZ(manipulator_->StatePosition(), 10, 0, 0);
    // If NaN or infinity had been kept as the last position, the difference taken here would not
    // be finite. The result of 1 shows that the move counts from the 0 where the manipulation
    // began.
    manipulator_->NotifyManipulation(10, 0);
    ExpectXYZ(manipulator_->StatePosition(), 10, 0, 1);
}

TEST_F(CameraManipulatorTest, AnimatedTargetsGetTheirCurveNodesWritten)
{
    FbxNode* target = FbxNode::Create(scene_, "target");
    scene_->RootNode()->AddChild(target);
    ASSERT_TRUE(cameraNode_->SetLookAtNode(target));
    // Animation on the target does not stop the camera from being attached, because the target is
    // not among the camera node's parents.
    Animate(target->lclTranslation);
    Attach();
    manipulator_->smooth.SetBool(false);
    // 20 pixels at distance 10 make 20 x 10 / 100 = 2 units along Y, which the target has to
    // follow because it holds the interest.
    manipulator_->DoAction(FbxCameraManipulator::ActionPan, 0, 20);
    manipulator_->Update(FbxTimeValue());
    ExpectXYZ(P(target->lclTranslation.Get()), 0, 2, 0);
    FbxPropertyRef translation = target->lclTranslation;
    FbxAnimCurveNode* curveNode = translation.GetCurveNodeOfCurrentLayer(false);
    ASSERT_NE(curveNode, nullptr);
    // Channel 1 is Y. The curve node is checked besides the property, since both have to hold the
    // new value.
    EXPECT_EQ(curveNode->GetChannelValue(1, -1.0f), 2.0f);
    // The camera's own interest property is left alone when a target node holds the interest.
    ExpectXYZ(P(camera_->interestPosition.GetVector3()), 0, 0, 0);
}

TEST_F(CameraManipulatorTest, UpdateSnapsOrSmooths)
{
    Attach();
    manipulator_->DoAction(FbxCameraManipulator::ActionPan, 10, 0);
    ExpectXYZ(manipulator_->StatePosition(), 10, 0, 1);

    // Half the way after 0.05 s at speed 10.
    manipulator_->Update(Seconds(0.05));
    // The part covered is time x speed = 0.05 x 10 = 0.5. It applies to the position and the
    // interest alike, so the view direction does not swing on the way.
    ExpectXYZ(P(cameraNode_->lclTranslation.Get()), 10, 0, 0.5);
    ExpectXYZ(P(camera_->interestPosition.GetVector3()), 0, 0, 0.5);
    // Two seconds cover the rest (the part is capped at the whole).
    manipulator_->Update(Seconds(2));
    // 2 x 10 = 20 would be twenty times the remaining way; without the cap the camera would shoot
    // past the state.
    ExpectXYZ(P(cameraNode_->lclTranslation.Get()), 10, 0, 1);
    ExpectXYZ(P(camera_->interestPosition.GetVector3()), 0, 0, 1);

    // Without smoothing one update writes the state exactly, orientation included.
    manipulator_->smooth.SetBool(false);
    manipulator_->DoAction(FbxCameraManipulator::ActionOrbit, 45, 0);
    manipulator_->Update(Seconds(0.01));
    ExpectXYZ(P(cameraNode_->lclTranslation.Get()), manipulator_->StatePosition()[0],
              manipulator_->StatePosition()[1], manipulator_->StatePosition()[2]);
    EXPECT_TRUE(manipulator_->GetCameraOrientation().Compare(manipulator_->StateOrientation(), 1e-9) == 0);

    // A camera already at the state is not written: a change made behind the manipulator's
    // back to another property survives.
    cameraNode_->lclRotation.Set(V(1, 2, 3));
    manipulator_->Update(Seconds(1));
    ExpectXYZ(P(cameraNode_->lclRotation.Get()), 1, 2, 3);
}

TEST_F(CameraManipulatorTest, FramingABox)
{
    camera_->focalLength.SetDouble(35.0);
    camera_->SetNearPlane(0.1);
    Attach();
    const FbxVec4 mn(-1, -1, -1), mx(1, 1, 1), centre(0, 0, 0, 1);
    FbxVec4 p = manipulator_->ComputeFramingPosition(mn, mx, centre, FbxVec4(10, 0, 0), FbxAffineMatrix44(),
                                                     FbxTimeValue());
    // Seen along X the box spans 2 in Y and Z, scaled by 1 / aspect; the camera stands where
    // that extent fills half the view angle.
    double half = camera_->ComputeFieldOfView(35.0) * std::acos(-1.0) / 360.0;
    // The value in half is in radians: degrees x pi / 360, so a field of view of 40 degrees would
    // give about 0.349. The extent is the diagonal of the 2 by 2 face, about 2.83, divided by the
    // aspect ratio.
    double extent = std::sqrt(2.0) * 2.0 / camera_->filmAspectRatio.GetDouble();
    ExpectXYZ(p, extent / std::tan(half), 0, 0, 1e-9);

    // A near plane that would cut the box pushes the camera back by twice its distance.
    camera_->SetNearPlane(10.0);
    FbxVec4 pushed = manipulator_->ComputeFramingPosition(mn, mx, centre, FbxVec4(10, 0, 0), FbxAffineMatrix44(),
                                                          FbxTimeValue());
    ExpectXYZ(pushed, extent / std::tan(half) + 20.0, 0, 0, 1e-9);
    // Has to be put back before FrameAll, or the distance expected at the end would be 20 units
    // too short.
    camera_->SetNearPlane(0.1);

    // Nothing shown: no frame, state unchanged.
    FbxNode* boxNode = AddBox(FbxVec4(4, -1, -1), FbxVec4(6, 1, 1));
    boxNode->show.Set(false);
    // The camera node is hidden too, so neither child of the root is shown. It stays hidden below,
    // where the box alone is to be framed.
    cameraNode_->show.Set(false);
    EXPECT_FALSE(manipulator_->FrameAll(FbxTimeValue()));
    ExpectXYZ(manipulator_->StatePosition(), 10, 0, 0);

    // Framing the box: interest at its centre, camera along the old view direction.
    boxNode->show.Set(true);
    ASSERT_TRUE(manipulator_->FrameAll(FbxTimeValue()));
    ExpectXYZ(manipulator_->StateInterest(), 5, 0, 0);
    // This box has the size of the first one and only lies 5 units further along X, so the
    // distance is the same but counts from 5.
    ExpectXYZ(manipulator_->StatePosition(), 5 + extent / std::tan(half), 0, 0, 1e-9);
}

TEST_F(CameraManipulatorTest, FrameScreenPositionTakesTheNearestHit)
{
    Attach();
    FbxNode* nearNode = AddBox(FbxVec4(-1, -1, -1), FbxVec4(1, 1, 1));
    FbxNode* farNode = AddBox(FbxVec4(-3, -1, -1), FbxVec4(-2, 1, 1));
    farNode->Rename("far");
    nearNode->Rename("near");
    // A stand-in picker: the nearest face along -X of any box named "near" or "far".
    FbxRayPicker picker = [](FbxNode* node, FbxVec4& hit, const FbxVec4&, const FbxVec4& direction, bool,
                             const FbxTimeValue&) {
        // Only rays within about 8 degrees of -X (cosine 0.99) can hit. The viewport centre looks
        // straight along -X from (10, 0, 0), while the ray through the corner used below leans out
        // further and misses both boxes.
        if (direction[0] > -0.99)
            return false;
        if (std::string(node->Name()) == "near")
            hit = FbxVec4(1, 0, 0, 1);
        else if (std::string(node->Name()) == "far")
            hit = FbxVec4(-2, 0, 0, 1);
        else
            return false;
        return true;
    };
    manipulator_->FrameScreenPosition(50, 50, false, FbxTimeValue(), picker);
    // The hits at x = 1 and x = -2 lie 9 and 12 units from the camera, so the first one wins. The
    // old distance of 10 is kept, which puts the camera at 1 + 10 = 11.
    ExpectXYZ(manipulator_->StateInterest(), 1, 0, 0, 1e-9);
    ExpectXYZ(manipulator_->StatePosition(), 11, 0, 0, 1e-9);

    // Empty space: nothing changes.
    manipulator_->FrameScreenPosition(0, 0, false, FbxTimeValue(), picker);
    ExpectXYZ(manipulator_->StateInterest(), 1, 0, 0, 1e-9);
}

TEST_F(CameraManipulatorTest, ComputeFrameBuildsAnOrthonormalFrame)
{
    Attach();
    FbxVec4 d, u, s;
    // The offset (0, 3, 4) has length 5 and gives the direction (0, 0.6, 0.8), from the target to
    // the position. Its dot product with the Y hint is 0.6, so the hint cannot serve as the up
    // axis unchanged and has to be made perpendicular first.
    EXPECT_DOUBLE_EQ(manipulator_->ComputeFrame(d, u, s, FbxVec4(0, 3, 4), FbxVec4(0, 0, 0), FbxVec4(0, 1, 0)), 5.0);
    ExpectXYZ(d, 0, 0.6, 0.8);
    EXPECT_NEAR(d.DotProduct(u), 0.0, 1e-12);
    EXPECT_NEAR(s.DotProduct(u), 0.0, 1e-12);
    EXPECT_NEAR(u.Length(), 1.0, 1e-12);

    // Position on the target: distance 0, direction X; a zero hint means Y.
    EXPECT_EQ(manipulator_->ComputeFrame(d, u, s, FbxVec4(2, 2, 2), FbxVec4(2, 2, 2), FbxVec4(0, 0, 0, 0)), 0.0);
    ExpectXYZ(d, 1, 0, 0);
    ExpectXYZ(u, 0, 1, 0);
    // The side axis is direction cross up, and X cross Y gives +Z; the opposite order would turn
    // the sign.
    ExpectXYZ(s, 0, 0, 1);
}

} // namespace
