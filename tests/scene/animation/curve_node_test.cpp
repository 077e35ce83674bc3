/*
 * Exercises curve node trees in memory: typed creation, child editing and lookup, callbacks,
 * shared time warps, copying, keys, locks and layers. A NodePtr owns the root of each tree, and
 * raw pointers to children stay valid only as long as the tree keeps them. Time warps are instead
 * held by reference counts, so a warp can go away with its last user. Most tests change a tree
 * step by step and check it after each step, so the order of the statements matters.
 */
#include "scene/animation/curve_node_fixture.h"

#include <string>

namespace {

using CurveNodeTreeTest = KFCurveTest;

// A bar follows each name, so a single string comparison covers names, order and count, and a
// channel named with a blank still shows up as " |".
std::string ChildNames(const CurveNode* n)
{
    std::string s;
    for (int32_t i = 0; i < n->GetChildCount(); ++i)
        s += std::string(n->GetChild(i)->GetName()) + "|";
    return s;
}

// Carries what Record needs through the callback's untyped data pointer: the log to append to and
// the number to append. Several callbacks can share one log, which then shows the order of their
// calls.
struct Order {
    std::vector<int>* calls;
    int id;
};

void Record(CurveNode*, CurveNodeCallbackRecord*, void* data)
{
    // The pointer must be the Order given at registration, and it has to live as long as the
    // callback can still be called.
    auto* o = static_cast<Order*>(data);
    o->calls->push_back(o->id);
}

} // namespace

TEST_F(CurveNodeTreeTest, TypedCreationMakesTheChannels)
{
    struct Case {
        const char* type;
        int32_t layerType;
        const char* children;
    } cases[] = {
        {"Lcl Translation", 1, "X|Y|Z|"},
        {"Lcl Rotation", 2, "X|Y|Z|"},
        {"Rotation", 2, "X|Y|Z|"},
        {"Lcl Scaling", 3, "X|Y|Z|"},
        {"Scaling UV", 3, "X|Y|Z|"},
        {"Lcl Quaternion", 1, "X|Y|Z| |"},
        {"Number", 1, ""},
        {"Matrix Rotation", 2, "X|Y|Z| | | | | | | | | | | | | |"},
    };
    // The table shows that the layer type does not follow from the channel count: "Lcl Quaternion"
    // has four channels and type 1, while "Number" has type 1 and no channels at all.
    for (const Case& c : cases) {
        NodePtr n(CurveNode::CreateTyped(TypeOf(c.type), "node"));
        ASSERT_TRUE(n) << c.type;
        EXPECT_EQ(n->GetLayerType(), c.layerType) << c.type;
        EXPECT_EQ(ChildNames(n.get()), c.children) << c.type;
        EXPECT_EQ(n->GetFlags(), 0x60u);
        EXPECT_STREQ(n->GetTypeName(), c.type);
        for (int32_t i = 0; i < n->GetChildCount(); ++i) {
            EXPECT_EQ(n->GetChild(i)->GetParent(), n.get());
            // Typed creation makes the channel nodes but no curves; those have to be added
            // separately, for example with CreateMissingCurves.
            EXPECT_EQ(n->GetChild(i)->GetCurve(), nullptr);
            EXPECT_STREQ(n->GetChild(i)->GetUserName(), n->GetChild(i)->GetName());
        }
    }
    NodePtr warp(CurveNode::Create("warp", TypeOf("TimeWarp"), 0, 0));
    EXPECT_STREQ(warp->GetUserName(), "");
    // An unknown type name is no error: the node is still created, with a null type and an empty
    // type name.
    NodePtr byName(CurveNode::CreateByTypeName("a", "b", "No such type", 0, 0));
    EXPECT_EQ(byName->GetType(), nullptr);
    EXPECT_STREQ(byName->GetTypeName(), "");
}

TEST_F(CurveNodeTreeTest, ChildrenAreRemovedInsertedAndFound)
{
    NodePtr root(CurveNode::Create("root", nullptr, 0, 0));
    CurveNode* t = CurveNode::CreateTyped(TypeOf("Lcl Translation"), "Lcl Translation");
    CurveNode* r = CurveNode::CreateTyped(TypeOf("Lcl Rotation"), "R");
    CurveNode* s = CurveNode::CreateTyped(TypeOf("Lcl Scaling"), "Scale");
    // The three nodes now belong to the root; the raw pointers are kept only for comparison with
    // the results of the searches.
    root->AddChild(t);
    root->AddChild(r);
    root->AddChild(s);

    struct Case {
        const char* name;
        const CurveNode* found;
    } finds[] = {
        {"r", r},                 // case-insensitive name
        {"T", t},                 // by type
        {"S", s},                 // by type, name differs
        {"x", t->GetChild(0)},    // depth first: T's X before R's
        {"lcl translation", t},
        {"W", nullptr},
    };
    // The lookups depend on order: "x" exists under each of the three nodes, and the one below the
    // first child is returned.
    for (const auto& f : finds)
        EXPECT_EQ(root->Find(f.name), f.found) << f.name;
    EXPECT_EQ(root->FindByType(TypeOf("Lcl Scaling")), s);
    EXPECT_EQ(root->FindChildByType(TypeOf("Lcl Rotation")), r);
    EXPECT_EQ(root->IndexOfChildName("SCALE"), 2);
    // The rotation's Y is a grandchild of the root, so it is found with the recursive flag and not
    // without it.
    EXPECT_TRUE(root->ContainsChild(r->GetChild(1), true));
    EXPECT_FALSE(root->ContainsChild(r->GetChild(1), false));

    // GetTRSCurves wants all nine curves.
    KFCurve* tc[3];
    KFCurve* rc[3];
    KFCurve* sc[3];
    // The channels have no curves yet, so the call fails. It succeeds once CreateMissingCurves has
    // filled the whole tree, and fails again below when the scaling node loses its Y.
    EXPECT_FALSE(root->GetTRSCurves(tc, rc, sc));
    root->CreateMissingCurves();
    EXPECT_TRUE(root->AllLeavesHaveCurves());
    ASSERT_TRUE(root->GetTRSCurves(tc, rc, sc));
    EXPECT_EQ(rc[2], r->GetChild(2)->GetCurve());
    s->DeleteChild(1);
    EXPECT_FALSE(root->GetTRSCurves(tc, rc, sc));

    // Removing child 0 of three.
    CurveNode* x = r->GetChild(0);
    // Removing a child detaches it without deleting it, so `x` can be put back further down.
    r->RemoveChild(0);
    EXPECT_EQ(ChildNames(r), "Y|Z|");
    EXPECT_EQ(x->GetParent(), nullptr);
    // Two children are left, so the indices 5, -1 and 2 are all out of range, and each of these
    // calls leaves the array as it was.
    r->RemoveChild(5);
    r->RemoveChild(-1);
    r->DeleteChild(2);
    EXPECT_EQ(ChildNames(r), "Y|Z|");
    // The sorted insert returns the position it chose: "X" goes before "Y" at 0, and "zz" goes
    // behind the three others at 3.
    EXPECT_EQ(r->InsertChildSorted(x), 0);
    EXPECT_EQ(ChildNames(r), "X|Y|Z|");
    CurveNode* w = CurveNode::Create("zz", nullptr, 0, 0);
    EXPECT_EQ(r->InsertChildSorted(w), 3);
    r->RemoveChildNode(w);
    EXPECT_EQ(ChildNames(r), "X|Y|Z|");

    // The search ignores case, so "y" returns the existing Y and adds nothing. "Q" has no match
    // and is appended, with a curve because the second argument asks for one.
    CurveNode* made = r->FindOrCreateChild("y", true);
    EXPECT_EQ(made, r->GetChild(1));
    CurveNode* fresh = r->FindOrCreateChild("Q", true);
    EXPECT_EQ(r->GetChildCount(), 4);
    EXPECT_NE(fresh->GetCurve(), nullptr);

    // A deleted child leaves its parent's array.
    CurveNode::Delete(r->GetChild(1));
    // The children were X, Y, Z and Q, so deleting index 1 takes out Y and moves the others up.
    EXPECT_EQ(ChildNames(r), "X|Z|Q|");
}

TEST_F(CurveNodeTreeTest, LayerTypeAddsAndRemovesTheFourthChannel)
{
    NodePtr r = TypedNode("Lcl Rotation", "R");
    r->SetLayerType(kCurveNodeLayerQuaternion);
    // Changing the type edits the tree: a rotation with three channels gains a W that has a curve
    // and the type "Number". Going back to Euler takes W away again.
    ASSERT_EQ(ChildNames(r.get()), "X|Y|Z|W|");
    EXPECT_NE(r->GetChild(3)->GetCurve(), nullptr);
    EXPECT_EQ(r->GetChild(3)->GetType(), TypeOf("Number"));
    r->SetLayerType(kCurveNodeLayerEulerRotation);
    EXPECT_EQ(ChildNames(r.get()), "X|Y|Z|");

    NodePtr two(CurveNode::Create("two", nullptr, 0, 0));
    two->FindOrCreateChild("A", true);
    two->FindOrCreateChild("B", true);
    two->SetLayerType(kCurveNodeLayerQuaternion);
    EXPECT_EQ(two->GetLayerType(), kCurveNodeLayerQuaternion);
    // A node with two channels accepts the quaternion type, but no channel is added to it.
    EXPECT_EQ(two->GetChildCount(), 2);
}

TEST_F(CurveNodeTreeTest, CallbacksRunLastFirstAndReplayFirstFirst)
{
    std::vector<int> calls; // outlives the node, whose destruction notifies too
    Order f1{&calls, 1}, f2{&calls, 2};
    NodePtr n(CurveNode::Create("n", nullptr, 0, 0));
    n->NotifyChange(kCurveNodeChangeCurve);
    // Without a registered callback the notification is not even counted.
    EXPECT_EQ(n->GetChangeCount(), 0);
    EXPECT_TRUE(n->AreCallbacksEnabled());

    n->RegisterCallback(Record, &f1);
    n->RegisterCallback(Record, &f2);
    n->NotifyChange(kCurveNodeChangeCurve);
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(n->GetChangeCount(), 1);

    calls.clear();
    n->SetCallbacksEnabled(false);
    n->NotifyChange(kCurveNodeChangeFlag);
    n->NotifyChange(kCurveNodeChangeTimeWarp);
    EXPECT_TRUE(calls.empty());
    n->SetCallbacksEnabled(true);
    // Two changes arrived while callbacks were off, yet each callback runs only once on enabling,
    // in the order of registration. Both changes are counted all the same, which takes the count
    // from 1 to 3.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(n->GetChangeCount(), 3);

    calls.clear();
    n->UnregisterCallback(Record, &f2);
    n->SetFlag2(true, true, false, -1);
    // Setting the flag sends a notification by itself, and only the callback that is still
    // registered receives it.
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST_F(CurveNodeTreeTest, SharedTimeWarpLivesUntilItsLastHolderGoes)
{
    // Declared before the nodes so that it still exists when the warp's destruction calls back
    // into it.
    DestroyWatch watch;
    CurveNode* warp = CurveNode::Create("warp", TypeOf("TimeWarp"), 0, 0);
    warp->RegisterCallback(DestroyWatch::Callback, &watch);
    NodePtr a(CurveNode::Create("a", nullptr, 0, 0));
    NodePtr b(CurveNode::Create("b", nullptr, 0, 0));
    ASSERT_TRUE(a->SetTimeWarp(warp));
    ASSERT_TRUE(b->SetTimeWarp(warp));
    // Each holder counts once. The warp has no NodePtr of its own, so these two references alone
    // keep it alive.
    EXPECT_EQ(warp->GetUseCount(), 2);
    // Clearing twice must not give the reference back twice.
    a->Clear();
    a->Clear();
    EXPECT_EQ(a->GetTimeWarp(), nullptr);
    EXPECT_EQ(watch.destroyed, 0);
    // This holder has already given its reference back in Clear, so its destruction must not take
    // the one that belongs to `b`.
    a.reset();
    EXPECT_EQ(watch.destroyed, 0);
    EXPECT_EQ(b->GetTimeWarp(), warp);
    b.reset();
    EXPECT_EQ(watch.destroyed, 1);
}

TEST_F(CurveNodeTreeTest, TimeWarpThatLeadsBackIsRefused)
{
    NodePtr root(CurveNode::Create("root", nullptr, 0, 0));
    CurveNode* t = root->FindOrCreateChild("T", false);
    CurveNode* x = t->FindOrCreateChild("X", true);
    // Held only through the warp reference below, which deletes it with the tree.
    CurveNode* other = CurveNode::Create("other", TypeOf("TimeWarp"), 0, 0);
    other->SetCurve(KFCurve::Create(), true);
    NodePtr chained(CurveNode::Create("chained", TypeOf("TimeWarp"), 0, 0));

    // Evaluating T or the root would evaluate X again, so neither X itself nor a node above it can
    // serve as its warp.
    EXPECT_FALSE(x->SetTimeWarp(x));
    EXPECT_FALSE(x->SetTimeWarp(t));
    EXPECT_FALSE(x->SetTimeWarp(root.get()));
    // A warp whose own warp is the node.
    ASSERT_TRUE(chained->SetTimeWarp(x));
    // The chained node is itself warped by `x`, so accepting it would close a loop of two.
    EXPECT_FALSE(x->SetTimeWarp(chained.get()));
    EXPECT_EQ(x->GetTimeWarp(), nullptr);
    // A sibling is fine, and evaluation through it terminates.
    CurveNode* y = t->FindOrCreateChild("Y", true);
    EXPECT_TRUE(x->SetTimeWarp(y));
    EXPECT_TRUE(x->SetTimeWarp(other));
    // Setting another warp gives back the reference to `y`, whose count falls to 0.
    EXPECT_EQ(y->GetUseCount(), 0);
    double out[2];
    EXPECT_EQ(t->Evaluate(out, 0) - out, 2);
    EXPECT_EQ(t->GetChild(1), y); // released as a warp, still the tree's child
    chained->SetTimeWarp(nullptr);
}

TEST_F(CurveNodeTreeTest, DeepCopyTakesChildrenAndCurvesNotLayers)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    Key(t.get(), 0, 0, 1.0f);
    Key(t.get(), 0, 1, 2.0f);
    t->SetUserName("Translation");
    t->Lock();
    // The layer exists so that the copy can be seen to leave it out.
    ASSERT_NE(t->CreateLayer(1, true), nullptr);
    NodePtr copy(CurveNode::DeepCopy(t.get(), false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetNextLayer(), nullptr);
    EXPECT_EQ(ChildNames(copy.get()), "X|Y|Z|");
    EXPECT_STREQ(copy->GetUserName(), "Translation");
    // A deep copy gets a name record of its own, whereas the clone at the end shares the record of
    // its source.
    EXPECT_NE(copy->GetNameRecord(), t->GetNameRecord());
    EXPECT_EQ(copy->GetLockCount(), 1);
    EXPECT_EQ(copy->GetTopNode(), copy.get());
    ASSERT_EQ(copy->GetChild(0)->GetCurve()->GetKeyCount(), 2);
    EXPECT_NE(copy->GetChild(0)->GetCurve(), t->GetChild(0)->GetCurve());
    // The copy stands alone once the original is gone.
    t.reset();
    double out[3];
    // The key at one second has the value 2. It is evaluated after the original is gone, so the
    // copy cannot depend on the original's curves.
    copy->EvaluateCached(out, Sec(1));
    EXPECT_DOUBLE_EQ(out[0], 2.0);

    NodePtr clone(CurveNode::Clone(copy.get()));
    EXPECT_EQ(clone->GetNameRecord(), copy->GetNameRecord());
    EXPECT_EQ(clone->GetNameSource(), copy.get());
    EXPECT_EQ(clone->GetChildCount(), 0);
    // The two users of the record are the copy and its clone. The clone takes over no children.
    EXPECT_EQ(clone->GetNameRecord()->refCount, 2);
}

TEST_F(CurveNodeTreeTest, KeysOverTheTree)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    const double first[3] = {1, 2, 3}, second[3] = {4, 5, 6};
    // The call uses one value per channel and returns the position behind the last one used, which
    // lets callers walk through one array for several nodes.
    EXPECT_EQ(t->AddKeys(Sec(1), first), first + 3);
    t->AddKeys(Sec(3), second);
    t->AddKeys(Sec(3), first); // replaces
    // Three channels with keys at two times make six. The second call at three seconds replaced
    // keys instead of adding them, so Z holds 3 there and not 6.
    EXPECT_EQ(t->GetKeyCount(false), 6);
    EXPECT_FLOAT_EQ(t->GetChild(2)->GetCurve()->KeyGetValue(1), 3.0f);
    EXPECT_EQ(t->GetChild(0)->GetCurve()->KeyGetFlags(0), kKFCurveDefaultFlags);
    // Z alone gets a third key, at five seconds, so that masked and unmasked queries give
    // different answers.
    Key(t.get(), 2, 5, 0.0f);

    // The mask has one byte per channel, and a zero leaves that channel out.
    const uint8_t onlyX[3] = {1, 0, 0};
    struct Case {
        const uint8_t* mask;
        int64_t first, last, nextAfter2, previousBefore4;
    } cases[] = {
        {nullptr, Sec(1), Sec(5), Sec(3), Sec(3)},
        {onlyX, Sec(1), Sec(3), Sec(3), Sec(3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t->GetFirstKeyTime(c.mask, false), c.first);
        EXPECT_EQ(t->GetLastKeyTime(c.mask, false), c.last);
        // With only X in the mask there is no key after three seconds, and the time passed in
        // comes back unchanged. Without a mask, Z's key at five seconds is found.
        EXPECT_EQ(t->GetNextKeyTime(Sec(3), c.mask, false), c.mask ? Sec(3) : Sec(5));
        EXPECT_EQ(t->GetNextKeyTime(Sec(2), c.mask, false), c.nextAfter2);
        EXPECT_EQ(t->GetPreviousKeyTime(Sec(4), c.mask), c.previousBefore4);
    }
    // The interval starts out inverted, from plus infinity to minus infinity, so that the first
    // key found can set both ends.
    int64_t start = FbxTimeValue::kInfiniteTicks, stop = FbxTimeValue::kMinusInfiniteTicks;
    EXPECT_TRUE(t->GetAnimationInterval(&start, &stop));
    EXPECT_EQ(start, Sec(1));
    EXPECT_EQ(stop, Sec(5));
    int32_t curves = 0, total = 0, smallest = 0, largest = 0;
    t->GetKeyStatistics(&curves, &total, &smallest, &largest);
    EXPECT_EQ(curves, 3);
    // X and Y have two keys each and Z has three, which gives the total of 7, the smallest count 2
    // and the largest 3.
    EXPECT_EQ(total, 7);
    EXPECT_EQ(smallest, 2);
    EXPECT_EQ(largest, 3);

    double defaults[3] = {7, 8, 9}, back[3] = {};
    t->SetDefaultValues(defaults);
    EXPECT_EQ(t->GetDefaultValues(back), back + 3);
    EXPECT_EQ(back[2], 9.0);

    // Deleting keys at a time resets pending candidates.
    const double candidate[3] = {0, 0, 0};
    t->SetCandidate(Sec(2), candidate, 0);
    EXPECT_TRUE(t->HasCachedValue());
    EXPECT_TRUE(t->DeleteKeyAt(Sec(3), nullptr, 0));
    EXPECT_FALSE(t->HasCachedValue());
    // One key per channel was removed at three seconds, leaving 4 of the 7. There is no key at two
    // seconds, so the next call returns false.
    EXPECT_EQ(t->GetKeyCount(false), 4);
    EXPECT_FALSE(t->DeleteKeyAt(Sec(2), nullptr, 0));
    t->DeleteKeysInSpan(Sec(0), Sec(10));
    EXPECT_EQ(t->GetKeyCount(false), 0);
}

TEST_F(CurveNodeTreeTest, LocksFlagsAndExtrapolation)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    CurveNode* layer = t->CreateLayer(1, true);
    ASSERT_NE(layer, nullptr);
    CurveNode* x = t->GetChild(0);
    t->Lock();
    EXPECT_TRUE(x->IsLocked());
    // A lock on the top node holds for its channels and also for the channels of its layers.
    EXPECT_TRUE(layer->GetChild(2)->IsLocked());
    // The last argument decides whether the lock counts: with true the change is refused, with
    // false it goes through despite the lock.
    EXPECT_FALSE(x->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION, true));
    EXPECT_TRUE(x->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION, false));
    EXPECT_EQ(x->GetCurve()->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_REPETITION);
    // This fails although the lock is ignored, because a node with three channels has no curve of
    // its own to change.
    EXPECT_FALSE(t->SetPreExtrapolationCount(3, false)); // no own curve
    t->Unlock();
    EXPECT_FALSE(layer->IsLocked());
    EXPECT_TRUE(x->SetPreExtrapolationCount(3, true));

    t->SetLayered(false);
    EXPECT_FALSE(x->IsLayered());
    t->SetFlag2(true, false, true, 1);
    // Index 1 limits the change to the second channel, on the node and on its layer alike, while
    // the node itself keeps its flag clear. With -1, further down, the third channel is reached
    // too.
    EXPECT_TRUE(t->GetChild(1)->GetFlag(CurveNode::kFlag2));
    EXPECT_FALSE(t->GetFlag(CurveNode::kFlag2));
    EXPECT_TRUE(layer->GetChild(1)->GetFlag(CurveNode::kFlag2));
    t->SetFlag2(true, true, false, -1);
    EXPECT_TRUE(t->GetChild(2)->GetFlag(CurveNode::kFlag2));
    EXPECT_EQ(t->GetChild(2)->GetHighFlagQuery(), 1u);
    EXPECT_EQ(t->GetHighFlagQuery(), 0u);
}

TEST_F(CurveNodeTreeTest, CountsKeysAtATimeAndReplacesWindows)
{
    NodePtr t = TypedNode("Lcl Translation", "T");
    const double v[3] = {1, 2, 3};
    t->AddKeys(Sec(1), v);
    Key(t.get(), 0, 2, 5.0f);
    const uint8_t onlyX[3] = {1, 0, 0};
    // The result is not a number of keys: 0 means that no channel in the mask has a matching key,
    // 1 that some do, and 2 that all do. At one second the values are 1, 2 and 3, so a lower bound
    // of 1.5 drops X and gives 1. At two seconds only X has a key, which gives 1 without a mask
    // and 2 with X alone.
    struct Case {
        double seconds;
        const uint8_t* mask;
        double tolerance;
        float low, high;
        int32_t expected;
    } cases[] = {
        {1, nullptr, 0, -10, 10, 2},
        {1, nullptr, 0, 1.5f, 10, 1},
        {1, nullptr, 0, 5, 10, 0},
        {2, nullptr, 0, -10, 10, 1},
        {2, onlyX, 0, -10, 10, 2},
        {1.9, onlyX, 0, -10, 10, 0},
        {1.9, onlyX, 0.2, -10, 10, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t->CountKeysAt(Sec(c.seconds), c.mask, c.tolerance, c.low, c.high), c.expected) << c.seconds;

    // Plain channels: the source's keys replace the window, shifted by the offset.
    NodePtr source = TypedNode("Lcl Translation", "S");
    Key(source.get(), 1, 0.5, 42.0f);
    // The source's key at 0.5 seconds is moved by the offset of one second and so lands at 1.5,
    // with its value unchanged.
    t->ReplaceWindow(source.get(), Sec(0), Sec(1), false, false, Sec(1));
    KFCurve* y = t->GetChild(1)->GetCurve();
    ASSERT_GE(y->GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(y->Evaluate(Sec(1.5)), 42.0f);

    // Regular sampling: equal intervals of automatic keys.
    NodePtr sampled = TypedNode("Lcl Translation", "R");
    // Only Z gets keys, one at each whole second from 0 to 3. The extra key at 3.5 seconds then
    // breaks the even spacing.
    for (int i = 0; i < 4; ++i)
        Key(sampled.get(), 2, i, float(i * i), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_TRUE(sampled->IsRegularlySampled(Sec(1)));
    EXPECT_FALSE(sampled->IsRegularlySampled(Sec(0.5)));
    Key(sampled.get(), 2, 3.5, 1.0f, KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_FALSE(sampled->IsRegularlySampled(Sec(1)));
}

TEST_F(CurveNodeTreeTest, RotationWindowsStayContinuous)
{
    // Pasting 0..10 degrees after a key at 355 continues from 360 rather than jumping back.
    NodePtr r = TypedNode("Lcl Rotation", "R");
    Key(r.get(), 0, 0, 350.0f);
    Key(r.get(), 0, 1, 355.0f);
    NodePtr source = TypedNode("Lcl Rotation", "R");
    Key(source.get(), 0, 0, 0.0f);
    Key(source.get(), 0, 1, 10.0f);
    // The pasted keys land at one and two seconds. Going from 355 to 0 would be a jump of -355
    // degrees, so a full turn is added to the pasted values: 0 becomes 360 and 10 becomes 370. The
    // key at zero seconds lies before the window and keeps its 350.
    r->ReplaceWindow(source.get(), Sec(0), Sec(1), false, false, Sec(1));
    KFCurve* x = r->GetChild(0)->GetCurve();
    EXPECT_FLOAT_EQ(x->Evaluate(Sec(1)), 360.0f);
    EXPECT_FLOAT_EQ(x->Evaluate(Sec(2)), 370.0f);
    EXPECT_FLOAT_EQ(x->Evaluate(Sec(0)), 350.0f);
}
