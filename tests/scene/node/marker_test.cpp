/*
 * Checks a marker whose kind decides which extra properties it has. Setting the type adds the
 * properties of the new kind and removes those of the old one, and the matching getters and
 * setters work only while the marker is of that kind. The tests move a marker through its kinds,
 * then look at copying and resetting, where the kind and its properties can part ways.
 */
#include "scene/node/marker.h"

#include "manager/manager.h"
#include "object/property_table.h"

#include <gtest/gtest.h>

namespace {

class MarkerTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

// Looked up by name both after entering the IK kind, where they must exist, and after leaving it,
// where they must be gone.
const char* const kIKNames[] = {"IK Reach Translation", "IK Reach Rotation", "IK Pull", "IK Pull Hips"};

TEST_F(MarkerTest, NewMarkerDefaults)
{
    FbxMarker* marker = FbxMarker::Create(manager_, "m");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->look.Get(), FbxMarker::eCube);
    // Ten entries make 9 the last valid index, whose text is checked next.
    EXPECT_EQ(marker->look.GetEnumCount(), 10);
    EXPECT_STREQ(marker->look.GetEnumValue(9), "Stick");
    EXPECT_TRUE(marker->drawLink.Get());
    EXPECT_DOUBLE_EQ(marker->size.Get(), 100.0);
    EXPECT_FALSE(marker->showLabel.Get());
    EXPECT_DOUBLE_EQ(marker->ikPivot.Get()[1], 0.0);
    EXPECT_EQ(marker->GetType(), FbxMarker::eStandard);
    EXPECT_FALSE(marker->GetOcclusionProperty().IsValid());
}

TEST_F(MarkerTest, KindChangesSwapTheKindProperties)
{
    FbxMarker* marker = FbxMarker::Create(manager_, "m");
    ASSERT_NE(marker, nullptr);
    marker->SetType(FbxMarker::eOptical);
    FbxPropertyRef occlusion = marker->GetOcclusionProperty();
    ASSERT_TRUE(occlusion.IsValid());
    EXPECT_STREQ(occlusion.GetDataType().GetName(), "Occlusion");
    EXPECT_TRUE(occlusion.GetFlag(FbxPropertyFlags::FlagAnimatable));
    EXPECT_DOUBLE_EQ(occlusion.GetDouble(), 0.0);
    marker->SetOcclusion(0.25);
    EXPECT_DOUBLE_EQ(marker->GetOcclusion(), 0.25);
    // The setter checks the kind first, so nothing is stored, and the getter answers 0 instead of
    // failing.
    marker->SetIKPull(3.0); // wrong kind: ignored
    EXPECT_DOUBLE_EQ(marker->GetIKPull(), 0.0);

    marker->SetType(FbxMarker::eEffectorIK);
    // The property is asked for again instead of reusing the earlier handle, since the change of
    // kind has removed it.
    EXPECT_FALSE(marker->GetOcclusionProperty().IsValid());
    for (const char* name : kIKNames)
        EXPECT_TRUE(marker->FindProperty(name).IsValid()) << name;
    EXPECT_STREQ(marker->GetIKReachTranslationProperty().GetDataType().GetName(), "IK Reach Translation");
    marker->SetIKPullHips(0.5);
    EXPECT_DOUBLE_EQ(marker->GetIKPullHips(), 0.5);
    // The count would reveal properties added twice, and the 0.5 checked below would be lost if
    // the set were removed and built again.
    int32_t count = marker->PropertyCount();
    marker->SetType(FbxMarker::eEffectorIK); // same kind: nothing happens
    EXPECT_EQ(marker->PropertyCount(), count);
    EXPECT_DOUBLE_EQ(marker->GetIKPullHips(), 0.5);

    marker->SetType(FbxMarker::eStandard);
    for (const char* name : kIKNames)
        EXPECT_FALSE(marker->FindProperty(name).IsValid()) << name;
}

TEST_F(MarkerTest, KindValuesNeedTheKind)
{
    FbxMarker* marker = FbxMarker::Create(manager_, "m");
    ASSERT_NE(marker, nullptr);
    // An "Occlusion" added by hand on a standard marker is not its occlusion.
    FbxPropertyRef byHand = FbxPropertyRef::CreateOnObject(marker, FbxBuiltinDataType(FbxDataTypeIndex::Occlusion),
                                                           "Occlusion", "");
    ASSERT_TRUE(byHand.IsValid());
    byHand.SetDouble(0.75);
    EXPECT_DOUBLE_EQ(marker->GetOcclusion(), 0.0);
    marker->SetOcclusion(0.5);
    EXPECT_DOUBLE_EQ(byHand.GetDouble(), 0.75);
}

TEST_F(MarkerTest, SubTypeNameFollowsTheKind)
{
    FbxMarker* marker = FbxMarker::Create(manager_, "m");
    ASSERT_NE(marker, nullptr);
    const struct {
        int32_t type;
        const char* name;
    } cases[] = {{0, "Marker"}, {1, "OpticalMarker"}, {2, "FKEffector"}, {3, "IKEffector"}, {7, "Marker"},
                 {-1, "Marker"}};
    // One marker runs through the rows in order, so a name must follow the latest type. The values
    // 7 and -1 are no known kinds and fall back to "Marker".
    for (const auto& c : cases) {
        marker->SetType(c.type);
        EXPECT_STREQ(marker->GetFbxSubTypeName(), c.name) << c.type;
    }
}

TEST_F(MarkerTest, ResetAndCopy)
{
    FbxMarker* source = FbxMarker::Create(manager_, "source");
    FbxMarker* target = FbxMarker::Create(manager_, "target");
    ASSERT_TRUE(source && target);
    source->SetType(FbxMarker::eOptical);
    source->SetOcclusion(0.5);
    source->size.Set(9.0);
    // Green differs from the default red, just as 9 differs from the default size of 100, so a
    // value that Copy left out would show.
    source->SetDefaultColor(FbxColor::FromComponents(0.0, 1.0, 0.0));
    target->Copy(*source);
    EXPECT_EQ(target->GetType(), FbxMarker::eOptical);
    EXPECT_DOUBLE_EQ(target->size.Get(), 9.0);
    EXPECT_DOUBLE_EQ(target->GetOcclusion(), 0.5);
    EXPECT_EQ(target->GetDefaultColor(), FbxColor::FromComponents(0.0, 1.0, 0.0));

    // Reset returns the type, size and colour to their defaults but does not go through the
    // removal that SetType does. Afterwards a standard marker still has an occlusion property, so
    // its presence does not prove the optical kind.
    source->Reset();
    EXPECT_EQ(source->GetType(), FbxMarker::eStandard);
    EXPECT_DOUBLE_EQ(source->size.Get(), 100.0);
    EXPECT_EQ(source->GetDefaultColor(), FbxColor::FromComponents(1.0, 0.0, 0.0));
    EXPECT_TRUE(source->GetOcclusionProperty().IsValid()); // kind properties stay
}

} // namespace
