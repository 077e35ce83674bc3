/*
 * Builds small scenes with known faults and checks which of them the validator finds, how it words
 * them and what it leaves in the status. A check is made over a scene with an optional status and
 * an optional detail list, and the bit given to Validate picks what is examined. Details arrive as
 * pointers to texts that the tests must free, so the fixture does so at the end and the tests with
 * a new scene per case also empty the list between cases. Reports are compared whole and in order,
 * so a change of wording, numbering or sequence in the validator shows up here.
 */
#include "scene/scene_check.h"

#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SceneCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override
    {
        // The detail list holds bare pointers, and destroying the array would not free the texts
        // behind them.
        for (FbxText* text : details_)
            FbxDeleteText(text);
        manager_->Destroy();
    }

    // Links through the root property, the same raw connection the cycle tests use to give a node
    // a second parent. It uses EXPECT because ASSERT returns without a value and does not compile
    // in a function that returns one.
    FbxNode* Child(FbxNode* parent, const char* name)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        EXPECT_TRUE(parent->RootProperty().LinkSource(node));
        return node;
    }
    // A null entry becomes "(null)", so it shows as a mismatch; building a std::string from a null
    // pointer would be undefined.
    std::vector<std::string> Details() const
    {
        std::vector<std::string> texts;
        for (const FbxText* text : details_)
            texts.emplace_back(text ? text->CStr() : "(null)");
        return texts;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxDynArray<FbxText*> details_;
};

TEST_F(SceneCheckTest, FindsCyclesButNotSharedChildren)
{
    FbxNode* a = Child(scene_->RootNode(), "a");
    FbxNode* b = Child(a, "b");
    FbxNode* c = Child(b, "c");
    FbxReturnStatus status;
    // One check serves the whole test: the scene is read again at each Validate, so links added
    // later are seen.
    FbxSceneCheck check(scene_, &status, &details_);
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
    EXPECT_EQ(status.Code(), FbxReturnStatus::Success);

    // c reached twice on different paths: not a cycle.
    ASSERT_TRUE(a->RootProperty().LinkSource(c));
    // c is now reached as a-c and as a-b-c. A walk that took any node seen before for a cycle
    // would fail here; what counts is a repeat on the current path.
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));

    // a below its own descendant.
    ASSERT_TRUE(c->RootProperty().LinkSource(a));
    // The last link closes two loops, a-c-a and a-b-c-a.
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kCycles));
    EXPECT_EQ(status.Code(), FbxReturnStatus::MalformedScene);
    EXPECT_STREQ(status.Message(), "Cycle(s) detected in the scene graph");
    // Cycles are told through the status message alone and add no detail text.
    EXPECT_TRUE(details_.IsEmpty());

    // Without a scene there is nothing to find fault with, so several bits at once still succeed.
    FbxSceneCheck nothing(nullptr, &status);
    EXPECT_TRUE(nothing.Validate(0xF));
}

TEST_F(SceneCheckTest, DeepTreesAreWalkedWithoutRecursion)
{
    FbxNode* first = Child(scene_->RootNode(), "first");
    FbxNode* tail = first;
    for (int i = 0; i < 10000; ++i)
        tail = Child(tail, "n");
    FbxSceneCheck check(scene_);
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
    // Ties the deepest node back to the first, making one loop of 10001 nodes. It shows up only
    // once the walk has come all the way down, where a call per level could exhaust the stack.
    ASSERT_TRUE(tail->RootProperty().LinkSource(first));
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kCycles));
}

TEST_F(SceneCheckTest, GlobalSettingsEnumerationsOutOfRange)
{
    FbxGlobalSettings* settings = scene_->GlobalSettings();
    // The setters take values outside the range, which leaves it to the validator to find them.
    // The protocol value 0 is valid and must not appear among the reports.
    settings->SetTimeMode(18);
    settings->SetTimeProtocol(0);
    settings->SetSnapOnFrameMode(-1);
    FbxReturnStatus status;
    FbxSceneCheck check(scene_, &status, &details_);
    // Only the cycle check: still sound.
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
    // The global settings are examined under the animation key bit, although the scene has no
    // curves.
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kAnimKeys));
    EXPECT_EQ(status.Code(), FbxReturnStatus::MalformedScene);
    EXPECT_EQ(Details(), (std::vector<std::string>{"GlobalSettings: Invalid TimeMode value(18)",
                                                   "GlobalSettings: Invalid SnapOnFrameMode value(-1)"}));
}

TEST_F(SceneCheckTest, EmptyAnimationLayersAreListedWithoutTouchingTheStatus)
{
    // The new stack comes with a layer of its own, which is the empty layer 0 reported below.
    ASSERT_TRUE(scene_->CreateAnimStack("Take"));
    // Starts from an error unrelated to the check, so the test can tell an untouched status from
    // one set to success or to a malformed scene.
    FbxReturnStatus status(FbxReturnStatus::InvalidFile);
    FbxSceneCheck check(scene_, &status, &details_);
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kAnimLayers));
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidFile);
    EXPECT_EQ(Details(), (std::vector<std::string>{"Empty AnimLayer 0 on AnimStack(0) [Take]"}));

    // A layer with a member is not empty.
    FbxAnimLayer* layer = scene_->MemberAtOf<FbxAnimLayer>(0);
    // A plain node is enough to make the layer count as filled; it need not be a curve node.
    ASSERT_TRUE(layer->AddMember(FbxNode::Create(manager_, "user")));
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kAnimLayers));
}

TEST_F(SceneCheckTest, AnimationCurveKeysWithUnknownKinds)
{
    struct Case {
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {"sound", kKFCurveDefaultFlags},
        {"no interpolation", 0x2000},
        {"cubic without a tangent mode", KFCURVE_INTERPOLATION_CUBIC},
        {"constant needs no tangent mode", KFCURVE_INTERPOLATION_CONSTANT},
    };
    for (const Case& c : cases) {
        // The curves are created straight in the scene, with no layer or property using them, and
        // must still be found.
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, c.name);
        ASSERT_NE(curve, nullptr);
        KFCurve* keys = curve->GetKFCurve();
        ASSERT_NE(keys, nullptr) << "animation curves are keyframe curves";
        const uint32_t data[4] = {0, 0, kKFCurveDefaultWeightWord, 0};
        for (int32_t k = 0; k < 3; ++k) {
            keys->KeyAppend(k, 0);
            // The flags under test go to the middle of three keys, so a check of the first or last
            // key alone would miss them. The attributes are set right after the append because key
            // k must exist by then.
            keys->KeySetAttr(k, k == 1 ? c.flags : kKFCurveDefaultFlags, data);
        }
    }
    FbxReturnStatus status;
    FbxSceneCheck check(scene_, &status, &details_);
    EXPECT_TRUE(check.Validate(FbxSceneCheck::kAnimLayers)) << "keys are checked under their own bit";
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kAnimKeys));
    EXPECT_EQ(status.Code(), FbxReturnStatus::MalformedScene);
    // The number is the position of the curve in creation order. Curves 0 and 3 are sound, so the
    // reports name 1 and 2, and the curve names do not appear.
    EXPECT_EQ(Details(), (std::vector<std::string>{"AnimationCurve(1): Unknown Interpolation flag",
                                                   "AnimationCurve(2): Unknown TangentMode flag"}));
}

// A quad over four control points (polygon-vertex count 4, one polygon) with one layer.
FbxMesh* MakeQuad(FbxScene* scene, const char* name, int32_t lastVertex = 3)
{
    FbxMesh* mesh = FbxMesh::Create(scene, name);
    mesh->InitControlPoints(4);
    mesh->BeginPolygon();
    // The vertex index is stored as given: 7 goes in although the control points run from 0 to 3.
    // One test relies on this to get a bad polygon.
    for (int32_t v : {0, 1, 2, lastVertex})
        mesh->AddPolygon(v);
    mesh->EndPolygon();
    // The tests fetch this layer as GetLayer(0) and hang their elements on it.
    mesh->CreateLayer();
    return mesh;
}

// Gives an element its modes and a chosen number of entries. The direct values are all zero
// because the checks here turn on counts and indexes, not on content.
void Fill(LayerElement* element, int32_t mapping, int32_t reference, int32_t directCount,
          std::vector<int32_t> indexes)
{
    element->SetMappingMode(mapping);
    element->SetReferenceMode(reference);
    FbxLayerDataArray* direct = element->GetDirectArray();
    for (int32_t i = 0; i < directCount; ++i) {
        // The buffer must be as large as the type named to Add: four doubles for the normals, one
        // integer for smoothing.
        if (direct->GetValueType() == FbxValueType::Vector4) {
            FbxDouble4 value{};
            direct->Add(&value, FbxValueType::Vector4);
        } else {
            int32_t value = 0;
            direct->Add(&value, direct->GetValueType());
        }
    }
    for (int32_t index : indexes)
        element->GetIndexArray()->Add(&index, FbxValueType::Integer);
}

TEST_F(SceneCheckTest, MeshLayerElementsAgainstTheirMappingCounts)
{
    using LE = LayerElement;
    struct Case {
        const char* what;
        bool smoothing; // else a normal element
        int32_t mapping;
        int32_t reference;
        int32_t directCount;
        std::vector<int32_t> indexes;
        std::vector<std::string> reports;
    };
    const std::string normal = "Mesh(m) [LayerElementNormal(0)]: ";
    // The quad has 4 polygon vertices, 4 control points and 1 polygon, so three direct normals by
    // polygon vertex fall one short, while an empty direct array is accepted. Without a mapping
    // the rest is skipped, and neither reference mode 7 nor index 9 is reported. With two direct
    // entries the valid indexes are 0 and 1, so 2 fails; with six, index 5 passes although the
    // mapping count is 4. The smoothing index is in range and still fails, since smoothing has to
    // be direct.
    const Case cases[] = {
        {"direct, complete", false, LE::ByPolygonVertex, LE::Direct, 4, {}, {}},
        {"direct, empty", false, LE::ByPolygonVertex, LE::Direct, 0, {}, {}},
        {"direct, short", false, LE::ByPolygonVertex, LE::Direct, 3, {},
         {normal + "Reference mode eDirect but normals DirectArray.Count (3) < expected count (4)"}},
        {"no mapping", false, LE::NoMappingInformation, 7, 0, {9}, {}},
        {"bad mapping", false, 9, LE::Direct, 0, {}, {normal + "Invalid mapping mode(9)"}},
        {"bad reference", false, LE::ByPolygon, 5, 0, {}, {normal + "Invalid reference mode(5)"}},
        {"index past the direct array", false, LE::ByPolygonVertex, LE::IndexToDirect, 2, {0, 1, 2, 0},
         {normal + "Invalid index"}},
        {"index below -1", false, LE::ByPolygonVertex, LE::IndexToDirect, 2, {0, -2, 1, 0}, {normal + "Invalid index"}},
        {"-1 by control point", false, LE::ByControlPoint, LE::IndexToDirect, 2, {0, -1, 1, 0},
         {normal + "Invalid index"}},
        // Indexes point into the direct array, which may be longer than the mapping count.
        {"index within a long direct array", false, LE::ByControlPoint, LE::IndexToDirect, 6, {5, 0, 1, 2}, {}},
        {"smoothing by index", true, LE::ByPolygon, LE::IndexToDirect, 1, {0},
         {"Mesh(m) [LayerElementSmoothing(0)]: Reference mode is not eDirect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A scene per case, disposed at the end of the round, keeps the mesh of one case out of
        // the reports of the next.
        FbxScene* scene = FbxScene::Create(manager_, "s");
        FbxMesh* mesh = MakeQuad(scene, "m");
        Layer* layer = mesh->GetLayer(0);
        LayerElement* element;
        if (c.smoothing) {
            auto* smoothing = LayerElementSmoothing::Create(mesh, "");
            layer->SetSmoothingElement(smoothing);
            element = smoothing;
        } else {
            auto* normals = LayerElementNormal::Create(mesh, "");
            layer->SetNormalElement(normals);
            element = normals;
        }
        Fill(element, c.mapping, c.reference, c.directCount, c.indexes);
        for (FbxText* text : details_)
            FbxDeleteText(text);
        // Emptied after its texts are freed; otherwise old reports would mix with the new ones and
        // TearDown would free them a second time.
        details_.ArrayFree();
        FbxReturnStatus status;
        FbxSceneCheck check(scene, &status, &details_);
        // Geometry is only looked at with its own bit.
        EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
        check.Validate(FbxSceneCheck::kGeometry);
        EXPECT_EQ(Details(), c.reports);
        // The cycle check before left the status at success, so an error code here comes from the
        // geometry check.
        EXPECT_EQ(status.Code(), c.reports.empty() ? FbxReturnStatus::Success : FbxReturnStatus::MalformedScene);
        scene->Dispose(true);
    }
}

TEST_F(SceneCheckTest, BadPolygonVerticesAndLabelsFromNodes)
{
    FbxMesh* named = MakeQuad(scene_, "m", 7);
    // Without a name of its own the mesh is labelled by the nodes that use it: the first node's
    // name and the number of references, here "first (2) references".
    FbxMesh* shared = MakeQuad(scene_, "", 3);
    auto* groups = LayerElementPolygonGroup::Create(shared, "");
    shared->GetLayer(0)->SetPolygonGroupElement(groups);
    // One index for the one polygon, with the direct array left empty; its value 1 has to be
    // reported.
    Fill(groups, LayerElement::ByPolygon, LayerElement::Index, 0, {1});
    FbxNode* first = Child(scene_->RootNode(), "first");
    FbxNode* second = Child(scene_->RootNode(), "second");
    first->SetNodeAttribute(shared);
    // The second use raises the reference count in the label but must not produce a second report
    // for the same mesh.
    second->SetNodeAttribute(shared);
    // This mesh hangs from no node and is still reported, so geometry is looked up in the scene
    // and not by walking the node tree.
    ASSERT_NE(named, nullptr);

    // With a null status the verdict is left to the return value and the details.
    FbxSceneCheck check(scene_, nullptr, &details_);
    EXPECT_FALSE(check.Validate(FbxSceneCheck::kGeometry));
    EXPECT_EQ(Details(), (std::vector<std::string>{
                             "Mesh(m) [PolygonVertices]: Invalid index",
                             "Mesh(first (2) references) [LayerElementPolygonGroup(0)]: Invalid index",
                         }));
}

TEST_F(SceneCheckTest, NurbsDisplayModeAndForms)
{
    const struct {
        int32_t mode, uForm, vForm;
        std::vector<std::string> reports;
    } cases[] = {
        {4, 0, 2, {}},
        {5, 2, 2, {"Nurbs(n) Invalid surface mode(5)"}},
        {-1, 3, -2,
         {"Nurbs(n) Invalid surface mode(-1)", "Nurbs(n) Invalid NURBS U type (3)", "Nurbs(n) Invalid NURBS V type (-2)"}},
    };
    for (const auto& c : cases) {
        FbxScene* scene = FbxScene::Create(manager_, "s");
        FbxNurbs* nurbs = FbxNurbs::Create(scene, "n");
        nurbs->SetOrder(2, 2);
        // The bad forms are accepted here, so the surface exists with them and the validator is
        // what has to notice.
        ASSERT_TRUE(nurbs->InitControlPoints(2, c.uForm, 2, c.vForm));
        nurbs->SetSurfaceMode(c.mode);
        for (FbxText* text : details_)
            delete text;
        details_.ArrayFree();
        FbxReturnStatus status;
        FbxSceneCheck check(scene, &status, &details_);
        EXPECT_TRUE(check.Validate(FbxSceneCheck::kCycles));
        // The result must be false exactly when the case lists reports, which ties the return
        // value to the details.
        EXPECT_EQ(check.Validate(FbxSceneCheck::kGeometry), c.reports.empty());
        EXPECT_EQ(Details(), c.reports);
        EXPECT_EQ(status.Code(), c.reports.empty() ? FbxReturnStatus::Success : FbxReturnStatus::MalformedScene);
        scene->Dispose(true);
    }
}

} // namespace
