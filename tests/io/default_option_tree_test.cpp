/*
 * Checks the tables of default import and export options against a stored listing and against the
 * rules their row order must follow. Each table is flat: a row names its parent by full path, and
 * the listing is made by following those paths from the roots down. Rows become text in one fixed
 * form, so any change to a default, flag, item or limit shows up as a changed line. The other
 * tests read the rows in table order, since parents, steps and conditions depend on what comes
 * earlier. The last test covers single rows and the visitor that walks a tree until its callback
 * returns false.
 */
#include "io/default_option_tree.h"

#include "foundation/text.h"

#include "io/option_listing.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rows = std::span<const FbxDefaultOptionRow>;

// The full path, with levels joined by "|", as in "Import|AdvOptGrp|UnitsGrp|UnitsSelector". It is
// copied into the returned string before the local FbxText goes away.
std::string PathOf(const FbxDefaultOptionRow& row)
{
    FbxText path;
    FbxDefaultOptionPath(row, path);
    return path.CStr();
}

// One listing line for a row: kind, path, data type, default, label and flags, then items and
// limits where the row has them. The fixture holds these exact lines, so a change of wording or
// spacing here needs the same change there.
std::string Describe(const FbxDefaultOptionRow& row)
{
    // Indexed by the numeric value of the row's kind, so the names must stay in the enum's order.
    static const char* const kKinds[] = {"top", "group", "option"};
    std::string line = kKinds[static_cast<int>(row.kind)];
    line += " " + PathOf(row) + " ; " + row.dataType + " ; ";
    const FbxOptionDefault& value = row.value;
    if (row.textAfterCreation)
        line += "later ";
    switch (value.kind) {
    case FbxOptionDefaultKind::None: line += "none"; break;
    case FbxOptionDefaultKind::Text: line += std::string("\"") + value.text + "\""; break;
    case FbxOptionDefaultKind::Bool: line += value.boolValue ? "true" : "false"; break;
    case FbxOptionDefaultKind::Int: line += std::to_string(value.intValue); break;
    case FbxOptionDefaultKind::Double: line += DoubleText(value.doubleValue); break;
    }
    line += std::string(" ; \"") + row.label + "\" ; " + FlagsText(row.flags, true);
    switch (row.itemSource) {
    case FbxOptionItemSource::Listed:
        // Only an Enum row reports an empty list; other types without items add nothing to the
        // line.
        if (row.itemCount > 0) {
            line += " ; items";
            for (int i = 0; i < row.itemCount; ++i)
                line += std::string(" \"") + row.items[i] + "\"";
        } else if (std::string(row.dataType) == "Enum") {
            line += " ; no items";
        }
        break;
    // Items that come from the writers are shown by a fixed placeholder, so the listing does not
    // depend on which writers exist.
    case FbxOptionItemSource::WriterVersions: line += " ; items <writer versions>"; break;
    case FbxOptionItemSource::WriterLabels: line += " ; items <writer labels>"; break;
    case FbxOptionItemSource::WriterDescriptions: line += " ; items <writer descriptions>"; break;
    }
    // A missing bound is written as "none", so a row with only a maximum reads "none..", then the
    // maximum.
    if (row.IsRanged()) {
        line += " ; limits " + (row.hasMinimum ? DoubleText(row.minimum) : std::string("none")) + ".." +
                (row.hasMaximum ? DoubleText(row.maximum) : std::string("none"));
    }
    return line;
}

// The rows as a tree: each option followed by its children, children in creation order.
void DumpTree(Rows rows, const std::string& parent, std::string& out)
{
    // The whole table is scanned again for each parent, which keeps siblings in table order. A row
    // whose parent path is never reached is left out of the listing, so it shows up as a missing
    // line.
    for (const FbxDefaultOptionRow& row : rows) {
        if (parent != row.parent)
            continue;
        out += Describe(row) + "\n";
        DumpTree(rows, PathOf(row), out);
    }
}

std::string DumpAll()
{
    std::string out = "# Import\n";
    DumpTree(FbxDefaultOptionRows(FbxOptionSide::Import), "", out);
    out += "# Export\n";
    DumpTree(FbxDefaultOptionRows(FbxOptionSide::Export), "", out);
    // The format groups hang below groups of the default tree; dump them from their group row.
    Rows reader = FbxFbxFormatOptionRows(FbxOptionSide::Import);
    out += "# Import FBX reader\n";
    // The first row's parent serves as the root, so the table must not be empty, and the rows
    // directly below the root must share that parent to be listed.
    DumpTree(reader, reader[0].parent, out);
    Rows writer = FbxFbxFormatOptionRows(FbxOptionSide::Export);
    out += "# Export FBX writers\n";
    DumpTree(writer, writer[0].parent, out);
    return out;
}

TEST(DefaultOptionTreeTest, TableMatchesReferenceListing)
{
    // Opened as binary so that the bytes are compared as stored, without newline translation.
    std::ifstream file(FBX_TEST_FIXTURES "/default_option_tree.txt", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream expected;
    expected << file.rdbuf();
    std::string actual = DumpAll();
    // Line by line first, so a mismatch names the option.
    std::istringstream a(actual), e(expected.str());
    std::string lineA, lineE;
    int lineNumber = 0;
    while (std::getline(e, lineE)) {
        ++lineNumber;
        ASSERT_TRUE(std::getline(a, lineA)) << "missing line " << lineNumber << ": " << lineE;
        ASSERT_EQ(lineA, lineE) << "line " << lineNumber;
    }
    EXPECT_FALSE(std::getline(a, lineA)) << "extra line: " << lineA;
    // Catches what getline hides, such as a missing newline at the end of the fixture.
    EXPECT_EQ(actual, expected.str());
}

// Every row's parent exists before it, paths are unique, steps never go back, and every
// condition names an earlier row that is the row's parent or one of its ancestors.
void CheckCreationOrder(Rows rows, std::set<std::string> made)
{
    // The set is passed by value, so rows added here do not leak into the caller's copy. The
    // caller seeds it with paths that already exist before the first row.
    int lastStep = 0;
    for (const FbxDefaultOptionRow& row : rows) {
        std::string path = PathOf(row);
        SCOPED_TRACE(path);
        // Checked before the row's own path is inserted, so a row cannot pass as its own parent.
        EXPECT_TRUE(row.parent[0] == 0 || made.count(row.parent)) << "parent made later";
        EXPECT_TRUE(made.insert(path).second) << "duplicate";
        EXPECT_GE(row.step, lastStep);
        lastStep = row.step;
        EXPECT_EQ(row.kind == FbxOptionRowKind::TopGroup, row.parent[0] == 0);
        if (row.kind != FbxOptionRowKind::Option) {
            EXPECT_STREQ(row.dataType, "KString");
            EXPECT_EQ(row.value.kind, FbxOptionDefaultKind::None);
        }
        // Being a group is told by the row's kind, so the flag must not be stored in the table as
        // well.
        EXPECT_EQ(row.flags & FbxOptionFlags::Group, 0u);
        if (row.condition) {
            std::string condition = row.condition;
            EXPECT_TRUE(made.count(condition));
            // The added "|" makes the match end at a whole level. With condition
            // "Import|IncludeGrp", 17 characters, the first 18 characters of the path must be
            // "Import|IncludeGrp|". A sibling whose name merely starts the same fails, and so does
            // the row itself, although its path is already in the set.
            EXPECT_EQ(path.compare(0, condition.size() + 1, condition + "|"), 0) << "condition not an ancestor";
        }
    }
}

TEST(DefaultOptionTreeTest, RowsComeInCreationOrder)
{
    CheckCreationOrder(FbxDefaultOptionRows(FbxOptionSide::Import), {});
    CheckCreationOrder(FbxDefaultOptionRows(FbxOptionSide::Export), {});
    // The format rows hang below groups of the default trees, so those paths are the starting set.
    // A format row that repeats a default path therefore fails as a duplicate.
    std::set<std::string> importTree, exportTree;
    for (const FbxDefaultOptionRow& row : FbxDefaultOptionRows(FbxOptionSide::Import))
        importTree.insert(PathOf(row));
    for (const FbxDefaultOptionRow& row : FbxDefaultOptionRows(FbxOptionSide::Export))
        exportTree.insert(PathOf(row));
    CheckCreationOrder(FbxFbxFormatOptionRows(FbxOptionSide::Import), importTree);
    CheckCreationOrder(FbxFbxFormatOptionRows(FbxOptionSide::Export), exportTree);
}

// The second step fills its groups block by block, in this order, each block only when its
// group is found; the first step checks only "Import|IncludeGrp" (for the merge options).
TEST(DefaultOptionTreeTest, StepsAndConditions)
{
    // What one side should give: the conditions of step two in order, and how many rows of step
    // one carry a condition.
    struct Case {
        FbxOptionSide side;
        std::vector<std::string> stepTwoBlocks;
        int stepOneConditioned;
    } cases[] = {
        {FbxOptionSide::Import,
         {"Import|PlugInGrp", "Import|AdvOptGrp|UnitsGrp", "Import|IncludeGrp|Animation",
          "Import|IncludeGrp|Animation|ExtraGrp", "Import|IncludeGrp|CameraGrp", "Import|IncludeGrp|LightGrp",
          "Import|AdvOptGrp|UI", "Import|IncludeGrp|Animation|Deformation", "Import|AdvOptGrp|AxisConvGrp",
          "Import|AdvOptGrp|Cache"},
         4},
        {FbxOptionSide::Export,
         {"Export|PlugInGrp", "Export|AdvOptGrp|UnitsGrp", "Export|IncludeGrp|Animation",
          "Export|IncludeGrp|Animation|BakeComplexAnimation", "Export|IncludeGrp|Animation|ExtraGrp",
          "Export|IncludeGrp", "Export|IncludeGrp|EmbedTextureGrp", "Export|IncludeGrp|CameraGrp",
          "Export|IncludeGrp|LightGrp", "Export|IncludeGrp|Animation|Deformation", "Export|AdvOptGrp|UI",
          "Export|AdvOptGrp|Cache"},
         0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> blocks;
        int stepOneConditioned = 0;
        std::vector<std::string> stepThree;
        for (const FbxDefaultOptionRow& row : FbxDefaultOptionRows(c.side)) {
            if (row.step == 1 && row.condition) {
                ++stepOneConditioned;
                EXPECT_STREQ(row.condition, "Import|IncludeGrp");
            }
            if (row.step == 2) {
                // Must stop the test here, since the condition is compared and stored as a string
                // just below.
                ASSERT_NE(row.condition, nullptr) << PathOf(row);
                // Neighbouring rows with the same condition count as one block. Conditions A, A, B
                // give A, B, while A, B, A give three entries, so a block split by another one
                // fails the comparison.
                if (blocks.empty() || blocks.back() != row.condition)
                    blocks.push_back(row.condition);
            }
            if (row.step == 3)
                stepThree.push_back(PathOf(row));
            EXPECT_TRUE(row.step >= 1 && row.step <= 3);
        }
        EXPECT_EQ(blocks, c.stepTwoBlocks);
        EXPECT_EQ(stepOneConditioned, c.stepOneConditioned);
        std::string side = c.side == FbxOptionSide::Import ? "Import" : "Export";
        // The third step makes exactly one row on each side.
        EXPECT_EQ(stepThree, std::vector<std::string>{side + "|AdvOptGrp|FileFormat"});
    }
}

TEST(DefaultOptionTreeTest, CreationArgumentsAndWalker)
{
    Rows rows = FbxDefaultOptionRows(FbxOptionSide::Import);
    const FbxDefaultOptionRow* units = nullptr;
    for (const FbxDefaultOptionRow& row : rows) {
        // The loop variable is a reference, so the pointer kept here refers to the table's row and
        // not to a copy.
        if (PathOf(row) == "Import|AdvOptGrp|UnitsGrp|UnitsSelector")
            units = &row;
    }
    ASSERT_NE(units, nullptr);
    EXPECT_TRUE(units->IsVisible());
    EXPECT_TRUE(units->IsSavable());
    EXPECT_FALSE(units->IsEnabled());
    EXPECT_EQ(units->ExtraFlags(), 0u);
    EXPECT_EQ(rows[0].ExtraFlags(), FbxOptionFlags::TopLevelSide);

    // State handed to the visitor through its user pointer. The count is raised before it is
    // compared, so the first value tested is 1 and a stopAt of -1 never stops the walk.
    struct Count {
        int seen = 0;
        int stopAt = -1;
    } count;
    auto visit = [](const FbxDefaultOptionRow&, void* user) {
        auto* c = static_cast<Count*>(user);
        return ++c->seen != c->stopAt;
    };
    EXPECT_TRUE(FbxVisitDefaultOptionTree(FbxOptionSide::Export, visit, &count));
    EXPECT_EQ(count.seen, static_cast<int>(FbxDefaultOptionRows(FbxOptionSide::Export).size()));
    // The visitor returns true for rows 1 and 2 and false for row 3. The walk must report that
    // early stop as false and visit no further row.
    count = {0, 3};
    EXPECT_FALSE(FbxVisitDefaultOptionTree(FbxOptionSide::Import, visit, &count));
    EXPECT_EQ(count.seen, 3);
    // Without a visitor the walk also returns false, rather than counting as completed.
    EXPECT_FALSE(FbxVisitDefaultOptionTree(FbxOptionSide::Import, nullptr, nullptr));
}

} // namespace
