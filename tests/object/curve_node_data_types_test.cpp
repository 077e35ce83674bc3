#include "object/curve_node_data_types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CurveNodeTypeRegistry, HoldsTheBuiltInsInByteOrder)
{
    ASSERT_EQ(CurveNodeTypeRegistry::Count(), kCurveNodeTypeCount);
    for (int32_t i = 1; i < CurveNodeTypeRegistry::Count(); ++i)
        EXPECT_LT(std::strcmp(CurveNodeTypeRegistry::At(i - 1)->name, CurveNodeTypeRegistry::At(i)->name), 0) << i;
    EXPECT_STREQ(CurveNodeTypeRegistry::At(0)->name, "Action");
    EXPECT_STREQ(CurveNodeTypeRegistry::At(5)->name, "Cone angle");
    EXPECT_STREQ(CurveNodeTypeRegistry::At(46)->name, "Weight");
    EXPECT_EQ(CurveNodeTypeRegistry::At(47), nullptr);
    for (int32_t i = 0; i < kCurveNodeTypeCount; ++i)
        EXPECT_EQ(CurveNodeTypeRegistry::Find(FbxCurveNodeTypeTable[i].name)->name, FbxCurveNodeTypeTable[i].name);
}

TEST(CurveNodeTypeRegistry, LookUps)
{
    const CurveNodeTypeDescriptor* action = CurveNodeTypeRegistry::Find("Action");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Trigger"), action);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("trigger"), nullptr);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("action"), nullptr);
    EXPECT_EQ(CurveNodeTypeRegistry::Find(nullptr), nullptr);

    const CurveNodeTypeDescriptor* time = CurveNodeTypeRegistry::Find("Time");
    EXPECT_EQ(time->valueSize, 8);
    EXPECT_EQ(time->componentCount, 0);
    EXPECT_STREQ(time->ComponentLabel(0), "?");

    const CurveNodeTypeDescriptor* vector = CurveNodeTypeRegistry::Find("Vector");
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Lcl Rotation")->base, vector);
    EXPECT_EQ(vector->base, vector);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Matrix Rotation")->base, CurveNodeTypeRegistry::Find("Matrix"));
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Matrix")->valueSize, 128);
}

TEST(CurveNodeTypeRegistry, ComponentLabelsByKind)
{
    struct Case {
        const char* type;
        int32_t index;
        const char* label; // null: none
    } cases[] = {
        {"Lcl Translation", 2, "z"}, {"Color", 0, "r"},        {"ColorAndAlpha", 3, "a"},
        {"HSB", 1, "S"},             {"Translation UV", 1, "V"}, {"Scaling UV", 2, "?"},
        {"Quaternion", 3, "w"},      {"Number", 0, nullptr},   {"Matrix", 5, nullptr},
    };
    for (const Case& c : cases) {
        const char* label = CurveNodeTypeRegistry::Find(c.type)->ComponentLabel(c.index);
        if (c.label)
            EXPECT_STREQ(label, c.label) << c.type;
        else
            EXPECT_EQ(label, nullptr) << c.type;
    }
}

TEST(CurveNodeTypeRegistry, RegisterAddsInOrderUpToCapacity)
{
    static CurveNodeTypeDescriptor extra[3] = {};
    const char* names[3] = {"Zeta extra", "Alpha extra", "Mid extra"};
    for (int i = 0; i < 3; ++i) {
        extra[i].name = names[i];
        EXPECT_TRUE(CurveNodeTypeRegistry::Register(&extra[i], CurveNodeTypeKind::ThreeNumbers, nullptr));
    }
    EXPECT_EQ(CurveNodeTypeRegistry::Count(), CurveNodeTypeRegistry::Capacity);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Alpha extra"), &extra[1]);
    EXPECT_EQ(extra[1].base, &extra[1]);
    EXPECT_EQ(extra[1].valueSize, 24);
    static CurveNodeTypeDescriptor overflow = {};
    overflow.name = "Overflow";
    EXPECT_FALSE(CurveNodeTypeRegistry::Register(&overflow, CurveNodeTypeKind::OneNumber, nullptr));
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Overflow"), nullptr);
}

} // namespace
