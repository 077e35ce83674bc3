/*
 * Exercises a node's chain of layers: building and searching it, cutting layers out, copying them,
 * splitting a total between them, and carrying candidates and snapshots through it. The tests
 * build nodes with empty curves, give the channels defaults or keys through the fixture helpers,
 * and compare layer ids and evaluated values. A base sits in an owning pointer while its layers
 * are followed as raw pointers, so a detached layer needs an owner of its own. In the candidate
 * tests the order of calls matters, because a candidate must be set before it can be keyed, and
 * keying it uses it up.
 */
#include "scene/animation/curve_node_fixture.h"

#include <cmath>

namespace {

using CurveNodeLayerTest = KFCurveTest;

// A translation node with a chain of the given layer ids after its base.
NodePtr Chain(std::initializer_list<int32_t> ids, const char* type = "Lcl Translation")
{
    // The base has id 0, so the given ids start after it.
    NodePtr n = TypedNode(type, "n");
    CurveNode* last = n.get();
    for (int32_t id : ids) {
        // Each layer is created from the one before it, not from the base, so the ids must be
        // passed in chain order: {1, 3, 6} gives 0, 1, 3, 6.
        CurveNode* layer = last->CreateLayer(id, true);
        EXPECT_NE(layer, nullptr);
        last = layer;
    }
    return n;
}

} // namespace

// A missing id is inserted between its neighbours, as 3 is between 1 and 5. An id already in the
// chain adds nothing, and this includes the base id 0 in the last case.
TEST_F(CurveNodeLayerTest, EnsureLayerKeepsIdOrder)
{
    struct Case {
        std::initializer_list<int32_t> chain;
        int32_t ensure;
        std::vector<int32_t> expected;
    } cases[] = {
        {{1, 5}, 3, {0, 1, 3, 5}},
        {{1, 3}, 3, {0, 1, 3}},
        {{}, 2, {0, 2}},
        {{1}, 4, {0, 1, 4}},
        {{2}, 1, {0, 1, 2}},
        {{1}, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        NodePtr n = Chain(c.chain);
        n->EnsureLayer(c.ensure);
        EXPECT_EQ(LayerIds(n.get()), c.expected) << c.ensure;
        // The walk starts behind the base. A layer put in by EnsureLayer must be indistinguishable
        // from its neighbours: one use, the base as its top node and three channels.
        for (CurveNode* l = n->GetNextLayer(); l; l = l->GetNextLayer()) {
            EXPECT_EQ(l->GetUseCount(), 1);
            EXPECT_EQ(l->GetTopNode(), n.get());
            EXPECT_EQ(l->GetChildCount(), 3);
        }
    }
    NodePtr plain = TypedNode("Lcl Translation", "p");
    // With layering off, EnsureLayer leaves the base alone and CreateLayer returns null, so a
    // caller must check the result.
    plain->SetLayered(false);
    plain->EnsureLayer(3);
    EXPECT_EQ(LayerIds(plain.get()), std::vector<int32_t>{0});
    EXPECT_EQ(plain->CreateLayer(1, true), nullptr);
    EXPECT_EQ(plain->GetLayer(7), plain.get()); // without layering every id is the base
}

TEST_F(CurveNodeLayerTest, LookUpDetachAndCopyLayers)
{
    NodePtr n = Chain({1, 3, 6});
    EXPECT_EQ(n->GetLayer(3)->GetLayerId(), 3);
    EXPECT_EQ(n->GetLayer(2), nullptr);
    // The predecessor is the last layer whose id is lower than the one asked for, whether or not
    // that id exists: 3 gives 1, and the absent 4 gives 3. Nothing comes before 0, hence null.
    EXPECT_EQ(n->FindLayerPredecessor(3)->GetLayerId(), 1);
    EXPECT_EQ(n->FindLayerPredecessor(4)->GetLayerId(), 3);
    EXPECT_EQ(n->FindLayerPredecessor(0), nullptr);
    // The flag decides whether a missing layer is created. The call with false has to come first,
    // since the one with true adds layer 2 and changes the chain for the checks below.
    EXPECT_EQ(n->GetLayerNode(2, false), nullptr);
    EXPECT_EQ(n->GetLayerNode(2, true)->GetLayerId(), 2);

    // With false the layer is handed to the caller, who then owns it.
    NodePtr detached(n->DetachLayer(3, false));
    ASSERT_TRUE(detached);
    EXPECT_EQ(LayerIds(n.get()), (std::vector<int32_t>{0, 1, 2, 6}));
    EXPECT_EQ(detached->GetNextLayer(), nullptr);
    EXPECT_EQ(detached->GetTopNode(), detached.get());
    // With true the result is null in both cases: id 3 is already gone, while id 2 is found and
    // removed. The difference shows only in the remaining ids.
    EXPECT_EQ(n->DetachLayer(3, true), nullptr);
    EXPECT_EQ(n->DetachLayer(2, true), nullptr);
    EXPECT_EQ(LayerIds(n.get()), (std::vector<int32_t>{0, 1, 6}));
    // The detached node outlives the chain it came from.
    n.reset();
    double out[3];
    // The values are not compared. The call makes the detached layer work without its former base,
    // which has just been released.
    detached->Evaluate(out, 0);

    struct Case {
        std::initializer_list<int32_t> source, destination;
        std::vector<int32_t> expected;
    } cases[] = {
        {{2}, {1, 3}, {0, 2}},
        {{1, 3}, {}, {0, 1, 3}},
        {{}, {1, 2}, {0}},
        {{2, 4}, {2, 4}, {0, 2, 4}},
    };
    // The destination ends up with exactly the ids of the source: {1, 3} overwritten from {2}
    // loses both of its layers and gains 2.
    for (const Case& c : cases) {
        NodePtr source = Chain(c.source), destination = Chain(c.destination);
        // Each source layer carries its own id as the X default, so a value tells which layer it
        // came from. This matters for {2, 4} onto {2, 4}, where the ids match even before the
        // copy.
        for (CurveNode* l = source->GetNextLayer(); l; l = l->GetNextLayer())
            Defaults(l, {double(l->GetLayerId()), 0, 0});
        CurveNode::CopyLayers(destination.get(), source.get(), false);
        EXPECT_EQ(LayerIds(destination.get()), c.expected);
        for (CurveNode* l = destination->GetNextLayer(); l; l = l->GetNextLayer()) {
            EXPECT_FLOAT_EQ(l->GetChild(0)->GetCurve()->GetDefaultValue(), float(l->GetLayerId()));
            EXPECT_EQ(l->GetUseCount(), 1);
        }
    }
}

TEST_F(CurveNodeLayerTest, CopyStateTakesOrCopiesCurves)
{
    NodePtr source = TypedNode("Lcl Translation", "s"), destination = TypedNode("Lcl Translation", "d");
    Key(source.get(), 0, 1, 5.0f);
    // Kept for comparing addresses, to tell a copied curve from a moved one.
    KFCurve* original = source->GetChild(0)->GetCurve();
    CurveNode::CopyState(destination.get(), source.get(), false);
    EXPECT_EQ(destination->GetChild(0)->GetCurve()->GetKeyCount(), 1);
    EXPECT_NE(destination->GetChild(0)->GetCurve(), original);
    // With true the curve itself changes hands and the source channel is left with null. This call
    // must come after the copying one, which still needs the source curve.
    CurveNode::CopyState(destination.get(), source.get(), true);
    EXPECT_EQ(destination->GetChild(0)->GetCurve(), original);
    EXPECT_EQ(source->GetChild(0)->GetCurve(), nullptr);

    // A span copy keeps the keys in the window and the layers of the channels.
    NodePtr keyed = Chain({2});
    for (double t : {0.0, 1.0, 2.0, 3.0})
        Key(keyed.get(), 1, t, float(t));
    // Both ends of the window count: of the keys at 0, 1, 2 and 3 s, those at 1 and 2 s stay.
    NodePtr span(CurveNode::CopySpanWithLayers(keyed.get(), Sec(1), Sec(2)));
    ASSERT_TRUE(span);
    EXPECT_EQ(span->GetChild(1)->GetCurve()->GetKeyCount(), 2);
    EXPECT_EQ(LayerIds(span.get()), (std::vector<int32_t>{0, 2}));
}

// A new layer must not alter the result, so it starts at the value that has no effect: 0 where
// layers add, 1 where they multiply, and 0, 0, 0, 1 for a quaternion.
TEST_F(CurveNodeLayerTest, NewLayersStartNeutral)
{
    struct Case {
        const char* type;
        bool quaternion;
        double expected[4];
    } cases[] = {
        {"Lcl Translation", false, {0, 0, 0}},
        {"Lcl Scaling", false, {1, 1, 1}},
        {"Lcl Rotation", false, {0, 0, 0}},
        {"Lcl Rotation", true, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        NodePtr n = TypedNode(c.type, "n");
        // The layer type is set before the layer is created, because it decides that the new layer
        // has a fourth channel to check.
        if (c.quaternion)
            n->SetLayerType(kCurveNodeLayerQuaternion);
        // The base holds 7, a value that is neutral for none of the types, so a layer that copied
        // its defaults from the base would fail.
        Defaults(n.get(), {7, 7, 7});
        const float red[3] = {1, 0, 0};
        n->GetChild(0)->GetCurve()->SetColor(red);
        CurveNode* layer = n->CreateLayer(4, true);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetLayerId(), 4);
        EXPECT_EQ(layer->GetChild(0)->GetLayerId(), 4);
        const int32_t count = c.quaternion ? 4 : 3;
        for (int32_t i = 0; i < count; ++i)
            EXPECT_DOUBLE_EQ(layer->GetChild(i)->GetCurve()->GetDefaultValue(), c.expected[i]) << c.type << i;
        float rgb[3];
        layer->GetChild(0)->GetCurve()->GetColor(rgb);
        // Green is 0 in the red given to the base channel.
        EXPECT_EQ(rgb[1], 0.0f);
    }
}

TEST_F(CurveNodeLayerTest, LayerOwnValuesUndoTheOtherLayers)
{
    struct Case {
        const char* type;
        double other[3];  // layer 1
        double total[3];
        int32_t layer;    // whose share is asked
        double share[3];
    } cases[] = {
        {"Lcl Translation", {10, 10, 10}, {15, 15, 15}, 0, {5, 5, 5}},
        {"Lcl Scaling", {2, 2, 2}, {15, 15, 15}, 0, {7.5, 7.5, 7.5}},
        {"Lcl Rotation", {0, 0, 15}, {0, 0, 60}, 0, {0, 0, 45}},
    };
    for (const Case& c : cases) {
        NodePtr n = Chain({1}, c.type);
        Defaults(n->GetNextLayer(), {c.other[0], c.other[1], c.other[2]});
        // Four slots, because the share of a quaternion node has four components.
        double share[4];
        n->GetLayerOwnValues(share, c.total, 0, c.layer);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(share[i], c.share[i], 1e-9) << c.type << " " << i;
        // Putting the share on the layer gives the total back.
        Defaults(n.get(), {share[0], share[1], share[2]});
        double out[3];
        // Evaluate runs through the whole chain. The shares 5, 7.5 and 45 fit a float exactly,
        // which the tolerance of 1e-9 relies on, as Defaults stores floats.
        n->Evaluate(out, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.total[i], 1e-9) << c.type << " " << i;
    }
}

TEST_F(CurveNodeLayerTest, QuaternionShareAcrossTwoLaterLayers)
{
    // Base, then two later layers turning about different axes: the share of the base that
    // reproduces a total must undo them in chain order.
    NodePtr n = TypedNode("Lcl Rotation", "q");
    n->SetLayerType(kCurveNodeLayerQuaternion);
    CurveNode* l1 = n->CreateLayer(1, true);
    CurveNode* l2 = l1->CreateLayer(2, true);
    // Sine and cosine of 45 degrees, half of a 90 degree turn. With W last, l1 turns 90 degrees
    // about X and l2 90 degrees about Y. Such turns do not commute, so undoing them in the wrong
    // order gives other angles.
    const double h = std::sqrt(0.5);
    Defaults(l1, {h, 0, 0, h});
    Defaults(l2, {0, h, 0, h});
    const double total[3] = {10, 20, 30};
    double share[4];
    // The total goes in as three angles, while the share comes out as four quaternion components.
    n->GetLayerOwnValues(share, total, 0, 0);
    Defaults(n.get(), {share[0], share[1], share[2], share[3]});
    double out[3];
    n->Evaluate(out, 0);
    // The components pass through floats in Defaults, hence the wider tolerance.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], total[i], 1e-3) << i;
}

TEST_F(CurveNodeLayerTest, CandidatesAnswerCachedEvaluationAndBecomeKeys)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    Key(t.get(), 0, 0, 0.0f);
    Key(t.get(), 0, 2, 20.0f);
    Key(t.get(), 1, 0, 0.0f);
    Key(t.get(), 2, 0, 0.0f);
    const double candidate[3] = {7, 8, 9};
    // The return value points just past the values that were read, here three.
    EXPECT_EQ(t->SetCandidate(Sec(1), candidate, 0), candidate + 3);
    EXPECT_EQ(t->GetCandidateState(), kCurveNodeCandidateSet);
    double out[3];
    t->EvaluateCached(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 7);
    EXPECT_DOUBLE_EQ(out[2], 9);
    // The candidate holds for its own time alone. At 0.5 s the curve answers: 20 * 0.5 / 2 = 5.
    t->EvaluateCached(out, Sec(0.5));
    EXPECT_DOUBLE_EQ(out[0], 5);

    // Keyed on the base layer.
    t->SetCandidate(Sec(1), candidate, 0);
    int32_t index = -1;
    const CurveNodeKeyParams linear{KFCURVE_INTERPOLATION_LINEAR, 0, 0};
    // The infinite time stands for no explicit time, so the key lands at the candidate's 1 s,
    // where X was 10 and becomes 7.
    EXPECT_TRUE(t->KeyCandidate(&index, 0, nullptr, linear, FbxTimeValue::kInfiniteTicks));
    EXPECT_EQ(t->GetCandidateState(), kCurveNodeCandidateNone);
    ASSERT_EQ(t->GetChild(0)->GetCurve()->GetKeyCount(), 3);
    t->Evaluate(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 7);
    EXPECT_DOUBLE_EQ(out[1], 8);

    // Keyed on layer 1: the layer takes what the base lacks.
    const double moved[3] = {10, 8, 9};
    t->SetCandidate(Sec(1), moved, 0);
    // Layer 1 does not exist yet and is created by keying to it. The base already gives 7 on X at
    // 1 s, so the layer stores 10 - 7 = 3.
    EXPECT_TRUE(t->KeyCandidate(&index, 1, nullptr, linear, FbxTimeValue::kInfiniteTicks));
    ASSERT_NE(t->GetLayer(1), nullptr);
    EXPECT_EQ(t->GetLayer(1)->GetChild(0)->GetCurve()->GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(t->GetLayer(1)->GetChild(0)->GetCurve()->KeyGetValue(0), 3.0f);
    t->Evaluate(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 10);
    EXPECT_DOUBLE_EQ(out[1], 8);

    // Only X of the mask is keyed; no usable time only resets.
    t->SetCandidate(Sec(1.5), moved, 0);
    // One byte per channel: channel 1 goes from one key to two, while channel 0 keeps its single
    // key.
    const uint8_t onlyY[3] = {0, 1, 0};
    t->KeyCandidate(&index, 1, onlyY, linear, FbxTimeValue::kInfiniteTicks);
    EXPECT_EQ(t->GetLayer(1)->GetChild(0)->GetCurve()->GetKeyCount(), 1);
    EXPECT_EQ(t->GetLayer(1)->GetChild(1)->GetCurve()->GetKeyCount(), 2);
    // Repeating the call without a new candidate adds no key, yet it still returns true.
    EXPECT_TRUE(t->KeyCandidate(&index, 1, nullptr, linear, FbxTimeValue::kInfiniteTicks));
    EXPECT_EQ(t->GetLayer(1)->GetChild(0)->GetCurve()->GetKeyCount(), 1);
}

TEST_F(CurveNodeLayerTest, CandidateOnKeylessChannelsSetsDefaultsAndCommits)
{
    NodePtr t = Chain({1});
    CurveNode* layer = t->GetNextLayer();
    // Layer 1 adds 1 to each channel, so the base will take 4 - 1 = 3 on X and 6 - 1 = 5 on Z.
    Defaults(layer, {1, 1, 1});
    const double candidate[3] = {4, 5, 6};
    t->SetCandidate(Sec(1), candidate, 0);
    // No keys anywhere: the base channels take the share as defaults.
    EXPECT_FLOAT_EQ(t->GetChild(0)->GetCurve()->GetDefaultValue(), 3.0f);
    EXPECT_FLOAT_EQ(t->GetChild(2)->GetCurve()->GetDefaultValue(), 5.0f);

    // The layer candidate of layer 1 commits the pending candidate first.
    double values[3];
    int64_t time = 0;
    // Returns the start of the buffer on success. The value is the layer's own share: 4 in total
    // less the 3 now on the base leaves 1.
    ASSERT_EQ(t->GetLayerCandidate(values, &time, 1), values);
    EXPECT_EQ(t->GetCandidateState(), kCurveNodeCandidateKeyed); // moved to the layer
    EXPECT_EQ(time, Sec(1));
    EXPECT_DOUBLE_EQ(values[0], 1.0);
    // For a missing layer the result is null and the values are cleared, which shows because
    // values[0] held 1 before.
    EXPECT_EQ(t->GetLayerCandidate(values, &time, 5), nullptr);
    EXPECT_DOUBLE_EQ(values[0], 0.0);

    int64_t curveTime = 0;
    double curveValues[3];
    EXPECT_EQ(layer->GetCurveCandidates(curveValues, &curveTime), curveValues + 3);
    EXPECT_EQ(curveTime, Sec(1));
    // Called on the base, yet it also clears the candidates on the curves of layer 1.
    t->ResetCandidates(0, true);
    EXPECT_FALSE(layer->GetChild(0)->GetCurve()->HasCandidate());
}

TEST_F(CurveNodeLayerTest, QuaternionCandidateGoesToTheChannels)
{
    NodePtr q = TypedNode("Lcl Rotation", "q");
    q->SetLayerType(kCurveNodeLayerQuaternion);
    // Keys the identity 0, 0, 0, 1 at time 0, so the curves alone give no turn and the 90 degrees
    // can come from the candidate alone.
    for (int32_t i = 0; i < 4; ++i)
        Key(q.get(), i, 0, i == 3 ? 1.0f : 0.0f);
    const double angles[3] = {90, 0, 0};
    EXPECT_EQ(q->SetCandidate(Sec(1), angles, 0), angles + 3);
    double out[3];
    q->EvaluateCached(out, Sec(1));
    EXPECT_NEAR(out[0], 90, 1e-9);
    // The channel holds its component in its node cache, not in its curve.
    EXPECT_NEAR(q->GetChild(0)->GetCurve()->CandidateEvaluate(Sec(1)), 0.0, 1e-9);
    double channel[1];
    // A turn of 90 degrees about X has sin 45 = 0.7071 as its X component.
    ASSERT_NE(q->GetChild(0)->GetCachedValues(channel), nullptr);
    EXPECT_NEAR(channel[0], std::sqrt(0.5), 1e-6);

    int32_t index = -1;
    EXPECT_TRUE(q->KeyCandidate(&index, 0, nullptr, CurveNodeKeyParams{KFCURVE_INTERPOLATION_LINEAR, 0, 0},
                                FbxTimeValue::kInfiniteTicks));
    q->Evaluate(out, Sec(1));
    EXPECT_NEAR(out[0], 90, 1e-3);
}

TEST_F(CurveNodeLayerTest, SnapshotRestoresValuesAndDropsNewLayers)
{
    NodePtr n = Chain({2});
    Defaults(n.get(), {1, 2, 3});
    // With no keys on the channels, setting the candidate also rewrites the defaults to 4, 5, 6.
    // That is why Y comes back as 5 below and not as 2.
    const double candidate[3] = {4, 5, 6};
    n->SetCandidate(Sec(1), candidate, 0);
    CurveNodeSnapshot* snapshot = FbxNew<CurveNodeSnapshot>();
    CurveNode::TakeSnapshot(n.get(), snapshot);
    ASSERT_NE(snapshot->nextLayer, nullptr);
    EXPECT_EQ(snapshot->nextLayer->layerId, 2);
    EXPECT_EQ(snapshot->childCount, 3);
    CurveNode::TakeSnapshot(n.get(), snapshot); // retaking frees the old sub-records

    // Everything recorded is now disturbed: the candidate, the defaults, and the chain, which gets
    // a new layer on either side of layer 2.
    n->ResetCandidates(0, true);
    Defaults(n.get(), {9, 9, 9});
    n->EnsureLayer(1);
    n->EnsureLayer(5);
    // With true, layers that the snapshot does not know are dropped, so 0, 1, 2, 5 becomes 0, 2.
    CurveNode::RestoreSnapshot(n.get(), snapshot, true);
    EXPECT_EQ(LayerIds(n.get()), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(n->GetCandidateState(), kCurveNodeCandidateSet);
    EXPECT_FLOAT_EQ(n->GetChild(1)->GetCurve()->GetDefaultValue(), 5.0f);
    double out[3];
    n->EvaluateCached(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[2], 6);
    CurveNode::FreeSnapshot(snapshot);

    // More than four channels: the rest is left out, nothing is written past the record.
    NodePtr matrix = TypedNode("Matrix", "m");
    CurveNodeSnapshot* wide = FbxNew<CurveNodeSnapshot>();
    CurveNode::TakeSnapshot(matrix.get(), wide);
    EXPECT_EQ(wide->childCount, CurveNodeSnapshot::kMaxChildren);
    CurveNode::RestoreSnapshot(matrix.get(), wide, true);
    CurveNode::FreeSnapshot(wide);
}
