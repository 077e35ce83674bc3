/*
 * Exercises property handles, each a table paired with an id, from typed reads and writes down to
 * links and destruction. The first fixture works on a template table and an instance of it without
 * owners, so values, names, limits and copies are tested without notices. The second puts the
 * tables inside objects that record and can refuse what they are told, which shows the order of
 * requests and follow-ups. Both fixtures fill global data type slots and use the shared name pool,
 * so what SetUp creates is given back in TearDown, the pool last.
 */
#include "object/property_ref.h"

#include "foundation/text.h"
#include "object/connection_point.h"
#include "object/object.h"
#include "object/object_filter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using VT = FbxValueType;
using DT = FbxDataTypeIndex;
using F = FbxPropertyFlags;

// Properties on bare tables (no owner): a class template and an instance of it.
class PropertyRefTest : public ::testing::Test {
protected:
    // Builds the parts in order of use: the pool, the built-in types, the template's root, then
    // the instance's root, which is made from the template's core.
    void SetUp() override
    {
        FbxPropertyNamePool::Create();
        // The type slots are global rather than members of the fixture; TearDown releases the same
        // range, and the next SetUp fills it again.
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
            FbxBuiltinDataType(static_cast<DT>(i)) =
                FbxPropertyType::CreateBase(FbxBuiltinDataTypeTable[i].name, FbxBuiltinDataTypeTable[i].code);
        root = FbxPropertyRef(FbxPropertyRefCore::CreateTable());
        instanceRoot = FbxPropertyRef(FbxPropertyRefCore::CreateInstance(root.GetCore()));
    }
    void TearDown() override
    {
        // The instance goes before its template. The other order would first make the instance
        // take over the template's definitions, work that is of no use here.
        instanceRoot.Destroy();
        root.Destroy();
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
            FbxBuiltinDataType(static_cast<DT>(i)).Release();
        FbxObjectFilter::DestroyCache();
        FbxPropertyNamePool::Destroy();
    }
    static const FbxPropertyType& Type(DT i) { return FbxBuiltinDataType(i); }
    FbxPropertyRef Make(DT type, const char* name) { return FbxPropertyRef::Create(root, Type(type), name); }
    // A property has the same id in the template and in its instances, so pairing the instance's
    // table with p's id gives the same property as the instance sees it.
    FbxPropertyRef InInstance(const FbxPropertyRef& p) { return FbxPropertyRef(instanceRoot.GetTable(), p.GetId()); }

    FbxPropertyRef root;
    FbxPropertyRef instanceRoot;
};

TEST_F(PropertyRefTest, TypedValuesThroughTheInstance)
{
    FbxPropertyRef v = Make(DT::Visibility, "Visibility");
    FbxPropertyRef t = Make(DT::LclTranslation, "Lcl Translation");
    FbxPropertyRef s = Make(DT::KString, "Name");
    FbxPropertyRef b = Make(DT::Bool, "Show");
    EXPECT_TRUE(v.SetDouble(1.0));
    EXPECT_TRUE(t.SetVector3(FbxDouble3{{1, 2, 3}}));
    FbxPropertyRef vi = InInstance(v), ti = InInstance(t);
    EXPECT_EQ(vi.GetDouble(), 1.0);
    // Reads convert from the stored code: the number 1.0 comes back as the integer 1.
    EXPECT_EQ(vi.GetInteger(), 1);
    EXPECT_EQ(ti.GetVector3(), (FbxDouble3{{1, 2, 3}}));
    // Equal to the template: not written, no override.
    EXPECT_FALSE(vi.SetDouble(1.0));
    EXPECT_FALSE(vi.IsValueOverridden());
    EXPECT_TRUE(vi.SetDouble(0.5));
    EXPECT_TRUE(vi.IsValueOverridden());
    // The 0.5 was stored in the instance alone; the template keeps its 1.0.
    EXPECT_EQ(v.GetDouble(), 1.0);
    EXPECT_TRUE(vi.SetDouble(1.0)); // back to the template's value: inheritance restored
    EXPECT_FALSE(vi.IsValueOverridden());
    EXPECT_TRUE(InInstance(s).SetString("abc"));
    EXPECT_STREQ(InInstance(s).GetString().CStr(), "abc");
    EXPECT_STREQ(s.GetString().CStr(), "");
    // The typed wrapper is built from a plain handle and writes to the instance, so the template's
    // flag stays false below.
    FbxPropertyT<bool> typed(InInstance(b));
    EXPECT_TRUE(typed.Set(true));
    EXPECT_TRUE(typed.Get());
    EXPECT_FALSE(b.GetBool());
}

TEST_F(PropertyRefTest, NumberTextIgnoresTheProcessLocale)
{
    FbxPropertyRef s = Make(DT::KString, "Text");
    FbxPropertyRef n = Make(DT::Number, "Number");
    // A null locale name asks for the current setting without changing it. The text returned may
    // be overwritten by later setlocale calls, hence the copy in a string.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    bool comma = false;
    // Once one name is accepted, the short-circuit stops further setlocale calls, so that comma
    // locale stays active for the checks below.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        comma = comma || std::setlocale(LC_NUMERIC, name) != nullptr;
    // The number is stored as text with six decimals. Formatting that followed the locale would
    // give "2,500000" here.
    EXPECT_TRUE(s.SetDouble(2.5));
    EXPECT_STREQ(s.GetString().CStr(), "2.500000");
    // The reverse direction: a parser that followed a comma locale would stop at the point and
    // read 0.
    EXPECT_TRUE(n.SetString("0.25"));
    EXPECT_EQ(n.GetDouble(), 0.25);
    // The locale belongs to the whole process, so it is restored before the skip below, which
    // returns from the test.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed; checked under the C locale only";
}

TEST_F(PropertyRefTest, NamesAndHierarchy)
{
    FbxPropertyRef a = Make(DT::Compound, "A");
    FbxPropertyRef b = FbxPropertyRef::Create(a, Type(DT::Compound), "B");
    FbxPropertyRef c = FbxPropertyRef::Create(b, Type(DT::Number), "C", "Label C");
    // The path starts below the root, whose name is not part of it.
    EXPECT_STREQ(c.GetHierarchicalName().CStr(), "A|B|C");
    EXPECT_STREQ(a.GetHierarchicalName().CStr(), "A");
    EXPECT_EQ(root.FindHierarchical("A|B|C"), c);
    // The ids are compared, not the handles, because this handle refers to the instance's table
    // and c to the template's.
    EXPECT_EQ(instanceRoot.FindHierarchical("a|b|c", false).GetId(), c.GetId());
    EXPECT_STREQ(c.GetLabel().CStr(), "Label C");
    // With true, a property without a label answers with its name; with false, the missing label
    // shows as an empty text.
    EXPECT_STREQ(b.GetLabel(true).CStr(), "B");
    EXPECT_STREQ(b.GetLabel(false).CStr(), "");
    EXPECT_EQ(c.GetParent(), b);
    EXPECT_TRUE(c.IsDescendantOf(a));
    EXPECT_FALSE(FbxPropertyRef().GetParent().IsValid());
    // Reuse returns the existing child whatever its type.
    bool found = false;
    FbxPropertyRef again = FbxPropertyRef::Create(a, Type(DT::KString), "B", nullptr, true, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(again, b);
    // With reuse off, a second child named "B" is made beside the first, and found is set back to
    // false.
    FbxPropertyRef fresh = FbxPropertyRef::Create(a, Type(DT::KString), "B", nullptr, false, &found);
    EXPECT_FALSE(found);
    EXPECT_NE(fresh, b);
    EXPECT_EQ(c.GetDataType(), Type(DT::Number));
}

TEST_F(PropertyRefTest, LimitsAreRefusedForTheCodesThatCannotHaveThem)
{
    // One data type and whether it accepts limits. The flag also serves as the expected result of
    // SetMinLimit and HasMinLimit.
    struct Case {
        DT type;
        bool limitable;
    };
    const Case cases[] = {
        {DT::Number, true},  {DT::Integer, true}, {DT::Bool, true},     {DT::Vector, true},
        {DT::Enum, true},    {DT::Vector4, false}, {DT::Matrix, false}, {DT::KString, false},
        {DT::Time, false},   {DT::Reference, false}, {DT::Blob, false}, {DT::Distance, false},
        {DT::DateTime, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each property a name of its own: P0, P1 and so on.
        FbxPropertyRef p = Make(c.type, ("P" + std::to_string(n++)).c_str());
        EXPECT_EQ(p.HasLimitableType(), c.limitable) << Type(c.type).GetName();
        EXPECT_EQ(p.SetMinLimit(-1.0), c.limitable) << Type(c.type).GetName();
        // A refused limit must leave no trace, so this follows the same flag as the call above.
        EXPECT_EQ(p.HasMinLimit(), c.limitable);
    }
    FbxPropertyRef number = Make(DT::Number, "N");
    EXPECT_TRUE(number.SetLimits(-2.0, 3.5));
    EXPECT_EQ(number.GetMinLimit(), -2.0);
    EXPECT_EQ(number.GetMaxLimit(), 3.5);
    EXPECT_EQ(InInstance(number).GetMaxLimit(), 3.5); // definitions are shared
    FbxPropertyRef matrix = Make(DT::Matrix, "M");
    EXPECT_FALSE(matrix.SetLimits(0.0, 1.0));
    EXPECT_FALSE(matrix.HasMaxLimit());
    // The refused 1.0 was not kept; without a limit the answer is 0.0.
    EXPECT_EQ(matrix.GetMaxLimit(), 0.0);
}

TEST_F(PropertyRefTest, CopiesAndComparisons)
{
    FbxPropertyRef i = Make(DT::Integer, "I");
    FbxPropertyRef n = Make(DT::Number, "N");
    FbxPropertyRef n2 = Make(DT::Number, "N2");
    i.SetInteger(7);
    n.SetDouble(7.0);
    EXPECT_FALSE(n.CopyValue(i)); // different base codes
    EXPECT_EQ(n.GetDouble(), 7.0);
    // The integer 7 is read as the number 7.0 and matches, although copying between the two was
    // refused.
    EXPECT_TRUE(n.IsValueEqual(i)); // read with this property's type
    EXPECT_TRUE(n2.CopyValue(n));
    EXPECT_EQ(n2.GetDouble(), 7.0);
    // Two references do not compare equal, even when neither was ever set.
    EXPECT_FALSE(Make(DT::Reference, "R").IsValueEqual(Make(DT::Reference, "R2")));

    // A shape copy: type, label, limits, the low flag bits and the enum texts; not the value.
    FbxPropertyRef e = FbxPropertyRef::Create(root, Type(DT::Enum), "Mode", "Mode label");
    e.AddEnumValue("a");
    e.AddEnumValue("b");
    e.SetLimits(0, 1);
    // Three flags are set, but the copy below shows two: FlagUIHidden lies outside the bits that a
    // shape copy takes along.
    e.ModifyFlag(F::FlagAnimatable | F::FlagNotSaved | F::FlagUIHidden, true);
    e.SetInteger(1);
    FbxPropertyRef holder = Make(DT::Compound, "Holder");
    FbxPropertyRef copy = FbxPropertyRef::CreateCopyOf(holder, e, false);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_NE(copy, e);
    EXPECT_STREQ(copy.GetNameCStr(), "Mode");
    EXPECT_STREQ(copy.GetLabel().CStr(), "Mode label");
    EXPECT_EQ(copy.GetEnumCount(), 2);
    EXPECT_STREQ(copy.GetEnumValue(1), "b");
    EXPECT_EQ(copy.GetMaxLimit(), 1.0);
    EXPECT_EQ(copy.GetFlags(), F::FlagAnimatable | F::FlagNotSaved);
    // The source holds 1; the copy starts from 0 because values stay behind.
    EXPECT_EQ(copy.GetInteger(), 0);
    // With reuse on, the "Mode" already under holder is returned and no second copy is made.
    EXPECT_EQ(FbxPropertyRef::CreateCopyOf(holder, e, true), copy);
}

TEST_F(PropertyRefTest, PropertyConnectionsAndDestruction)
{
    FbxPropertyRef out = Make(DT::Number, "Out");
    FbxPropertyRef in = Make(DT::Number, "In");
    FbxPropertyRef in2 = Make(DT::Number, "In2");
    EXPECT_TRUE(in.LinkSourceProperty(out));
    // The same kind of link made from the source's side. Destinations keep the order of linking,
    // so in has index 0 and in2 index 1.
    EXPECT_TRUE(out.LinkDestinationProperty(in2));
    EXPECT_TRUE(in.IsLinkedSourceProperty(out));
    EXPECT_TRUE(out.IsLinkedDestinationProperty(in2));
    EXPECT_EQ(out.DestinationPropertyCount(), 2);
    EXPECT_EQ(out.DestinationPropertyAt(1), in2);
    EXPECT_EQ(out.DestinationPropertyByName("In2"), in2);
    EXPECT_EQ(in.SourcePropertyAt(0), out);
    EXPECT_EQ(in.SourceObjectCountUnfiltered(), 0);
    // A property link is stored with type 0x6, the value that the table tests pass to Connect
    // themselves.
    EXPECT_EQ(in.GetTable()->OwnConnectionPoint(in.GetId())->SourceTypeAt(0), 0x6);
    // Destroying a property unlinks it everywhere.
    FbxPropertyRef doomed = out;
    // Destroying through this copy removes the property itself; out still holds the old table and
    // id and becomes the stale handle read below.
    EXPECT_TRUE(doomed.Destroy());
    EXPECT_FALSE(doomed.IsValid());
    EXPECT_EQ(in.SourcePropertyCount(), 0);
    EXPECT_EQ(in2.SourcePropertyCount(), 0);
    EXPECT_FALSE(out.GetDouble() != 0.0); // a stale handle reads the neutral value
}

TEST_F(PropertyRefTest, InvalidHandlesGiveNeutralAnswers)
{
    FbxPropertyRef none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetDouble(), 0.0);
    EXPECT_FALSE(none.SetDouble(1.0));
    EXPECT_STREQ(none.GetNameCStr(), "");
    EXPECT_FALSE(none.FindChild("x").IsValid());
    EXPECT_EQ(none.GetEnumCount(), 0);
    EXPECT_FALSE(none.ModifyFlag(F::FlagHidden, true));
    // Nothing is overridden without a property, so inheriting is the neutral answer.
    EXPECT_EQ(none.GetFlagInheritType(F::FlagHidden), FbxInheritInherit);
    EXPECT_TRUE(none.IsDefaultValue());
    // One valid end is not enough: root exists, but the link is refused because none does not.
    EXPECT_FALSE(none.LinkSourceProperty(root));
    EXPECT_FALSE(none.Destroy());
}

} // namespace

namespace {

// An owner that records its notices and refuses what it is told to.
class ListeningObject : public FbxObject {
public:
    // Gives the object a table of its own and makes itself the table's owner, which is how a
    // property finds whom to notify. The flag is needed as well: property notices stop when it is
    // cleared, as a test below shows.
    ListeningObject(const char* name) : FbxObject(nullptr, name)
    {
        RootPropertyRef() = FbxPropertyRef(FbxPropertyRefCore::CreateTable());
        RootPropertyRef().GetCore().SetOwner(this);
        SetFlags(FbxObjectFlagListensToProperties, true);
    }
    // The table made in the constructor is destroyed here, while the recording strings still
    // exist; members are destroyed after this body has run.
    ~ListeningObject() override { RootPropertyRef().Destroy(); }

    // Appends the kind as a digit, so the string shows which notices came and in what order. A
    // refused kind is recorded too, before the answer false is returned.
    bool PropertyNotify(int32_t kind, const FbxPropertyRef&) override
    {
        propertyKinds += std::to_string(kind);
        return kind != refuseProperty;
    }
    // Records first, then refuses in two cases: a connect request while refuseConnect is set, and
    // a disconnect request whose source belongs to refuseDisconnect. The null test on
    // refuseDisconnect matters, since a source without an owner would otherwise match it. Other
    // kinds are accepted.
    bool ConnectNotify(const FbxConnectEvent& event) override
    {
        connectKinds += std::to_string(event.kind);
        return !(event.kind == FbxConnectEvent::ConnectRequest && refuseConnect) &&
               !(event.kind == FbxConnectEvent::DisconnectRequest && refuseDisconnect &&
                 event.source->GetOwner() == refuseDisconnect);
    }

    std::string propertyKinds;
    std::string connectKinds;
    // No notice kind has the value -1, so nothing is refused by default.
    int32_t refuseProperty = -1;
    bool refuseConnect = false;
    FbxObject* refuseDisconnect = nullptr;
};

// Needs the Number type alone, so one slot is filled and released instead of the full range.
class PropertyOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FbxPropertyNamePool::Create();
        FbxBuiltinDataType(DT::Number) = FbxPropertyType::CreateBase("Number", VT::Number);
    }
    void TearDown() override
    {
        FbxBuiltinDataType(DT::Number).Release();
        FbxObjectFilter::DestroyCache();
        FbxPropertyNamePool::Destroy();
    }
};

TEST_F(PropertyOwnerTest, ReadsAndWritesAskTheOwner)
{
    ListeningObject owner("Owner");
    FbxPropertyRef p = FbxPropertyRef::Create(owner.RootProperty(), FbxBuiltinDataType(DT::Number), "P");
    // The root property of an owned table answers with the name of its object.
    EXPECT_STREQ(owner.RootProperty().GetNameCStr(), "Owner");
    EXPECT_TRUE(p.SetDouble(2.0));
    // Kind 0 asks before the write and kind 1 reports it afterwards.
    EXPECT_EQ(owner.propertyKinds, "01");
    owner.propertyKinds.clear();
    EXPECT_EQ(p.GetDouble(), 2.0);
    // A read sends one notice, the request before it.
    EXPECT_EQ(owner.propertyKinds, "2");
    // A write the table refuses (a reference converts to nothing) sends no kind 1.
    owner.propertyKinds.clear();
    // SetValue takes the address of a value, and a reference value is itself a pointer, hence a
    // pointer to a pointer.
    void* reference = &owner;
    EXPECT_FALSE(p.SetValue(&reference, VT::Reference));
    EXPECT_EQ(owner.propertyKinds, "0");
    // Vetoes.
    owner.refuseProperty = FbxPropertyNotifySetRequest;
    EXPECT_FALSE(p.SetDouble(3.0));
    owner.refuseProperty = FbxPropertyNotifyGetRequest;
    // A vetoed read gives the neutral 0.0, not the stored 2.0, which the last read of this group
    // finds unharmed.
    EXPECT_EQ(p.GetDouble(), 0.0);
    owner.refuseProperty = -1;
    EXPECT_EQ(p.GetDouble(), 2.0);
    // An owner that does not listen hears nothing.
    owner.SetFlags(FbxObjectFlagListensToProperties, false);
    owner.propertyKinds.clear();
    EXPECT_TRUE(p.SetDouble(4.0));
    EXPECT_EQ(owner.propertyKinds, "");
}

TEST_F(PropertyOwnerTest, LinksAreAgreedByBothOwners)
{
    ListeningObject destination("D"), a("A"), b("B"), c("C");
    const FbxPropertyRef& root = destination.RootProperty();
    EXPECT_TRUE(root.LinkSource(&a));
    // Both ends hear the request, kind 0, and then the two follow-ups once neither has refused.
    EXPECT_EQ(a.connectKinds, "012");
    EXPECT_EQ(destination.connectKinds, "012");
    EXPECT_TRUE(root.LinkSource(&b));
    // Linking from the source's side fills the same source list, so c takes index 2 after a and b.
    EXPECT_TRUE(c.RootProperty().LinkDestination(&destination));
    EXPECT_EQ(root.SourceObjectCountUnfiltered(), 3);
    EXPECT_EQ(root.SourceObjectAtUnfiltered(2), &c);
    EXPECT_EQ(root.SourceObjectByNameUnfiltered("B"), &b);
    EXPECT_EQ(root.SourceObjectByNameUnfiltered("B", 2), nullptr);
    EXPECT_EQ(a.RootProperty().DestinationObjectAtUnfiltered(0), &destination);
    EXPECT_TRUE(root.IsLinkedSource(&a));
    EXPECT_FALSE(root.LinkSource(nullptr));

    // A refused request changes nothing and sends nothing more.
    ListeningObject refusing("R");
    refusing.refuseConnect = true;
    destination.connectKinds.clear();
    EXPECT_FALSE(root.LinkSource(&refusing));
    EXPECT_EQ(destination.connectKinds, "");
    // The source is asked first, and its refusal ends the attempt before the destination hears
    // anything.
    EXPECT_EQ(refusing.connectKinds, "0");
    EXPECT_EQ(root.SourceObjectCountUnfiltered(), 3);

    // Unlinking all: a refused one is skipped, the others go, and the answer is false.
    destination.refuseDisconnect = &b;
    EXPECT_FALSE(root.UnlinkAllSources());
    EXPECT_EQ(root.SourceObjectCountUnfiltered(), 1);
    // With a and c gone, b moves from index 1 to index 0.
    EXPECT_EQ(root.SourceObjectAtUnfiltered(0), &b);
    destination.refuseDisconnect = nullptr;
    EXPECT_TRUE(root.UnlinkSource(&b));
    // The link is already gone, so there is nothing to undo and the answer is false.
    EXPECT_FALSE(root.UnlinkSource(&b));
}

} // namespace
