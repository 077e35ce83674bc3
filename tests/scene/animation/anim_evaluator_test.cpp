/*
 * Checks what the evaluator returns for nodes and properties, and above all when its cached
 * results must give way. Most tests evaluate at one fixed time, change something, and evaluate
 * again at that same time without forcing, so a stale record would show as the old numbers. The
 * changes covered are property sets, new curve nodes, reparenting, aim targets, resets and a
 * switch of the current stack. Record serials, record counts and the cache's epoch show the
 * opposite case, where nothing should have been recomputed or invalidated.
 */
#include "scene/animation/anim_evaluator.h"

#include "object/value_holder.h"
#include "scene/animation/anim_eval_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using AnimEvaluatorTest = AnimEvalTest;

// Follows one animated translation from its curves to the node's local and global results, then
// reads the same animation through the property helpers. The last part tries a property that isn't
// animatable.
TEST_F(AnimEvaluatorTest, TranslationCurveNodeAnimatesTheNode)
{
    FbxAnimLayer* layer = Layer();
    FbxNode* parent = Node("parent");
    // The parent's offset keeps local and global results apart: x is 1 locally and 101 globally at
    // half a second.
    parent->lclTranslation.Set(FbxDouble3{{100, 0, 0}});
    FbxNode* node = Node("node", parent);
    // The static value differs from what the curves give, so a result shows which of the two was
    // used.
    node->lclTranslation.Set(FbxDouble3{{5, 5, 5}});

    FbxAnimCurveNode* curveNode = node->lclTranslation.Ref().GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_STREQ(curveNode->Name(), "T");
    EXPECT_TRUE(layer->IsMember(curveNode));
    EXPECT_TRUE(node->lclTranslation.Ref().GetFlag(FbxPropertyFlags::FlagAnimated));
    ASSERT_EQ(curveNode->GetChannelCount(), 3);
    // Channel c climbs by 2 over the first second. Halfway it has gained 1, which gives 0+1, 10+1
    // and 20+1; at one second the values are 2, 12 and 22.
    const float starts[3] = {0, 10, 20};
    for (int32_t c = 0; c < 3; ++c)
        ASSERT_TRUE(curveNode->ConnectToChannel(Curve({{0.0, starts[c]}, {1.0, starts[c] + 2}}), c));

    ExpectXYZ(node->EvaluateLocalTranslation(At(0.5)), 1, 11, 21);
    ExpectXYZ(node->EvaluateGlobalTransform(At(0.5)).GetTranslation(), 101, 11, 21);
    ExpectXYZ(node->EvaluateLocalTranslation(At(1.0)), 2, 12, 22);
    // The absent time gives the static value.
    ExpectXYZ(node->EvaluateLocalTranslation(FbxTimeValue::Infinite()), 5, 5, 5);

    // The property helpers see the same curve node and curves.
    const FbxPropertyRef translation = node->lclTranslation.Ref();
    EXPECT_EQ(translation.GetCurveNodeOfCurrentLayer(), curveNode);
    EXPECT_EQ(translation.GetCurveNodeOfStack(nullptr), curveNode);
    EXPECT_TRUE(translation.IsAnimated());
    EXPECT_TRUE(translation.IsAnimated(layer));
    EXPECT_EQ(translation.GetCurve(layer, "T", "Y"), curveNode->GetCurve(1));
    EXPECT_EQ(translation.GetCurve(layer, "", "Y", true), nullptr);
    // "W" names no channel of this curve node, so there is no curve to return.
    EXPECT_EQ(translation.GetCurve(layer, "T", "W"), nullptr);
    const FbxValueHolder* value = evaluator_->GetPropertyValue(translation, At(0.5));
    ASSERT_NE(value, nullptr);
    FbxDouble3 v;
    ASSERT_TRUE(value->GetAs(v));
    EXPECT_NEAR(v[1], 11, 1e-9);

    // Not animatable: nothing made, nothing linked.
    const int32_t members = layer->MemberCount();
    EXPECT_EQ(node->show.Ref().GetCurveNode(layer, true), nullptr);
    EXPECT_EQ(layer->CreateCurveNode(node->show.Ref()), nullptr);
    EXPECT_EQ(layer->MemberCount(), members);
}

// A property animated in many layers: each layer finds its own curve node, a layer holding
// none of the property's finds nothing, and a layer holding two finds the one linked first.
TEST_F(AnimEvaluatorTest, PropertyAnimatedInManyLayersFindsEachLayersCurveNode)
{
    FbxNode* node = Node("node");
    const FbxPropertyRef translation = node->lclTranslation.Ref();
    std::vector<FbxAnimLayer*> layers;
    std::vector<FbxAnimCurveNode*> made;
    // Twelve curve nodes end up on one property, so a look-up has to pick by layer and can't just
    // take the first one linked.
    for (int i = 0; i < 12; ++i) {
        layers.push_back(Layer(("L" + std::to_string(i)).c_str()));
        made.push_back(layers.back()->CreateCurveNode(translation));
        ASSERT_NE(made.back(), nullptr);
    }
    FbxAnimLayer* others = Layer("others");
    // This layer does hold a curve node, but for the rotation, so asking it for the translation
    // must give null.
    ASSERT_NE(others->CreateCurveNode(node->lclRotation.Ref()), nullptr);
    FbxAnimLayer* twice = Layer("twice");
    FbxAnimCurveNode* first = twice->CreateCurveNode(translation);
    ASSERT_NE(twice->CreateCurveNode(translation), nullptr);
    // Asks in the reverse of the order of creation, so answers that merely followed that order
    // would fail.
    for (int i = 11; i >= 0; --i)
        EXPECT_EQ(translation.GetCurveNode(layers[size_t(i)], false), made[size_t(i)]) << i;
    EXPECT_EQ(translation.GetCurveNode(others, false), nullptr);
    EXPECT_EQ(translation.GetCurveNode(twice, false), first);
}

// Steps through one cache's life at a single time: reuse of records, the pivot set that isn't part
// of the key, invalidation by property sets, and curve nodes connected after a value was cached.
// The steps build on each other, so their order matters to the expected numbers.
TEST_F(AnimEvaluatorTest, CachedRecordsAndWhatInvalidatesThem)
{
    FbxNode* parent = Node("parent");
    FbxNode* child = Node("child", parent);
    child->lclTranslation.Set(FbxDouble3{{1, 0, 0}});
    const FbxTimeValue t = At(0.25);

    // A parent is evaluated once per time: its children reuse its record.
    const AnimEvalNodeRecord* parentRecord = evaluator_->GetNodeEvaluationState(parent, t);
    ASSERT_NE(parentRecord, nullptr);
    // The serial is compared after the children are evaluated; an unchanged number means the
    // parent's record was not made again.
    const uint64_t serial = parentRecord->serial;
    evaluator_->GetNodeEvaluationState(child, t);
    evaluator_->GetNodeEvaluationState(child, t);
    EXPECT_EQ(evaluator_->GetNodeEvaluationState(parent, t)->serial, serial);

    // The pivot set is not part of the key: another set at the same time answers from the
    // cache unless forced.
    child->SetRotationPivot(1, FbxVec4(0, 1, 0));
    // The offset of 7 marks pivot set 1 in the result. With no rotation the pivot itself has no
    // effect, so the forced result is the child's (1, 0, 0) plus 7 in z.
    child->SetRotationOffset(1, FbxVec4(0, 0, 7));
    const FbxAffineMatrix44 source = child->EvaluateGlobalTransform(t);
    // A tolerance of 0 asks for an exact match with the result of pivot set 0.
    EXPECT_EQ(child->EvaluateGlobalTransform(t, 1).Compare(source, 0), 0);
    ExpectXYZ(child->EvaluateGlobalTransform(t, 1, false, true).GetTranslation(), 1, 0, 7);

    // A property set invalidates that node, and reaches its descendants through the parent.
    parent->lclTranslation.Set(FbxDouble3{{0, 3, 0}});
    // The parent's y of 3 is added to the child's x of 1. The z of 7 from the forced evaluation is
    // gone as well, because the record was renewed with pivot set 0.
    ExpectXYZ(child->EvaluateGlobalTransform(t).GetTranslation(), 1, 3, 0);
    parent->lclRotation.Set(FbxDouble3{{0, 0, 90}});
    // A quarter turn about z carries the child's x offset of 1 onto y, so y becomes 3 + 1 = 4.
    ExpectXYZ(child->EvaluateGlobalTransform(t).GetTranslation(), 0, 4, 0);
    // A sibling left alone keeps its record.
    FbxNode* sibling = Node("sibling");
    const uint64_t siblingSerial = evaluator_->GetNodeEvaluationState(sibling, t)->serial;
    child->lclTranslation.Set(FbxDouble3{{2, 0, 0}});
    // The child's offset is now 2 and still turned onto y: 3 + 2 = 5.
    ExpectXYZ(child->EvaluateGlobalTransform(t).GetTranslation(), 0, 5, 0);
    EXPECT_EQ(evaluator_->GetNodeEvaluationState(sibling, t)->serial, siblingSerial);

    // A look-up that finds nothing is not remembered.
    FbxAnimLayer* layer = Layer();
    EXPECT_EQ(evaluator_->GetPropertyCurveNode(child->lclScaling.Ref(), layer), nullptr);
    EXPECT_EQ(evaluator_->GetPropertyCurveNode(child->lclScaling.Ref(), layer), nullptr);
    // Zero after two failed look-ups: a remembered miss could hide a curve node connected later.
    EXPECT_EQ(evaluator_->Cache()->CurveNodeLookupCount(), 0);

    // Connecting a curve node invalidates the property's record and look-ups.
    const FbxValueHolder* before = evaluator_->GetPropertyValue(child->visibility.Ref(), t);
    ASSERT_NE(before, nullptr);
    double visibility = 0;
    ASSERT_TRUE(before->GetAs(visibility));
    EXPECT_EQ(visibility, 1.0);
    Animate(child->visibility.Ref(), layer, {0.25f});
    ASSERT_TRUE(evaluator_->GetPropertyValue(child->visibility.Ref(), t)->GetAs(visibility));
    EXPECT_EQ(visibility, 0.25);
    // And animating the node's translation shows at the same time.
    Animate(child->lclTranslation.Ref(), layer, {0, 0, 9});
    ExpectXYZ(child->EvaluateLocalTranslation(t), 0, 0, 9);
}

// Changes a node's surroundings instead of its own values. The first half moves a child between
// parents and watches the grandchild; the second half changes what an aimed node points at.
// Neither forces an evaluation.
TEST_F(AnimEvaluatorTest, ReparentingAndTargetChangesReachCachedRecords)
{
    FbxNode* a = Node("a");
    FbxNode* b = Node("b");
    FbxNode* child = Node("child", a);
    FbxNode* grandchild = Node("grandchild", child);
    a->lclTranslation.Set(FbxDouble3{{10, 0, 0}});
    b->lclTranslation.Set(FbxDouble3{{0, 20, 0}});
    child->lclTranslation.Set(FbxDouble3{{1, 0, 0}});
    grandchild->lclTranslation.Set(FbxDouble3{{0, 0, 1}});
    const FbxTimeValue t = At(0.5);

    // Each step changes the child's parent; the grandchild's cached result must follow at the
    // same time, unforced.
    struct Step {
        const char* what;
        std::function<bool()> change;
        double x, y, z;
    };
    const Step steps[] = {
        {"start", [] { return true; }, 11, 0, 1},
        {"AddChild elsewhere", [&] { return b->AddChild(child); }, 1, 20, 1},
        {"RemoveChild", [&] { return b->RemoveChild(child) == child; }, 1, 0, 1},
        {"connection", [&] { return a->RootProperty().LinkSource(child); }, 11, 0, 1},
        {"disconnection", [&] { return a->RootProperty().UnlinkSource(child); }, 1, 0, 1},
    };
    // The steps depend on their order, each starting from the parent the last one left. Under a
    // the sum is 10 + 1 in x and 1 in z; under b it is 1, 20, 1; removed from both, only the
    // child's own 1 in x and the grandchild's 1 in z remain.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        ExpectXYZ(grandchild->EvaluateGlobalTransform(t).GetTranslation(), step.x, step.y, step.z);
    }

    // Targets: the aimed node's X axis follows a new target, a moved target and a new up node.
    FbxNode* aimed = Node("aimed");
    FbxNode* first = Node("first");
    FbxNode* second = Node("second");
    FbxNode* up = Node("up");
    first->lclTranslation.Set(FbxDouble3{{0, 0, 5}});
    second->lclTranslation.Set(FbxDouble3{{5, 0, 0}});
    up->lclTranslation.Set(FbxDouble3{{0, 0, 7}});
    // Leaves out the force argument, so a changed target has to reach the cached record by
    // invalidation.
    auto axes = [&] { return aimed->EvaluateGlobalTransform(t, 0, true); };
    ASSERT_TRUE(aimed->SetLookAtNode(first));
    // The aimed node sits at the origin and the target at (0, 0, 5), so the unit X axis is (0, 0,
    // 1).
    ExpectXYZ(axes().GetRow(0), 0, 0, 1);
    // The same link is cut and remade through the property, without SetLookAtNode(), and must be
    // noticed just the same. Without a target the X axis falls back to (1, 0, 0).
    ASSERT_TRUE(aimed->lookAtProperty.Ref().UnlinkAllSources());
    ExpectXYZ(axes().GetRow(0), 1, 0, 0);
    ASSERT_TRUE(aimed->lookAtProperty.Ref().LinkSource(first));
    ExpectXYZ(axes().GetRow(0), 0, 0, 1);
    ASSERT_TRUE(aimed->SetLookAtNode(second));
    ExpectXYZ(axes().GetRow(0), 1, 0, 0);
    ExpectXYZ(axes().GetRow(1), 0, 1, 0);
    second->lclTranslation.Set(FbxDouble3{{0, 0, -5}});
    ExpectXYZ(axes().GetRow(0), 0, 0, -1);
    // Moves the target back onto x before the up node comes in. At (0, 0, -5) the aim would run
    // along the same line as the direction to the up node, which leaves no unique Y axis.
    second->lclTranslation.Set(FbxDouble3{{5, 0, 0}});
    ASSERT_TRUE(aimed->SetUpVectorNode(up));
    // Row 1 is the Y axis. It turns to the up node at (0, 0, 7), and flips when that node moves to
    // z = -7.
    ExpectXYZ(axes().GetRow(1), 0, 0, 1);
    up->lclTranslation.Set(FbxDouble3{{0, 0, -7}});
    ExpectXYZ(axes().GetRow(1), 0, 0, -1);

    // Nodes the evaluator has never seen cost it nothing: no invalidation happens.
    const uint64_t epoch = evaluator_->Cache()->Epoch();
    FbxNode* fresh = Node("fresh");
    FbxNode* freshChild = Node("freshChild", fresh);
    ASSERT_TRUE(b->AddChild(freshChild));
    EXPECT_EQ(evaluator_->Cache()->Epoch(), epoch);
}

// Covers the wider resets: from a scene's evaluator to the manager's default one, from one current
// stack to another, and the clearing of a scene.
TEST_F(AnimEvaluatorTest, ResetsReachTheDefaultEvaluatorAndStackChanges)
{
    // A node outside any scene is evaluated by the manager's default evaluator.
    FbxNode* loose = FbxNode::Create(manager_, "loose");
    loose->lclTranslation.Set(FbxDouble3{{1, 2, 3}});
    ExpectXYZ(loose->EvaluateGlobalTransform(At(0)).GetTranslation(), 1, 2, 3);
    // Fetched after the first evaluation of the loose node, which is what brought the default
    // evaluator into use.
    auto* fallback = static_cast<FbxAnimEvaluator*>(manager_->ExistingDefaultEvaluator());
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, evaluator_);
    EXPECT_EQ(loose->GetAnimEvaluator(), fallback);
    EXPECT_GT(fallback->Cache()->NodeRecordCount(), 0);
    loose->lclTranslation.Set(FbxDouble3{{4, 5, 6}});
    ExpectXYZ(loose->EvaluateGlobalTransform(At(0)).GetTranslation(), 4, 5, 6);

    // Called on the scene's evaluator, yet the records of the default evaluator must go too.
    evaluator_->ResetEvaluationState();
    EXPECT_EQ(fallback->Cache()->NodeRecordCount(), 0);
    EXPECT_EQ(fallback->Cache()->GetTime(), FbxTimeValue::Infinite());
    // The default evaluator's own reset does not loop back to itself.
    loose->EvaluateGlobalTransform(At(0));
    fallback->ResetEvaluationState();
    EXPECT_EQ(fallback->Cache()->NodeRecordCount(), 0);
    // The loose node belongs to no scene, so the scene's disposal in tear-down would not cover it.
    loose->Dispose();

    // Another current stack: what was evaluated for the first one is dropped.
    FbxNode* node = Node("node");
    Animate(node->lclTranslation.Ref(), Layer("A"), {1, 1, 1});
    ExpectXYZ(node->EvaluateLocalTranslation(At(0.5)), 1, 1, 1);
    FbxAnimStack* other = FbxAnimStack::CreateInContainer(scene_, "Other");
    // Layer() would add to stack_, the current stack, so the layer of the other stack is put
    // together by hand.
    FbxAnimLayer* otherLayer = FbxAnimLayer::CreateInContainer(scene_, "B");
    other->AddMember(otherLayer);
    Animate(node->lclTranslation.Ref(), otherLayer, {2, 2, 2});
    scene_->SetCurrentAnimStack(other);
    // Same node and same time as before the switch: a kept record would still give (1, 1, 1).
    ExpectXYZ(node->EvaluateLocalTranslation(At(0.5)), 2, 2, 2);

    // Clearing the scene empties the cache.
    scene_->Clear();
    EXPECT_EQ(evaluator_->Cache()->NodeRecordCount(), 0);
    EXPECT_EQ(evaluator_->Cache()->CurveNodeLookupCount(), 0);
}

TEST_F(AnimEvaluatorTest, RemovedStackIsNotKeptAsCurrent)
{
    FbxNode* node = Node("node");
    Animate(node->lclTranslation.Ref(), Layer(), {3, 3, 3});
    // Evaluating first leaves a cached animated value, which must not outlive the stack it came
    // from.
    ExpectXYZ(node->EvaluateLocalTranslation(At(1)), 3, 3, 3);
    ASSERT_EQ(scene_->CurrentAnimStack(), stack_);
    scene_->RemoveMember(stack_);
    stack_->Dispose(true);
    // The stack is gone at this point, and the pointer is cleared so that nothing uses it again.
    stack_ = nullptr;
    EXPECT_EQ(scene_->CurrentAnimStack(), nullptr);
    node->lclTranslation.Set(FbxDouble3{{7, 0, 0}});
    // With no current stack the static value counts, although the node was animated a moment ago.
    ExpectXYZ(node->EvaluateLocalTranslation(At(1)), 7, 0, 0);
}

// Two separate checks: how a time is fitted to the current stack's span, and whether local values
// can be won back from a global transform.
TEST_F(AnimEvaluatorTest, TimeValidationAndLocalValuesFromGlobal)
{
    stack_->SetLocalTimeSpan(FbxTimeRange(At(1), At(2)));
    struct Case {
        double in;
        double out;
    };
    // The span is 1 to 2 seconds. A time of 0.5 is raised to 1, 1.5 lies inside and passes
    // unchanged, and 3 is lowered to 2.
    for (const Case& c : {Case{0.5, 1}, Case{1.5, 1.5}, Case{3, 2}}) {
        FbxTimeValue out;
        evaluator_->ValidateTime(out, At(c.in));
        EXPECT_EQ(out, At(c.out));
    }
    // Starts at 5 so that the 0 expected below must have been written by the call.
    FbxTimeValue out(5);
    // Called for its effect alone, so that the next line has a default evaluator to work with.
    manager_->DefaultEvaluator();
    static_cast<FbxAnimEvaluator*>(manager_->ExistingDefaultEvaluator())->ValidateTime(out, At(1.5));
    // The default evaluator answers 0 even for 1.5 seconds, a time the scene's evaluator accepts.
    EXPECT_EQ(out, FbxTimeValue(0));
    EXPECT_EQ(FbxAnimEvaluator::Create(manager_, "abstract"), nullptr);

    FbxNode* parent = Node("parent");
    parent->lclRotation.Set(FbxDouble3{{0, 0, 45}});
    parent->lclTranslation.Set(FbxDouble3{{1, 2, 3}});
    FbxNode* node = Node("node", parent);
    // A pivot off the origin adds its own shift once the node is rotated and scaled, so the
    // translation can't simply be read from the matrix.
    node->SetRotationPivot(0, FbxVec4(0.5, 0, 0));
    node->UpdateTransformFromPivotSet(0);
    node->lclTranslation.Set(FbxDouble3{{4, -1, 2}});
    node->lclRotation.Set(FbxDouble3{{10, 20, 30}});
    node->lclScaling.Set(FbxDouble3{{2, 2, 2}});
    // The global matrix mixes the parent's turn of 45 degrees and its offset with the node's own
    // values. The calculation has to undo both the parent and the pivot to arrive back at the
    // numbers set above.
    const FbxAffineMatrix44 global = node->EvaluateGlobalTransform(At(0));
    FbxVec4 t, r, s;
    evaluator_->ComputeLocalTRSFromGlobal(t, r, s, node, global, At(0));
    ExpectXYZ(t, 4, -1, 2, 1e-9);
    ExpectXYZ(r, 10, 20, 30, 1e-9);
    ExpectXYZ(s, 2, 2, 2, 1e-9);
}

// One property on the node must reach its rotation curve nodes in both stacks, including the one
// in a stack that isn't current.
TEST_F(AnimEvaluatorTest, QuaternionInterpolationReachesRotationCurveNodes)
{
    FbxNode* node = Node("node");
    FbxAnimCurveNode* first = Animate(node->lclRotation.Ref(), Layer(), {0, 0, 0});
    FbxAnimStack* other = FbxAnimStack::CreateInContainer(scene_, "Other");
    FbxAnimLayer* otherLayer = FbxAnimLayer::CreateInContainer(scene_, "B");
    other->AddMember(otherLayer);
    FbxAnimCurveNode* second = Animate(node->lclRotation.Ref(), otherLayer, {0, 0, 0});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    node->quaternionInterpolate.Set(3);
    // Carries the property's value over to the curve nodes, so it has to follow the Set() call.
    node->UpdatePivotsFromProperties();
    EXPECT_EQ(first->GetQuaternionInterpolate(), 3);
    EXPECT_EQ(second->GetQuaternionInterpolate(), 3);
}

} // namespace
