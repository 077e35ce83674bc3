/*
 * Exercises animation curve nodes: how a node takes its channels from a property's data type, how
 * curves are linked to those channels, and how values and time intervals are read back. Curves
 * hang on a node's channels, the node hangs on a property and on a layer, and evaluation uses a
 * channel's first curve or else its static value. Several tests also cover the legacy mirror, a
 * CurveNode tree that shares the animation curves' key data and makes its own curves for channels
 * without one. Each test gets a fresh scene holding one node.
 */
#include "scene/animation/anim_curve_node.h"

#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve_fixture.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <string>
#include <vector>

namespace {

// Adds a scene and a node to the curve fixture's manager. The helpers create their objects in
// scene_, so tests need not dispose of them one by one.
class AnimCurveNodeTest : public KFCurveTest {
protected:
    void SetUp() override
    {
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        node_ = FbxNode::Create(scene_, "node");
        ASSERT_NE(node_, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when scene_ may still be
        // null.
        if (scene_)
            scene_->Dispose(true);
    }

    // A curve in the scene with keys (seconds, value).
    FbxAnimCurve* Curve(std::initializer_list<std::pair<double, float>> keys)
    {
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
        // Linear interpolation lets the tests work out values between keys by hand.
        for (const auto& [t, v] : keys)
            curve->GetKFCurve()->KeyAdd(Sec(t), KeyOf(Sec(t), v, KFCURVE_INTERPOLATION_LINEAR));
        return curve;
    }

    // A composite node holding the given child nodes.
    FbxAnimCurveNode* Composite(const char* name, std::initializer_list<FbxAnimCurveNode*> children)
    {
        FbxAnimCurveNode* parent = FbxAnimCurveNode::CreateInContainer(scene_, name);
        // The link order is the child order, which decides what a search by name meets first.
        for (FbxAnimCurveNode* child : children)
            parent->RootProperty().LinkSource(child);
        return parent;
    }

    // The node starts without channels or children; tests add what they need.
    FbxAnimCurveNode* Plain(const char* name) { return FbxAnimCurveNode::CreateInContainer(scene_, name); }

    FbxScene* scene_ = nullptr;
    FbxNode* node_ = nullptr;
};

// Lists the names in channel index order, so one comparison checks count, names and order
// together.
std::vector<std::string> ChannelNames(const FbxAnimCurveNode& n)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < n.GetChannelCount(); ++i)
        names.emplace_back(n.GetChannelName(i).CStr());
    return names;
}

TEST_F(AnimCurveNodeTest, TranslationNodeAnimatesTheNodeProperty)
{
    FbxPropertyRef translation = node_->FindProperty("Lcl Translation");
    ASSERT_TRUE(translation.IsValid());
    // These values have exact float forms, so the channel reads below can compare for equality.
    translation.SetVector3(FbxDouble3{{1.5, -2.0, 3.25}});

    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(translation, scene_);
    ASSERT_NE(cn, nullptr);
    EXPECT_STREQ(cn->Name(), "T");
    EXPECT_EQ(cn->GetTRSKind(), kAnimCurveNodeTranslation);
    EXPECT_EQ(ChannelNames(*cn), (std::vector<std::string>{"X", "Y", "Z"}));
    // The second argument is the fallback for a missing channel. -1 is none of the static values,
    // so a failed lookup cannot pass for a hit.
    EXPECT_EQ(cn->GetChannelValue(0, -1.0f), 1.5f);
    EXPECT_EQ(cn->GetChannelValueByName("Z", -1.0f), 3.25f);
    EXPECT_TRUE(cn->GetChannel(1).GetFlag(FbxPropertyFlags::FlagAnimatable));
    // Not connected by creation.
    EXPECT_EQ(translation.SourceObjectCountUnfiltered(), 0);

    // Creation only copies the layout and the values; this link is what makes the node the
    // property's animation.
    ASSERT_TRUE(translation.LinkSource(cn));
    FbxAnimCurve* x = Curve({{0.0, 0.0f}, {1.0, 10.0f}});
    FbxAnimCurve* z = Curve({{0.0, 4.0f}, {2.0, 8.0f}});
    ASSERT_TRUE(cn->ConnectToChannel(x, 0));
    ASSERT_TRUE(cn->ConnectToChannelByName(z, "Z"));

    // The property's curve node and, through it, the channel curves.
    ASSERT_EQ(translation.SourceObjectAtUnfiltered(0), cn);
    EXPECT_EQ(cn->GetCurve(0), x);
    EXPECT_EQ(cn->GetCurve(2), z);
    EXPECT_EQ(cn->GetCurve(1), nullptr);
    EXPECT_EQ(cn->GetCurveCount(1), 0);
    EXPECT_TRUE(cn->IsAnimated());

    double v[3] = {};
    ASSERT_TRUE(cn->Evaluate(v, 3, FbxTimeValue(Sec(0.5))));
    // Halfway between X's keys 0 and 10 lies 5. Z goes from 4 to 8 over two seconds, so a quarter
    // of the way gives 4 + 1 = 5.
    EXPECT_DOUBLE_EQ(v[0], 5.0);
    EXPECT_DOUBLE_EQ(v[1], -2.0); // static value of the unanimated channel
    EXPECT_DOUBLE_EQ(v[2], 5.0);
    // Successive times reuse the node's key hints; the answers do not depend on them.
    ASSERT_TRUE(cn->Evaluate(v, 3, FbxTimeValue(Sec(1.5))));
    // X is past its last key at one second and holds 10, while Z is three quarters along: 4 + 3 =
    // 7.
    EXPECT_DOUBLE_EQ(v[0], 10.0);
    EXPECT_DOUBLE_EQ(v[2], 7.0);
    // Going back in time after a later query checks that a stale key hint does no harm: a quarter
    // of 10 is 2.5.
    ASSERT_TRUE(cn->Evaluate(v, 3, FbxTimeValue(Sec(0.25))));
    EXPECT_DOUBLE_EQ(v[0], 2.5);

    // The range starts inverted, so the first interval found replaces both ends. The result spans
    // both curves: X ends at one second, Z at two.
    FbxTimeRange span(FbxTimeValue::Infinite(), FbxTimeValue::MinusInfinite());
    ASSERT_TRUE(cn->GetAnimationInterval(span));
    EXPECT_EQ(span.start.Get(), 0);
    EXPECT_EQ(span.stop.Get(), Sec(2.0));
}

TEST_F(AnimCurveNodeTest, TypedNodesTakeTheirLayoutFromTheDataType)
{
    // A plain object to carry properties of data types that are created by hand here.
    FbxObject* holder = FbxObject::CreateInContainer(scene_, "holder");
    FbxPropertyRef intensity =
        FbxPropertyRef::CreateOnObject(holder, FbxBuiltinDataType(FbxDataTypeIndex::Intensity), "Intensity");
    intensity.SetDouble(75.0);
    FbxPropertyRef matrix =
        FbxPropertyRef::CreateOnObject(holder, FbxBuiltinDataType(FbxDataTypeIndex::Matrix), "M");
    FbxDouble4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r * 4 + c + 0.5;
    matrix.SetMatrix(m);
    FbxPropertyRef uv =
        FbxPropertyRef::CreateOnObject(holder, FbxBuiltinDataType(FbxDataTypeIndex::Vector2), "UV");
    uv.SetVector2(FbxDouble2{{7.0, 8.0}});
    FbxPropertyRef quaternion =
        FbxPropertyRef::CreateOnObject(holder, FbxBuiltinDataType(FbxDataTypeIndex::LclQuaternion), "Q");

    // One property with the layout expected of its curve node. probe is the channel whose static
    // value is checked against value.
    struct Case {
        FbxPropertyRef property;
        const char* name;
        int32_t kind;
        std::vector<std::string> channels;
        int32_t probe;
        double value;
    };
    // The local transform properties give the short names R and S and a matching kind, while other
    // nodes take the property's own name. A single component names its channel after the property,
    // and the sixteen matrix channels are named by hexadecimal digit. Rotation and scaling were
    // not set, so their defaults 0 and 1 show up.
    const Case cases[] = {
        {node_->FindProperty("Lcl Rotation"), "R", kAnimCurveNodeRotation, {"X", "Y", "Z"}, 0, 0.0},
        {node_->FindProperty("Lcl Scaling"), "S", kAnimCurveNodeScaling, {"X", "Y", "Z"}, 2, 1.0},
        {quaternion, "Q", kAnimCurveNodeQuaternion, {"X", "Y", "Z", "W"}, 0, 0.0},
        {intensity, "Intensity", kAnimCurveNodeNoTRS, {"Intensity"}, 0, 75.0},
        {uv, "UV", kAnimCurveNodeNoTRS, {"X", "Y"}, 1, 8.0},
        {matrix, "M", kAnimCurveNodeNoTRS,
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}, 6, 6.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(c.property, scene_);
        ASSERT_NE(cn, nullptr);
        EXPECT_STREQ(cn->Name(), c.name);
        EXPECT_EQ(cn->GetTRSKind(), c.kind);
        EXPECT_EQ(ChannelNames(*cn), c.channels);
        EXPECT_EQ(cn->GetComponentCount(), static_cast<int32_t>(c.channels.size()));
        EXPECT_DOUBLE_EQ(cn->GetChannel(c.probe).GetDouble(), c.value);
    }
    // One channel keeps the property's own data type.
    FbxAnimCurveNode* single = FbxAnimCurveNode::CreateTypedCurveNode(intensity, scene_);
    EXPECT_TRUE(single->GetChannel(0).GetDataType() == FbxBuiltinDataType(FbxDataTypeIndex::Intensity));

    // Without a valid property there is no layout to take, and without a container nowhere to
    // create the node; both give null.
    EXPECT_EQ(FbxAnimCurveNode::CreateTypedCurveNode(FbxPropertyRef(), scene_), nullptr);
    EXPECT_EQ(FbxAnimCurveNode::CreateTypedCurveNode(intensity, nullptr), nullptr);
}

TEST_F(AnimCurveNodeTest, FindChildMatchesWholeNames)
{
    FbxAnimCurveNode* r = Plain("R");
    FbxAnimCurveNode* t = Plain("T");
    FbxAnimCurveNode* tail = Plain("Tail");
    FbxAnimCurveNode* deep = Plain("Deep");
    FbxAnimCurveNode* inner = Composite("inner", {deep});
    // Tail is linked before T and Deep sits one level down, so the cases below can tell whole
    // names from prefixes and show that the search descends.
    FbxAnimCurveNode* top = Composite("top", {r, tail, inner, t});

    struct Case {
        FbxAnimCurveNode* node;
        const char* name;
        FbxAnimCurveNode* expected;
    };
    // A long transform name such as "Lcl Rotation" stands for the short name R. The search tests
    // the node itself as well as its descendants, and an empty or null name matches nothing.
    const Case cases[] = {
        {r, "Lcl Rotation", r},
        {r, "R", r},
        {top, "Lcl Rotation", r},
        {top, "R", r},
        {top, "T", t},                // not "Tail", which comes first
        {top, "Lcl Translation", t},
        {top, "Tail", tail},
        {top, "Ta", nullptr},         // a prefix of a name is no match
        {top, "Deep", deep},
        {top, "top", top},
        {top, "to", nullptr},
        {top, "topmost", nullptr},    // nor is a longer name starting with the node's own
        {t, "Tail", nullptr},
        {top, "", nullptr},
        {top, nullptr, nullptr},
        {top, "Lcl Scaling", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(c.node->FindChild(c.name), c.expected);
    }
    EXPECT_TRUE(top->IsComposite());
    EXPECT_FALSE(r->IsComposite());
    // Only direct children are counted: r, tail, inner and t, but not deep.
    EXPECT_EQ(top->GetChildCount(), 4);

    // Connections that loop back (a file can say anything) end the walks instead of recursing.
    ASSERT_TRUE(inner->RootProperty().LinkSource(top));
    EXPECT_EQ(deep->FindChild("Deep"), deep);
    // T is a child of top alone, so inner reaches it only through the link back. The walk must
    // follow that link once and still end.
    EXPECT_EQ(inner->FindChild("T"), t);
    EXPECT_EQ(top->FindChild("missing"), nullptr);
    EXPECT_FALSE(top->IsAnimated(true));
    FbxTimeRange span(FbxTimeValue::Infinite(), FbxTimeValue::MinusInfinite());
    // The nodes in the loop have no curves, so there is no interval to report.
    EXPECT_FALSE(inner->GetAnimationInterval(span));
    // Takes the loop out again, so that teardown meets a plain tree.
    inner->RootProperty().UnlinkSource(top);
}

TEST_F(AnimCurveNodeTest, ChannelQueriesAndValues)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Lcl Translation"), scene_);
    ASSERT_NE(cn, nullptr);
    struct IndexCase {
        const char* name;
        int32_t index;
    };
    // Names are matched by case. An unknown name gives -1, but an empty or null one gives 0, the
    // first channel.
    for (const IndexCase& c : {IndexCase{"X", 0}, {"Z", 2}, {"W", -1}, {"x", -1}, {"", 0}, {nullptr, 0}}) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(cn->GetChannelIndex(c.name), c.index);
    }
    // The lookups differ on bad input: a negative index gives the first channel here, while
    // GetChannelName returns an empty string for it. Likewise GetChannelByName takes null as the
    // first channel but finds nothing for an empty name, unlike GetChannelIndex.
    EXPECT_EQ(cn->GetChannel(-3), cn->GetChannel(0));
    EXPECT_FALSE(cn->GetChannel(3).IsValid());
    EXPECT_EQ(cn->GetChannelByName(nullptr), cn->GetChannel(0));
    EXPECT_FALSE(cn->GetChannelByName("").IsValid());
    EXPECT_STREQ(cn->GetChannelName(-1).CStr(), "");
    EXPECT_STREQ(cn->GetChannelName(3).CStr(), "");

    EXPECT_TRUE(cn->SetChannelValue(1, 2.5));
    // True means that the channel exists, not that its value changed.
    EXPECT_TRUE(cn->SetChannelValue(1, 2.5)); // unchanged value
    EXPECT_FALSE(cn->SetChannelValue(3, 1.0));
    EXPECT_EQ(cn->GetChannelValue(1, 0.0f), 2.5f);
    EXPECT_EQ(cn->GetChannelValue(7, -9.0f), -9.0f);
    EXPECT_EQ(cn->GetChannelValueByName("nope", -9.0f), -9.0f);

    // Extra channels added by hand go with a trim.
    FbxPropertyRef extra = FbxPropertyRef::Create(cn->ChannelsProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number), "extra");
    ASSERT_TRUE(extra.IsValid());
    EXPECT_EQ(cn->GetChannelCount(), 4);
    // Trimming cuts the channels back to the node's component count, which stayed at 3 when the
    // fourth was added by hand.
    cn->TrimChannels();
    EXPECT_EQ(ChannelNames(*cn), (std::vector<std::string>{"X", "Y", "Z"}));

    double v[3] = {-1, -1, -1};
    // The count passed has to match the three channels. On a refusal the buffer is left alone,
    // which the -1 entries show.
    EXPECT_FALSE(cn->Evaluate(v, 2, FbxTimeValue(0)));
    EXPECT_EQ(v[0], -1.0);
    EXPECT_FALSE(cn->Evaluate(nullptr, 3, FbxTimeValue(0)));
}

TEST_F(AnimCurveNodeTest, ConnectingAndDisconnectingCurves)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Lcl Scaling"), scene_);
    ASSERT_NE(cn, nullptr);
    // Each curve has one key with its own value, so the evaluated Y tells which of them is in use:
    // 1 for a, 2 for b, 3 for c.
    FbxAnimCurve* a = Curve({{0.0, 1.0f}});
    FbxAnimCurve* b = Curve({{0.0, 2.0f}});
    FbxAnimCurve* c = Curve({{0.0, 3.0f}});

    enum Op { Connect, Prepend, ConnectByName, Disconnect };
    // One operation with the state expected after it. The steps run in order on the same node, so
    // each starts from the curves its predecessor left, and inserting or moving one changes what
    // the later ones must expect.
    struct Step {
        const char* what;
        Op op;
        FbxAnimCurve* curve;
        int32_t channel;
        const char* channelName;
        bool result;
        std::vector<FbxAnimCurve*> curvesOfY; // afterwards
        double evaluatedY;
    };
    // The first curve in a channel's list is the one evaluated. Appending b leaves Y at 1, putting
    // c in front makes it 3, and removing c brings back a's 1. Connecting by name adds at the end,
    // so a still leads until it is disconnected and b's 2 takes over. Refused operations leave the
    // list as it was.
    const Step steps[] = {
        {"append a", Connect, a, 1, nullptr, true, {a}, 1.0},
        {"append b: a stays first", Connect, b, 1, nullptr, true, {a, b}, 1.0},
        {"prepend c: c animates", Prepend, c, 1, nullptr, true, {c, a, b}, 3.0},
        {"null curve", Connect, nullptr, 1, nullptr, false, {c, a, b}, 3.0},
        {"missing channel", Connect, a, 5, nullptr, false, {c, a, b}, 3.0},
        {"negative channel", Connect, a, -1, nullptr, false, {c, a, b}, 3.0},
        {"missing name", ConnectByName, a, 0, "Q", false, {c, a, b}, 3.0},
        {"disconnect c", Disconnect, c, 1, nullptr, true, {a, b}, 1.0},
        {"disconnect past the channels", Disconnect, a, 3, nullptr, false, {a, b}, 1.0},
        {"disconnect null", Disconnect, nullptr, 1, nullptr, false, {a, b}, 1.0},
        {"prepend by name", ConnectByName, c, 0, "Y", true, {a, b, c}, 1.0},
        {"disconnect a and b", Disconnect, a, 1, nullptr, true, {b, c}, 2.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        bool result = false;
        switch (s.op) {
        case Connect: result = cn->ConnectToChannel(s.curve, s.channel); break;
        case Prepend: result = cn->ConnectToChannel(s.curve, s.channel, true); break;
        case ConnectByName: result = cn->ConnectToChannelByName(s.curve, s.channelName); break;
        case Disconnect: result = cn->DisconnectFromChannel(s.curve, s.channel); break;
        }
        EXPECT_EQ(result, s.result);
        std::vector<FbxAnimCurve*> curves;
        for (int32_t i = 0; i < cn->GetCurveCount(1); ++i)
            curves.push_back(cn->GetCurve(1, i));
        EXPECT_EQ(curves, s.curvesOfY);
        // The index just past the last curve gives null, so a caller may also walk the list until
        // null.
        EXPECT_EQ(cn->GetCurve(1, cn->GetCurveCount(1)), nullptr);
        double v[3] = {};
        cn->EvaluateChannels(v, FbxTimeValue(0));
        EXPECT_DOUBLE_EQ(v[1], s.evaluatedY);
        // X never gets a curve, so it keeps its static value through every step.
        EXPECT_DOUBLE_EQ(v[0], 1.0); // the static scale
    }
}

TEST_F(AnimCurveNodeTest, CreateCurveLinksANewCurveWithTheChannelDefault)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Lcl Translation"), scene_);
    ASSERT_NE(cn, nullptr);
    // Set before the curve is made, because the new curve takes its default value from the
    // channel.
    cn->SetChannelValue(2, 4.5);
    FbxAnimCurve* curve = cn->CreateCurve("T", 2);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(cn->GetCurve(2), curve);
    EXPECT_EQ(curve->GetKFCurve()->GetDefaultValue(), 4.5f);
    EXPECT_EQ(curve->GetScene(), scene_);

    // The long transform name is accepted for the node named T, as in FindChild.
    FbxAnimCurve* byName = cn->CreateCurveByChannelName("Lcl Translation", "Y");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(cn->GetCurve(1), byName);

    // The first argument has to name the curve node, so an empty, null or different name fails. So
    // does a channel that does not exist, whether given by index or by name.
    EXPECT_EQ(cn->CreateCurve("", 0), nullptr);
    EXPECT_EQ(cn->CreateCurve(nullptr, 0), nullptr);
    EXPECT_EQ(cn->CreateCurve("R", 0), nullptr);
    EXPECT_EQ(cn->CreateCurve("T", 3), nullptr);
    EXPECT_EQ(cn->CreateCurveByChannelName("T", "W"), nullptr);

    // A node outside any scene makes no curve.
    FbxAnimCurveNode* loose = FbxAnimCurveNode::Create(manager_, "T");
    // The node gets a valid channel and is asked for by its right name, which leaves the absent
    // scene as the only ground for refusal.
    FbxPropertyRef::Create(loose->ChannelsProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number), "X");
    EXPECT_EQ(loose->CreateCurve("T", 0), nullptr);
    // This node belongs to the manager and not to the scene, so the fixture's teardown does not
    // cover it.
    loose->Dispose();
}

TEST_F(AnimCurveNodeTest, AnimatedAndIntervalLookIntoChildrenOnRequest)
{
    FbxAnimCurveNode* keyed = Plain("keyed");
    // A node created without a property has no channels, so the two the test connects curves to
    // are added by hand.
    FbxPropertyRef::Create(keyed->ChannelsProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number), "X");
    FbxPropertyRef::Create(keyed->ChannelsProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number), "Y");
    FbxAnimCurveNode* top = Composite("top", {keyed});

    EXPECT_FALSE(top->IsAnimated(true));
    // One key: animated, but no interval.
    FbxAnimCurve* one = Curve({{1.0, 1.0f}});
    keyed->ConnectToChannel(one, 0);
    EXPECT_TRUE(top->IsAnimated(true));
    // Without the flag only the node's own channels are looked at, and top has none.
    EXPECT_FALSE(top->IsAnimated(false));
    FbxTimeRange span(FbxTimeValue::Infinite(), FbxTimeValue::MinusInfinite());
    EXPECT_FALSE(top->GetAnimationInterval(span));

    // Only the first curve of a channel counts.
    FbxAnimCurve* later = Curve({{-3.0, 1.0f}, {9.0, 2.0f}});
    keyed->ConnectToChannel(later, 0);
    // The added curve has two keys, but it comes second on channel 0, so the channel still counts
    // as having one key and yields no interval.
    EXPECT_FALSE(top->GetAnimationInterval(span));
    keyed->ConnectToChannel(Curve({{2.0, 0.0f}, {5.0, 1.0f}}), 1);
    ASSERT_TRUE(top->GetAnimationInterval(span));
    // Channel 1 alone sets the interval. The single key on channel 0 at one second does not pull
    // the start forward from 2 to 1.
    EXPECT_EQ(span.start.Get(), Sec(2.0));
    EXPECT_EQ(span.stop.Get(), Sec(5.0));
}

TEST_F(AnimCurveNodeTest, QuaternionInterpolationEvaluatesThroughTheMirror)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Lcl Rotation"), scene_);
    ASSERT_NE(cn, nullptr);
    // Y gets no curve, so this shows that static values reach the mirror as well.
    cn->SetChannelValue(1, 20.0);
    FbxAnimCurve* x = Curve({{0.0, 0.0f}, {1.0, 90.0f}});
    cn->ConnectToChannel(x, 0);

    // An unsupported mode is refused and the earlier one stays.
    EXPECT_FALSE(cn->SetQuaternionInterpolate(5));
    EXPECT_EQ(cn->GetQuaternionInterpolate(), 0);
    // Nothing has needed the mirror so far; the first evaluation with a quaternion mode set builds
    // it.
    EXPECT_EQ(cn->GetLegacyCurveNode(), nullptr);
    ASSERT_TRUE(cn->SetQuaternionInterpolate(3));

    double v[3] = {};
    cn->EvaluateChannels(v, FbxTimeValue(Sec(1.0)));
    CurveNode* mirror = cn->GetLegacyCurveNode();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetRotationInterpolationMode(), 3);
    ASSERT_EQ(mirror->GetChildCount(), 3);
    EXPECT_EQ(mirror->GetChild(0)->GetCurve(), x->GetKFCurve()); // shared, not copied
    // One second falls on X's last key, so the result must be the key's angle and the static
    // values, whatever path the rotation takes between keys.
    EXPECT_NEAR(v[0], 90.0, 1e-6);
    EXPECT_NEAR(v[1], 20.0, 1e-6);
    EXPECT_NEAR(v[2], 0.0, 1e-6);

    // Destroying a curve the mirror shares leaves the mirror without it, not with a dead one.
    x->Dispose();
    // The same mirror is read again after this call, so it must stay in place and only drop its
    // reference to the destroyed curve.
    cn->EvaluateChannels(v, FbxTimeValue(Sec(1.0)));
    EXPECT_EQ(mirror->GetChild(0)->GetCurve(), nullptr);

    // Releasing the mirror leaves the animation curves with their keys.
    FbxAnimCurve* z = Curve({{0.0, 5.0f}, {1.0, 6.0f}});
    cn->ConnectToChannel(z, 2);
    // z was connected after the mirror was built. This call brings the mirror up to date, as the
    // next check shows.
    ASSERT_NE(cn->AcquireLegacyCurveNode(true), nullptr);
    EXPECT_EQ(cn->GetLegacyCurveNode()->GetChild(2)->GetCurve(), z->GetKFCurve());
    cn->ReleaseLegacyCurveNode();
    EXPECT_EQ(cn->GetLegacyCurveNode(), nullptr);
    // Releasing must only detach the shared key data, because the animation curve still owns it.
    ASSERT_NE(z->GetKFCurve(), nullptr);
    EXPECT_EQ(z->KeyGetCount(), 2);
    EXPECT_EQ(z->KeyGetValue(1), 6.0f);
}

TEST_F(AnimCurveNodeTest, MirrorOwnsOnlyTheCurvesItMade)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Lcl Translation"), scene_);
    ASSERT_NE(cn, nullptr);
    cn->SetChannelValue(0, 3.0);
    FbxAnimCurve* y = Curve({{0.0, 1.0f}, {1.0, 2.0f}});
    // Only Y has a curve, so the mirror shares that one and has to make its own for X and Z.
    cn->ConnectToChannel(y, 1);
    CurveNode* mirror = cn->AcquireLegacyCurveNode();
    ASSERT_NE(mirror, nullptr);
    EXPECT_STREQ(mirror->GetTypeName(), "Translation");
    ASSERT_EQ(mirror->GetChildCount(), 3);
    KFCurve* made = mirror->GetChild(0)->GetCurve();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, y->GetKFCurve());
    // The made curve has no source curve and takes the channel's static value as its default.
    EXPECT_EQ(made->GetDefaultValue(), 3.0f);
    EXPECT_EQ(mirror->GetChild(1)->GetCurve(), y->GetKFCurve());

    // A made curve that an animation curve takes over is no longer the mirror's to delete.
    made->KeyAdd(Sec(1.0), KeyOf(Sec(1.0), 7.0f));
    FbxAnimCurveKFCurve* taker = FbxAnimCurveKFCurve::Create(scene_, "taker");
    // Has to come before the release, which deletes the curves still flagged as made by the
    // mirror. Without it, taker would be left holding a deleted curve.
    cn->ClearCurveOwnedFlag(0);
    taker->SetKFCurve(made);
    cn->ReleaseLegacyCurveNode();
    EXPECT_EQ(taker->KeyGetCount(), 1);
    EXPECT_EQ(y->KeyGetCount(), 2);

    // Channel values come back from the curves' defaults.
    y->GetKFCurve()->SetDefaultValue(-4.0f);
    cn->SyncChannelValuesFromCurves();
    EXPECT_DOUBLE_EQ(cn->GetChannel(1).GetDouble(), -4.0);

    // A node destroyed with its mirror in place gives the shared curves back first.
    cn->AcquireLegacyCurveNode();
    cn->Dispose();
    EXPECT_EQ(y->KeyGetCount(), 2);
}

TEST_F(AnimCurveNodeTest, CopyTakesCountValuesAndModeOnly)
{
    FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty("Lcl Rotation"), scene_);
    ASSERT_NE(cn, nullptr);
    cn->SetQuaternionInterpolate(2);
    FbxAnimCurveNode* other = Plain("other");
    // The other node has no channels, yet its component count becomes 3: the count is stored on
    // its own and copied without the channels. The transform kind is not copied.
    other->Copy(*cn);
    EXPECT_EQ(other->GetComponentCount(), 3);
    EXPECT_EQ(other->GetQuaternionInterpolate(), 2);
    EXPECT_EQ(other->GetTRSKind(), kAnimCurveNodeNoTRS);

    FbxObject* stranger = FbxObject::CreateInContainer(scene_, "stranger");
    other->SetQuaternionInterpolate(0);
    // An object that is not a curve node has nothing to copy, so the mode stays as set.
    other->Copy(*stranger);
    EXPECT_EQ(other->GetQuaternionInterpolate(), 0);

    FbxAnimCurveNode* kinded = Plain("k");
    kinded->SetTRSKindFromProperty(node_->FindProperty("Lcl Scaling"));
    EXPECT_EQ(kinded->GetTRSKind(), kAnimCurveNodeScaling);
    // The kind is worked out anew on each call, so a property other than translation, rotation or
    // scaling resets it.
    kinded->SetTRSKindFromProperty(node_->FindProperty("Visibility"));
    EXPECT_EQ(kinded->GetTRSKind(), kAnimCurveNodeNoTRS);
}

TEST_F(AnimCurveNodeTest, CollectCurvesOfStackAndObject)
{
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    // Collecting walks from the stack to its layers, their curve nodes and the curves on the
    // channels, so each of these links is needed.
    stack->RootProperty().LinkSource(layer);

    FbxPropertyRef translation = node_->FindProperty("Lcl Translation");
    FbxAnimCurveNode* t = FbxAnimCurveNode::CreateTypedCurveNode(translation, scene_);
    translation.LinkSource(t);
    // The curve node is linked twice: to the property it animates and to the layer that makes it
    // part of the stack.
    layer->RootProperty().LinkSource(t);
    FbxAnimCurve* tx = Curve({{0.0, 1.0f}});
    FbxAnimCurve* tz = Curve({{0.0, 1.0f}});
    t->ConnectToChannel(tx, 0);
    t->ConnectToChannel(tz, 2);

    // A curve node of another layer is not collected.
    FbxPropertyRef rotation = node_->FindProperty("Lcl Rotation");
    // This node is linked to its property but to no layer of the stack, so its curve must not show
    // up.
    FbxAnimCurveNode* r = FbxAnimCurveNode::CreateTypedCurveNode(rotation, scene_);
    rotation.LinkSource(r);
    r->ConnectToChannel(Curve({{0.0, 1.0f}}), 0);

    FbxDynArray<FbxAnimCurve*> curves;
    // The leftover entry shows that collecting empties the array first: the count below is 2, not
    // 3.
    curves.Add(nullptr);
    CollectAnimCurvesOfStack(stack, curves);
    ASSERT_EQ(curves.GetCount(), 2);
    EXPECT_EQ(curves[0], tx);
    EXPECT_EQ(curves[1], tz);

    // Starts from the object's properties and keeps only curve nodes of the given stack, so r's
    // curve is left out. The array is refilled and not appended to, or the count would be 4.
    CollectAnimCurvesOfObject(node_, stack, curves);
    ASSERT_EQ(curves.GetCount(), 2);
    EXPECT_EQ(curves[0], tx);

    CollectAnimCurvesOfStack(nullptr, curves);
    // A null stack returns before the array is cleared, so the previous result remains.
    EXPECT_EQ(curves.GetCount(), 2);
    curves.ArrayFree();
}

} // namespace
