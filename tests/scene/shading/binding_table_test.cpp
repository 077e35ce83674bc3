/*
 * Tests binding entries, the typed views laid over one side of an entry, and the tables and
 * operators that hold entries in a list. An entry has a source side and a destination side, each
 * with a name and a type text, and a bool picks the side throughout (true is source). The table
 * tests run on the shared fixture and create their objects through its manager_, while the entry
 * and view tests need only entries on the stack. Fill writes both sides of an entry for the first
 * two groups, and AnyView lets one table of cases drive all the view classes.
 */
#include "scene/shading/binding_table.h"

#include "scene/shading/binding_entry.h"
#include "scene/shading/binding_operator.h"
#include "shading_fixture.h"

#include <iterator>
#include <string>

namespace {

using BindingTableTest = ShadingTest;

// Sets both names and both types in one call. The entry is dereferenced unchecked, so it must not
// be null, even where the result of AddNewEntry is passed straight in.
void Fill(BindingEntry* entry, const char* source, const char* sourceType, const char* destination,
          const char* destinationType)
{
    entry->SetSourceName(source);
    entry->SetEntryType(sourceType, true);
    entry->SetDestinationName(destination);
    entry->SetEntryType(destinationType, false);
}

// A fresh entry reads as empty texts, not null, and both sides carry the unknown type, so callers
// can compare the strings without a null check.
TEST(BindingEntryTest, DefaultsCopiesAndNullTexts)
{
    BindingEntry entry;
    EXPECT_STREQ(entry.GetSourceName(), "");
    EXPECT_STREQ(entry.GetDestinationName(), "");
    EXPECT_STREQ(entry.GetEntryType(true), "FbxUnknownEntry");
    EXPECT_STREQ(entry.GetEntryType(false), "FbxUnknownEntry");
    EXPECT_EQ(entry.GetUserDataPtr(), nullptr);

    int marker = 0;
    Fill(&entry, "a|b", "FbxPropertyEntry", "diffuse", "FbxSemanticEntry");
    // The entry keeps only the address it is given, so the checks below compare pointers and never
    // the value of marker.
    entry.SetUserDataPtr(&marker);
    BindingEntry copy(entry);
    BindingEntry assigned;
    assigned.Assign(entry);
    // Copy construction and Assign must agree, and both carry the user pointer along. Copying a
    // whole table behaves differently: there the pointer is cleared.
    for (const BindingEntry* e : {&copy, &assigned}) {
        EXPECT_STREQ(e->GetSourceName(), "a|b");
        EXPECT_STREQ(e->GetEntryType(true), "FbxPropertyEntry");
        EXPECT_STREQ(e->GetDestinationName(), "diffuse");
        EXPECT_STREQ(e->GetEntryType(false), "FbxSemanticEntry");
        EXPECT_EQ(e->GetUserDataPtr(), &marker);
    }
    // A null name is stored as an empty text. Changing the original here also sets up the check
    // that the earlier copy is unaffected.
    entry.SetSourceName(nullptr);
    entry.SetDestinationName(nullptr);
    EXPECT_STREQ(entry.GetSourceName(), "");
    EXPECT_STREQ(entry.GetDestinationName(), "");
    EXPECT_STREQ(copy.GetSourceName(), "a|b"); // copies own their texts
}

TEST_F(BindingTableTest, PropertiesInConstructionOrder)
{
    // The rows stand in the order in which the properties are expected, so adding or moving a
    // property in the class means changing the same place here.
    const PropertyRowCase rows[] = {
        {"TargetName", "KString", false, 0, {}, ""},
        {"TargetType", "KString", false, 0, {}, ""},
        {"CodeAbsoluteURL", "XRefUrl", false, 0, {}, ""},
        {"CodeRelativeURL", "XRefUrl", false, 0, {}, ""},
        {"CodeTAG", "KString", false, 0, {}, "shader"},
        {"DescAbsoluteURL", "XRefUrl", false, 0, {}, ""},
        {"DescRelativeURL", "XRefUrl", false, 0, {}, ""},
        {"DescTAG", "KString", false, 0, {}, "shader"},
    };
    FbxBindingTable* table = FbxBindingTable::Create(manager_, "t");
    ASSERT_NE(table, nullptr);
    ExpectPropertyRows(table, rows, std::size(rows));
    // The public member and the lookup by name must lead to the same property. If they differed, a
    // value set through one would not be seen through the other.
    EXPECT_EQ(table->DescTAG.GetId(), table->FindProperty("DescTAG").GetId());
    EXPECT_EQ(table->CodeAbsoluteURL.GetId(), table->FindProperty("CodeAbsoluteURL").GetId());
    EXPECT_STREQ(table->NamePrefix(), "BindingTable::");

    const PropertyRowCase operatorRows[] = {
        {"FunctionName", "KString", false, 0, {}, ""},
        {"TargetName", "KString", false, 0, {}, ""},
    };
    FbxBindingOperator* op = FbxBindingOperator::Create(manager_, "o");
    ASSERT_NE(op, nullptr);
    ExpectPropertyRows(op, operatorRows, std::size(operatorRows));
    EXPECT_STREQ(op->NamePrefix(), "BindingOperator::");
}

// Creation must give null by both routes, the static Create of the class and the manager's
// creation by class id, so neither can hand out an instance of the base.
TEST_F(BindingTableTest, BaseClassIsNeverMade)
{
    EXPECT_EQ(FbxBindingTableBase::Create(manager_, "base"), nullptr);
    EXPECT_EQ(manager_->CreateObjectOfClass(FbxBindingTableBase::ClassId, "base"), nullptr);
}

// Adds 40 entries with unique sources s0 to s39 and destinations that repeat every ten, d0 to d9,
// so that order, growth and duplicate lookup are checked on the same data.
TEST_F(BindingTableTest, EntriesKeepOrderAcrossGrowthAndLookUpFirstMatch)
{
    FbxBindingTable* table = FbxBindingTable::Create(manager_, "t");
    ASSERT_NE(table, nullptr);
    constexpr int kCount = 40; // several growths of the storage
    for (int i = 0; i < kCount; ++i) {
        BindingEntry* entry = table->AddNewEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->GetEntryType(true), "FbxUnknownEntry");
        std::string n = std::to_string(i);
        // The entry is filled before the next AddNewEntry, so the test does not depend on a
        // pointer staying good while the storage grows. The strings passed here are temporaries
        // that die at the end of the statement, so the names read back later must be the entry's
        // own.
        Fill(entry, ("s" + n).c_str(), "FbxPropertyEntry", ("d" + std::to_string(i % 10)).c_str(), "FbxSemanticEntry");
    }
    ASSERT_EQ(table->GetEntryCount(), uint64_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        const BindingEntry* entry = table->GetEntry(uint64_t(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->GetSourceName()), "s" + std::to_string(i));
    }
    EXPECT_EQ(table->GetEntryForSource("s7"), table->GetEntry(7));
    // "d3" is the destination of entries 3, 13, 23, 33: the lowest index wins.
    EXPECT_EQ(table->GetEntryForDestination("d3"), table->GetEntry(3));
    EXPECT_EQ(table->GetEntryForSource("missing"), nullptr);
    // A null name is a miss like an unknown one, and must not match some entry or be dereferenced.
    EXPECT_EQ(table->GetEntryForSource(nullptr), nullptr);
    EXPECT_EQ(table->GetEntryForDestination(nullptr), nullptr);

    // Out of range gives null, also for an index that was a negative int.
    const uint64_t outside[] = {uint64_t(kCount), uint64_t(kCount) + 1, uint64_t(int64_t(-1))};
    for (uint64_t index : outside) {
        EXPECT_EQ(table->GetEntry(index), nullptr) << index;
        // The cast makes the same call on a const table, where overload resolution may choose
        // another function, so both forms must respect the bounds.
        EXPECT_EQ(static_cast<const FbxBindingTable*>(table)->GetEntry(index), nullptr) << index;
    }
}

// Works through one target in sequence: three old entries, then two copied ones, then a third
// added, then refused copies, then none. Each count below depends on the steps before it.
TEST_F(BindingTableTest, CopyReplacesEntriesAndClearsUserData)
{
    FbxBindingTable* source = FbxBindingTable::Create(manager_, "source");
    FbxBindingTable* target = FbxBindingTable::Create(manager_, "target");
    ASSERT_TRUE(source && target);
    int marker = 0;
    Fill(source->AddNewEntry(), "a", "FbxPropertyEntry", "x", "FbxSemanticEntry");
    Fill(source->AddNewEntry(), "b", "FbxConstantEntry", "y", "FbxUnknownEntry");
    source->GetEntry(0)->SetUserDataPtr(&marker);
    source->TargetName.Set(FbxText("shader"));
    // The target starts with more entries than the source, so a copy that only overwrote or
    // appended would leave a count of 3 or 5 instead of 2.
    for (int i = 0; i < 3; ++i)
        Fill(target->AddNewEntry(), "old", "FbxOperatorEntry", "old", "FbxOperatorEntry");

    target->Copy(*source);
    ASSERT_EQ(target->GetEntryCount(), 2u);
    const char* expected[2][4] = {{"a", "FbxPropertyEntry", "x", "FbxSemanticEntry"},
                                  {"b", "FbxConstantEntry", "y", "FbxUnknownEntry"}};
    for (uint64_t i = 0; i < 2; ++i) {
        const BindingEntry* entry = target->GetEntry(i);
        EXPECT_STREQ(entry->GetSourceName(), expected[i][0]);
        EXPECT_STREQ(entry->GetEntryType(true), expected[i][1]);
        EXPECT_STREQ(entry->GetDestinationName(), expected[i][2]);
        EXPECT_STREQ(entry->GetEntryType(false), expected[i][3]);
        // The pointer set on the first source entry must not reach the target, though names, types
        // and the table's own properties do.
        EXPECT_EQ(entry->GetUserDataPtr(), nullptr);
    }
    EXPECT_STREQ(target->TargetName.Get().CStr(), "shader");
    EXPECT_EQ(source->GetEntry(0)->GetUserDataPtr(), &marker); // the source is untouched

    // A table keeps growing after a copy.
    ASSERT_NE(target->AddNewEntry(), nullptr);
    EXPECT_EQ(target->GetEntryCount(), 3u);

    // Another class, or the table itself: nothing changes.
    FbxBindingOperator* op = FbxBindingOperator::Create(manager_, "op");
    Fill(op->AddNewEntry(), "p", "FbxPropertyEntry", "X", "FbxUnknownEntry");
    target->Copy(*op);
    // Copying a table onto itself must be caught before the old entries are dropped, or the source
    // would be emptied along with the target.
    target->Copy(*target);
    EXPECT_EQ(target->GetEntryCount(), 3u);
    EXPECT_STREQ(target->GetEntry(0)->GetSourceName(), "a");

    // An empty source empties the target.
    FbxBindingTable* empty = FbxBindingTable::Create(manager_, "empty");
    target->Copy(*empty);
    EXPECT_EQ(target->GetEntryCount(), 0u);
    EXPECT_EQ(target->GetEntry(0), nullptr);

    // A clone carries the entries.
    FbxObject* clone = op->Clone(FbxCloneReference);
    ASSERT_NE(clone, nullptr);
    // The static_cast below does no check at run time, so the class is confirmed first and the
    // test stops if it is wrong.
    ASSERT_TRUE(clone->Is<FbxBindingOperator>());
    FbxBindingOperator* cloned = static_cast<FbxBindingOperator*>(clone);
    ASSERT_EQ(cloned->GetEntryCount(), 1u);
    EXPECT_STREQ(cloned->GetEntry(0)->GetSourceName(), "p");
}

enum class ViewKind { Unknown, Constant, Operator, Property, Semantic };

// Builds the view of a kind on an entry side.
struct AnyView {
    // All views are first built without the create flag, so they change nothing. Had each received
    // it, they would all stamp the same side in turn and semantic, declared last, would decide the
    // type.
    AnyView(ViewKind kind, BindingEntry* entry, bool source, bool create)
        : unknown(entry, source, false), constant(entry, source, false), op(entry, source, false),
          property(entry, source, false), semantic(entry, source, false), kind(kind)
    {
        // Constructed again with the flag: only the chosen view stamps.
        switch (kind) {
        case ViewKind::Unknown: unknown = BindingEntryView(entry, source, create); break;
        case ViewKind::Constant: constant = ConstantEntryView(entry, source, create); break;
        case ViewKind::Operator: op = OperatorEntryView(entry, source, create); break;
        case ViewKind::Property: property = PropertyEntryView(entry, source, create); break;
        case ViewKind::Semantic: semantic = SemanticEntryView(entry, source, create); break;
        }
    }
    BindingEntryView& View()
    {
        switch (kind) {
        case ViewKind::Constant: return constant;
        case ViewKind::Operator: return op;
        case ViewKind::Property: return property;
        case ViewKind::Semantic: return semantic;
        default: return unknown;
        }
    }
    // Returns null for the unknown and semantic kinds, which the caller takes as having no name to
    // check. An empty text is different: it comes from a view that has a name accessor but is not
    // valid.
    const char* GetName()
    {
        switch (kind) {
        case ViewKind::Constant: return constant.GetConstantName();
        case ViewKind::Operator: return op.GetOperatorName();
        case ViewKind::Property: return property.GetPropertyName();
        default: return nullptr;
        }
    }
    void SetName(const char* name)
    {
        switch (kind) {
        case ViewKind::Constant: constant.SetConstantName(name); break;
        case ViewKind::Operator: op.SetOperatorName(name); break;
        case ViewKind::Property: property.SetPropertyName(name); break;
        default: break;
        }
    }
    BindingEntryView unknown;
    ConstantEntryView constant;
    OperatorEntryView op;
    PropertyEntryView property;
    SemanticEntryView semantic;
    ViewKind kind;
};

// Each case views one side, then checks validity, types and names on both sides. In the fourth
// case a property view with create is laid on a constant source: the type becomes
// FbxPropertyEntry, the view is valid, its name reads src, and writing changes it to new while the
// destination stays dst.
TEST(BindingEntryViewTest, ViewsStampReadAndWriteTheirSide)
{
    struct Case {
        ViewKind kind;
        bool source;
        const char* initialType; // of the viewed side
        // With create the view writes its own type over whatever the side had; without it the side
        // is only read.
        bool create;
        // In every case this is true exactly when typeAfter is the view's own type.
        bool valid;
        const char* typeAfter;
    };
    const Case cases[] = {
        {ViewKind::Property, true, "FbxUnknownEntry", true, true, "FbxPropertyEntry"},
        {ViewKind::Property, false, "FbxUnknownEntry", true, true, "FbxPropertyEntry"},
        {ViewKind::Property, true, "FbxConstantEntry", false, false, "FbxConstantEntry"},
        {ViewKind::Property, true, "FbxConstantEntry", true, true, "FbxPropertyEntry"},
        {ViewKind::Constant, false, "FbxConstantEntry", false, true, "FbxConstantEntry"},
        {ViewKind::Constant, true, "FbxOperatorEntry", true, true, "FbxConstantEntry"},
        {ViewKind::Operator, true, "FbxOperatorEntry", true, true, "FbxOperatorEntry"},
        {ViewKind::Operator, false, "FbxPropertyEntry", false, false, "FbxPropertyEntry"},
        {ViewKind::Semantic, false, "FbxUnknownEntry", true, true, "FbxSemanticEntry"},
        {ViewKind::Unknown, true, "FbxPropertyEntry", true, true, "FbxUnknownEntry"},
        {ViewKind::Unknown, true, "FbxPropertyEntry", false, false, "FbxPropertyEntry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " source=" << c.source << " " << c.initialType
                                        << " create=" << c.create);
        BindingEntry entry;
        entry.SetSourceName("src");
        entry.SetDestinationName("dst");
        entry.SetEntryType(c.initialType, c.source);
        // The other side gets a known type, so a view that stamped the wrong side would show up,
        // except where the operator view itself stamps this same text.
        entry.SetEntryType("FbxOperatorEntry", !c.source);
        AnyView view(c.kind, &entry, c.source, c.create);
        EXPECT_EQ(view.View().IsValid(), c.valid);
        EXPECT_STREQ(entry.GetEntryType(c.source), c.typeAfter);
        EXPECT_STREQ(entry.GetEntryType(!c.source), "FbxOperatorEntry"); // the other side is left alone
        if (const char* name = view.GetName()) {
            EXPECT_STREQ(name, c.valid ? (c.source ? "src" : "dst") : "");
        }
        view.SetName("new");
        // A write reaches the entry only through a valid view of a kind that has a name setter. On
        // an invalid view it is dropped and the old name stays.
        const bool named = c.valid && c.kind != ViewKind::Unknown && c.kind != ViewKind::Semantic;
        EXPECT_STREQ(entry.GetName(c.source), named ? "new" : (c.source ? "src" : "dst"));
        EXPECT_STREQ(entry.GetName(!c.source), c.source ? "dst" : "src");
    }
}

// A view on a null entry stays usable even when asked to create: reads give empty texts or 0,
// writes are ignored, and TypeName still answers because it belongs to the view class.
TEST(BindingEntryViewTest, ViewsWithoutEntry)
{
    PropertyEntryView property(nullptr, true, true);
    EXPECT_FALSE(property.IsValid());
    EXPECT_FALSE(property.StampEntry());
    EXPECT_STREQ(property.GetPropertyName(), "");
    property.SetPropertyName("ignored");
    SemanticEntryView semantic(nullptr, false, true);
    semantic.SetSemantic("POSITION");
    EXPECT_STREQ(semantic.GetSemantic().CStr(), "");
    EXPECT_EQ(semantic.GetSemanticIndex(), 0);
    EXPECT_STREQ(BindingEntryView(nullptr, true).TypeName(), "FbxUnknownEntry");
    EXPECT_STREQ(OperatorEntryView(nullptr, true).TypeName(), "FbxOperatorEntry");
}

// The index is the run of digits at the end of the name, so A12B3 splits into A12B and 3. T5 and
// 123 stay whole with index 0, as one letter or nothing would be left before the digits. AB0 also
// has index 0 but does lose its digit, so the index alone does not tell whether a name was split.
TEST(BindingEntryViewTest, SemanticNameAndIndex)
{
    struct Case {
        const char* name;
        const char* withoutIndex;
        int32_t index;
    };
    const Case cases[] = {
        {"TEXCOORD12", "TEXCOORD", 12},
        {"POSITION", "POSITION", 0},
        {"T5", "T5", 0},
        {"123", "123", 0},
        {"", "", 0},
        {"AB0", "AB", 0},
        {"COLOR007", "COLOR", 7},
        {"A12B3", "A12B", 3},
        {"TEX99999999999", "TEX", 0}, // more digits than an int holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BindingEntry entry;
        entry.SetEntryType("FbxPropertyEntry", false);
        // SetSemantic writes whatever the side's type is.
        SemanticEntryView view(&entry, false);
        // The side holds the property type and the view was built without create, so it is not
        // valid. Unlike the name accessors of the other views, the semantic calls below still read
        // and write the entry.
        EXPECT_FALSE(view.IsValid());
        view.SetSemantic(c.name);
        EXPECT_STREQ(entry.GetDestinationName(), c.name);
        EXPECT_STREQ(view.GetSemantic(true).CStr(), c.name);
        EXPECT_STREQ(view.GetSemantic(false).CStr(), c.withoutIndex);
        EXPECT_EQ(view.GetSemanticIndex(), c.index);
    }
}

} // namespace
