/*
 * Exercises the tables that store properties by integer id, where an instance reads through to its
 * parent table and keeps items of its own just for what it adds, overrides or connects. The
 * fixture supplies a template with five properties and one instance; ids come from one generator
 * for the family, so an id means the same property in both. Values, flags and connections are
 * changed in the instance, and the tests check what each table then sees and whether its own item
 * stays or goes. Tests that destroy a fixture table early set its pointer to null, which TearDown
 * passes to Destroy without harm.
 */
#include "object/property_table.h"

#include "foundation/text.h"
#include "object/connection_point.h"
#include "object/object_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VT = FbxValueType;
using F = FbxPropertyFlags;

// A class template with a few typed properties and one nested compound, and an instance.
class PropertyTableTest : public ::testing::Test {
protected:
    // Adds the properties in the order the walk tests expect: ids grow with each call, and inner
    // hangs below group, not below the root with id 0.
    void SetUp() override
    {
        FbxPropertyNamePool::Create();
        tmpl = FbxPropertyTable::Create(nullptr);
        visibility = tmpl->AddChildOfType(0, "Visibility", VT::Number);
        count = tmpl->AddChildOfType(0, "Count", VT::Integer);
        label = tmpl->AddChildOfType(0, "Label", VT::KString);
        group = tmpl->AddChildOfType(0, "Group", VT::None);
        inner = tmpl->AddChildOfType(group, "Inner", VT::Bool);
        double one = 1.0;
        // The last argument switches off the comparison with an inherited value, so the write is
        // made regardless. The template has no parent to compare with anyway.
        tmpl->SetValue(visibility, &one, VT::Number, false);
        tmpl->ModifyFlags(visibility, F::FlagAnimatable, true, false);
        instance = FbxPropertyTable::Create(tmpl);
    }
    // Removes the instance before its template, because destroying the template first would
    // flatten the instance. The pool goes last.
    void TearDown() override
    {
        FbxPropertyTable::Destroy(instance);
        FbxPropertyTable::Destroy(tmpl);
        FbxObjectFilter::DestroyCache();
        FbxPropertyNamePool::Destroy();
    }

    // Reads a value as a number whatever its stored code. The start value -1 differs from the 0.0
    // and 1.0 used as template values, so a failed read cannot pass for one of them.
    double Number(FbxPropertyTable* t, int32_t id)
    {
        double v = -1;
        EXPECT_TRUE(t->GetValue(id, &v, VT::Number));
        return v;
    }

    FbxPropertyTable* tmpl = nullptr;
    FbxPropertyTable* instance = nullptr;
    int32_t visibility = -1, count = -1, label = -1, group = -1, inner = -1;
};

TEST_F(PropertyTableTest, InstanceSeesTheParentWithoutItemsOfItsOwn)
{
    // Not even the root has an item in a new instance; its type is still found through the parent.
    EXPECT_EQ(instance->OwnItem(0), nullptr);
    EXPECT_EQ(instance->GetType(0), VT::None);
    EXPECT_STREQ(instance->GetName(visibility), "Visibility");
    EXPECT_EQ(Number(instance, visibility), 1.0);
    EXPECT_EQ(instance->GetFlags(visibility), tmpl->GetFlags(visibility));
    EXPECT_EQ(instance->IdCount(), tmpl->IdCount());
    // Ids come from the family's one generator.
    int32_t extra = instance->AddChildOfType(0, "Extra", VT::Number);
    // Extra takes the next id in the instance, and Later, added to the template, takes the one
    // after it. An id is thus not used twice within the family.
    EXPECT_EQ(extra, inner + 1);
    EXPECT_EQ(tmpl->AddChildOfType(0, "Later", VT::Number), extra + 1);
    // The parent does not see what an instance adds.
    EXPECT_EQ(tmpl->FindChildByName(0, "Extra", nullptr, true), -1);
}

TEST_F(PropertyTableTest, CheckedWritesOverrideOnlyWhatDiffers)
{
    double one = 1.0, two = 2.0;
    // Equal to the inherited value: nothing written.
    EXPECT_FALSE(instance->SetValue(visibility, &one, VT::Number, true));
    EXPECT_EQ(instance->OwnItem(visibility), nullptr);
    // A different value overrides.
    EXPECT_TRUE(instance->SetValue(visibility, &two, VT::Number, true));
    EXPECT_EQ(instance->GetValueInheritType(visibility, false), FbxInheritOverride);
    EXPECT_EQ(Number(instance, visibility), 2.0);
    EXPECT_EQ(Number(tmpl, visibility), 1.0);
    // Back to the template's value (given as another code): inheritance restored, item gone.
    int32_t oneInt = 1;
    EXPECT_TRUE(instance->SetValue(visibility, &oneInt, VT::Integer, true));
    EXPECT_EQ(instance->OwnItem(visibility), nullptr);
    EXPECT_EQ(instance->GetValueInheritType(visibility, false), FbxInheritInherit);
    // Without the check an equal value still overrides.
    EXPECT_TRUE(instance->SetValue(visibility, &one, VT::Number, false));
    EXPECT_EQ(instance->GetValueInheritType(visibility, false), FbxInheritOverride);
    // An unconvertible write leaves no override behind.
    FbxText text("x");
    FbxDouble2 v2{};
    // A pair of doubles has no conversion to an integer, so the write fails.
    EXPECT_FALSE(instance->SetValue(count, &v2, VT::Vector2, true));
    EXPECT_EQ(instance->OwnItem(count), nullptr);
    EXPECT_TRUE(instance->SetValue(label, &text, VT::KString, true));
    FbxText back;
    EXPECT_TRUE(instance->GetValue(label, &back, VT::KString));
    EXPECT_STREQ(back.CStr(), "x");
}

TEST_F(PropertyTableTest, DefaultValueAndInheritTypesAlongAThreeLevelChain)
{
    // The chain is now tmpl, instance, clone, with the clone inheriting from the instance.
    FbxPropertyTable* clone = FbxPropertyTable::Create(instance);
    double two = 2.0, three = 3.0, v = 0;
    instance->SetValue(visibility, &two, VT::Number, true);
    EXPECT_EQ(Number(clone, visibility), 2.0);
    // The default comes from the top of the chain: the clone reads 2.0 through the instance, but
    // its default is the template's 1.0.
    EXPECT_TRUE(clone->GetDefaultValue(visibility, &v, VT::Number));
    EXPECT_EQ(v, 1.0);
    // With false the question is whether the clone itself overrides, which it does not; the 2.0
    // belongs to the instance.
    EXPECT_EQ(clone->GetValueInheritType(visibility, false), FbxInheritInherit);
    // With the reference check the clone's value differs from the class default.
    EXPECT_EQ(clone->GetValueInheritType(visibility, true), FbxInheritOverride);
    clone->SetValue(visibility, &three, VT::Number, true);
    EXPECT_TRUE(clone->SetValueInheritTypeChecked(visibility, FbxInheritInherit));
    // Dropping the clone's 3.0 uncovers the nearest value, the instance's 2.0, not the template's
    // 1.0.
    EXPECT_EQ(Number(clone, visibility), 2.0);
    EXPECT_FALSE(clone->SetValueInheritTypeChecked(visibility, FbxInheritDrop));
    // TearDown knows the two fixture tables alone, so a test destroys its extra tables itself,
    // here before the parent goes.
    FbxPropertyTable::Destroy(clone);
}

TEST_F(PropertyTableTest, FlagOverridesAndTheirRestoration)
{
    // A bit the template has clear: a local pair, removed again when set back.
    EXPECT_TRUE(instance->ModifyFlags(count, F::FlagHidden, true, true));
    EXPECT_NE(instance->OwnItem(count), nullptr);
    EXPECT_TRUE(instance->GetFlags(count) & F::FlagHidden);
    EXPECT_EQ(instance->GetFlagInheritType(F::FlagHidden, false, count), FbxInheritOverride);
    EXPECT_TRUE(instance->ModifyFlags(count, F::FlagHidden, false, true));
    // The flag was the item's sole content, so the item goes with it.
    EXPECT_EQ(instance->OwnItem(count), nullptr);
    EXPECT_FALSE(instance->GetFlags(count) & F::FlagHidden);

    // Clearing a bit the template sets makes a local override, and reports it.
    EXPECT_TRUE(instance->ModifyFlags(visibility, F::FlagAnimatable, false, true));
    EXPECT_FALSE(instance->GetFlags(visibility) & F::FlagAnimatable);
    EXPECT_TRUE(tmpl->GetFlags(visibility) & F::FlagAnimatable);
    // Nothing changes a second time, and the answer says so.
    EXPECT_FALSE(instance->ModifyFlags(visibility, F::FlagAnimatable, false, true));
    // Setting a bit that is already inherited as set changes nothing.
    EXPECT_FALSE(instance->ModifyFlags(count, F::FlagNone | F::FlagAnimatable, false, true));
    // The template's count has FlagAnimatable clear, so clearing it again matched what was already
    // seen and made no item.
    EXPECT_EQ(instance->OwnItem(count), nullptr);

    // Giving the bits back to inheritance shows the template's flags again.
    EXPECT_TRUE(instance->SetFlagInheritType(FbxInheritInherit, F::FlagAnimatable, visibility));
    EXPECT_TRUE(instance->GetFlags(visibility) & F::FlagAnimatable);
    EXPECT_EQ(instance->OwnItem(visibility), nullptr);
}

TEST_F(PropertyTableTest, FlagsFollowTheWholeChain)
{
    // The middle table inherits the bit from the template; the clone clears it, then sets it back.
    FbxPropertyTable* clone = FbxPropertyTable::Create(instance);
    EXPECT_TRUE(clone->ModifyFlags(visibility, F::FlagAnimatable, false, true));
    EXPECT_FALSE(clone->GetFlags(visibility) & F::FlagAnimatable);
    // The comparison is with what the instance sees, and the instance sees the template's set bit,
    // so the clone needs no override any more.
    EXPECT_TRUE(clone->ModifyFlags(visibility, F::FlagAnimatable, true, true));
    EXPECT_TRUE(clone->GetFlags(visibility) & F::FlagAnimatable);
    EXPECT_EQ(clone->OwnItem(visibility), nullptr);
    // Taking bits over keeps what is seen now.
    EXPECT_TRUE(clone->SetFlagInheritType(FbxInheritOverride, F::FlagAnimatable, visibility));
    tmpl->ModifyFlags(visibility, F::FlagAnimatable, false, false);
    EXPECT_TRUE(clone->GetFlags(visibility) & F::FlagAnimatable);
    EXPECT_FALSE(instance->GetFlags(visibility) & F::FlagAnimatable);
    EXPECT_FALSE(tmpl->SetFlagInheritType(FbxInheritOverride, F::FlagHidden, visibility)); // no parent
    FbxPropertyTable::Destroy(clone);
}

TEST_F(PropertyTableTest, StructureWalksIdsInOrder)
{
    EXPECT_EQ(instance->FirstChild(0), visibility);
    EXPECT_EQ(instance->NextSibling(visibility), count);
    // The id of inner is higher than that of group, but it has another parent, so group is the
    // last child of the root.
    EXPECT_EQ(instance->NextSibling(group), -1);
    EXPECT_EQ(instance->FirstChild(group), inner);
    EXPECT_EQ(instance->NextSibling(inner), -1);
    EXPECT_TRUE(instance->IsDescendantOf(inner, group));
    EXPECT_FALSE(instance->IsDescendantOf(inner, count));
    int32_t seen = 0;
    // The starting point is passed on each step because it bounds the walk; -1 marks the end.
    for (int32_t id = instance->FirstDescendant(0); id != -1; id = instance->NextDescendant(0, id))
        ++seen;
    // The root's four children plus inner; the root itself is not counted.
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(instance->GetParentId(inner), group);
    EXPECT_EQ(instance->GetParentId(999), -1);
}

TEST_F(PropertyTableTest, NameLookUps)
{
    // One look-up: the name, the parent to search below, the case flag and the id expected, -1 for
    // a miss.
    struct Case {
        const char* name;
        int32_t parent;
        bool caseSensitive;
        int32_t expected;
    };
    // Added after the fixture's properties, so its id is higher than visibility's. That is why
    // ignoring case finds visibility even for the text "VISIBILITY". "Inner" below the root is a
    // miss because a look-up covers direct children.
    int32_t upper = tmpl->AddChildOfType(0, "VISIBILITY", VT::Number);
    const Case cases[] = {
        {"Visibility", 0, true, visibility}, {"VISIBILITY", 0, true, upper},
        {"visibility", 0, true, -1},         {"visibility", 0, false, visibility}, // lowest id wins
        {"VISIBILITY", 0, false, visibility}, {"Inner", 0, true, -1},
        {"Inner", group, true, inner},       {"Missing", 0, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(instance->FindChildByName(c.parent, c.name, nullptr, c.caseSensitive), c.expected) << c.name;

    // While a construction bracket is open, look-ups are exact whatever the case flag.
    instance->BeginNameIndex();
    instance->BeginNameIndex();
    EXPECT_EQ(instance->FindChildByName(0, "visibility", nullptr, false), -1);
    instance->EndNameIndex(); // the first end closes it
    EXPECT_EQ(instance->FindChildByName(0, "visibility", nullptr, false), visibility);

    // Hierarchical paths.
    int32_t deep = tmpl->AddChildOfType(inner, "Deep", VT::Number);
    EXPECT_EQ(instance->FindHierarchical(0, "Group|Inner|Deep", nullptr, true, "|"), deep);
    EXPECT_EQ(instance->FindHierarchical(0, "group|inner", nullptr, false, "|"), inner);
    // An empty part of a path is not skipped. It stands for a child with an empty name, so the
    // path misses until such a child is added below.
    EXPECT_EQ(instance->FindHierarchical(0, "Group||Deep", nullptr, true, "|"), -1);
    int32_t empty = tmpl->AddChildOfType(group, "", VT::None);
    int32_t below = tmpl->AddChildOfType(empty, "Deep", VT::Number);
    EXPECT_EQ(instance->FindHierarchical(0, "Group||Deep", nullptr, true, "|"), below);

    // A deleted item stops being found in its table; the parent's shows through.
    int32_t local = instance->AddChildOfType(0, "Local", VT::Number);
    EXPECT_EQ(instance->FindChildByName(0, "Local", nullptr, true), local);
    EXPECT_TRUE(instance->DeleteEntry(local));
    EXPECT_EQ(instance->FindChildByName(0, "Local", nullptr, true), -1);
}

// Follows the list of instances while its members leave. It starts as instance, more[0], more[1],
// more[2], more[3].
TEST_F(PropertyTableTest, InstancesLeaveTheirParentInAnyOrder)
{
    FbxPropertyTable* more[4];
    for (FbxPropertyTable*& t : more)
        t = FbxPropertyTable::Create(tmpl);
    EXPECT_EQ(tmpl->InstanceCount(), 5);
    EXPECT_EQ(tmpl->InstanceAt(0), instance);
    // Oldest first, then from the middle: the last instance takes the freed slot each time.
    FbxPropertyTable::Destroy(instance);
    instance = nullptr;
    // The list is now more[3], more[0], more[1], more[2].
    EXPECT_EQ(tmpl->InstanceAt(0), more[3]);
    FbxPropertyTable::Destroy(more[1]);
    EXPECT_EQ(tmpl->InstanceCount(), 3);
    // Removing more[1] from slot 2 brought more[2] there; slots 0 and 1 stay as they were.
    EXPECT_EQ(tmpl->InstanceAt(2), more[2]);
    FbxPropertyTable::Destroy(more[3]);
    FbxPropertyTable::Destroy(more[0]);
    EXPECT_EQ(tmpl->InstanceCount(), 1);
    EXPECT_EQ(tmpl->InstanceAt(0), more[2]);
    // Hands the survivor to TearDown, which destroys it before the template.
    instance = more[2];
}

TEST_F(PropertyTableTest, DestroyingTheParentFlattensItsInstances)
{
    // A label and a limit are set so that the checks below can show that neither survives
    // flattening, while names, values, flags and ids do.
    tmpl->SetLabel(visibility, "Shown");
    double two = 2.0;
    tmpl->SetLimit(visibility, 0, &two, VT::Number);
    EXPECT_TRUE(instance->ModifyFlags(count, F::FlagHidden, true, true));
    FbxPropertyTable::Destroy(tmpl);
    tmpl = nullptr;
    EXPECT_EQ(instance->GetParentTable(), nullptr);
    EXPECT_STREQ(instance->GetName(visibility), "Visibility");
    EXPECT_STREQ(instance->GetLabel(visibility), "");
    EXPECT_FALSE(instance->HasLimit(visibility, 0));
    EXPECT_EQ(Number(instance, visibility), 1.0);
    // Flags keep what the instance saw, its own overrides included.
    EXPECT_TRUE(instance->GetFlags(visibility) & F::FlagAnimatable);
    EXPECT_TRUE(instance->GetFlags(count) & F::FlagHidden);
    // The parent links were taken over as well: inner is still found below group under its old id.
    EXPECT_EQ(instance->FindChildByName(group, "Inner", nullptr, true), inner);
}

TEST_F(PropertyTableTest, PushToParentMovesDefinitionsIntoTheTemplate)
{
    // Uses tables of its own, starting from an empty parent that can receive definitions. The
    // fixture's template has no parent, so pushing it is refused at the end.
    FbxPropertyTable* fresh = FbxPropertyTable::Create(nullptr);
    FbxPropertyTable* first = FbxPropertyTable::Create(fresh);
    int32_t a = first->AddChildOfType(0, "A", VT::Number);
    double five = 5.0;
    first->SetValue(a, &five, VT::Number, false);
    first->ModifyFlags(a, F::FlagUserDefined, true, false);
    EXPECT_TRUE(first->PushToParent());
    // The definition has moved, not been copied: first keeps no item and reads A through fresh,
    // under the same id.
    EXPECT_EQ(first->OwnItem(a), nullptr);
    EXPECT_EQ(Number(fresh, a), 5.0);
    EXPECT_TRUE(fresh->GetFlags(a) & F::FlagUserDefined);
    EXPECT_EQ(first->FindChildByName(0, "A", nullptr, true), a);
    // An instance created after the push gets the definition like any other inherited one.
    FbxPropertyTable* second = FbxPropertyTable::Create(fresh);
    EXPECT_EQ(Number(second, a), 5.0);
    FbxPropertyTable::Destroy(second);
    FbxPropertyTable::Destroy(first);
    FbxPropertyTable::Destroy(fresh);
    EXPECT_FALSE(tmpl->PushToParent());
}

TEST_F(PropertyTableTest, CompoundDataTypesExpandTheirChildren)
{
    // A data type whose root has children: every property of that type gets its own copies.
    FbxPropertyTable* type = FbxPropertyTable::CreateTyped("Pair", VT::None);
    int32_t x = type->AddChildOfType(0, "X", VT::Number);
    type->AddChildOfType(0, "Y", VT::Integer);
    double seven = 7.0;
    type->SetValue(x, &seven, VT::Number, false);
    type->SetLabel(x, "Label X");
    // Adds a property whose type is this table and copies the table's children below it, giving
    // them ids in tmpl.
    int32_t pair = tmpl->AddChildOfTable(0, "Pair", type);
    EXPECT_EQ(tmpl->GetTypeTable(pair), type);
    int32_t px = tmpl->FindChildByName(pair, "X", nullptr, true);
    int32_t py = tmpl->FindChildByName(pair, "Y", nullptr, true);
    // Ids above pair show that the copies were made after it, X before Y. A missed look-up would
    // give -1 and end the test here, before the ids are used.
    ASSERT_GT(px, pair);
    ASSERT_GT(py, px);
    EXPECT_EQ(tmpl->GetType(py), VT::Integer);
    EXPECT_EQ(Number(instance, px), 7.0);     // the value is copied
    EXPECT_STREQ(tmpl->GetLabel(px), "");      // the label is not
    EXPECT_EQ(tmpl->FindHierarchical(0, "Pair|Y", nullptr, true, "|"), py);
    // Changing the copy leaves the data type alone.
    double one = 1.0;
    tmpl->SetValue(px, &one, VT::Number, true);
    EXPECT_EQ(Number(type, x), 7.0);
    // The derived type's own root reads the parent's type.
    FbxPropertyTable* derived = FbxPropertyTable::CreateDerived("MyPair", type);
    EXPECT_EQ(derived->GetType(0), VT::None);
    EXPECT_EQ(derived->GetTypeTable(0), type);
    // A derived type also offers its parent's children below its own root.
    EXPECT_NE(derived->FindChildByName(0, "X", nullptr, true), -1);
    // The derived table goes first, since it reads from type.
    FbxPropertyTable::Destroy(derived);
    FbxPropertyTable::Destroy(type);
}

TEST_F(PropertyTableTest, EnumerationTexts)
{
    int32_t e = tmpl->AddChildOfType(0, "Mode", VT::Enum);
    int32_t s = tmpl->AddChildOfType(0, "Names", VT::StringList);
    EXPECT_EQ(tmpl->EnumAdd(e, "a"), 0);
    // An Enum refuses a text it already has and answers -1; the StringList below accepts the
    // repeat and gives it the next index.
    EXPECT_EQ(tmpl->EnumAdd(e, "a"), -1);
    EXPECT_EQ(tmpl->EnumCount(e), 1);
    EXPECT_EQ(tmpl->EnumAdd(s, "a"), 0);
    EXPECT_EQ(tmpl->EnumAdd(s, "a"), 1);
    EXPECT_EQ(tmpl->EnumCount(s), 2);
    // An Integer property holds no list of texts, so nothing can be added.
    EXPECT_EQ(tmpl->EnumAdd(count, "a"), -1);
    EXPECT_EQ(tmpl->EnumAt(e, 5), nullptr);
    EXPECT_FALSE(tmpl->EnumRemove(e, 3));
    EXPECT_TRUE(tmpl->EnumSet(e, 0, "b"));
    EXPECT_STREQ(instance->EnumAt(e, 0), "b"); // definitions are shared
}

TEST_F(PropertyTableTest, ConnectionsAreNeverInherited)
{
    FbxPropertyTable* other = FbxPropertyTable::Create(nullptr);
    int32_t source = other->AddChildOfType(0, "Out", VT::Number);
    // The property named first is the destination; other's property is the source.
    EXPECT_TRUE(tmpl->Connect(visibility, other, source, 0x6));
    EXPECT_EQ(tmpl->SourceCount(visibility, nullptr), 1);
    // The instance reads values through the template but not links, so the template's link does
    // not count here.
    EXPECT_EQ(instance->SourceCount(visibility, nullptr), 0);
    EXPECT_FALSE(instance->IsConnected(visibility, other, source));
    EXPECT_TRUE(instance->Connect(visibility, other, source, 0x6));
    // The connection has to live in the instance, so Connect made an item for it. The check stops
    // the test before a null item is used below.
    ASSERT_NE(instance->OwnItem(visibility), nullptr);
    EXPECT_NE(instance->OwnItem(visibility)->connection, nullptr);
    EXPECT_EQ(instance->SourceCount(visibility, nullptr), 1);
    EXPECT_EQ(instance->SourceAt(visibility, 0, nullptr), FbxPropertyRefCore(other, source));
    // The source lists both tables, in the order in which they were connected: tmpl at index 0,
    // instance at index 1.
    EXPECT_EQ(other->DestinationCount(source, nullptr), 2);
    EXPECT_EQ(other->DestinationAt(source, 1, nullptr), FbxPropertyRefCore(instance, visibility));
    // Deleting the instance disconnects it from the peer.
    FbxPropertyTable::Destroy(instance);
    instance = nullptr;
    EXPECT_EQ(other->DestinationCount(source, nullptr), 1);
    EXPECT_TRUE(tmpl->Disconnect(visibility, other, source));
    EXPECT_FALSE(tmpl->Disconnect(visibility, other, source));
    EXPECT_EQ(other->DestinationCount(source, nullptr), 0);
    FbxPropertyTable::Destroy(other);
}

// Ids of the root's children, in walk order.
std::vector<int32_t> Children(const FbxPropertyTable* t, int32_t parent = 0)
{
    std::vector<int32_t> ids;
    for (int32_t id = t->FirstChild(parent); id != -1; id = t->NextSibling(id))
        ids.push_back(id);
    return ids;
}

// Ids set the order: a, t and b are created in turn by two tables, and both walks follow that
// sequence whichever table holds the item.
TEST_F(PropertyTableTest, WalksFollowCreationOrderAcrossTemplateAndInstances)
{
    // Template and instance add properties in turn; overrides of older ids come last.
    int32_t a = instance->AddChildOfType(0, "A", VT::Number);
    int32_t t = tmpl->AddChildOfType(0, "T", VT::Number);
    int32_t b = instance->AddChildOfType(0, "B", VT::Number);
    double five = 5.0;
    // This item and the one for group enter the instance after A and B, yet count and group keep
    // their places in the walk because their ids are lower.
    EXPECT_TRUE(instance->SetValue(count, &five, VT::Number, true));
    EXPECT_TRUE(instance->ModifyFlags(group, F::FlagHidden, true, true));
    FbxPropertyTable* other = FbxPropertyTable::Create(tmpl);

    EXPECT_EQ(Children(instance), (std::vector<int32_t>{visibility, count, label, group, a, t, b}));
    EXPECT_EQ(Children(other), (std::vector<int32_t>{visibility, count, label, group, t}));
    EXPECT_EQ(Children(instance, group), std::vector<int32_t>{inner});
    std::vector<int32_t> all;
    // Passing -1 starts the walk at visibility, so the root's id 0 is not part of it.
    for (int32_t id = instance->NextId(-1); id != -1; id = instance->NextId(id))
        all.push_back(id);
    EXPECT_EQ(all, (std::vector<int32_t>{visibility, count, label, group, inner, a, t, b}));
    // The same question has two answers: the instance goes on with its own A, while other, which
    // cannot see A, goes on with T.
    EXPECT_EQ(instance->NextSibling(group), a);
    EXPECT_EQ(other->NextSibling(group), t);
    EXPECT_EQ(other->NextSibling(t), -1);
    // The largest possible id ends the walk with -1 instead of wrapping round to the start.
    EXPECT_EQ(instance->NextId(INT32_MAX), -1);
    EXPECT_EQ(instance->FirstChild(INT32_MAX), -1);

    EXPECT_EQ(Number(instance, count), 5.0);
    EXPECT_EQ(Number(other, count), 0.0);
    EXPECT_TRUE(instance->GetFlags(group) & F::FlagHidden);
    EXPECT_FALSE(other->GetFlags(group) & F::FlagHidden);
    EXPECT_EQ(other->FindChildByName(0, "A", nullptr, true), -1);
    EXPECT_EQ(instance->FindChildByName(0, "B", nullptr, true), b);
    EXPECT_EQ(other->FindChildByName(0, "t", nullptr, false), t);

    // Giving the override back leaves the order alone.
    double zero = 0.0;
    // The inherited count is 0, so a checked write of 0.0 removes the override.
    EXPECT_TRUE(instance->SetValue(count, &zero, VT::Number, true));
    EXPECT_EQ(Children(instance), (std::vector<int32_t>{visibility, count, label, group, a, t, b}));
    FbxPropertyTable::Destroy(other);
}

TEST_F(PropertyTableTest, EachInstanceHoldsOnlyWhatItAddsOrOverrides)
{
    // Many instances of one template each add properties of their own: ids keep growing, yet
    // an instance holds its own items only, and never sees another's.
    std::vector<FbxPropertyTable*> tables;
    std::vector<std::vector<int32_t>> own;
    for (int i = 0; i < 40; ++i) {
        FbxPropertyTable* t = FbxPropertyTable::Create(tmpl);
        ASSERT_NE(t, nullptr);
        std::vector<int32_t> ids;
        for (const char* name : {"UserA", "UserB", "UserC"}) {
            int32_t id = t->AddChildOfType(0, name, VT::Number);
            // Makes each value tell its table and position: table 3 stores 30, 31 and 32. The size
            // is read before the id is added, so it counts from 0.
            double v = i * 10.0 + static_cast<double>(ids.size());
            EXPECT_TRUE(t->SetValue(id, &v, VT::Number, true));
            ids.push_back(id);
        }
        double v = i;
        // Unchecked on purpose of the count below: table 1 writes 1.0, which equals the template's
        // value, and a checked write would store nothing there.
        EXPECT_TRUE(t->SetValue(visibility, &v, VT::Number, false));
        tables.push_back(t);
        own.push_back(ids);
    }
    // The root and its five properties; the 120 properties added by the instances left no items in
    // the template.
    EXPECT_EQ(tmpl->OwnItemCount(), 6);
    EXPECT_EQ(instance->OwnItemCount(), 0);
    // Leave in an interleaved order; the others keep everything.
    for (size_t i = 0; i < tables.size(); i += 2) {
        FbxPropertyTable::Destroy(tables[i]);
        tables[i] = nullptr;
    }
    for (size_t i = 1; i < tables.size(); i += 2) {
        FbxPropertyTable* t = tables[i];
        // Three properties of its own and the override of visibility.
        EXPECT_EQ(t->OwnItemCount(), 4);
        EXPECT_EQ(Number(t, visibility), static_cast<double>(i));
        std::vector<int32_t> expected{visibility, count, label, group};
        expected.insert(expected.end(), own[i].begin(), own[i].end());
        EXPECT_EQ(Children(t), expected);
        for (size_t k = 0; k < 3; ++k) {
            // The last name is spelled in lower case and looked up without regard to case, so both
            // kinds of look-up are covered.
            EXPECT_EQ(t->FindChildByName(0, k == 0 ? "UserA" : k == 1 ? "UserB" : "userc", nullptr, k != 2), own[i][k]);
            EXPECT_EQ(Number(t, own[i][k]), i * 10.0 + static_cast<double>(k));
        }
        // An id of another instance reads as an empty name. The string object on the right makes
        // this a comparison of texts, not of pointers.
        EXPECT_EQ(instance->GetName(own[i][0]), std::string());
        FbxPropertyTable::Destroy(t);
    }
    EXPECT_EQ(tmpl->InstanceCount(), 1);
}

TEST_F(PropertyTableTest, OverridesMadeAndDroppedInAnyOrder)
{
    // Items enter an instance out of id order (values, flags, connections mixed); every part
    // keeps to its own id whatever moves around it.
    FbxPropertyTable* other = FbxPropertyTable::Create(nullptr);
    int32_t out = other->AddChildOfType(0, "Out", VT::Number);
    // One change to make in the instance: a pointer to the fixture's id and the kind of change.
    struct Step {
        int32_t* id;
        char what; // v: value, f: flag, c: connection
    };
    // Out of id order on purpose: inner comes first although its id is the highest, and count
    // comes twice, so its item carries both a value and a flag.
    const Step makes[] = {{&inner, 'c'}, {&label, 'f'}, {&count, 'v'}, {&visibility, 'v'},
                          {&group, 'c'}, {&count, 'f'}};
    for (const Step& step : makes) {
        int32_t id = *step.id;
        if (step.what == 'c') {
            EXPECT_TRUE(instance->Connect(id, other, out, 0x6));
        } else if (step.what == 'f') {
            EXPECT_TRUE(instance->ModifyFlags(id, F::FlagHidden, true, true));
        } else {
            // Adding the id gives each property a different value, so values that changed places
            // would be noticed.
            double v = 100.0 + id;
            EXPECT_TRUE(instance->SetValue(id, &v, VT::Number, false)) << id;
        }
    }
    // Checks the instance with its value overrides (true) or after they are dropped (false), when
    // 1.0 and 0.0 show through from the template. Flags and links are expected to be the same both
    // times.
    auto check = [&](bool valuesOwn) {
        EXPECT_EQ(Number(instance, visibility), valuesOwn ? 100.0 + visibility : 1.0);
        EXPECT_EQ(Number(instance, count), valuesOwn ? 100.0 + count : 0.0);
        EXPECT_EQ(instance->OwnItem(visibility) != nullptr, valuesOwn);
        EXPECT_TRUE(instance->GetFlags(label) & F::FlagHidden);
        EXPECT_TRUE(instance->GetFlags(count) & F::FlagHidden);
        EXPECT_FALSE(instance->GetFlags(inner) & F::FlagHidden);
        // A failure here returns from the lambda alone; it guards the two indexed reads that
        // follow.
        ASSERT_EQ(other->DestinationCount(out, nullptr), 2);
        // inner was connected before group, so it comes first in the source's list.
        EXPECT_EQ(other->DestinationAt(out, 0, nullptr), FbxPropertyRefCore(instance, inner));
        EXPECT_EQ(other->DestinationAt(out, 1, nullptr), FbxPropertyRefCore(instance, group));
        EXPECT_EQ(instance->SourceAt(inner, 0, nullptr), FbxPropertyRefCore(other, out));
        EXPECT_EQ(instance->SourceAt(group, 0, nullptr), FbxPropertyRefCore(other, out));
    };
    check(true);
    // Back to inheritance in the middle of the array (the item stays for its flags) and at its
    // front (the item goes).
    instance->SetValueInheritType(count, FbxInheritInherit);
    instance->SetValueInheritType(visibility, FbxInheritInherit);
    check(false);
    // Left are inner and group for their links, and label and count for their flags.
    EXPECT_EQ(instance->OwnItemCount(), 4);
    FbxPropertyTable::Destroy(instance);
    instance = nullptr;
    // Destroying the instance removed both of its links from the peer, which is still alive to be
    // asked.
    EXPECT_EQ(other->DestinationCount(out, nullptr), 0);
    FbxPropertyTable::Destroy(other);
}

TEST_F(PropertyTableTest, FlatteningKeepsOwnPropertiesOverridesAndOrder)
{
    // A property of the instance below a group that belongs to the template, so its parent has to
    // be taken over under the same id.
    int32_t own = instance->AddChildOfType(group, "Own", VT::Number);
    double two = 2.0, nine = 9.0;
    instance->SetValue(count, &two, VT::Number, false);
    instance->SetValue(own, &nine, VT::Number, false);
    FbxPropertyTable* other = FbxPropertyTable::Create(nullptr);
    int32_t out = other->AddChildOfType(0, "Out", VT::Number);
    // Gives visibility an item that holds a link but no value. Flattening has to fill in the
    // template's name, value and flags there without losing the link.
    EXPECT_TRUE(instance->Connect(visibility, other, out, 0x6));
    FbxPropertyTable::Destroy(tmpl);
    tmpl = nullptr;
    // Own is absent here because it hangs below group, where it follows inner in id order.
    EXPECT_EQ(Children(instance), (std::vector<int32_t>{visibility, count, label, group}));
    EXPECT_EQ(Children(instance, group), (std::vector<int32_t>{inner, own}));
    EXPECT_EQ(Number(instance, visibility), 1.0);
    EXPECT_EQ(Number(instance, count), 2.0);
    EXPECT_EQ(Number(instance, own), 9.0);
    EXPECT_EQ(instance->FindHierarchical(0, "Group|Own", nullptr, true, "|"), own);
    EXPECT_EQ(instance->SourceAt(visibility, 0, nullptr), FbxPropertyRefCore(other, out));
    EXPECT_TRUE(instance->GetFlags(visibility) & F::FlagAnimatable);
    FbxPropertyTable::Destroy(other);
}

} // namespace
