/*
 * Checks an implementation object as the maker and index of its binding tables and binding
 * operators. Tables and operators are added through it, named from their target plus a running
 * number, and then looked up by position, target name or target type. The root table is not stored
 * as a pointer but found through the text in RootBindingName, so changing that property changes
 * the result. The last test follows the scene from an implementation to the tables it makes.
 */
#include "scene/shading/implementation.h"

#include "scene/scene.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "shading_fixture.h"

#include <iterator>
#include <string>

namespace {

using ImplementationTest = ShadingTest;

TEST_F(ImplementationTest, PropertiesAndConstants)
{
    const PropertyRowCase rows[] = {
        {"ShaderLanguage", "KString", false, 0, {}, "MentalRaySL"},
        {"ShaderLanguageVersion", "KString", false, 0, {}, ""},
        {"RenderAPI", "KString", false, 0, {}, "MentalRay"},
        {"RenderAPIVersion", "KString", false, 0, {}, ""},
        {"RootBindingName", "KString", false, 0, {}, ""},
    };
    FbxImplementation* implementation = FbxImplementation::Create(manager_, "i");
    ASSERT_NE(implementation, nullptr);
    ExpectPropertyRows(implementation, rows, std::size(rows));
    FbxPropertyRef constants = implementation->GetConstants();
    ASSERT_TRUE(constants.IsValid());
    EXPECT_STREQ(constants.GetDataType().GetName(), "Compound");
    // Ids grow in order of creation here, so a larger id shows that the constants compound comes
    // after the five listed properties.
    EXPECT_GT(constants.GetId(), implementation->RootBindingName.GetId());
}

// Names carry process-wide counters: read them from the first object made here.
int32_t Counter(const char* name, const char* base)
{
    std::string text(name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // for the base and one space.
    EXPECT_EQ(text.rfind(std::string(base) + " ", 0), 0u) << text;
    // The +1 skips the space: for "shade 12" and base "shade" the text from position 6 is "12".
    // std::stoi throws if no digits follow.
    return std::stoi(text.substr(std::strlen(base) + 1));
}

TEST_F(ImplementationTest, TablesAndOperatorsAreNumberedAndFound)
{
    FbxImplementation* implementation = FbxImplementation::Create(manager_, "i");
    FbxBindingTable* first = implementation->AddNewTable("shade", "mentalray");
    FbxBindingTable* second = implementation->AddNewTable("shade", "cg");
    ASSERT_TRUE(first && second);
    // The start value depends on what ran earlier in the process, so only the step from one table
    // to the next is compared.
    int32_t n = Counter(first->Name(), "shade");
    EXPECT_EQ(Counter(second->Name(), "shade"), n + 1);
    EXPECT_STREQ(second->TargetType.Get().CStr(), "cg");
    EXPECT_STREQ(first->DescTAG.Get().CStr(), "shader");

    EXPECT_EQ(implementation->GetTableCount(), 2);
    EXPECT_EQ(implementation->GetTable(1), second);
    EXPECT_EQ(implementation->GetTable(2), nullptr);
    EXPECT_EQ(implementation->GetTable(-1), nullptr);
    // Both tables have the target "shade"; the lookup returns the one added first.
    EXPECT_EQ(implementation->GetTableByTargetName("shade"), first);
    EXPECT_EQ(implementation->GetTableByTargetType("cg"), second);
    EXPECT_EQ(implementation->GetTableByTargetType("hlsl"), nullptr);

    // The root table is named by "RootBindingName"; empty finds a table with an empty target.
    EXPECT_EQ(implementation->GetRootTable(), nullptr);
    FbxBindingTable* unnamed = implementation->AddNewTable("", "x");
    EXPECT_EQ(implementation->GetRootTable(), unnamed);
    implementation->RootBindingName.Set(FbxText("shade"));
    EXPECT_EQ(implementation->GetRootTable(), first);

    FbxBindingOperator* op = implementation->AddNewBindingOperator("shade", "add");
    ASSERT_NE(op, nullptr);
    int32_t m = Counter(op->Name(), "shade");
    EXPECT_GE(m, 1);
    EXPECT_STREQ(op->FunctionName.Get().CStr(), "add");
    EXPECT_EQ(implementation->GetBindingOperatorCount(), 1);
    EXPECT_EQ(implementation->GetOperatorByTargetName("shade"), op);
    EXPECT_EQ(implementation->GetOperatorByTargetName("none"), nullptr);
    // The operator number goes on across targets: "shade" took m, and "x" takes m + 1 instead of
    // starting again.
    EXPECT_EQ(Counter(implementation->AddNewBindingOperator("x", "mul")->Name(), "x"), m + 1);
}

TEST_F(ImplementationTest, TablesJoinTheImplementationsScene)
{
    FbxScene* scene = FbxScene::Create(manager_, "s");
    FbxImplementation* inScene = FbxImplementation::Create(scene, "i");
    FbxImplementation* alone = FbxImplementation::Create(manager_, "j");
    FbxBindingTable* member = inScene->AddNewTable("t", "x");
    FbxBindingTable* free = alone->AddNewTable("t", "x");
    ASSERT_TRUE(member && free);
    EXPECT_EQ(member->GetScene(), scene);
    // An implementation made directly in the manager has no scene to pass on, so its table has
    // none either.
    EXPECT_EQ(free->GetScene(), nullptr);
}

} // namespace
