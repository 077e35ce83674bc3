/*
 * Checks how a skeleton's type drives its sub-type name, type flags and colour, how Copy and Reset
 * carry that state, and how root status follows from the node tree. Objects live in a manager that
 * the fixture creates and destroys around each test. The type comes first in most checks, because
 * a limb colour is accepted or refused according to the type in force.
 */
#include "scene/node/skeleton.h"

#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/node/node.h"
#include "scene/node/null.h"

#include <gtest/gtest.h>

namespace {

class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

// Reads the not-saved flag on the color property, which these tests take as the sign that the
// current type has no use for a colour.
bool ColorUnused(const FbxSkeleton* skeleton)
{
    return skeleton->color.GetFlag(FbxPropertyFlags::FlagNotSaved);
}

TEST_F(SkeletonTest, NewSkeletonIsARoot)
{
    FbxSkeleton* skeleton = FbxSkeleton::Create(manager_, "s");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetSkeletonType(), FbxSkeleton::eRoot);
    // The type reads as eRoot although nobody has set it; the separate "is set" state tells a
    // default root from one that was asked for.
    EXPECT_FALSE(skeleton->GetSkeletonTypeIsSet());
    EXPECT_FALSE(skeleton->GetLimbNodeColorIsSet());
    EXPECT_EQ(skeleton->GetLimbNodeColor(), FbxSkeleton::GetLimbNodeColorDefaultValue());
    EXPECT_TRUE(ColorUnused(skeleton));
    EXPECT_DOUBLE_EQ(skeleton->size.Get(), 100.0);
    EXPECT_DOUBLE_EQ(skeleton->limbLength.Get(), 1.0);
    EXPECT_TRUE(skeleton->limbLength.GetFlag(FbxPropertyFlags::FlagHidden));
    EXPECT_FALSE(skeleton->size.GetFlag(FbxPropertyFlags::FlagAnimatable));
}

// Sub-type name, type flags and whether "Color" is a limb-node colour, by type.
TEST_F(SkeletonTest, TypeDecidesNamesFlagsAndColor)
{
    FbxSkeleton* skeleton = FbxSkeleton::Create(manager_, "s");
    ASSERT_NE(skeleton, nullptr);
    const struct {
        int32_t type;
        const char* subTypeName;
        const char* flags;
        bool hasColor;
    } cases[] = {
        {0, "Root", "Null~Skeleton~Root", false}, {1, "Limb", "Skeleton", true},
        {2, "LimbNode", "Skeleton", true},        {3, "Root", "Null~Skeleton~Root", false},
        // Unknown types are stored like the default, a root.
        {7, "Root", "Null~Skeleton~Root", false}, {-1, "Root", "Null~Skeleton~Root", false},
    };
    const FbxColor red = FbxColor::FromComponents(1, 0, 0);
    // One skeleton runs through all the rows, so the changes between types are tested too: going
    // from 2 to 3 must flag the colour as not saved again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        skeleton->SetSkeletonType(c.type);
        // Even 7 and -1 count as a set type, though they behave as a root.
        EXPECT_TRUE(skeleton->GetSkeletonTypeIsSet());
        EXPECT_STREQ(skeleton->GetFbxSubTypeName(), c.subTypeName);
        FbxTextList* flags = skeleton->GetTypeFlags();
        ASSERT_NE(flags, nullptr);
        FbxText joined;
        flags->GetText(joined);
        EXPECT_STREQ(joined.CStr(), c.flags);
        // The caller releases the list that GetTypeFlags returns, once per call.
        FbxFreeTypeFlags(flags);
        EXPECT_EQ(ColorUnused(skeleton), !c.hasColor);

        // Grey wipes out the red that an earlier limb row left behind. Without it, a root row that
        // refuses the new colour could still read back red.
        skeleton->color.Set(FbxDouble3{{0.5, 0.5, 0.5}});
        EXPECT_EQ(skeleton->SetLimbNodeColor(red), c.hasColor);
        EXPECT_EQ(skeleton->GetLimbNodeColor() == red, c.hasColor);
    }
}

TEST_F(SkeletonTest, CopyTakesTypeLengthAndColor)
{
    FbxSkeleton* source = FbxSkeleton::Create(manager_, "source");
    FbxSkeleton* target = FbxSkeleton::Create(manager_, "target");
    ASSERT_TRUE(source && target);
    source->SetSkeletonType(FbxSkeleton::eLimb);
    source->limbLength.Set(4.0);
    // This has to follow SetSkeletonType: on a fresh skeleton, still a root, the colour would be
    // refused and the call would return false.
    ASSERT_TRUE(source->SetLimbNodeColor(FbxColor::FromComponents(0, 0, 1)));
    target->Copy(*source);
    EXPECT_EQ(target->GetSkeletonType(), FbxSkeleton::eLimb);
    EXPECT_TRUE(target->GetSkeletonTypeIsSet());
    EXPECT_FALSE(ColorUnused(target));
    EXPECT_DOUBLE_EQ(target->limbLength.Get(), 4.0);
    EXPECT_EQ(target->GetLimbNodeColor(), FbxColor::FromComponents(0, 0, 1));
    EXPECT_TRUE(target->GetLimbNodeColorIsSet());

    // Reset must undo the type, its "is set" state, the colour flag and the values together,
    // otherwise the name and the colour would disagree.
    target->Reset(true);
    EXPECT_EQ(target->GetSkeletonType(), FbxSkeleton::eRoot);
    EXPECT_FALSE(target->GetSkeletonTypeIsSet());
    EXPECT_TRUE(ColorUnused(target));
    EXPECT_DOUBLE_EQ(target->limbLength.Get(), 1.0);
    EXPECT_EQ(target->GetLimbNodeColor(), FbxSkeleton::GetLimbNodeColorDefaultValue());
}

TEST_F(SkeletonTest, RootIsDecidedByTheParentsAttribute)
{
    FbxSkeleton* top = FbxSkeleton::Create(manager_, "top");
    FbxSkeleton* bone = FbxSkeleton::Create(manager_, "bone");
    FbxNull* null = FbxNull::Create(manager_, "null");
    FbxNode* topNode = FbxNode::Create(manager_, "topNode");
    FbxNode* boneNode = FbxNode::Create(manager_, "boneNode");
    ASSERT_TRUE(top && bone && null && topNode && boneNode);
    EXPECT_FALSE(bone->IsSkeletonRoot()); // carried by no node

    boneNode->SetNodeAttribute(bone);
    EXPECT_TRUE(bone->IsSkeletonRoot()); // node without parent
    ASSERT_TRUE(topNode->AddChild(boneNode));
    EXPECT_TRUE(bone->IsSkeletonRoot()); // parent without attribute
    topNode->SetNodeAttribute(null);
    EXPECT_TRUE(bone->IsSkeletonRoot());
    topNode->SetNodeAttribute(top); // the null is handed back, still owned by the manager
    // Only the parent's attribute has changed since the last check, from a null to a skeleton, and
    // that alone ends the bone's root status.
    EXPECT_FALSE(bone->IsSkeletonRoot());
    EXPECT_TRUE(top->IsSkeletonRoot());
}

} // namespace
