/*
 * Tests axis systems first as plain values and then as converters of whole scenes. The value tests
 * pin down how up, front and handedness arguments become axes and signs, and how two systems give
 * a matrix that moves points and limits from one to the other. The scene tests build nodes through
 * a shared fixture, convert the scene, and compare local data and global positions with that same
 * matrix. Predefined system 3, Y up and right-handed, is the starting point of the fixture's
 * scene, and system 0, Z up, is the usual target.
 */
#include "scene/axes.h"

#include "manager/manager.h"
#include "random_node_tree.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/unit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// One Init call and the state it must give. The first three fields are the arguments: a signed
// axis number from 1 to 3, a signed choice between the two axes left over in ascending order, and
// the handedness. The other six are zero-based axes with signs. For up 3, front -2 the axes left
// are X and Y, the second is Y, so front is axis 1 with sign -1.
struct AxesRow {
    int up, front, coord;
    int upAxis, upSign, frontAxis, frontSign, coordAxis, coordSign;
};

void ExpectFields(const FbxAxes& a, const AxesRow& row)
{
    EXPECT_EQ(a.UpAxis(), row.upAxis);
    EXPECT_EQ(a.UpSign(), row.upSign);
    EXPECT_EQ(a.FrontAxis(), row.frontAxis);
    EXPECT_EQ(a.FrontSign(), row.frontSign);
    EXPECT_EQ(a.CoordAxis(), row.coordAxis);
    EXPECT_EQ(a.CoordSign(), row.coordSign);
}

TEST(AxesTest, InitTable)
{
    // For coord 0 the coordinate axis is up × front, and any other value negates it. In the first
    // row Y × Z gives +X. In the last row -Z × -X gives +Y, and coord 7 turns that into -Y.
    const AxesRow rows[] = {
        {2, 2, 0, 1, 1, 2, 1, 0, 1},
        {3, -2, 0, 2, 1, 1, -1, 0, 1},
        {2, 2, 1, 1, 1, 2, 1, 0, -1},
        {-2, 1, 0, 1, -1, 0, 1, 2, 1},
        {1, 1, 0, 0, 1, 1, 1, 2, 1},
        {1, 2, 0, 0, 1, 2, 1, 1, -1},
        {3, 1, 0, 2, 1, 0, 1, 1, 1},
        {-3, -1, 7, 2, -1, 0, -1, 1, -1},
    };
    for (const AxesRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.up << ", " << row.front << ", " << row.coord);
        FbxAxes a;
        EXPECT_TRUE(a.Init(row.up, row.front, row.coord));
        ExpectFields(a, row);
    }
}

// Every valid argument triple comes back through the accessors, and the handedness agrees with
// the determinant of the system's matrix.
TEST(AxesTest, AccessorsGiveBackInitArguments)
{
    for (int up : {-3, -2, -1, 1, 2, 3}) {
        for (int front : {-2, -1, 1, 2}) {
            for (int coord : {0, 1}) {
                SCOPED_TRACE(testing::Message() << up << ", " << front << ", " << coord);
                const FbxAxes a(up, front, coord);
                int upSign = 0, frontSign = 0;
                // The accessor returns the axis number without its sign and writes the sign to the
                // argument, so their product must restore the signed value passed in.
                EXPECT_EQ(a.UpVector(upSign) * upSign, up);
                EXPECT_EQ(a.FrontVector(frontSign) * frontSign, front);
                EXPECT_EQ(a.CoordSystem(), coord);
                FbxAffineMatrix44 m;
                a.GetMatrix(m);
                // An exact comparison holds because the matrix contains just 0, 1 and -1.
                EXPECT_EQ(m.Determinant(), coord == 0 ? 1.0 : -1.0);
            }
        }
    }
}

TEST(AxesTest, InvalidInitFallsBackToDefault)
{
    const FbxAxes& def = FbxAxes::Predefined(FbxAxes::kDefaultIndex);
    // Each pair breaks one range: up must be ±1 to ±3, front ±1 or ±2, and zero is neither.
    // INT_MIN has no positive counterpart in int, so a range check that negates it first would
    // overflow.
    const int bad[][2] = {{0, 1}, {4, 1}, {-4, 1}, {2, 0}, {2, 3}, {2, -3}, {INT_MIN, 1}, {2, INT_MIN}};
    for (const auto& args : bad) {
        SCOPED_TRACE(testing::Message() << args[0] << ", " << args[1]);
        // Starts from a system other than the default, so the test can tell a reset to the default
        // from an object left as it was.
        FbxAxes a(3, -2, 1);
        EXPECT_FALSE(a.Init(args[0], args[1], 1));
        EXPECT_TRUE(a.Equals(def));
    }
}

TEST(AxesTest, PredefinedSystems)
{
    const FbxAxes expected[] = {FbxAxes(3, -2, 0), FbxAxes(2, 2, 0), FbxAxes(3, -2, 0), FbxAxes(2, 2, 0),
                                FbxAxes(2, 2, 0),  FbxAxes(2, 2, 1), FbxAxes(2, 2, 1)};
    for (int i = 0; i < FbxAxes::kPredefinedCount; ++i) {
        FbxAxes a;
        a.InitPredefined(i);
        EXPECT_EQ(a, expected[i]) << i;
        // Callers get a reference to the same stored entry on every call, not to a temporary.
        EXPECT_EQ(&FbxAxes::Predefined(i), &FbxAxes::Predefined(i));
    }
    // Distinct entries even where the systems are equal.
    EXPECT_NE(&FbxAxes::Predefined(1), &FbxAxes::Predefined(3));
    // Indices outside 0 to 6 fall back to entry 3. Addresses are compared because entries 1, 3 and
    // 4 hold equal systems, so a comparison by value could not tell which entry was chosen.
    for (int index : {-1, 7, 9, INT_MIN, INT_MAX}) {
        FbxAxes a(3, -2, 1);
        a.InitPredefined(index);
        EXPECT_EQ(&FbxAxes::Predefined(index), &FbxAxes::Predefined(3)) << index;
        EXPECT_EQ(a, FbxAxes::Predefined(3)) << index;
    }
    FbxAxes d(3, -2, 1);
    d.InitDefault();
    EXPECT_EQ(d, FbxAxes(2, 2, 0));
    EXPECT_EQ(FbxAxes(), FbxAxes(2, 2, 0));
}

TEST(AxesTest, EqualityAndCopy)
{
    FbxAxes a(3, -2, 0);
    FbxAxes b;
    EXPECT_TRUE(a.NotEquals(b));
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    FbxAxes c;
    c.Copy(FbxAxes(2, 2, 1));
    EXPECT_NE(c, FbxAxes(2, 2, 0)); // differs only in the coordinate sign
}

TEST(AxesTest, SetFieldsKeepsIndicesInRange)
{
    FbxAxes a;
    // An axis outside 0 to 2 becomes 0, and a sign is reduced to 1 or -1 with zero counting as
    // positive: 7 and -1 give axis 0, 0 and 3 give +1, -5 gives -1.
    a.SetFields(7, 0, -1, -5, 2, 3);
    EXPECT_EQ(a.UpAxis(), 0);
    EXPECT_EQ(a.UpSign(), 1);
    EXPECT_EQ(a.FrontAxis(), 0);
    EXPECT_EQ(a.FrontSign(), -1);
    EXPECT_EQ(a.CoordAxis(), 2);
    EXPECT_EQ(a.CoordSign(), 1);
    FbxAffineMatrix44 m;
    a.GetMatrix(m); // overlapping axes stay inside the matrix
    // Row 1 holds the up direction and row 2 the front. Both axes were forced to 0 here, so both
    // signs land in column 0.
    EXPECT_EQ(m[1][0], 1.0);
    EXPECT_EQ(m[2][0], -1.0);
}

TEST(AxesTest, GetMatrixPlacesSigns)
{
    FbxAffineMatrix44 m;
    FbxAxes(3, -2, 0).GetMatrix(m); // Z up, -Y front, X coordinate
    // Rows are coordinate, up, front and the homogeneous row, stored one after another. Up on Z
    // puts 1 at index 6 (row 1, column 2), and front on -Y puts -1 at index 9 (row 2, column 1).
    const double expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.Data()[i], expected[i]) << i;
}

TEST(AxesTest, ConversionMatrixMovesPointsBetweenSystems)
{
    const FbxAxes yUp = FbxAxes::Predefined(3), zUp = FbxAxes::Predefined(0);
    // Up value 2 goes to Z, front value 3 to Y negated.
    FbxVec4 p = zUp.ConversionMatrix(yUp).MultNormalize(FbxVec4(1, 2, 3));
    EXPECT_TRUE(p.Equals(FbxVec4(1, -3, 2)));
    // The opposite conversion undoes the first one, which brings the point back to (1, 2, 3).
    p = yUp.ConversionMatrix(zUp).MultNormalize(FbxVec4(1, -3, 2));
    EXPECT_TRUE(p.Equals(FbxVec4(1, 2, 3)));
    EXPECT_TRUE(yUp.ConversionMatrix(yUp).Equals(FbxMatrix44()));

    // Right- to left-handed flips the coordinate axis only.
    p = FbxAxes(2, 2, 1).ConversionMatrix(yUp).MultNormalize(FbxVec4(1, 2, 3));
    EXPECT_TRUE(p.Equals(FbxVec4(-1, 2, 3)));

    // Every pair: the source's up direction lands on the target's up direction.
    for (int s = 0; s < FbxAxes::kPredefinedCount; ++s) {
        for (int t = 0; t < FbxAxes::kPredefinedCount; ++t) {
            const FbxAxes& from = FbxAxes::Predefined(s);
            const FbxAxes& to = FbxAxes::Predefined(t);
            FbxVec4 up(0, 0, 0);
            // Builds the unit vector along the source's up axis, with its sign; the target's is
            // built the same way below.
            up[from.UpAxis()] = from.UpSign();
            FbxVec4 expected(0, 0, 0);
            expected[to.UpAxis()] = to.UpSign();
            EXPECT_TRUE(to.ConversionMatrix(from).MultNormalize(up).Equals(expected)) << s << " -> " << t;
        }
    }
}

} // namespace

namespace {

// Points inside the limits before the conversion are inside them after it, and only those.
TEST(AxesTest, ConvertLimitsKeepsTheRegion)
{
    // Describes the region x >= -1, -2 <= y <= 20, z <= 30. The bounds 10 for X and -3 for Z are
    // stored but inactive, so they must not restrict anything before or after the conversion.
    FbxLimitsRecord source;
    source.SetActive(true);
    source.SetMinActive(true, true, false);
    source.SetMaxActive(false, true, true);
    source.SetMin(FbxVec4(-1, -2, -3));
    source.SetMax(FbxVec4(10, 20, 30));
    // Apply clamps a point to the limits, so a point that comes back unchanged was inside.
    auto inside = [](const FbxLimitsRecord& l, const FbxVec4& p) { return l.Apply(p).Equals(p); };
    // The probes cross one bound at a time, including the two inactive ones: (11, 0, 0) and (0, 0,
    // -3.5) count as inside, while (0, 21, 0) does not. The last one is far out along both open
    // directions and still inside.
    const FbxVec4 probes[] = {{0, 0, 0}, {-1.5, 0, 0}, {11, 0, 0}, {0, -2.5, 0}, {0, 21, 0},
                              {0, 0, -3.5}, {0, 0, 31}, {-0.5, 19, 29}, {100, -1.9, -100}};
    for (int s = 0; s < FbxAxes::kPredefinedCount; ++s) {
        for (int t = 0; t < FbxAxes::kPredefinedCount; ++t) {
            SCOPED_TRACE(testing::Message() << s << " -> " << t);
            const FbxMatrix44 m = FbxAxes::Predefined(t).ConversionMatrix(FbxAxes::Predefined(s));
            FbxLimitsRecord converted = source;
            ASSERT_TRUE(FbxAxes::ConvertLimits(converted, m));
            EXPECT_TRUE(converted.GetActive());
            for (const FbxVec4& p : probes)
                EXPECT_EQ(inside(source, p), inside(converted, m.MultNormalize(p)));
        }
    }

    // Y up to Z up: Z takes Y's bounds, Y takes Z's negated and exchanged, flags with them.
    FbxLimitsRecord l = source;
    ASSERT_TRUE(FbxAxes::ConvertLimits(l, FbxAxes::Predefined(0).ConversionMatrix(FbxAxes::Predefined(3))));
    // The set bits are the active flag, the three minimums and the Z maximum. Z's active maximum
    // 30 became Y's minimum -30, so its flag changed from maximum to minimum as well.
    EXPECT_EQ(l.flags, 0x01u | 0x02u | 0x04u | 0x08u | 0x40u);
    EXPECT_TRUE(l.GetMin().Equals(FbxVec4(-1, -30, -2)));
    // Inactive bounds are converted too: Z's unused minimum -3 turns up as Y's maximum 3, without
    // its flag.
    EXPECT_TRUE(l.GetMax().Equals(FbxVec4(10, 3, 20)));

    // Not a signed permutation.
    const FbxLimitsRecord before = l;
    // A scale of 2 moves bounds by more than an exchange or a sign change, so the matrix is
    // refused.
    FbxMatrix44 scaled = FbxMatrix44().MulScalar(2.0);
    EXPECT_FALSE(FbxAxes::ConvertLimits(l, scaled));
    FbxMatrix44 twice;
    // Now X and Y both feed the same output axis, and no exchange of bounds can express that.
    twice[1][0] = 1.0;
    EXPECT_FALSE(FbxAxes::ConvertLimits(l, twice));
    // Comparing the bytes shows that neither refused call wrote a part of the record, inactive
    // bounds included.
    EXPECT_EQ(std::memcmp(&l, &before, sizeof(l)), 0);
}

} // namespace

// --- Scene conversion ------------------------------------------------------------------------

namespace {

using random_tree::Seconds;

FbxDouble3 D3(double x, double y, double z) { return FbxDouble3{{x, y, z}}; }

void ExpectXYZ(const FbxVec4& actual, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual[0], x, tolerance);
    EXPECT_NEAR(actual[1], y, tolerance);
    EXPECT_NEAR(actual[2], z, tolerance);
}

FbxVec4 V(const FbxDouble3& v) { return FbxVec4(v[0], v[1], v[2]); }

// Gives each test a new manager with one scene. SetUp asserts that the scene starts in predefined
// system 3, because the expected numbers below are worked out from that source. The manager owns
// the scene and the objects made in it, so destroying it is the whole cleanup.
class AxisConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        ASSERT_NE(scene_, nullptr);
        settings_ = scene_->GlobalSettings();
        ASSERT_NE(settings_, nullptr);
        ASSERT_EQ(settings_->AxisSystem(), FbxAxes::Predefined(3));
    }
    void TearDown() override { manager_->Destroy(); }

    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE((parent ? parent : scene_->RootNode())->AddChild(node));
        return node;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxGlobalSettings* settings_ = nullptr;
};

TEST_F(AxisConversionTest, YUpToZUpMovesDirectChildren)
{
    FbxNode* child = Node("child");
    child->lclTranslation.Set(D3(1, 2, 3));
    FbxNode* grandChild = Node("grandChild", child);
    grandChild->lclTranslation.Set(D3(4, 5, 6));
    // The order and post-rotation set next have no effect while rotation is inactive. The
    // conversion needs a pre-rotation and therefore activates rotation, so it must clear these
    // dormant settings or they would suddenly turn the child.
    ASSERT_FALSE(child->GetRotationActive());
    child->SetRotationOrder(FbxNode::kSourcePivot, 3);
    child->SetPostRotation(FbxNode::kSourcePivot, FbxVec4(10, 0, 0));
    // Dormant rotation limits that would clamp the rotation once rotation is active.
    child->GetRotationLimits().SetMaxActive(true, true, true);
    child->lclRotation.Set(D3(0, 30, 0));
    const FbxVec4 grandChildBefore = grandChild->EvaluateGlobalTransform(Seconds(0)).GetTranslation();

    ASSERT_TRUE(FbxAxes::Predefined(0).ConvertScene(scene_));

    // Up value 2 lands on Z; front value 3 on Y, turned (-1 × +1).
    EXPECT_EQ(child->lclTranslation.Get(), D3(1, -3, 2));
    EXPECT_TRUE(child->GetRotationActive());
    int32_t order = -1;
    child->GetRotationOrder(FbxNode::kSourcePivot, order);
    EXPECT_EQ(order, 0);
    ExpectXYZ(child->GetPostRotation(FbxNode::kSourcePivot), 0, 0, 0);
    // A turn of 90 degrees about X takes Y to Z and Z to -Y, which is the same mapping as the one
    // applied to the translation.
    ExpectXYZ(child->GetPreRotation(FbxNode::kSourcePivot), 90, 0, 0);
    // The grandchild's local values stay as they are; it moves because its parent was turned. Its
    // global position therefore follows the same rule, (x, y, z) to (x, -z, y).
    EXPECT_EQ(grandChild->lclTranslation.Get(), D3(4, 5, 6));
    EXPECT_FALSE(child->GetRotationLimits().GetAnyMinMax());
    ExpectXYZ(grandChild->EvaluateGlobalTransform(Seconds(0)).GetTranslation(), grandChildBefore[0],
              -grandChildBefore[2], grandChildBefore[1]);
    EXPECT_EQ(settings_->AxisSystem(), FbxAxes::Predefined(0));
}

TEST_F(AxisConversionTest, SameSystemTouchesNothing)
{
    random_tree::Builder builder(scene_, 11);
    random_tree::Options options;
    options.animate = true;
    const std::vector<FbxNode*> nodes = builder.Build(scene_->RootNode(), options);
    std::vector<FbxDouble3> before;
    for (FbxNode* n : nodes)
        for (const auto* p : {&n->lclTranslation, &n->lclRotation, &n->lclScaling})
            before.push_back(p->Get());
    const std::vector<FbxVec4> positions = random_tree::GlobalPositions(nodes, true);
    // Stores a recognizable original up axis, so a conversion with nothing to do would be caught
    // if it overwrote the value.
    settings_->SetOriginalUpAxis(FbxAxes::Predefined(0));
    const int originalUp = settings_->OriginalUpAxis();
    FbxNode* conversionRoot = Node("Fbx_Root");

    // Systems 1, 3 and 4 are separate entries with equal contents, so these calls also show that
    // equality of the systems, not the index, decides that there is no work.
    ASSERT_TRUE(FbxAxes::Predefined(4).ConvertScene(scene_));
    ASSERT_TRUE(FbxAxes::Predefined(4).ConvertSceneUnderRoot(scene_, conversionRoot));
    ASSERT_TRUE(FbxAxes::Predefined(3).ConvertChildren(scene_->RootNode(), FbxAxes::Predefined(1)));

    size_t i = 0;
    // Must visit nodes and properties in the same order as the loop that filled the list, since
    // the running index is the only link between them. Bytes are compared because == would accept
    // -0 for 0.
    for (FbxNode* n : nodes) {
        for (const auto* p : {&n->lclTranslation, &n->lclRotation, &n->lclScaling})
            EXPECT_EQ(std::memcmp(&before[i++], p->Get().data, sizeof(FbxDouble3)), 0) << n->Name();
    }
    const std::vector<FbxVec4> after = random_tree::GlobalPositions(nodes, true);
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(std::memcmp(&after[k], &positions[k], sizeof(FbxVec4)), 0);
    EXPECT_EQ(conversionRoot->lclRotation.Get(), D3(0, 0, 0));
    EXPECT_EQ(settings_->OriginalUpAxis(), originalUp);
    EXPECT_FALSE(FbxAxes().ConvertScene(nullptr));
    // A null scene and an ordinary node of the tree offered as conversion root are both refused,
    // and the scene's axis system stays at 3.
    EXPECT_FALSE(FbxAxes::Predefined(0).ConvertSceneUnderRoot(scene_, nodes[0]));
    EXPECT_EQ(settings_->AxisSystem(), FbxAxes::Predefined(3));
}

TEST_F(AxisConversionTest, TranslationCurvesFollowTheirAxes)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
    ASSERT_TRUE(stack->AddMember(layer));
    FbxNode* child = Node("child");
    FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(child->lclTranslation.Ref(), scene_);
    ASSERT_TRUE(layer->AddMember(curveNode));
    ASSERT_TRUE(child->lclTranslation.Ref().LinkSource(curveNode));
    FbxAnimCurve* curves[3];
    for (int32_t c = 0; c < 3; ++c) {
        curves[c] = FbxAnimCurve::Create(scene_, "");
        ASSERT_TRUE(curveNode->ConnectToChannel(curves[c], c));
        // Channel c runs from c + 1 at 0 s to 10 (c + 1) at 1 s, so X ends at 10, Y at 20 and Z at
        // 30, and every curve can be recognized by its values after the move.
        curves[c]->KeySetAll(0, Seconds(0), float(c + 1), KFCURVE_INTERPOLATION_LINEAR);
        curves[c]->KeySetAll(1, Seconds(1), float(10 * (c + 1)), KFCURVE_INTERPOLATION_LINEAR);
        curveNode->GetChannel(c).SetDouble(c + 1.0);
    }
    // A second curve on Y stays behind the moved one.
    FbxAnimCurve* extra = FbxAnimCurve::Create(scene_, "");
    ASSERT_TRUE(curveNode->ConnectToChannel(extra, 1));

    ASSERT_TRUE(FbxAxes::Predefined(0).ConvertScene(scene_));

    EXPECT_EQ(curveNode->GetCurve(0, 0), curves[0]);
    // The curve objects change channels: Z's curve now drives Y with its keys negated, 30 to -30,
    // and Y's curve drives Z unchanged. Just the first curve of a channel moves, so the extra one
    // is still second on Y.
    EXPECT_EQ(curveNode->GetCurve(1, 0), curves[2]);
    EXPECT_EQ(curveNode->GetCurve(1, 1), extra);
    EXPECT_EQ(curveNode->GetCurve(2, 0), curves[1]);
    EXPECT_FLOAT_EQ(curves[2]->KeyGetValue(1), -30.0f);
    EXPECT_FLOAT_EQ(curves[1]->KeyGetValue(1), 20.0f);
    ExpectXYZ(FbxVec4(curveNode->GetChannel(0).GetDouble(), curveNode->GetChannel(1).GetDouble(),
                      curveNode->GetChannel(2).GetDouble()),
              1, -3, 2);
    // Halfway the old position is (5.5, 11, 16.5), which converts to (5.5, -16.5, 11). The
    // tolerance is wider than elsewhere because key values are floats.
    ExpectXYZ(child->EvaluateGlobalTransform(Seconds(0.5)).GetTranslation(), 5.5, -16.5, 11, 1e-5);
}

TEST_F(AxisConversionTest, CamerasClustersLimitsAndPoses)
{
    const FbxAxes& target = FbxAxes::Predefined(0);
    const FbxMatrix44 m = target.ConversionMatrix(FbxAxes::Predefined(3));
    FbxNode* top = Node("top");
    FbxNode* cameraNode = Node("camera", top);
    auto* camera = FbxCamera::Create(scene_, "c");
    cameraNode->SetNodeAttribute(camera);
    // These vectors are converted themselves although the camera sits below another node, so
    // turning the direct child would not be enough to carry them along.
    camera->position.SetVector3(D3(1, 2, 3));
    camera->upVector.SetVector3(D3(0, 1, 0));
    camera->interestPosition.SetVector3(D3(4, 5, 6));

    FbxNode* skinned = Node("skinned", top);
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    skinned->SetNodeAttribute(mesh);
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    mesh->AddDeformer(skin);
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    skin->AddCluster(cluster);
    FbxAffineMatrix44 link;
    link.SetTRS(FbxVec4(1, 2, 3), FbxVec4(0, 0, 0), FbxVec4(1, 1, 1));
    cluster->SetTransformLinkMatrix(link);

    top->GetTranslationLimits().SetMinActive(true, false, false);
    top->GetTranslationLimits().SetMin(FbxVec4(-1, -2, -3));
    top->GetTranslationLimits().SetMax(FbxVec4(1, 2, 3));

    FbxPose* pose = FbxPose::Create(scene_, "pose");
    ASSERT_EQ(scene_->PoseAt(0), pose); // made in the scene, it is one of its poses
    FbxMatrix44 entry;
    entry[3][0] = 1.0;
    entry[3][1] = 2.0;
    entry[3][2] = 3.0;
    // The last argument marks a local matrix. The first entry is global and must be converted; the
    // second is relative to its parent, which already carries the change.
    ASSERT_GE(pose->Add(top, entry, false), 0);
    ASSERT_GE(pose->Add(skinned, entry, true), 0);

    ASSERT_TRUE(target.ConvertScene(scene_));

    ExpectXYZ(V(camera->position.Get<FbxDouble3>()), 1, -3, 2);
    ExpectXYZ(V(camera->upVector.Get<FbxDouble3>()), 0, 0, 1);
    ExpectXYZ(V(camera->interestPosition.Get<FbxDouble3>()), 4, -6, 5);
    FbxAffineMatrix44 converted;
    ExpectXYZ(cluster->GetTransformLinkMatrix(converted).GetTranslation(), 1, -3, 2);
    // The limits keep describing the same region: Y's bounds now on Z, Z's turned onto Y.
    const FbxLimitsRecord& limits = top->GetTranslationLimits();
    // Y takes Z's range of -3 to 3 and Z takes Y's range of -2 to 2. The ranges are symmetric, so
    // the negation and exchange on Y leave the same numbers.
    ExpectXYZ(limits.GetMin(), -1, -3, -2);
    ExpectXYZ(limits.GetMax(), 1, 3, 2);
    EXPECT_TRUE(limits.GetMinXActive());
    // The global entry is converted and moves to the end; the local one stays.
    ASSERT_EQ(pose->GetCount(), 2);
    EXPECT_EQ(pose->GetNode(0), skinned);
    EXPECT_TRUE(pose->GetMatrix(0).Equals(entry));
    EXPECT_EQ(pose->GetNode(1), top);
    // The conversion is multiplied on the left, so it acts after the stored transform. The
    // translation in row 3 then goes from (1, 2, 3) to (1, -3, 2).
    EXPECT_TRUE(pose->GetMatrix(1).Equals(m.Multiply(entry)));
    ExpectXYZ(pose->GetMatrix(1).GetRow(3), 1, -3, 2);
}

TEST_F(AxisConversionTest, MirroringConversionLivesInTheScaling)
{
    // Right- to left-handed: X flips. No rotation can do that, so the direct child takes it in
    // a negated scaling (its scaling limits negated and exchanged) and a turned pre-rotation.
    FbxNode* child = Node("child");
    child->lclTranslation.Set(D3(1, 2, 3));
    child->lclScaling.Set(D3(2, 2, 2));
    child->GetScalingLimits().SetMinActive(true, false, false);
    child->GetScalingLimits().SetMin(FbxVec4(0.5, 0.5, 0.5));
    child->GetScalingLimits().SetMax(FbxVec4(4, 4, 4));
    FbxNode* grandChild = Node("grandChild", child);
    grandChild->lclTranslation.Set(D3(1, 1, 1));

    ASSERT_TRUE(FbxAxes::Predefined(5).ConvertScene(scene_));

    EXPECT_EQ(child->lclTranslation.Get(), D3(-1, 2, 3));
    // Negating all three factors mirrors every axis, and the half turn about X flips Y and Z back,
    // which leaves X alone mirrored.
    EXPECT_EQ(child->lclScaling.Get(), D3(-2, -2, -2));
    const FbxVec4 pre = child->GetPreRotation(FbxNode::kSourcePivot);
    // 180 and -180 degrees are the same turn, so either sign is accepted.
    EXPECT_NEAR(std::fabs(pre[0]), 180.0, 1e-9);
    EXPECT_NEAR(pre[1], 0.0, 1e-9);
    EXPECT_NEAR(pre[2], 0.0, 1e-9);
    const FbxLimitsRecord& limits = child->GetScalingLimits();
    // Negation reverses the order of the bounds: 0.5 to 4 becomes -4 to -0.5, and the active flag
    // of X's minimum goes to its maximum.
    ExpectXYZ(limits.GetMin(), -4, -4, -4);
    ExpectXYZ(limits.GetMax(), -0.5, -0.5, -0.5);
    EXPECT_TRUE(limits.GetMaxXActive());
    EXPECT_FALSE(limits.GetMinXActive());
    // Before the conversion the grandchild was at (1, 2, 3) + 2 × (1, 1, 1) = (3, 4, 5), so just X
    // changes sign.
    ExpectXYZ(grandChild->EvaluateGlobalTransform(Seconds(0)).GetTranslation(), -3, 4, 5);
}

// Random trees, every pair of predefined systems: after the conversion every node sits at the
// conversion matrix applied to its old global position, at every sampled time.
TEST_F(AxisConversionTest, GlobalPositionsFollowTheConversionMatrix)
{
    uint32_t seed = 0;
    for (int s = 0; s < FbxAxes::kPredefinedCount; ++s) {
        for (int t = 0; t < FbxAxes::kPredefinedCount; ++t) {
            for (int round = 0; round < 6; ++round) {
                // Every round has its own seed, 1 to 294 for 49 pairs of six rounds, and the trace
                // prints it so a failing tree can be built again.
                ++seed;
                SCOPED_TRACE(testing::Message() << s << " -> " << t << ", seed " << seed);
                const FbxAxes& source = FbxAxes::Predefined(s);
                const FbxAxes& target = FbxAxes::Predefined(t);
                const FbxMatrix44 m = target.ConversionMatrix(source);
                FbxScene* scene = FbxScene::Create(manager_, "Random");
                scene->GlobalSettings()->SetAxisSystem(source);
                // Rounds 2 and 5 convert under a separate root node and even rounds are animated,
                // so that path is tried with animation in round 2 and without it in round 5.
                const bool underRoot = round % 3 == 2;
                FbxNode* parent = scene->RootNode();
                FbxNode* conversionRoot = nullptr;
                if (underRoot) {
                    conversionRoot = FbxNode::Create(scene, "Fbx_Root");
                    scene->RootNode()->AddChild(conversionRoot);
                    parent = conversionRoot;
                }
                random_tree::Builder builder(scene, seed);
                random_tree::Options options;
                options.animate = round % 2 == 0;
                options.uniformScaling = true;
                const std::vector<FbxNode*> nodes = builder.Build(parent, options);
                const std::vector<FbxVec4> before = random_tree::GlobalPositions(nodes, options.animate);

                ASSERT_TRUE(underRoot ? target.ConvertSceneUnderRoot(scene, conversionRoot)
                                      : target.ConvertScene(scene));
                EXPECT_EQ(scene->GlobalSettings()->AxisSystem(), target);

                const std::vector<FbxVec4> after = random_tree::GlobalPositions(nodes, options.animate);
                ASSERT_EQ(after.size(), before.size());
                // Positions are listed sample by sample with all nodes in each, so the remainder
                // by the node count finds the node a failure belongs to.
                for (size_t i = 0; i < after.size(); ++i)
                    EXPECT_LT(random_tree::RelativeError(after[i], m.MultNormalize(before[i])), 1e-5)
                        << "position " << i << " of " << random_tree::Describe(nodes[i % nodes.size()]);
                // The manager lives through all rounds, so each scene is disposed here and does
                // not pile up until TearDown.
                scene->Dispose();
            }
        }
    }
}

} // namespace

