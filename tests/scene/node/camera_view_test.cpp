/*
 * Checks the camera's geometry: projection matrices, the eye, look-at and up vectors, the ray
 * through a pixel, and visibility tests. Matrices act on row vectors, so translation sits in row 3
 * and the W of a result comes from column 3. The camera stands free, placed by its own properties,
 * until PlaceOnNode hangs it on a node, whose transform then gives the eye. Evaluation runs from
 * eye to look-at point to up vector, and the up vector also depends on the last one the camera
 * remembers. Tests that check it therefore set that memory first.
 */
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "manager/manager.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

FbxDouble3 V(double x, double y, double z) { return FbxDouble3{{x, y, z}}; }

// Leaves W out, because results differ in it by origin; tests that care check index 3 themselves.
// A tolerance of 0 demands exact values.
void ExpectXYZ(const FbxVec4& v, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

class CameraViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
        // Created in the scene but attached to no node, so a test that skips PlaceOnNode sees the
        // camera's own position property.
        camera_ = FbxCamera::Create(scene_, "cam");
        ASSERT_NE(camera_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxNode* PlaceOnNode(const FbxDouble3& translation)
    {
        FbxNode* node = FbxNode::Create(scene_, "camNode");
        // A non-fatal check, since the fatal ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_TRUE(node->AddNodeAttribute(camera_));
        scene_->RootNode()->AddChild(node);
        node->lclTranslation.Set(translation);
        return node;
    }

    // A curve node for property in the base layer of a new current stack.
    void Animate(const FbxPropertyRef& property)
    {
        // The links form the chain stack, layer, curve node, with the curve node also a source of
        // the property. No curve or key is added: the property counts as animated but still gives
        // the value set on it.
        FbxAnimStack* stack = FbxAnimStack::Create(scene_, "take");
        FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "base");
        stack->RootProperty().LinkSource(layer);
        scene_->SetCurrentAnimStack(stack);
        FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(property, scene_);
        property.LinkSource(curveNode);
        layer->RootProperty().LinkSource(curveNode);
    }

    // Projects a view-space point (camera looking down -Z) to normalised device coordinates.
    static FbxVec4 Project(const FbxMatrix44& p, double x, double y, double z) { return p.MultNormalize(FbxVec4(x, y, z)); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxCamera* camera_ = nullptr;
};

TEST_F(CameraViewTest, OrthographicProjectionScalesByZoomAndViewport)
{
    camera_->projectionType.SetInteger(FbxCamera::Orthogonal);
    camera_->orthoZoom.SetDouble(2.0);
    camera_->SetNearPlane(10.0);
    camera_->SetFarPlane(4000.0);
    FbxMatrix44 p = camera_->ComputeProjectionMatrix(100, 50, true);
    EXPECT_DOUBLE_EQ(p[0][0], 0.01);
    // The viewport is half as high as it is wide, so the Y scale is twice the X scale.
    EXPECT_DOUBLE_EQ(p[1][1], 0.02);
    // Depth runs from 0 to 1 here: z = -10 gives (-10 + 10) / (10 - 4000) = 0 and z = -4000 gives
    // 1. The perspective matrix maps the same planes to -1 and 1.
    EXPECT_DOUBLE_EQ(p[2][2], 1.0 / (10.0 - 4000.0));
    EXPECT_DOUBLE_EQ(p[3][2], 10.0 / (10.0 - 4000.0));
    EXPECT_DOUBLE_EQ(p[3][3], 1.0);
}

TEST_F(CameraViewTest, PerspectiveProjectionIsTheStandardFrustum)
{
    camera_->focalLength.SetDouble(35.0);
    camera_->SetNearPlane(10.0);
    camera_->SetFarPlane(4000.0);
    const double n = 10.0, f = 4000.0;
    const double filmW = camera_->filmWidth.GetDouble() * 25.4; // millimetres
    const int32_t width = 200, height = 100;
    FbxMatrix44 p = camera_->ComputeProjectionMatrix(width, height, true);

    // The film width spans the viewport width: half the film seen at the focal length is the
    // edge of the view.
    double tanHalfX = filmW / 2.0 / 35.0;
    // The vertical extent follows the viewport's shape, not the film height. With 20.7264 mm of
    // film the half tangents are about 0.2961 and 0.1480, so a viewport of another shape shows
    // more or less in height, never in width.
    double tanHalfY = tanHalfX * height / width;
    EXPECT_NEAR(p[0][0], 1.0 / tanHalfX, 1e-12);
    EXPECT_NEAR(p[1][1], 1.0 / tanHalfY, 1e-12);
    EXPECT_NEAR(p[2][2], (n + f) / (n - f), 1e-12);
    // Puts -z, the distance in front of the camera, into W; with the 0 in the corner,
    // MultNormalize then divides by exactly that distance.
    EXPECT_EQ(p[2][3], -1.0);
    EXPECT_NEAR(p[3][2], 2.0 * f * n / (n - f), 1e-9);
    EXPECT_EQ(p[3][3], 0.0);

    // The frustum's edges land on the clip volume's faces.
    double depth = 100.0;
    // The expected Z is taken from the point on the axis at the same distance, because depth must
    // not vary across the view.
    ExpectXYZ(Project(p, depth * tanHalfX, 0.0, -depth), 1.0, 0.0, Project(p, 0, 0, -depth)[2], 1e-9);
    ExpectXYZ(Project(p, 0.0, -depth * tanHalfY, -depth), 0.0, -1.0, Project(p, 0, 0, -depth)[2], 1e-9);
    EXPECT_NEAR(Project(p, 0.0, 0.0, -n)[2], -1.0, 1e-9);
    EXPECT_NEAR(Project(p, 0.0, 0.0, -f)[2], 1.0, 1e-9);
}

TEST_F(CameraViewTest, UnusableInputsGiveTheIdentity)
{
    struct Case {
        const char* what;
        int32_t width, height;
        double filmWidth, nearPlane, farPlane, focal;
        int32_t type;
    };
    // One input is bad in each row. The last two use the orthographic type to show that the checks
    // aren't limited to perspective.
    const Case cases[] = {
        {"zero width", 0, 100, 0.816, 10, 4000, 35, FbxCamera::Perspective},
        {"negative height", 100, -5, 0.816, 10, 4000, 35, FbxCamera::Perspective},
        {"far before near", 100, 100, 0.816, 100, 50, 35, FbxCamera::Perspective},
        {"zero focal length", 100, 100, 0.816, 10, 4000, 0, FbxCamera::Perspective},
        {"zero film width", 100, 100, 0.0, 10, 4000, 35, FbxCamera::Perspective},
        {"infinite film width", 100, 100, INFINITY, 10, 4000, 35, FbxCamera::Orthogonal},
        {"far equal to near", 100, 100, 0.816, 10, 10, 35, FbxCamera::Orthogonal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Raw writes: these values come from files, past the setters' clamping.
        camera_->filmWidth.SetDouble(c.filmWidth);
        camera_->nearPlane.SetDouble(c.nearPlane);
        camera_->farPlane.SetDouble(c.farPlane);
        camera_->focalLength.SetDouble(c.focal);
        camera_->projectionType.SetInteger(c.type);
        EXPECT_TRUE(camera_->ComputeProjectionMatrix(c.width, c.height, true).Equals(FbxMatrix44()));
        // A good call would also include the turn from the camera's X axis to the projection's -Z;
        // for bad input even that is left out.
        EXPECT_TRUE(camera_->ComputePerspective(c.width, c.height, FbxMatrix44()).Equals(FbxMatrix44()));
    }
}

TEST_F(CameraViewTest, FilmOffsetShiftsTheImageWhenEitherComponentIsSet)
{
    camera_->focalLength.SetDouble(35.0);
    const double filmW = camera_->filmWidth.GetDouble(), filmH = camera_->filmHeight.GetDouble();
    struct Case {
        double ox, oy;
    };
    // Covers each component alone, both together and neither, since an offset must count even when
    // the other one is 0.
    const Case cases[] = {{0.1, 0.0}, {0.0, -0.2}, {0.1, 0.05}, {0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ox);
        SCOPED_TRACE(c.oy);
        camera_->filmOffsetX.SetDouble(c.ox);
        camera_->filmOffsetY.SetDouble(c.oy);
        // A point on the axis lands on 0, 0 without an offset, so whatever is found here is the
        // shift itself.
        FbxVec4 centre = Project(camera_->ComputeProjectionMatrix(200, 100, true), 0.0, 0.0, -100.0);
        // An offset of half the film moves the image by half the view.
        EXPECT_NEAR(centre[0], -c.ox / filmW * 2.0, 1e-12);
        EXPECT_NEAR(centre[1], -c.oy / filmH * 2.0, 1e-12);
    }

    // Orthographic offsets are in zoomed units.
    camera_->projectionType.SetInteger(FbxCamera::Orthogonal);
    camera_->orthoZoom.SetDouble(3.0);
    camera_->filmOffsetX.SetDouble(0.1);
    camera_->filmOffsetY.SetDouble(0.0);
    FbxVec4 centre = Project(camera_->ComputeProjectionMatrix(200, 100, true), 0.0, 0.0, -100.0);
    // The zoom multiplies the shift: 0.1 * 3 / 0.816 * 2 is about 0.735.
    EXPECT_NEAR(centre[0], -0.1 * 3.0 / filmW * 2.0, 1e-12);
}

TEST_F(CameraViewTest, PerspectiveTurnsCameraSpaceOntoTheProjection)
{
    camera_->focalLength.SetDouble(35.0);
    FbxMatrix44 global;
    // No translation, no rotation and unit scaling: the camera sits at the origin, and the only
    // turn left is the one ComputePerspective adds.
    global.SetTRS(FbxVec4(0, 0, 0), FbxVec4(0, 0, 0), FbxVec4(1, 1, 1));
    FbxMatrix44 m = camera_->ComputePerspective(200, 100, global);
    // A point straight ahead of the camera (its X axis) lands in the centre of the view.
    FbxVec4 ahead = m.MultNormalize(FbxVec4(100.0, 0.0, 0.0));
    EXPECT_NEAR(ahead[0], 0.0, 1e-12);
    EXPECT_NEAR(ahead[1], 0.0, 1e-12);
    // A distance of 100 lies between the default clip planes at 10 and 4000, so the depth must
    // fall strictly inside the range.
    EXPECT_GT(ahead[2], -1.0);
    EXPECT_LT(ahead[2], 1.0);
}

TEST_F(CameraViewTest, UpDirectionFromPropertiesRollAndFlip)
{
    camera_->interestPosition.SetVector3(V(10, 0, 0));
    struct Case {
        const char* what;
        double roll;
        FbxVec4 lastUp;
        double x, y, z;
    };
    // The camera looks along +X. A roll of 90 degrees takes +Y to -Z, at right angles to the last
    // up, so it isn't flipped. In the final row the computed +Y has a negative dot product with
    // the last up, -Y, and is negated.
    const Case cases[] = {
        {"plain", 0.0, FbxVec4(0, 1, 0, 1), 0, 1, 0},
        {"tiny roll counts as none", 0.0000005, FbxVec4(0, 1, 0, 1), 0, 1, 0},
        {"quarter roll turns up onto the side axis", 90.0, FbxVec4(0, 1, 0, 1), 0, 0, -1},
        {"an up against the last one flips", 0.0, FbxVec4(0, -1, 0, 1), 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera_->roll.SetDouble(c.roll);
        // Each evaluation stores its result as the new last up. Without this line a case would be
        // judged against the outcome of the one before.
        camera_->SetLastUpDirection(c.lastUp);
        FbxTimeValue t;
        FbxVec4 eye = camera_->EvaluatePosition(t);
        FbxVec4 centre = camera_->EvaluateLookAtPosition(t);
        FbxVec4 up = camera_->EvaluateUpDirection(eye, centre, t);
        ExpectXYZ(up, c.x, c.y, c.z);
        ExpectXYZ(camera_->LastUpDirection(), c.x, c.y, c.z);
    }
    // Without roll or flip the result keeps the cross product's W.
    camera_->roll.SetDouble(0.0);
    // The last case above left -Y behind, which would flip this result.
    camera_->SetLastUpDirection(FbxVec4(0, 1, 0, 1));
    EXPECT_EQ(camera_->EvaluateUpDirection(FbxVec4(0, 0, 0), FbxVec4(10, 0, 0), FbxTimeValue())[3], 1.0);
}

TEST_F(CameraViewTest, PlacementFromNodeTargetsAndAnimation)
{
    FbxNode* node = PlaceOnNode(V(1, 2, 3));
    camera_->interestPosition.SetVector3(V(7, 8, 9));
    FbxTimeValue t;
    // On a node the eye is the node's global translation, and the camera's position property is
    // passed over.
    FbxVec4 eye = camera_->EvaluatePosition(t);
    ExpectXYZ(eye, 1, 2, 3);
    EXPECT_EQ(eye[3], 0.0); // a translation taken from a matrix
    ExpectXYZ(camera_->EvaluateLookAtPosition(t), 7, 8, 9);

    // An animated rotation: one unit along the node's X axis.
    node->lclRotation.Set(V(0, 90, 0));
    Animate(node->lclRotation);
    FbxVec4 ahead = camera_->EvaluateLookAtPosition(t);
    // The 90-degree turn about Y takes the node's X axis to -Z, so the point is (1, 2, 3) + (0, 0,
    // -1). The interest position no longer counts once the rotation is animated.
    ExpectXYZ(ahead, 1, 2, 2);
    EXPECT_EQ(ahead[3], 1.0);

    // A target node wins.
    FbxNode* target = FbxNode::Create(scene_, "target");
    scene_->RootNode()->AddChild(target);
    target->lclTranslation.Set(V(-4, 0, 0));
    ASSERT_TRUE(node->SetLookAtNode(target));
    ExpectXYZ(camera_->EvaluateLookAtPosition(t), -4, 0, 0);

    // An up node: up is its direction from the camera, made orthogonal to the view.
    FbxNode* upNode = FbxNode::Create(scene_, "up");
    scene_->RootNode()->AddChild(upNode);
    upNode->lclTranslation.Set(V(1, 12, 0));
    ASSERT_TRUE(node->SetUpVectorNode(upNode));
    // Fixes the side on which the result may lie; the flip would otherwise depend on the memory of
    // a new camera.
    camera_->SetLastUpDirection(FbxVec4(0, 1, 0, 1));
    // From the eye (1, 2, 3) the up node lies at (0, 10, -3) and the view runs along -Z. Taking
    // out the Z part leaves (0, 10, 0), which becomes (0, 1, 0) at unit length.
    ExpectXYZ(camera_->EvaluateUpDirection(camera_->EvaluatePosition(t), FbxVec4(1, 2, -7, 1), t), 0, 1, 0);
}

TEST_F(CameraViewTest, CameraOnItsInterestPointStillHasAnUp)
{
    // The node's translation (W 0) and the interest property (W 1) differ only in W.
    PlaceOnNode(V(5, 0, 0));
    camera_->interestPosition.SetVector3(V(5, 0, 0));
    camera_->SetLastUpDirection(FbxVec4(0, 1, 0, 1));
    FbxTimeValue t;
    // Eye and centre coincide, so there is no view direction to work with. A comparison that
    // included W would take them for different points and go on with a direction of length zero.
    FbxVec4 up = camera_->EvaluateUpDirection(camera_->EvaluatePosition(t), camera_->EvaluateLookAtPosition(t), t);
    ExpectXYZ(up, 0, 1, 0);
    // The stored up must stay usable as well, because later evaluations are compared with it.
    ExpectXYZ(camera_->LastUpDirection(), 0, 1, 0);
}

TEST_F(CameraViewTest, ScreenToWorldPointsThroughThePixel)
{
    camera_->focalLength.SetDouble(35.0);
    camera_->interestPosition.SetVector3(V(10, 0, 0));
    const float width = 200, height = 100;
    FbxTimeValue t;
    // The result is a unit direction, not a point, and the middle of the viewport gives the view
    // direction itself. The tolerance is wider here because the screen coordinates are floats.
    ExpectXYZ(camera_->ComputeScreenToWorld(width / 2, height / 2, width, height, t), 1, 0, 0, 1e-6);

    // The right edge is half the horizontal angle away; screen right is world +Z here.
    double half = std::atan(camera_->filmWidth.GetDouble() * 25.4 / 2.0 / 35.0);
    ExpectXYZ(camera_->ComputeScreenToWorld(width, height / 2, width, height, t), std::cos(half), 0,
              std::sin(half), 1e-6);
    // The top edge looks up.
    EXPECT_GT(camera_->ComputeScreenToWorld(width / 2, 0, width, height, t)[1], 0.0);

    // On a node, looking from (0, 0, 5) towards (0, 0, -5).
    PlaceOnNode(V(0, 0, 5));
    camera_->interestPosition.SetVector3(V(0, 0, -5));
    ExpectXYZ(camera_->ComputeScreenToWorld(width / 2, height / 2, width, height, t), 0, 0, -1, 1e-6);

    // No viewport, no ray.
    for (float w : {0.0f, -10.0f, NAN})
        ExpectXYZ(camera_->ComputeScreenToWorld(0, 0, w, height, t), 0, 0, 0, 0);
}

TEST_F(CameraViewTest, PointAndBoxVisibility)
{
    // Camera space with X as depth; screen coordinates Y / X and Z / X (a 90-degree view).
    FbxMatrix44 view;
    FbxMatrix44 screen;
    // Read as row vectors: x goes to W, y to screen X and z to screen Y. The point (100, 100,
    // -100) therefore lands on (1, -1).
    screen.SetRow(0, FbxVec4(0, 0, 0, 1));
    screen.SetRow(1, FbxVec4(1, 0, 0, 0));
    screen.SetRow(2, FbxVec4(0, 1, 0, 0));
    screen.SetRow(3, FbxVec4(0, 0, 0, 0));
    camera_->SetNearPlane(10.0);
    camera_->SetFarPlane(4000.0);

    struct PointCase {
        FbxVec4 point;
        bool inView;
    };
    // The edges belong to the view: exactly 1 and -1 are inside, while 1.5 and -1.01 are not. The
    // points at depth 5 and 5000 fail on the clip planes alone.
    const PointCase points[] = {
        {FbxVec4(100, 0, 0), true},   {FbxVec4(100, 100, -100), true}, {FbxVec4(5, 0, 0), false},
        {FbxVec4(5000, 0, 0), false}, {FbxVec4(100, 150, 0), false},   {FbxVec4(100, 0, -101), false},
    };
    for (const PointCase& c : points)
        EXPECT_EQ(camera_->IsPointInView(screen, view, c.point), c.inView) << c.point[0] << " " << c.point[1];

    // Fills the eight corners with X varying slowest. Z stays at -1 and 1, so the vertical screen
    // direction never decides a case.
    auto box = [](double x0, double x1, double y0, double y1, FbxVec4 out[8]) {
        int k = 0;
        for (double x : {x0, x1})
            for (double y : {y0, y1})
                for (double z : {-1.0, 1.0})
                    out[k++] = FbxVec4(x, y, z);
    };
    struct BoxCase {
        const char* what;
        double x0, x1, y0, y1;
        bool inView;
    };
    // Testing corners one by one isn't enough: the box wider than the view has its corners at -5,
    // 5, -2.5 and 2.5, all outside, yet it covers the screen. A box is out when all corners lie
    // beyond the same side, as with the left one at -5 to -1.5.
    const BoxCase boxes[] = {
        {"straddles the near plane", 5, 50, -1, 1, true},
        {"inside", 100, 200, -1, 1, true},
        {"wider than the view", 100, 200, -500, 500, true},
        {"before the near plane", 1, 2, -1, 1, false},
        {"beyond the far plane", 5000, 6000, -1, 1, false},
        {"left of the view", 100, 200, -500, -300, false},
        {"right of the view", 100, 200, 300, 500, false},
    };
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(c.what);
        FbxVec4 corners[8];
        box(c.x0, c.x1, c.y0, c.y1, corners);
        EXPECT_EQ(camera_->IsBoundingBoxInView(screen, view, corners), c.inView);
    }
}

TEST(OrthogonalComponentTest, RemovesTheComponentAlongN)
{
    // n need not have unit length: dot(v, n) = 8 over dot(n, n) = 4 gives 2, and 2 * (0, 2, 0)
    // removes the 4 from Y. W is kept from v.
    FbxVec4 r = OrthogonalComponent(FbxVec4(3, 4, 5, 1), FbxVec4(0, 2, 0, 0));
    ExpectXYZ(r, 3, 0, 5);
    EXPECT_EQ(r[3], 1.0);
    ExpectXYZ(OrthogonalComponent(FbxVec4(1, 1, 0, 0), FbxVec4(1, 1, 0, 0)), 0, 0, 0);
    // No direction to remove: v unchanged rather than NaN.
    ExpectXYZ(OrthogonalComponent(FbxVec4(1, 2, 3, 1), FbxVec4(0, 0, 0, 0)), 1, 2, 3);
}

} // namespace
